#!/usr/bin/env bash
# Builds everything in build/ and runs the whole test suite; exits non-zero on any failure.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure_build
cmake --build "$build_dir" --parallel "$(nproc)"

# The tests are independent of each other; an empty suite counts as a failure.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"

# The Windows build, run under Wine, when this machine has what it needs (install it with
# scripts/install-deps.sh --windows).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && { [[ -x /usr/lib/wine/wine64 ]] || command -v wine64 >/dev/null; }; then
    bash "$repo_root/scripts/test-windows.sh"
else
    echo "test: no MinGW-w64 and Wine here, so no Windows run (scripts/install-deps.sh --windows installs them)"
fi

# The test suite under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer, then each reader of outside input fuzzed for a short while.
bash "$repo_root/scripts/sanitize.sh" all
bash "$repo_root/scripts/fuzz.sh" 20
