#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with a small window manager: JUCE's X11 code
# needs one to show a window. The display number is taken well away from :0, because JUCE falls
# back to :0 when DISPLAY is unset, and the other tests, running alongside without a display,
# must not find this one and lose it when it closes.
set -euo pipefail

unset DISPLAY
trap 'kill "${wm_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; wait 2>/dev/null || true' EXIT

for number in $(seq 99 140); do
    [[ -e "/tmp/.X${number}-lock" || -e "/tmp/.X11-unix/X${number}" ]] && continue

    Xvfb ":${number}" -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
    xvfb_pid=$!

    for _ in $(seq 100); do
        [[ -e "/tmp/.X11-unix/X${number}" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done

    if [[ -e "/tmp/.X11-unix/X${number}" ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
        export DISPLAY=":${number}"
        break
    fi

    # Another server took this number first; try the next.
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
done

if [[ -z "${DISPLAY:-}" ]]; then
    echo "with-display: no virtual display could be started" >&2
    exit 1
fi

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
sleep 1 # openbox takes the display before the first window appears

"$@"
