#!/usr/bin/env bash
# Builds the plug-in and orvel-render, installs the plug-in into ~/.vst3 (and the LV2 bundle into
# ~/.lv2), and renders a test signal through each of the six machines into out/.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --parallel "$(nproc)" --target Orvel_VST3 Orvel_LV2 orvel-render orvel-testsignal

# Installs a bundle into a folder, replacing any older copy. It is copied beside its final place
# first, so the installed bundle is never half written.
install_bundle()
{
    local bundle="$1" folder="$2"
    local name
    name="$(basename "$bundle")"

    mkdir -p "$folder"
    rm -rf "$folder/.$name.installing"
    cp -R "$bundle" "$folder/.$name.installing"
    rm -rf "${folder:?}/$name"
    mv "$folder/.$name.installing" "$folder/$name"
    echo "Installed $folder/$name"
}

artefacts="$build_dir/Orvel_artefacts/Release"
install_bundle "$artefacts/VST3/Orvel.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Orvel.lv2" "$HOME/.lv2"
installed="$HOME/.vst3/Orvel.vst3"

out_dir="$repo_root/out"
signal="$out_dir/test-signal.wav"
mkdir -p "$out_dir"

"$build_dir/tools/orvel-testsignal" "$signal" --seconds 4
echo "Wrote $signal: the test signal (sine sweep and pulse train, 4 s)"

# Every machine by its name, through the installed bundle as a DAW would load it.
modes=("Home Deck" "Cassette" "Multitrack" "Broadcast" "Studio 2\"" "Heritage")

for mode in "${modes[@]}"; do
    name="$(printf '%s' "$mode" | tr -d '"' | tr '[:upper:] ' '[:lower:]-')"
    "$build_dir/tools/orvel-render" "$signal" "$out_dir/$name.wav" --mode "$mode" --plugin "$installed"
done

echo "Done: ${#modes[@]} renders and the test signal are in $out_dir"
