#!/usr/bin/env bash
# Builds everything in build/ and runs the whole test suite; exits non-zero on any failure.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --parallel "$(nproc)"

# The tests are independent of each other; an empty suite counts as a failure.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"

# The Windows build under Wine, always: the script installs MinGW-w64 and Wine when missing.
bash "$repo_root/scripts/test-windows.sh"

# What users download: every installer and package made, then installed and checked as users
# get them.
bash "$repo_root/scripts/release.sh"
bash "$repo_root/scripts/test-release.sh"

# The test suite under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer, then each reader of outside input fuzzed for a short while.
bash "$repo_root/scripts/sanitize.sh" all
bash "$repo_root/scripts/fuzz.sh" 20
