#!/usr/bin/env bash
# Installs and checks what scripts/release.sh made in dist/, the way users get it, never from the
# build tree: the Windows installer in a fresh Wine prefix (install, update, uninstall, with the
# user's own files kept), the Debian package unpacked into a scratch root and run from there, and
# the tarball installed into a scratch home and removed again. Needs the Linux build (build/) for
# the reference renders. Run scripts/release.sh first.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

version="$(sed -n 's/^project (Orvel VERSION \([0-9][0-9.]*\).*/\1/p' "$repo_root/CMakeLists.txt")"
dist="$repo_root/dist"
tools="$build_dir/tools"
# MinGW's C library computes a few transcendental functions an ulp apart from glibc's.
windows_tolerance=1e-7
cards_per_release=13

fail() { echo "test-release: FAILED: $*" >&2; exit 1; }
step() { echo "test-release: $*"; }
expect_file() { [[ -f "$1" ]] || fail "missing $1"; }
expect_gone() { [[ ! -e "$1" ]] || fail "still there: $1"; }
expect_cards() # folder
{
    local count
    count="$(find "$1" -maxdepth 1 -name '*.json' | wc -l)"
    [[ "$count" -eq "$cards_per_release" ]] || fail "$count factory cards in $1, not $cards_per_release"
}

if [[ "${1:-}" != "--inside-display" ]]; then
    bash "$repo_root/scripts/install-deps.sh" --release
    exec "$repo_root/tests/integration/with-display.sh" bash "${BASH_SOURCE[0]}" --inside-display
fi

scratch="$(mktemp -d)"
cleanup()
{
    [[ -n "${WINEPREFIX:-}" && -d "${WINEPREFIX:-}" ]] && wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

step "checksums"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match dist/"

# The reference: the demo signal through the Linux build, as scripts/test-windows.sh renders it.
"$tools/orvel-testsignal" "$scratch/demo.wav"
"$tools/orvel-render" "$scratch/demo.wav" "$scratch/reference.wav" --mode cassette --quiet

#===============================================================================
step "Debian package: lintian"
deb="$dist/orvel_${version}_amd64.deb"
lintian --fail-on error --info "$deb" | tee "$scratch/lintian.txt" || fail "lintian reports errors"

step "Debian package: unpacked into a scratch root"
root="$scratch/deb-root"
dpkg-deb -x "$deb" "$root"
vst3="$root/usr/lib/vst3/Orvel.vst3"
expect_file "$vst3/Contents/x86_64-linux/Orvel.so"
expect_file "$root/usr/lib/lv2/Orvel.lv2/libOrvel.so"
expect_file "$root/usr/lib/lv2/Orvel.lv2/manifest.ttl"
expect_file "$root/usr/share/applications/orvel.desktop"
expect_file "$root/usr/share/icons/hicolor/scalable/apps/orvel.svg"
expect_file "$root/usr/share/doc/orvel/copyright"
expect_file "$root/usr/share/doc/orvel/OrvelManual.txt"
expect_cards "$vst3/Contents/Resources/Factory Patch Cards"
expect_cards "$root/usr/lib/lv2/Orvel.lv2/Factory Patch Cards"
expect_cards "$root/usr/share/orvel/Factory Patch Cards"

for program in orvel-render orvel-measure orvel-testsignal orvel-compare; do
    "$root/usr/bin/$program" --help >/dev/null || fail "$program --help"
    page="$root/usr/share/man/man1/$program.1.gz"
    expect_file "$page"
    [[ -n "$(MANWIDTH=80 man -l "$page" 2>&1 | head -1)" ]] || fail "man -l $page shows nothing"
done
expect_file "$root/usr/share/man/man1/orvel.1.gz"

# The packaged tools through the packaged bundle: the same bits as the build's render.
"$root/usr/bin/orvel-render" "$scratch/demo.wav" "$scratch/deb.wav" --mode cassette --plugin "$vst3" --quiet
"$root/usr/bin/orvel-compare" "$scratch/reference.wav" "$scratch/deb.wav" --tolerance 0 >/dev/null || fail "the packaged VST3 renders differently"
"$root/usr/bin/orvel-render" "$scratch/demo.wav" "$scratch/deb-card.wav" --plugin "$vst3" --quiet \
    --patch "$vst3/Contents/Resources/Factory Patch Cards/Cassette - Chrome mixtape.json" || fail "a factory card does not render"

step "Debian package: the packaged LV2 in jalv, the packaged Standalone in a window"
ORVEL_LV2_BUNDLE="$root/usr/lib/lv2/Orvel.lv2" "$build_dir/tests/orvel_lv2_tests" --gtest_brief=1 \
    --gtest_filter='Lv2Host.JalvPlaysTheSameHissAsTheVst3ForTheSameUnit' || fail "the packaged LV2"
bash "$repo_root/tests/integration/standalone-window.sh" "$root/usr/bin/orvel" || fail "the packaged Standalone"

step "Debian package: every dependency is a package Debian has"
depends="$(dpkg-deb -f "$deb" Depends)"
for package in $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sort -u); do
    # Captured first: grep -q may stop reading early, which pipefail would count as a failure.
    policy="$(apt-cache policy "$package")"
    grep -q 'Candidate: [^(]' <<<"$policy" || fail "no such package: $package"
done
echo "  Depends: $depends"

#===============================================================================
step "tarball: install.sh and uninstall.sh in a scratch home"
home="$scratch/home"
mkdir -p "$home/.vst3/Other.vst3" "$home/.lv2/other.lv2" "$home/.local/bin" "$home/.local/share" "$home/Documents/Nebb Units/Orvel"
echo other >"$home/.vst3/Other.vst3/module"
echo other >"$home/.lv2/other.lv2/manifest.ttl"
echo other >"$home/.local/bin/other-tool"
echo '{"NebbFileType": "Nebb Orvel Unit", "serial": "42"}' >"$home/Documents/Nebb Units/Orvel/Mine.json"
listing() { (cd "$home" && find . -printf '%p %s\n' | sort); }
listing >"$scratch/home-before"

tar -xzf "$dist/Orvel-$version-linux-x86_64.tar.gz" -C "$scratch"
unpacked="$scratch/Orvel-$version-linux-x86_64"
HOME="$home" sh "$unpacked/install.sh" >/dev/null
expect_file "$home/.vst3/Orvel.vst3/Contents/x86_64-linux/Orvel.so"
expect_file "$home/.lv2/Orvel.lv2/manifest.ttl"
expect_file "$home/.local/bin/orvel"
expect_cards "$home/.vst3/Orvel.vst3/Contents/Resources/Factory Patch Cards"
expect_cards "$home/.local/share/orvel/Factory Patch Cards"
HOME="$home" "$home/.local/bin/orvel-render" "$scratch/demo.wav" "$scratch/tarball.wav" --mode cassette --quiet \
    --plugin "$home/.vst3/Orvel.vst3"
"$tools/orvel-compare" "$scratch/reference.wav" "$scratch/tarball.wav" --tolerance 0 >/dev/null || fail "the tarball's VST3 renders differently"
HOME="$home" sh "$unpacked/install.sh" >/dev/null # again, over itself

HOME="$home" sh "$unpacked/uninstall.sh" >/dev/null
# The render left the plug-in's diagnostics in the documents folder: the user's, and they stay.
user_made='^\./Documents/Nebb(/| [0-9]+$)|^\./\.config'
listing | grep -v -E "$user_made" >"$scratch/home-after"
grep -v -E "$user_made" "$scratch/home-before" | diff - "$scratch/home-after" \
    || fail "uninstall.sh did not leave the home as it was"
expect_file "$home/Documents/Nebb Units/Orvel/Mine.json"

#===============================================================================
step "Windows: a fresh Wine prefix"
# Wine links the prefix's Documents and Desktop to the home folder: a scratch home keeps the
# user's real one out of it.
mkdir -p "$scratch/wine-home"
export HOME="$scratch/wine-home" WINEPREFIX="$scratch/wine" ORVEL_WINEPREFIX="$scratch/wine"
wine="$repo_root/cmake/wine-run.sh"
"$wine" cmd /c ver >/dev/null 2>&1 || true
wineserver -w

c="$WINEPREFIX/drive_c"
installed="$c/Program Files/Nebb/Orvel"
bundle="$c/Program Files/Common Files/VST3/Orvel.vst3"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nebb Orvel'
setup="$dist/Orvel-$version-windows-x64-setup.exe"
win_bundle='C:\Program Files\Common Files\VST3\Orvel.vst3'
win_render='C:\Program Files\Nebb\Orvel\orvel-render.exe'

registry_value() { "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub (/^ +/, ""); print }'; }

install_silently()
{
    "$wine" "$setup" /S || fail "the installer failed"
    wineserver -w
}

step "Windows: silent install"
install_silently
expect_file "$bundle/Contents/x86_64-win/Orvel.vst3"
expect_cards "$bundle/Contents/Resources/Factory Patch Cards"
for file in orvel-render.exe orvel-measure.exe orvel-testsignal.exe orvel-compare.exe "Orvel Manual.txt" LICENSE.txt Copyright.txt README.txt Orvel.ico Uninstall.exe; do
    expect_file "$installed/$file"
done
[[ "$(registry_value DisplayName)" == "Orvel" ]] || fail "DisplayName is '$(registry_value DisplayName)'"
[[ "$(registry_value Publisher)" == "Nebb" ]] || fail "Publisher is '$(registry_value Publisher)'"
[[ "$(registry_value DisplayVersion)" == "$version" ]] || fail "DisplayVersion is '$(registry_value DisplayVersion)'"
size="$(registry_value EstimatedSize)"
(( size > 1000 )) || fail "EstimatedSize is '$size'"
echo "  registered: Orvel, Nebb, $version, $((size)) KB"

render_installed() # output, further options
{
    local output="$1"
    shift
    # Under Wine the tool has, rarely, ended at once with a failure and no output; once more then.
    "$wine" "$installed/orvel-render.exe" "$scratch/demo.wav" "$output" --plugin "$win_bundle" --quiet "$@" \
        || "$wine" "$installed/orvel-render.exe" "$scratch/demo.wav" "$output" --plugin "$win_bundle" --quiet "$@" \
        || fail "the installed orvel-render failed"
}

step "Windows: the installed tool renders through the installed bundle"
render_installed "$scratch/windows.wav" --mode cassette
"$tools/orvel-compare" "$scratch/reference.wav" "$scratch/windows.wav" --tolerance "$windows_tolerance" || fail "the installed Windows plug-in renders differently"

# What a user made: a unit, the pinned default, a patch card of their own, a diagnostic report
# and a crash record, each where the plug-in keeps it.
documents="$c/users/$(whoami)/Documents"
appdata="$c/users/$(whoami)/AppData/Roaming"
mkdir -p "$documents/Nebb Units/Orvel" "$documents/My cards" "$appdata/NebbAudio" "$documents/Nebb/Diagnostics/Orvel"
printf 'Orvel diagnostic report\r\n' >"$documents/Nebb/Diagnostics/Orvel/Orvel_0_diag.txt"
printf 'Orvel crash record\r\n' >"$documents/Nebb/Diagnostics/Orvel/Orvel_0_CRASH.txt"
printf '{\r\n  "NebbFileType": "Nebb Orvel Unit",\r\n  "serial": "4660",\r\n  "tolEngineVer": 1,\r\n  "name": "Mine"\r\n}\r\n' \
    >"$documents/Nebb Units/Orvel/Mine.json"
printf '{\r\n  "NebbFileType": "Nebb Orvel Unit",\r\n  "serial": "4660",\r\n  "tolEngineVer": 1,\r\n  "autoAdopt": true\r\n}\r\n' \
    >"$appdata/NebbAudio/OrvelDefaultUnit.json"
sed 's/"tolEngineVer"/"serial": "4660",\r\n  "tolEngineVer"/' "$bundle/Contents/Resources/Factory Patch Cards/Cassette - Chrome mixtape.json" \
    >"$documents/My cards/Chrome, mine.json"
# A card saved by the user inside the bundle's card folder is theirs to lose: the bundle is the
# installer's. Only the folders the plug-in itself writes to are the user's.
user_files() { (cd "$c/users" && find . -path '*Nebb*' -type f -o -path '*My cards*' -type f | sort | xargs -d '\n' sha256sum); }
user_files >"$scratch/user-before"

step "Windows: the same version installed over itself, as an update"
install_silently
user_files | diff "$scratch/user-before" - || fail "the update changed the user's files"
render_installed "$scratch/windows-mine.wav" --patch 'C:\users\'"$(whoami)"'\Documents\My cards\Chrome, mine.json' \
    --unit 'C:\users\'"$(whoami)"'\Documents\Nebb Units\Orvel\Mine.json'
user_files >"$scratch/user-before" # whatever the render added is the user's too

step "Windows: silent uninstall"
"$wine" "$installed/Uninstall.exe" /S || fail "the uninstaller failed"
wineserver -w
for _ in $(seq 50); do [[ -e "$installed" || -e "$bundle" ]] || break; sleep 0.2; done
expect_gone "$installed"
expect_gone "$bundle"
expect_gone "$c/Program Files/Nebb"
"$wine" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its registry entry"
user_files | diff "$scratch/user-before" - || fail "the uninstaller changed the user's files"

step "all passed"
