#!/usr/bin/env bash
# The whole system on one machine, on the tests' station (tests/fixtures/make-station.sh):
#   1. makes test streams with ffmpeg and packs them into recordings with tysynth;
#   2. splits one of them with `quillon-cli split` (this part needs no server);
#   3. builds a disk image holding the recordings (one of them in two parts) and a
#      TiVo-like database of them (directories and database objects), starts quillond on
#      it without a listing script in a network namespace of its own (loopback only), so
#      that it lists the database, lists the recordings and downloads one in each mode
#      with quillon-cli, and stops the server again;
#   4. says where the files are and what ffprobe finds in them.
# Usage: scripts/demo.sh [BUILD_DIR]    (default: build; it is configured and built when needed)
# DEMO_DIR sets where the files go (default: a fresh folder under /tmp).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

station() { QUILLON_BUILD=$build bash "$top/tests/fixtures/make-station.sh" "$@"; }

if [ "${1:-}" = --serve ]; then
  # Step 3, inside the network namespace: $2 the demo folder, $3 the build folder.
  demo=$2 build=$3
  cli=$build/client/cli/quillon-cli
  station start "$demo/tivo"
  trap 'station stop "$demo/tivo"' EXIT
  echo "== quillon-cli list -a 127.0.0.1"
  "$cli" list -a 127.0.0.1 2>/dev/null | grep -E '^ +[0-9]+  ' || true
  echo
  echo "== quillon-cli get -a 127.0.0.1 -d downloads -m tystream 2   (the two-part recording, as one .ty)"
  "$cli" get -a 127.0.0.1 -d "$demo/downloads" -m tystream 2 2>/dev/null | grep -E "Name =|cmd =>|total =" || true
  echo
  echo "== quillon-cli get -a 127.0.0.1 -d downloads -m vsplit 1   (split into .m2v and .m2a on the fly)"
  "$cli" get -a 127.0.0.1 -d "$demo/downloads" -m vsplit 1 2>/dev/null |
    grep -E "Name =|cmd =>|A/V Sync|total =" || true
  exit 0
fi

bash "$top/scripts/install-deps.sh"

if [ "${1:-}" = --window ]; then
  # The window, inside the network namespace: $2 the demo folder, $3 the build folder.
  demo=$2 build=$3
  station start "$demo/tivo"
  trap 'station stop "$demo/tivo"' EXIT
  cd "$demo/window" && "$build/client/shell/ui/fltk/Quillon"
  exit 0
fi

need() { [ -x "$1" ] || return 1; }
cli=$build/client/cli/quillon-cli
tysynth=$build/tools/tysynth/tysynth
mfsimage=$build/tools/mfsimage/mfsimage
quillond=$build/server/core/quillond
if ! need "$cli" || ! need "$tysynth"; then
  echo "== building in $build"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target quillon-cli tysynth-cli >/dev/null
  cmake --build "$build" -j "$(nproc)" --target quillond mfsimage_cli >/dev/null 2>&1 || true
fi
if [ -n "${DISPLAY:-}" ] && ! need "$build/client/shell/ui/fltk/Quillon"; then
  cmake --build "$build" -j "$(nproc)" --target Quillon >/dev/null 2>&1 || true
fi

demo=${DEMO_DIR:-$(mktemp -d /tmp/quillon-demo-XXXXXX)}
mkdir -p "$demo/split" "$demo/tivo" "$demo/downloads"
echo "== making test streams with ffmpeg and packing recordings with tysynth in $demo/tivo"
# Frontline is kept in two parts, cut at a chunk boundary, as a recorder may store it.
station two-streams "$demo/tivo" >/dev/null
ls -l "$demo/tivo"/*.ty | awk '{ print "   " $5 " bytes  " $9 }'

echo
echo "== quillon-cli split (no server needed)"
cp "$demo/tivo/one.ty" "$demo/split/nova.ty"
"$cli" split "$demo/split/nova.ty" 2>/dev/null | grep -E "A/V Sync|total =" || true

served=no
if need "$quillond" && need "$mfsimage" && unshare -n true 2>/dev/null; then
  echo
  echo "== building a disk image with a TiVo-like database in $demo/tivo"
  station two-image "$demo/tivo"
  # No script: quillond lists the recordings from the database, as on a real TiVo.
  rm -f "$demo/tivo/NowShowing.tcl"
  sed 's/^/   /' "$demo/tivo/image.txt"
  echo
  echo "== quillond --list (the same list, straight from the disk image)"
  (cd "$demo/tivo" && MFS_DEVICE=disk.img "$quillond" --list) | sed 's/^/   /'

  echo
  echo "== starting quillond in a network namespace of its own (unshare -n, 127.0.0.1 only)"
  "$top/tests/netns-run.sh" bash "$0" --serve "$demo" "$build"
  served=yes
  if cmp -s "$demo/downloads/Frontline.ty" "$demo/tivo/two.ty"; then
    echo "   the two-part download is byte for byte the recording"
  fi
else
  echo
  echo "== quillond, mfsimage or network namespaces are not available here: the server part is skipped"
fi

echo
echo "== what ffprobe finds"
probe() {
  [ -s "$1" ] || return 0
  printf '   %-60s ' "${1#$demo/}"
  local found
  found=$(ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels \
    -of compact=p=0:nk=1 "$1" 2>/dev/null | tr '|' ' ' | tr -s ' ' | grep -v '^ *$' | paste -sd ';' -) || true
  echo "${found:-(nothing ffprobe knows)}"
}
for f in "$demo"/split/*.m2v "$demo"/split/*.m2a "$demo"/downloads/*; do
  [ -e "$f" ] && probe "$f"
done

window=no
if [ $served = yes ] && [ -n "${DISPLAY:-}" ] && need "$build/client/shell/ui/fltk/Quillon"; then
  echo
  echo "== the Quillon window on the same server: Refresh, select a recording, Get; close the window to go on"
  mkdir -p "$demo/window"
  printf 'ADDR:127.0.0.1\nLDIR:%s/\nMODE:VSPLIT\n' "$demo/window" >"$demo/window/Quillon.ini"
  "$top/tests/netns-run.sh" bash "$0" --window "$demo" "$build" || true
  window=yes
fi

echo
echo "== the files are in $demo"
echo "   tivo/       the sources, the recordings as tysynth made them (two.ty also in halves)"
echo "   split/      quillon-cli split of nova.ty (one.ty)"
if [ $served = yes ]; then
  echo "   tivo/       also the disk image (with its database), the catalog of the script path and server.log"
  echo "   downloads/  what quillon-cli fetched from quillond"
fi
if [ $window = yes ]; then
  echo "   window/     what the Quillon window fetched, and its Quillon.ini"
fi
