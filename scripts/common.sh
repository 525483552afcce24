# shellcheck shell=bash
# Shared by the scripts in this folder; sourced, not run.

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$repo_root/build"
win_build_dir="$repo_root/build-win"

# Configures build/ for a Release build with Ninja. Every option is given explicitly, so a
# build folder configured differently before (say without tests) comes back to the full set.
configure_build()
{
    cmake -S "$repo_root" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DORVEL_BUILD_TOOLS=ON \
        -DORVEL_BUILD_TESTS=ON \
        -DORVEL_BUILD_BENCH=ON
}

# Configures a clang build with sanitizers in its own folder: $1 the folder, $2 the sanitizers as
# -fsanitize= takes them; further arguments go to CMake. Debug information is kept (reports name
# lines), and the optimiser is on, so the DSP runs at a usable speed. The VST3 alone is built: the
# tests load it, and JUCE's LV2 step would run an unsanitized helper on a sanitized module.
configure_sanitized_build()
{
    local folder="$1" sanitizers="$2"
    shift 2
    CC=clang CXX=clang++ cmake -S "$repo_root" -B "$folder" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVEL_SANITIZERS="$sanitizers" \
        -DORVEL_BUILD_TOOLS=OFF \
        -DORVEL_BUILD_BENCH=OFF \
        -DORVEL_EXTRA_FORMATS=OFF \
        "$@"
}

# The clang build with AddressSanitizer and UndefinedBehaviorSanitizer: the sanitizer tests and the
# fuzzers share it.
asan_build_dir="$repo_root/build-asan"

configure_asan_build()
{
    configure_sanitized_build "$asan_build_dir" address,undefined -DORVEL_BUILD_TESTS=ON -DORVEL_BUILD_FUZZERS=ON
}
