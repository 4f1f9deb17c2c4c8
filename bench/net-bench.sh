#!/usr/bin/env bash
# Download speed over loopback: a VSplit and a TyStream download of one large recording from
# quillond, next to a plain TCP copy of the same bytes with socat, and the client's peak
# memory at two recording sizes (it holds one chunk in flight, so it should not grow).
#
#   bench/net-bench.sh [BUILD_DIR]        (default: build; SIZE=2G by default)
#
# Runs in a network namespace of its own (unshare -n, loopback only); needs root for that.
# The programs are taken from BUILD_DIR, or from QUILLOND, QUILLON_CLI, MFSIMAGE, TYSYNTH.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
size=${SIZE:-2G}

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  exec "$top/tests/netns-run.sh" bash "$0" "$build"
fi

quillond=${QUILLOND:-$build/server/core/quillond}
cli=${QUILLON_CLI:-$build/client/cli/quillon-cli}
mfsimage=${MFSIMAGE:-$build/tools/mfsimage/mfsimage}
tysynth=${TYSYNTH:-$build/tools/tysynth/tysynth}
for p in "$quillond" "$cli" "$mfsimage" "$tysynth"; do
  [ -x "$p" ] || { echo "net-bench: $p is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-net-bench-XXXXXX")
server=""
copier=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  [ -n "$copier" ] && kill "$copier" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

echo "net-bench: making a $size recording..."
bash "$top/tests/fixtures/make-sources.sh" src 8
"$tysynth" --video src/video.m2v --audio src/audio.mp2 -o big.ty --min-size "$size" >/dev/null
# A small recording cut from the start of the big one, to compare peak memory.
head -c $((256 * 1024 * 1024)) big.ty > small.ty
big_bytes=$(stat -c %s big.ty)
small_bytes=$(stat -c %s small.ty)
media=$(( (big_bytes + small_bytes) / 512 + 16384 ))
cat > image.txt <<DESC
device disk.img
zone inode start=1024 sectors=2048
zone media start=4096 sectors=$media
object 1001 file=big.ty
object 1002 file=small.ty
recording parts=1001 Title=Big FSID=1
recording parts=1002 Title=Small FSID=2
DESC
"$mfsimage" -q image.txt
cp "$top/server/core/NowShowing.tcl" .
chmod +x NowShowing.tcl

MFS_DEVICE=$work/disk.img "$quillond" -n >server.log 2>&1 &
server=$!
for _ in $(seq 100); do
  "$cli" list -a 127.0.0.1 >/dev/null 2>&1 && break
  sleep 0.05
done

mkdir -p out
# One warm-up read, so that every run below reads the image from the page cache.
cat disk.img >/dev/null

# Prints "seconds peak_kib" for one quillon-cli run.
timed_get() {
  sync # no run pays for the writeback of files an earlier step left dirty
  /usr/bin/time -f '%e %M' -o time.txt "$cli" get -a 127.0.0.1 -d out "$@" >client.log 2>/dev/null
  cat time.txt
}

row() { # label bytes seconds peak_kib
  awk -v l="$1" -v b="$2" -v s="$3" -v m="$4" \
    'BEGIN { printf "%-34s %10.1f MB/s   %8.2f s   peak RSS %7.1f MiB\n", l, b / s / 1e6, s, m / 1024 }'
}

echo
printf 'recording: %d bytes (%d chunks); loopback, one connection each\n\n' "$big_bytes" $((big_bytes / 131072))

read -r s m < <(timed_get -m vsplit 1)
row "VSplit download (.m2v + .m2a)" "$big_bytes" "$s" "$m"
grep -q "total = $big_bytes" client.log || { echo "net-bench: VSplit download incomplete" >&2; exit 1; }
rm -f out/*

read -r s m < <(timed_get -m tystream 1)
row "TyStream download (.ty)" "$big_bytes" "$s" "$m"
cmp -s out/Big.ty big.ty || { echo "net-bench: the TyStream download differs from the recording" >&2; exit 1; }
rm -f out/*

# The same bytes through a bare TCP connection into a file, with socat on both ends.
cat big.ty >/dev/null
socat -b 131072 -u FILE:big.ty TCP-LISTEN:9000,bind=127.0.0.1,reuseaddr &
copier=$!
sleep 0.2
sync
/usr/bin/time -f '%e %M' -o time.txt socat -b 131072 -u TCP:127.0.0.1:9000 CREATE:out/copy.bin
copier=""
read -r s m < time.txt
row "plain TCP copy (socat to a file)" "$big_bytes" "$s" "$m"
rm -f out/*

read -r s m < <(timed_get -m tystream 2)
row "TyStream, 256 MiB recording" "$small_bytes" "$s" "$m"
rm -f out/*
read -r s m < <(timed_get -m vsplit 2)
row "VSplit, 256 MiB recording" "$small_bytes" "$s" "$m"
echo
echo "(peak RSS is the whole quillon-cli process; equal figures at both sizes mean flat memory)"
