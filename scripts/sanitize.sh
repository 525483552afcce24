#!/usr/bin/env bash
# Builds the tests with clang's sanitizers and runs them. Usage: scripts/sanitize.sh [address|thread|all]
#   address  AddressSanitizer with UndefinedBehaviorSanitizer (and LeakSanitizer), in build-asan/
#   thread   ThreadSanitizer, in build-tsan/
# Every report fails the run: the builds stop at the first one.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

which_builds="${1:-all}"
tsan_build_dir="$repo_root/build-tsan"
# Not built here: the exactness reference and the window test (which wants a display of its own).
sanitized_tests_excluded='NOT_BUILT|^ExactReference$|^EditorWindow$'

case "$which_builds" in
    address|thread|all) ;;
    *) echo "sanitize: say address, thread or all, not \"$which_builds\"" >&2; exit 2 ;;
esac

bash "$repo_root/scripts/install-deps.sh"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$repo_root/tests/sanitizers/tsan.supp}"

if [[ "$which_builds" != thread ]]; then
    echo "sanitize: AddressSanitizer and UndefinedBehaviorSanitizer"
    configure_asan_build >/dev/null
    cmake --build "$asan_build_dir" --parallel "$(nproc)" --target orvel_tests orvel_integration_tests
    ctest --test-dir "$asan_build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)" \
        --exclude-regex "$sanitized_tests_excluded"
fi

if [[ "$which_builds" != address ]]; then
    echo "sanitize: ThreadSanitizer"
    configure_sanitized_build "$tsan_build_dir" thread -DORVEL_BUILD_TESTS=ON >/dev/null
    cmake --build "$tsan_build_dir" --parallel "$(nproc)" --target orvel_tests orvel_integration_tests
    # The concurrency stress runs its threads for 20 seconds here.
    ORVEL_STRESS_SECONDS="${ORVEL_STRESS_SECONDS:-20}" \
        ctest --test-dir "$tsan_build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)" \
        --exclude-regex "$sanitized_tests_excluded"
fi
