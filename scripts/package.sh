#!/usr/bin/env bash
# Makes the release files into OUTDIR (default dist/):
#   quillon_VERSION_amd64.deb      quillon-cli and the window (quillon), the desktop entry,
#                                  the icon, the man pages, copyright and changelog
#   quillon-VERSION-windows.zip    Quillon.exe, quillon-cli.exe, README.txt (CRLF)
#   quillond-VERSION-tivo.tar.gz   quillond, quillond-tivo, NowShowing.tcl, README.txt
# VERSION is the CMake project version. Works from a clean clone; the build folders of
# scripts/test.sh are reused when they are there:
#   QUILLON_NATIVE_BUILD (build), QUILLON_MINGW_BUILD (build-mingw), QUILLON_BOX_BUILD (build-box)
# Usage: bash scripts/package.sh [OUTDIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
native=${QUILLON_NATIVE_BUILD:-$top/build}
mingw=${QUILLON_MINGW_BUILD:-$top/build-mingw}
box=${QUILLON_BOX_BUILD:-$top/build-box}
jobs=${QUILLON_JOBS:-$(nproc)}
umask 022

bash "$top/scripts/install-deps.sh"

step() { echo "-- $*"; }
fail() {
  echo "package.sh: $*" >&2
  exit 1
}

step "the programs"
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON >/dev/null
fi
cmake --build "$native" -j "$jobs" --target quillon-cli Quillon
if [ ! -f "$mingw/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$mingw" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DQUILLON_CLIENT_ONLY=ON -DQUILLON_WERROR=ON >/dev/null
fi
cmake --build "$mingw" -j "$jobs" --target Quillon quillon-cli
QUILLON_JOBS="$jobs" bash "$top/scripts/build-box.sh" "$box" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $native/CMakeCache.txt"
[ "$("$native/client/cli/quillon-cli" --version)" = "quillon-cli $version" ] ||
  fail "the build in $native is not of version $version"
changelog=$top/packaging/debian/changelog
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
  fail "packaging/debian/changelog has no entry for $version at its top"
maintainer=$(dpkg-parsechangelog -l "$changelog" -S Maintainer)
# Every file gets the time of the release's changelog entry, so that the same tree
# gives the same packages.
epoch=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
date=$(date -u -d "@$epoch" +%Y-%m-%d)
echo "version $version"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fill() { sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$date/g" "$1"; }
stamp() { find "$1" -exec touch -h -d "@$epoch" {} +; }

step "quillon_${version}_amd64.deb"
root=$work/deb
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/applications" \
  "$root/usr/share/icons/hicolor/scalable/apps" "$root/usr/share/man/man1" "$root/usr/share/doc/quillon"
install -m 755 "$native/client/cli/quillon-cli" "$root/usr/bin/quillon-cli"
install -m 755 "$native/client/shell/ui/fltk/Quillon" "$root/usr/bin/quillon"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/quillon-cli" "$root/usr/bin/quillon"
install -m 644 "$top/packaging/quillon.desktop" "$root/usr/share/applications/quillon.desktop"
install -m 644 "$top/packaging/quillon.svg" "$root/usr/share/icons/hicolor/scalable/apps/quillon.svg"
for page in quillon-cli quillon; do
  fill "$top/packaging/man/$page.1" | gzip -9n >"$root/usr/share/man/man1/$page.1.gz"
done
install -m 644 "$top/packaging/debian/copyright" "$root/usr/share/doc/quillon/copyright"
gzip -9n <"$changelog" >"$root/usr/share/doc/quillon/changelog.gz"
chmod 644 "$root"/usr/share/man/man1/* "$root/usr/share/doc/quillon/changelog.gz"
# Depends from the libraries the two programs link, as Debian's own tools find it.
mkdir -p "$work/source/debian"
printf 'Source: quillon\n\nPackage: quillon\nArchitecture: amd64\n' >"$work/source/debian/control"
depends=$(cd "$work/source" && dpkg-shlibdeps -O "-e$root/usr/bin/quillon" "-e$root/usr/bin/quillon-cli" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"
size=$(du -sk --apparent-size "$root/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@MAINTAINER@/$maintainer/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$top/packaging/debian/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
stamp "$root"
SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$root" "$out/quillon_${version}_amd64.deb" >/dev/null

step "quillon-${version}-windows.zip"
win=$work/windows
mkdir -p "$win"
cp "$mingw/client/shell/ui/win32/Quillon.exe" "$mingw/client/cli/quillon-cli.exe" "$win/"
x86_64-w64-mingw32-strip "$win/Quillon.exe" "$win/quillon-cli.exe"
fill "$top/packaging/windows/README.txt" | sed 's/$/\r/' >"$win/README.txt"
stamp "$win"
rm -f "$out/quillon-${version}-windows.zip"
(cd "$win" && zip -q -X -D "$out/quillon-${version}-windows.zip" Quillon.exe quillon-cli.exe README.txt)

step "quillond-${version}-tivo.tar.gz"
name=quillond-${version}-tivo
tivo=$work/tivo/$name
mkdir -p "$tivo"
install -m 755 "$box/quillond" "$box/quillond-tivo" "$top/packaging/box/NowShowing.tcl" "$tivo/"
fill "$top/packaging/box/README.txt" >"$tivo/README.txt"
chmod 644 "$tivo/README.txt"
stamp "$work/tivo"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$work/tivo" -cf - "$name" | gzip -9n \
  >"$out/$name.tar.gz"

for f in "quillon_${version}_amd64.deb" "quillon-${version}-windows.zip" "$name.tar.gz"; do
  printf '%s: %s bytes\n' "$out/$f" "$(stat -c %s "$out/$f")"
done
