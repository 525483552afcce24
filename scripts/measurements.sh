#!/usr/bin/env bash
# Measures all six machines through the built plug-in into docs/measurements/ (the charts, their
# CSV files and summary.md), then stores the charts with a palette of their own colours (pngquant),
# which keeps the set small enough to live in the repository. Options go to orvel-measure.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --parallel "$(nproc)" --target Orvel_VST3 orvel-measure

out="$repo_root/docs/measurements"
time "$build_dir/tools/orvel-measure" --all --out "$out" "$@"

# 24 colours keep every curve its own and the edges drawn between them and the paper smooth.
pngquant --force --skip-if-larger --strip --speed 1 --ext .png 24 "$out"/*.png
du -sh "$out"
