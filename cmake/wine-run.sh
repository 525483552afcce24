#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in a Wine prefix of the build's own (made
# on first use), with Wine's own messages silenced. JUCE's message window, and with it every timer,
# needs an X display: run the tests under tests/integration/with-display.sh.
set -euo pipefail

export WINEPREFIX="${ORVEL_WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-win/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompts, and no debugger that would wait for a user after a crash.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=}"

wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine="$(command -v wine64 || command -v wine)"

if [[ ! -d "$WINEPREFIX" ]]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1 || true
fi

exec "$wine" "$@"
