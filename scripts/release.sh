#!/usr/bin/env bash
# Makes everything a user downloads into dist/, from the Linux build (build/) and the Windows
# cross build (build-win/), both brought up to date first:
#
#   Orvel-<version>-windows-x64-setup.exe   the Windows installer (NSIS)
#   Orvel-<version>-windows-x64-vst3.zip    the Windows VST3 bundle, for installing by hand
#   orvel_<version>_amd64.deb               the Debian package
#   Orvel-<version>-linux-x86_64.tar.gz     the Linux bundles and programs, with install.sh
#   SHA256SUMS                              the checksums of all of these
#
# The version is the project's (CMakeLists.txt). Files carry the time of the last commit, not
# that of the build. scripts/test-release.sh installs and checks them.
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

version="$(sed -n 's/^project (Orvel VERSION \([0-9][0-9.]*\).*/\1/p' "$repo_root/CMakeLists.txt")"
[[ -n "$version" ]] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

dist="$repo_root/dist"
stage="$repo_root/build-release"
packaging="$repo_root/packaging"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$repo_root" log -1 --format=%ct 2>/dev/null || date +%s)}"

started=$SECONDS
bash "$repo_root/scripts/install-deps.sh" --release
bash "$repo_root/scripts/build.sh"
bash "$repo_root/scripts/build-windows.sh"

linux="$build_dir/Orvel_artefacts/Release"
windows="$win_build_dir/Orvel_artefacts/Release"
factory="$build_dir/factory"
tools=(orvel-render orvel-measure orvel-testsignal orvel-compare)

rm -rf "$dist" "$stage"
mkdir -p "$dist" "$stage"

# Every staged file gets the commit's time and plain permissions, whoever builds it and when.
settle()
{
    find "$1" -type d -exec chmod 755 {} +
    find "$1" -type f -exec chmod 644 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }

#===============================================================================
# Windows: the bundle with its factory cards, the tools, and the texts with Windows line ends.
echo "release: Windows"
win="$stage/windows"
mkdir -p "$win"
cp -R "$windows/VST3/Orvel.vst3" "$win/"
mkdir -p "$win/Orvel.vst3/Contents/Resources"
cp -R "$factory/Factory Patch Cards" "$win/Orvel.vst3/Contents/Resources/"
for tool in "${tools[@]}"; do
    x86_64-w64-mingw32-strip --strip-unneeded -o "$win/$tool.exe" "$win_build_dir/tools/$tool.exe"
done
x86_64-w64-mingw32-strip --strip-unneeded "$win/Orvel.vst3/Contents/x86_64-win/Orvel.vst3"
# The reel of the Linux menu entry, as the installer's and the program list's icon, and on the
# side panel of the installer's first and last pages (drawn beside the reel, which it shows).
for size in 16 32 48 256; do
    rsvg-convert -w "$size" -h "$size" "$packaging/linux/orvel.svg" -o "$stage/icon-$size.png"
done
icotool -c -o "$win/Orvel.ico" "$stage"/icon-{16,32,48,256}.png
cp "$packaging/linux/orvel.svg" "$packaging/windows/welcome.svg" "$stage/"
rsvg-convert "$stage/welcome.svg" -o "$stage/welcome.png"
pngtopnm "$stage/welcome.png" | ppmtobmp -bpp 24 >"$win/Welcome.bmp" 2>/dev/null
crlf "$factory/OrvelManual.txt" "$win/Orvel Manual.txt"
crlf "$repo_root/LICENSE" "$win/LICENSE.txt"
crlf "$packaging/copyright" "$win/Copyright.txt"
sed "s/@VERSION@/$version/" "$packaging/windows/README.txt" >"$win/README.tmp"
crlf "$win/README.tmp" "$win/README.txt"
rm "$win/README.tmp"
settle "$win"

(cd "$win" && zip -q -X -r "$dist/Orvel-$version-windows-x64-vst3.zip" Orvel.vst3 LICENSE.txt Copyright.txt)
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$win" -DOUTFILE="$dist/Orvel-$version-windows-x64-setup.exe" \
    "$packaging/windows/Orvel.nsi"

#===============================================================================
# Linux: the files as the Debian package lays them out, which the tarball then takes too.
echo "release: Debian package"
deb="$stage/deb/root"
doc="$deb/usr/share/doc/orvel"
mkdir -p "$deb/usr/lib/vst3" "$deb/usr/lib/lv2" "$deb/usr/bin" "$doc" "$deb/usr/share/man/man1" "$deb/usr/share/orvel" \
    "$deb/usr/share/applications" "$deb/usr/share/icons/hicolor/scalable/apps"
cp -R "$linux/VST3/Orvel.vst3" "$deb/usr/lib/vst3/"
cp -R "$linux/LV2/Orvel.lv2" "$deb/usr/lib/lv2/"
cp -R "$factory/Factory Patch Cards" "$deb/usr/share/orvel/"
install -m 755 "$linux/Standalone/Orvel" "$deb/usr/bin/orvel"
for tool in "${tools[@]}"; do
    install -m 755 "$build_dir/tools/$tool" "$deb/usr/bin/$tool"
done
cp "$factory/OrvelManual.txt" "$doc/OrvelManual.txt"
cp "$repo_root/README.md" "$doc/README.md"
cp "$packaging/copyright" "$doc/copyright"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -R -d "@$SOURCE_DATE_EPOCH")/" "$packaging/linux/changelog" | gzip -9n >"$doc/changelog.gz"
for page in "$packaging"/man/*.1; do
    gzip -9n <"$page" >"$deb/usr/share/man/man1/$(basename "$page").gz"
done
cp "$packaging/linux/orvel.desktop" "$deb/usr/share/applications/"
cp "$packaging/linux/orvel.svg" "$deb/usr/share/icons/hicolor/scalable/apps/"

modules=("$deb/usr/lib/vst3/Orvel.vst3/Contents/x86_64-linux/Orvel.so" "$deb/usr/lib/lv2/Orvel.lv2/libOrvel.so")
programs=("$deb/usr/bin/orvel" "${tools[@]/#/$deb/usr/bin/}")
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${modules[@]}" "${programs[@]}"
settle "$deb"
chmod 755 "${programs[@]}"
# The bundles' own files are text and data apart from their modules, which hosts load, not run.
chmod 644 "${modules[@]}"

# The libraries the binaries link decide the dependencies, as Debian's own packages do it.
mkdir -p "$stage/deb/debian"
printf 'Source: orvel\n\nPackage: orvel\nArchitecture: amd64\n' >"$stage/deb/debian/control"
depends="$(cd "$stage/deb" && dpkg-shlibdeps -O "${modules[@]}" "${programs[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[[ -n "$depends" ]] || { echo "release: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
installed_size="$(du -sk --apparent-size "$deb/usr" | cut -f1)"

mkdir -p "$deb/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" \
    "$packaging/linux/control" >"$deb/DEBIAN/control"
(cd "$deb" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
chmod 644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
touch -d "@$SOURCE_DATE_EPOCH" "$deb/DEBIAN" "$deb/DEBIAN"/*
dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/orvel_${version}_amd64.deb" >/dev/null

#===============================================================================
echo "release: Linux tarball"
name="Orvel-$version-linux-x86_64"
tarball="$stage/tar/$name"
mkdir -p "$tarball/bin" "$tarball/share"
cp -R "$deb/usr/lib/vst3/Orvel.vst3" "$deb/usr/lib/lv2/Orvel.lv2" "$tarball/"
cp -R "$deb/usr/share/orvel" "$tarball/share/"
cp -p "$deb/usr/bin/"* "$tarball/bin/"
cp "$packaging/linux/install.sh" "$packaging/linux/uninstall.sh" "$packaging/linux/places.sh" "$tarball/"
cp "$factory/OrvelManual.txt" "$tarball/"
cp "$repo_root/LICENSE" "$tarball/LICENSE"
cp "$packaging/copyright" "$tarball/COPYRIGHT"
libraries="$(sed 's/ ([^)]*)//g' <<<"$depends")"
sed -e "s/@VERSION@/$version/" -e "s/@LIBRARIES@/$libraries/" "$packaging/linux/README.txt" | fold -s -w 76 | sed 's/ *$//' >"$tarball/README.txt"
settle "$tarball"
chmod 755 "$tarball/bin/"* "$tarball/install.sh" "$tarball/uninstall.sh"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -C "$stage/tar" -cf - "$name" \
    | gzip -9n >"$dist/$name.tar.gz"

#===============================================================================
(cd "$dist" && sha256sum -- * >SHA256SUMS)

echo "release: dist/ in $((SECONDS - started)) s:"
(cd "$dist" && ls -l --block-size=K)
