#!/usr/bin/env bash
# Checks the three release files of scripts/package.sh as a user gets them:
# - the .deb: dpkg-deb reads it; what it holds; Depends covers every library the programs
#   link and Recommends names ffmpeg; lintian finds no error; desktop-file-validate passes;
#   the man pages read without warnings and quillon-cli.1 covers every command of
#   `quillon-cli help`; the unpacked programs print the version and the window opens;
# - the zip: exactly its three files, README.txt in CRLF, the .exe needing only system DLLs;
# - the tarball: its four files, static big-endian PowerPC programs;
# then a damaged recording (tysynth: duplicates, a hole, a bad chunk, a short audio frame,
# one out of sequence) split by the unpacked quillon-cli and, under wine, by the zip's
# quillon-cli.exe must give exactly what the build tree's quillon-cli gives; the box
# programs print the version under qemu-ppc -cpu 405, and the unpacked quillond serves the
# list and a download. Everything runs in a network namespace of its own (loopback only).
#   QUILLON_NATIVE_BUILD  native build folder (default build), as scripts/package.sh left it:
#                         the reference quillon-cli, tysynth and mfsimage are built there
#   QUILLON_MINGW_BUILD   its wine prefix is reused (default build-mingw)
# Usage: bash tests/packaging/check-packages.sh DISTDIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: check-packages.sh DISTDIR" >&2; exit 2; }
dist=$(cd "$1" && pwd)
native=${QUILLON_NATIVE_BUILD:-$top/build}
mingw=${QUILLON_MINGW_BUILD:-$top/build-mingw}
if [ "${2:-}" != --inside ]; then
  # The reference quillon-cli and the tools that make the recordings and the disk.
  cmake --build "$native" -j "${QUILLON_JOBS:-$(nproc)}" --target quillon-cli tysynth-cli mfsimage_cli quillond >/dev/null
  exec "$top/tests/netns-run.sh" "$top/tests/desktop/with-display.sh" bash "$0" "$dist" --inside
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
cli=$native/client/cli/quillon-cli
deb=$dist/quillon_${version}_amd64.deb
zip=$dist/quillon-${version}-windows.zip
tarball=$dist/quillond-${version}-tivo.tar.gz
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-packages-XXXXXX")
log=$work/check.log
: >"$log"
export WINEPREFIX=$mingw/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
station() { QUILLON_BUILD=$native bash "$top/tests/fixtures/make-station.sh" "$@" >>"$log" 2>&1; }
window_pid=
cleanup() {
  [ -z "$window_pid" ] || kill "$window_pid" 2>/dev/null || true
  [ ! -f "$work/station/quillond.pid" ] || station stop "$work/station" || true
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package check FAILED: $*" >&2
  echo "---- log" >&2
  tail -n 40 "$log" >&2
  exit 1
}
step() { echo "-- $*"; }
same() { cmp "$1" "$2" >>"$log" 2>&1 || fail "$1 differs from $2"; }
says() { # says WANTED COMMAND...: the command's whole output must be WANTED
  local got
  got=$("${@:2}" 2>>"$log" | tr -d '\r') || fail "$* failed"
  [ "$got" = "$1" ] || fail "$*: '$got', not '$1'"
}
for f in "$deb" "$zip" "$tarball"; do [ -f "$f" ] || fail "no $f"; done

step "the .deb: what dpkg-deb reads in it"
dpkg-deb --info "$deb" >"$work/info" || fail "dpkg-deb cannot read $deb"
field() { sed -n "s/^ $1: //p" "$work/info"; }
[ "$(field Package)" = quillon ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)'"
[ "$(field Architecture)" = amd64 ] || fail "architecture '$(field Architecture)'"
[ "$(field Recommends)" = ffmpeg ] || fail "Recommends '$(field Recommends)'"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/contents"
sort >"$work/expected-contents" <<'LIST'
./usr/bin/quillon
./usr/bin/quillon-cli
./usr/share/applications/quillon.desktop
./usr/share/doc/quillon/changelog.gz
./usr/share/doc/quillon/copyright
./usr/share/icons/hicolor/scalable/apps/quillon.svg
./usr/share/man/man1/quillon-cli.1.gz
./usr/share/man/man1/quillon.1.gz
LIST
diff "$work/expected-contents" "$work/contents" >>"$log" || fail "the .deb's files are not the expected ones"
dpkg-deb -x "$deb" "$work/deb"
usr=$work/deb/usr
# Every library a program links must come with a package that Depends names.
depends=$(field Depends)
for program in "$usr/bin/quillon" "$usr/bin/quillon-cli"; do
  for needed in $(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    library=$(ldd "$program" | awk -v n="$needed" '$1 == n {print $3}')
    [ -n "$library" ] || fail "$program: $needed not found"
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")" 2>/dev/null) ||
      fail "no package holds $library"
    owner=${owner%%:*}
    case ", $depends" in *", $owner "* | *", $owner,"* | *", $owner") ;; *) fail "Depends lacks $owner ($library)" ;; esac
  done
done

step "the .deb: lintian, desktop-file-validate, man pages"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || {
  cat "$work/lintian" >>"$log"
  fail "lintian reports errors"
}
sed 's/^/   lintian: /' "$work/lintian" | grep -v 'root privileges' || true
desktop-file-validate "$usr/share/applications/quillon.desktop" >>"$log" 2>&1 || fail "desktop-file-validate"
grep -qx 'Exec=quillon' "$usr/share/applications/quillon.desktop" || fail "the desktop entry does not start quillon"
grep -q '^Categories=.*AudioVideo;' "$usr/share/applications/quillon.desktop" || fail "the desktop entry is not AudioVideo"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$usr/share/doc/quillon/copyright" ||
  fail "copyright is not in the machine-readable format"
for page in quillon-cli quillon; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l -Tutf8 -Z "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  zcat "$usr/share/man/man1/$page.1.gz" | grep -q "^\.TH .*\"Quillon $version\"" || fail "$page.1 is not of $version"
done
# Every command the program lists has its entry in the man page.
zcat "$usr/share/man/man1/quillon-cli.1.gz" >"$work/quillon-cli.1"
commands=$("$cli" help | sed -n '/^commands:/,/^exit status/ s/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')
[ -n "$commands" ] || fail "quillon-cli help lists no commands"
for command in $commands; do
  grep -q "^\.B quillon-cli $command\b" "$work/quillon-cli.1" || fail "quillon-cli.1 has no synopsis of $command"
  grep -qE "^\.(B|BR) $command\b" "$work/quillon-cli.1" || fail "quillon-cli.1 does not describe $command"
done
for section in "EXIT STATUS" "THE SYNC INDEX"; do
  grep -q "^\.SH $section" "$work/quillon-cli.1" || fail "quillon-cli.1 has no $section"
done

step "the .deb's programs: the version"
says "quillon-cli $version" "$usr/bin/quillon-cli" --version
says "quillon $version" "$usr/bin/quillon" --version

step "the .deb's window opens"
mkdir -p "$work/run" "$work/home/Videos"
(cd "$work/run" && exec env HOME="$work/home" XDG_CONFIG_HOME= "$usr/bin/quillon") >>"$log" 2>&1 &
window_pid=$!
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Vide Rureda Devur #5$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Vide Rureda Devur #5$' >/dev/null 2>&1 || fail "the window did not open"
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
window_pid=

step "the zip: its files"
unzip -Z1 "$zip" | sort >"$work/zip-contents"
printf '%s\n' Quillon.exe README.txt quillon-cli.exe | sort | diff - "$work/zip-contents" >>"$log" ||
  fail "the zip's files are not the expected ones"
unzip -q "$zip" -d "$work/zip"
readme=$work/zip/README.txt
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CRLF"
! tr -d '\r' <"$readme" | grep -q $'\r' || fail "README.txt has a stray CR"
for topic in ffmpeg.exe schtasks 'quillon-cli.exe sync'; do
  grep -q "$topic" "$readme" || fail "README.txt says nothing of $topic"
done
for exe in Quillon.exe quillon-cli.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$work/zip/$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case $dll in kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | msvcrt.dll | wsock32.dll | ws2_32.dll | advapi32.dll | shell32.dll) ;;
      *) fail "$exe needs $dll, which Windows does not have" ;;
    esac
  done
done

step "the tarball: its files"
tar -tzf "$tarball" | sort >"$work/tar-contents"
name=quillond-${version}-tivo
printf '%s\n' "$name/" "$name/NowShowing.tcl" "$name/README.txt" "$name/quillond" "$name/quillond-tivo" | sort |
  diff - "$work/tar-contents" >>"$log" || fail "the tarball's files are not the expected ones"
mkdir -p "$work/tivo"
tar -xzf "$tarball" -C "$work/tivo"
box=$work/tivo/$name
for program in quillond quillond-tivo; do
  file "$box/$program" | grep -q 'ELF 32-bit MSB executable, PowerPC.*statically linked' || fail "$program is not a static PowerPC program"
  [ -x "$box/$program" ] || fail "$program is not executable"
done
for topic in quillond-tivo NowShowing.tcl 'at boot' '<Title>:' tivosh 'Refused a connection' '-A 0.0.0.0/0'; do
  grep -q -- "$topic" "$box/README.txt" || fail "the box README.txt says nothing of $topic"
done

step "the tarball's NowShowing.tcl: the box's script, deleting under our tivosh stand-in"
[ "$(head -n 1 "$box/NowShowing.tcl")" = '#!/tvbin/tivosh' ] || fail "NowShowing.tcl is not the box's script"
[ -x "$box/NowShowing.tcl" ] || fail "NowShowing.tcl is not executable"
mkdir -p "$work/tivosh"
printf 'object 1234 4\n' >"$work/tivosh/tivosh.state"
[ "$(cd "$work/tivosh" && "$top/tools/tivosh/tivosh" "$box/NowShowing.tcl" DELETE 1234 2>>"$log")" = "Deleted 1234." ] ||
  fail "the box's NowShowing.tcl does not delete under the stand-in"
grep -qx 'object 1234 5' "$work/tivosh/tivosh.state" || fail "the delete left the recording's State"

step "the box programs under qemu-ppc -cpu 405: the version"
for program in quillond quillond-tivo; do
  says "quillond $version" qemu-ppc -cpu 405 "$box/$program" --version
done

step "a damaged recording, split by each"
rec=$work/rec
station sources "$rec" || fail "the sources"
station stream "$rec" bad.ty a.mp2 --loops 6 --fault dup:2 --fault hole:5:2 --fault bad-size:8 \
  --fault short-audio:30:100 --fault oos:11:9 || fail "the damaged recording"
for who in ref deb win; do
  mkdir -p "$work/$who"
  cp "$rec/bad.ty" "$work/$who/bad.ty"
done
split() { # split WHO PROGRAM... : runs in WHO's folder, keeps the log without the timing lines
  local who=$1 status=0
  shift
  (cd "$work/$who" && "$@" split -t bad.ty) 2>>"$log" | tr -d '\r' | grep -v '^DiffTime = ' >"$work/$who.log" || status=$?
  [ "$status" = 0 ] || fail "$who: split ended with status $status"
}
split ref "$cli"
[ -s "$work/ref/bad.ty.m2v" ] && [ -s "$work/ref/bad.ty.m2a" ] || fail "the reference split is empty"
grep -q "Starting back up after the 'hole'" "$work/ref.log" || fail "the recording is not damaged as meant"
split deb "$usr/bin/quillon-cli"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >>"$log" 2>&1
fi
split win "$wine" "$work/zip/quillon-cli.exe"
for who in deb win; do
  for ext in m2v m2a txt; do same "$work/$who/bad.ty.$ext" "$work/ref/bad.ty.$ext"; done
  same "$work/$who.log" "$work/ref.log"
done
says "quillon-cli $version" "$wine" "$work/zip/quillon-cli.exe" --version

step "the unpacked quillond serves under qemu-ppc -cpu 405"
printf '#!/bin/sh\nexec qemu-ppc -cpu 405 %s "$@"\n' "$box/quillond" >"$work/quillond-ppc"
chmod 755 "$work/quillond-ppc"
station two "$work/station" || fail "the station"
QUILLOND=$work/quillond-ppc station start "$work/station" || fail "the unpacked quillond did not start"
[ "$("$cli" list -a 127.0.0.1 2>>"$log" | grep -c '^ *[0-9][0-9]*  ')" = 2 ] || fail "no list of two recordings"
mkdir -p "$work/got"
"$cli" get -a 127.0.0.1 -d "$work/got" 1 >>"$log" 2>&1 || fail "get from the unpacked quillond"
same "$work/got/Nova-Stars- Part-.ty" "$work/station/one.ty"
station stop "$work/station"

echo "package check: passed (version $version)"
