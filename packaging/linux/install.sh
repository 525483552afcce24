#!/bin/sh
# Installs Orvel from this folder: the VST3 and LV2 bundles where hosts look for them, and the
# Standalone application and the tools with the factory patch cards beside them.
#
#   ./install.sh            for you alone: ~/.vst3, ~/.lv2, ~/.local/bin and ~/.local/share/orvel
#   ./install.sh --system   for every user (as root): /usr/local/lib/vst3, /usr/local/lib/lv2,
#                           /usr/local/bin and /usr/local/share/orvel
#
# Installing again replaces what an earlier copy installed; nothing else is touched.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/places.sh"
places "${1:-}"

copy_folder()
{
    mkdir -p "$2"
    rm -rf "${2:?}/$(basename "$1")"
    cp -R "$1" "$2/"
}

copy_folder "$here/Orvel.vst3" "$vst3"
copy_folder "$here/Orvel.lv2" "$lv2"
copy_folder "$here/share/orvel" "$(dirname "$share")"

mkdir -p "$bin"
for program in $programs; do
    cp "$here/bin/$program" "$bin/$program"
    chmod 755 "$bin/$program"
done

echo "Orvel installed:"
echo "  VST3        $vst3/Orvel.vst3"
echo "  LV2         $lv2/Orvel.lv2"
echo "  Standalone  $bin/orvel"
echo "  tools       $bin/orvel-render, orvel-measure, orvel-testsignal, orvel-compare"
case ":${PATH}:" in
    *":$bin:"*) ;;
    *) echo "($bin is not on your PATH; add it to run the Standalone and the tools by name.)" ;;
esac
