#!/usr/bin/env bash
# Builds the plug-in and orvel-render, installs the plug-in into ~/.vst3, and renders a test
# signal through each of the six machines into out/.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --parallel "$(nproc)" --target Orvel_VST3 orvel-render orvel-testsignal

# Install the bundle, replacing any older copy. It is copied beside its final place first, so
# ~/.vst3/Orvel.vst3 is never half written.
bundle="$build_dir/Orvel_artefacts/Release/VST3/Orvel.vst3"
vst3_dir="$HOME/.vst3"
installed="$vst3_dir/Orvel.vst3"
staging="$vst3_dir/.Orvel.vst3.installing"

mkdir -p "$vst3_dir"
rm -rf "$staging"
cp -R "$bundle" "$staging"
rm -rf "$installed"
mv "$staging" "$installed"
echo "Installed $installed"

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
