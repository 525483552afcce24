#!/usr/bin/env bash
# Cross-builds the 64-bit Windows plug-in, tools and tests with MinGW-w64 into build-win/. The
# static libpng, libjpeg and GoogleTest it links are built first, from Debian's own sources, into
# build-win/deps (never committed). The bundle lands in build-win/Orvel_artefacts/Release/VST3.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

bash "$repo_root/scripts/install-deps.sh" --windows

toolchain="$repo_root/cmake/mingw-w64-x86_64.cmake"
deps="$win_build_dir/deps"
prefix="$deps/prefix"

# Builds one CMake project of the dependencies with MinGW and installs it into the prefix.
build_dependency()
{
    local source="$1" name="$2"
    shift 2
    cmake -S "$source" -B "$deps/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev "$@" >/dev/null
    cmake --build "$deps/build-$name" --target install --parallel "$(nproc)" >/dev/null
}

if [[ ! -f "$prefix/lib/libpng.a" || ! -f "$prefix/lib/libjpeg.a" || ! -f "$prefix/lib/libgtest.a" ]]; then
    echo "build-windows: building libpng, libjpeg-turbo and GoogleTest for Windows"
    rm -rf "$deps"
    mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/src"

    # Debian's source packages, fetched through a package list of this build's own so the
    # machine's own apt configuration stays as it is.
    echo "deb-src http://deb.debian.org/debian bookworm main" >"$deps/apt/sources.list"
    apt=(apt-get -q -o "Dir::Etc::SourceList=$deps/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
         -o "Dir::State::Lists=$deps/apt/lists" -o "Dir::Cache=$deps/apt/cache")
    "${apt[@]}" update >/dev/null
    (cd "$deps/src" && "${apt[@]}" source --download-only libpng1.6 libjpeg-turbo >/dev/null 2>&1)
    dpkg-source -x --no-check "$deps"/src/libjpeg-turbo_*.dsc "$deps/src/jpeg" >/dev/null
    dpkg-source -x --no-check "$deps"/src/libpng1.6_*.dsc "$deps/src/png" >/dev/null

    build_dependency "$deps/src/jpeg" jpeg -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    # JUCE's JPEG loader compiles with JPEG_INTERNALS and defines the Windows types itself: it
    # needs jpegint.h, and libjpeg's own "boolean" whatever Windows headers came first.
    cp "$deps/src/jpeg/jpegint.h" "$prefix/include/"
    sed -i '/#ifndef __RPCNDR_H__/{N;N;s/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' "$prefix/include/jconfig.h"
    grep -qx 'typedef unsigned char boolean;' "$prefix/include/jconfig.h"

    build_dependency "$deps/src/png" png -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON
    build_dependency /usr/src/googletest gtest -DBUILD_GMOCK=OFF
fi

cmake -S "$repo_root" -B "$win_build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DORVEL_WINDOWS_LIBS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DORVEL_BUILD_TOOLS=ON \
    -DORVEL_BUILD_TESTS=ON \
    -DORVEL_BUILD_BENCH=OFF
cmake --build "$win_build_dir" --parallel "$(nproc)"
