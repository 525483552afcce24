#!/usr/bin/env bash
# Builds everything in build/: the plug-in, orvel-render, the tests and the benchmarks.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --parallel "$(nproc)"
