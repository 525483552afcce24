#!/usr/bin/env bash
# Draws the editor of every machine into docs/editor/ (headless, no display needed). Run it after
# any change to the editor's look and commit the pictures with the change.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --target orvel-editor-pictures --parallel "$(nproc)"
"$build_dir/tools/orvel-editor-pictures" "$repo_root/docs/editor"
