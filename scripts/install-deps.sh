#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and rendering need; with --windows,
# those of the Windows cross build and its test run under Wine instead; with --release, those
# that make and check the installers and packages (scripts/release.sh). Only what is missing is
# installed, and the package lists are refreshed only when something is.
set -euo pipefail

packages=(
    # Toolchain
    cmake ninja-build g++ pkg-config
    # JUCE 7 (modules and CMake support) and the test and benchmark libraries
    juce-modules-source libgtest-dev libbenchmark-dev
    # What JUCE's CMake support and module headers look for on Linux: ALSA, fonts, X11,
    # OpenGL, images, FLAC and Vorbis, curl, and GTK with WebKit for the web-view module
    libasound2-dev libfreetype-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
    libgl-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev
    libcurl4-gnutls-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    # The editor's text, and a virtual display with a small window manager for the test that
    # opens the editor in a real window
    fonts-dejavu-core xvfb xauth openbox
    # The sanitizer builds and the fuzzers: clang with its runtimes (libFuzzer among them), and
    # the symboliser that puts function names and lines into their reports
    clang libclang-rt-14-dev llvm
    # The LV2 bundle's tests: the reference LV2 host on a JACK server with its dummy driver (jack_rec
    # records it), and the LV2 specification with its validator; the Standalone application's test
    # closes its window through the window manager
    jalv jackd2 lv2-dev sordi wmctrl
    # A real DAW for the integration tests: Ardour, headless (its Lua session tool, its exporter
    # and its VST3 scanner)
    ardour
    # Shrinking the measurement charts committed under docs/ (scripts/measurements.sh)
    pngquant
)

if [[ "${1:-}" == "--windows" ]]; then
    packages=(
        # MinGW-w64 for 64-bit Windows with posix threads, and its zlib
        g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
        # Unpacking Debian's libpng and libjpeg-turbo sources, built for Windows
        dpkg-dev
        # Running the Windows programs, on a virtual display
        wine64 wine xvfb xauth openbox
    )
fi

if [[ "${1:-}" == "--release" ]]; then
    packages=(
        # The Windows installer with its icon and side panel (drawn from the project's SVG), the
        # zip, and the Debian package's tools and checker
        nsis librsvg2-bin icoutils netpbm zip dpkg-dev lintian
        # Reading the packaged manual pages, and unpacking the zip in the release's checks
        man-db groff-base unzip
    )
fi

missing=()

for package in "${packages[@]}"; do
    # Captured first: grep -q may stop reading early, which pipefail would count as a failure.
    status="$(dpkg -s "$package" 2>/dev/null || true)"

    if ! grep -qx 'Status: install ok installed' <<<"$status"; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "install-deps: all ${#packages[@]} packages are installed"
    exit 0
fi

as_root=()

if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2
        exit 1
    fi

    as_root=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
