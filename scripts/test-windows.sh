#!/usr/bin/env bash
# Builds Quillon.exe with mingw-w64 and smoke-tests it under wine on a virtual display
# (Xvfb): our window driver works the real window against a local quillond, and the files
# the window writes must be byte-identical to what quillon-cli makes of the same recordings.
# Also takes the window's screenshot (build-mingw/smoke/main-window.png; with
# QUILLON_UPDATE_SCREENSHOT=1 it replaces docs/screenshots/main-window.png).
#   QUILLON_NATIVE_BUILD  native build folder for quillond and the tools (default build)
#   QUILLON_MINGW_BUILD   Windows build folder (default build-mingw)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
native=${QUILLON_NATIVE_BUILD:-$top/build}
mingw=${QUILLON_MINGW_BUILD:-$top/build-mingw}
jobs=$(nproc)

if [ "${1:-}" != --inside ]; then
  bash "$top/scripts/install-deps.sh"
  if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON >/dev/null
  fi
  cmake --build "$native" -j "$jobs" --target quillond mfsimage_cli tysynth-cli quillon-cli
  cmake -S "$top" -B "$mingw" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DQUILLON_CLIENT_ONLY=ON -DQUILLON_WERROR=ON >/dev/null
  cmake --build "$mingw" -j "$jobs" --target Quillon quillon-window-driver
  # quillond, the display and wine (whose server makes the program's sockets) all run in a
  # network namespace of their own: nothing here can reach past 127.0.0.1.
  exec "$top/tests/netns-run.sh" bash "$0" --inside
fi

work=$mingw/smoke
exe=$mingw/client/shell/ui/win32/Quillon.exe
driver=$mingw/client/shell/ui/win32/quillon-window-driver.exe
cli=$native/client/cli/quillon-cli
rm -rf "$work"
mkdir -p "$work"/{station,run,out-ty,out-vs,out-new,ref-ty,ref-vs,local,ref-split,post}
log=$work/smoke.log
: >"$log"

display_pid= program_pid=
station() { QUILLON_BUILD=$native bash "$top/tests/fixtures/make-station.sh" "$@" >>"$log" 2>&1; }
export WINEPREFIX=$mingw/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  [ ! -f "$work/station/quillond.pid" ] || station stop "$work/station" || true
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "windows smoke test FAILED: $*" >&2
  echo "---- log" >&2
  tail -n 60 "$log" >&2
  exit 1
}
step() { echo "-- $*"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
same() { cmp -s "$1" "$2" || fail "$1 differs from $2"; }

step "virtual display"
for n in $(seq 90 119); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=$n; break; }
done
[ -n "${display:-}" ] || fail "no free display number"
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >>"$log" 2>&1 &
display_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=:$display

step "recordings, disk image and quillond"
station two "$work/station" || fail "the station"
station start "$work/station" || fail "quillond did not start"
cd "$work/station"

step "what quillon-cli makes of the same recordings"
"$cli" list -a 127.0.0.1 2>>"$log" | sed -n 's/^ *[0-9][0-9]*  //p' >"$work/ref-list.txt"
"$cli" get -a 127.0.0.1 -d "$work/ref-ty" 1 2 >>"$log" 2>&1
"$cli" get -a 127.0.0.1 -d "$work/ref-vs" -m vsplit 1 2 >>"$log" 2>&1
cp one.ty "$work/local/sample.ty"
cp one.ty "$work/ref-split/sample.ty"
"$cli" split "$work/ref-split/sample.ty" >>"$log" 2>&1
[ "$(wc -l <"$work/ref-list.txt")" = 2 ] || fail "quillon-cli did not list the two recordings"

step "wine prefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >>"$log" 2>&1
fi
# Every program in one virtual desktop, so the driver finds the window and it has a title bar;
# the dialog's fixed-pitch font from what the system has.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >>"$log" 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >>"$log" 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v 'Courier New' \
  /d 'DejaVu Sans Mono' /f >>"$log" 2>&1

drive() { "$wine" "$driver" "$@" 2>>"$log"; }
# Whether the log pane holds the line (-x) or the text (-F) given.
pane_has() { drive log | tr -d '\r' >"$work/pane.txt" && grep -q "$1" -F -- "$2" "$work/pane.txt"; }

step "Quillon.exe"
cd "$work/run"
"$wine" "$exe" >>"$log" 2>&1 &
program_pid=$!
drive wait || fail "the window did not appear"

step "Refresh"
drive fill 127.0.0.1 | tr -d '\r' | sed -n 's/^LINE: //p' >"$work/list.txt" || fail "Refresh"
cmp -s "$work/list.txt" "$work/ref-list.txt" || { diff "$work/list.txt" "$work/ref-list.txt" >>"$log"; fail "list lines"; }

step "screenshot"
drive select 0 || fail "select"
# The virtual desktop paints itself a little after the window: wait until the desktop behind
# the window and the window's title bar are both drawn.
for _ in $(seq 30); do
  drive redraw || fail "redraw"
  sleep 1
  import -window root "$work/main-window.png"
  pixels=$(convert "$work/main-window.png" -format '%[pixel:p{1000,700}] %[pixel:p{400,10}]' info:)
  case "$pixels" in *"srgb(0,0,0)"*) ;; *) break ;; esac
done
rect=$(drive rect | tr -d '\r') || fail "rect"
convert "$work/main-window.png" -crop "$rect" +repage "$work/main-window.png"
if [ "${QUILLON_UPDATE_SCREENSHOT:-0}" = 1 ]; then
  mkdir -p "$top/docs/screenshots"
  cp "$work/main-window.png" "$top/docs/screenshots/main-window.png"
fi

step "Enter and Esc"
drive keys || fail "keys"

step "Get, TyStream mode"
drive get tystream "$(winpath "$work/out-ty")" 0 1 || fail "Get in TyStream mode"
for f in "Nova-Stars- Part-.ty" "Frontline.ty"; do same "$work/out-ty/$f" "$work/ref-ty/$f"; done

step "Get, VSplit mode"
drive get vsplit "$(winpath "$work/out-vs")" 0 1 || fail "Get in VSplit mode"
for f in "Nova-Stars- Part-" "Frontline"; do
  same "$work/out-vs/$f.m2v" "$work/ref-vs/$f.m2v"
  same "$work/out-vs/$f.m2a" "$work/ref-vs/$f.m2a"
  [ -s "$work/out-vs/$f.m2v" ] || fail "$f.m2v is empty"
done

step "Get New, VSplit mode"
drive getnew "$(winpath "$work/out-new")" || fail "Get New"
for f in "Nova-Stars- Part-" "Frontline"; do
  same "$work/out-new/$f.ty" "$work/ref-ty/$f.ty"
  same "$work/out-new/$f.m2v" "$work/ref-vs/$f.m2v"
  [ -s "$work/out-new/$f.ty.txt" ] || fail "$f.ty.txt is missing"
done
[ "$(grep -c . "$work/out-new/quillon-archive.tsv")" = 3 ] || fail "the archive index"

step "Parse File"
drive parse "$(winpath "$work/local/sample.ty")" || fail "Parse File"
same "$work/local/sample.ty.m2v" "$work/ref-split/sample.ty.m2v"
same "$work/local/sample.ty.m2a" "$work/ref-split/sample.ty.m2a"

step "Post Process: a .BAT gets the files as %1 %2, and nothing in their names runs"
# Every character here is one cmd.exe reads as syntax outside quotes; "mkdir pwned" would
# make a folder if a name ever became command text.
hostile="Show & mkdir pwned & (x) ^ !x! ;'\$(y) #1"
cp "$work/station/one.ty" "$work/post/$hostile.ty"
bat=$work/post/record.bat
printf '@"%s" args "%s" %%1 %%2 %%3 %%4\r\n@exit /b 3\r\n' "$(winpath "$driver")" "$(winpath "$work/post/args.txt")" >"$bat"
drive post "" "$(winpath "$bat")" || fail "the Post Process dialog"
drive parse "$(winpath "$work/post/$hostile.ty")" || fail "Parse File with a Post Process"
printf '%s\r\n' "$(winpath "$work/post/$hostile.ty.m2v")" "$(winpath "$work/post/$hostile.ty.m2a")" >"$work/expected-args.txt"
same "$work/post/args.txt" "$work/expected-args.txt"
for d in "$work/run" "$work/post" "$work/local"; do [ ! -e "$d/pwned" ] || fail "a name ran as a command in $d"; done
pane_has -x 'Post Process failed (status 3).' || fail "the failing status is not logged"
# A % would be expanded inside the quotes: the command is not run at all.
cp "$work/station/one.ty" "$work/post/100%PATH%.ty"
drive parse "$(winpath "$work/post/100%PATH%.ty")" || fail "Parse File of a name with a %"
pane_has -F "ERROR: Post Process not run: cmd.exe cannot pass on the name '$(winpath "$work/post/100%PATH%.ty.m2v")' as it stands." ||
  fail "the refused name is not logged"

step "Post Process: Abort ends the .BAT and what it started"
slow=$work/post/slow.bat
printf '@echo started\r\n@"%s" sleep 8 "%s"\r\n' "$(winpath "$driver")" "$(winpath "$work/post/slept")" >"$slow"
drive post "$(winpath "$bat")" "$(winpath "$slow")" || fail "the Post Process dialog, again"
cp "$work/station/one.ty" "$work/post/slow.ty"
drive start-parse "$(winpath "$work/post/slow.ty")" || fail "Parse File before the Abort"
drive abort "post: started" || fail "Abort during the Post Process"
pane_has -x 'Post Process stopped by Abort.' || fail "the stop is not logged"
sleep 10
[ ! -e "$work/post/slept" ] || fail "the program the .BAT started outlived the Abort"

step "Help, About: the version"
drive about "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")" || fail "About"

step "Close"
drive command 40026 || fail "Make .TXT Files"
drive close || fail "close"
wait "$program_pid" || true
program_pid=
printf 'ADDR:127.0.0.1\r\nLDIR:%s\r\nMODE:VSPLIT\r\nMTXT:ON\r\nPOST:%s\r\n' "$(winpath "$work/out-new")" "$(winpath "$slow")" \
  >"$work/expected.ini"
same "$work/run/Quillon.ini" "$work/expected.ini"

echo "windows smoke test: passed"
