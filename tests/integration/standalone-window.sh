#!/usr/bin/env bash
# Starts the Standalone application (its path is the argument) on the display it is given, waits
# for its window, closes the window as a user would, and expects the application to quit cleanly
# (exit status 0) soon after. It runs with a scratch home, where it keeps its audio settings and
# the plug-in writes its diagnostics.
set -euo pipefail

app="$1"
home="$(mktemp -d)"
trap 'kill "${app_pid:-}" 2>/dev/null || true; rm -rf "$home"' EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$home/app.log" 2>&1 &
app_pid=$!

# The window's class is the product's name (its title is set in a form wmctrl does not show).
window_of_app()
{
    wmctrl -l -x 2>/dev/null | awk '$3 == "Orvel.Orvel" { print $1; exit }'
}

window=
for _ in $(seq 200); do
    window="$(window_of_app)"
    [[ -n "$window" ]] && break
    kill -0 "$app_pid" 2>/dev/null || { echo "standalone: the application stopped before its window opened" >&2; cat "$home/app.log" >&2; exit 1; }
    sleep 0.1
done

if [[ -z "$window" ]]; then
    echo "standalone: no Orvel window appeared; the windows are:" >&2
    wmctrl -l -x >&2
    exit 1
fi

echo "standalone: the window is open"
wmctrl -i -c "$window"

for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done

if kill -0 "$app_pid" 2>/dev/null; then
    echo "standalone: still running 10 s after its window was closed" >&2
    exit 1
fi

status=0
wait "$app_pid" || status=$?
app_pid=

if [[ $status -ne 0 ]]; then
    echo "standalone: exited with status $status" >&2
    cat "$home/app.log" >&2
    exit 1
fi

echo "standalone: closed and quit cleanly"
