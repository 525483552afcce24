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
