#!/usr/bin/env bash
# Builds everything in build/ and runs the whole test suite; exits non-zero on any failure.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --parallel "$(nproc)"

# The tests are independent of each other; an empty suite counts as a failure.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"
