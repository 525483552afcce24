#!/bin/sh
# Removes what install.sh installed (give --system if it was installed with --system), and
# nothing else: units, patch cards, settings and diagnostics stay where they are.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/places.sh"
places "${1:-}"

rm -rf "$vst3/Orvel.vst3" "$lv2/Orvel.lv2" "$share"
for program in $programs; do
    rm -f "$bin/$program"
done

echo "Orvel removed."
