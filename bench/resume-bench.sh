#!/usr/bin/env bash
# Bytes sent again when a download is cut: one 1 GiB recording from quillond through the
# fault proxy, which cuts ten of its stream replies with a reset at offsets inside chunks;
# quillon-cli get is run again after each cut and continues the .part. Prints the bytes the
# server sent against the recording's size, the bytes sent again in chunks (at most one per
# cut), and the time next to one uncut download of the same recording.
#
#   bench/resume-bench.sh [BUILD_DIR]        (default: build; SIZE=1G by default)
#
# Runs in a network namespace of its own, with quillond in a further one (needs root).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
size=${SIZE:-1G}
cuts=10
chunk=131072

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  exec "$top/tests/netns-run.sh" bash "$0" "$build"
fi

quillond=$build/server/core/quillond
cli=$build/client/cli/quillon-cli
mfsimage=$build/tools/mfsimage/mfsimage
proxy=$build/tools/faultproxy/faultproxy
for p in "$quillond" "$cli" "$mfsimage" "$proxy"; do
  [ -x "$p" ] || { echo "resume-bench: $p is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-resume-bench-XXXXXX")
server="" relay=""
cleanup() {
  [ -n "$relay" ] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# Random bytes: the download does not look inside, and nothing compresses them away.
head -c "$size" /dev/urandom >big.bin
bytes=$(stat -c %s big.bin)
cat >image.txt <<DESC
device disk.img
zone inode start=1024 sectors=2048
zone media start=4096 sectors=$((bytes / 512 + 16384))
object 1001 file=big.bin
recording parts=1001 Title=Big FSID=1
DESC
"$mfsimage" -q image.txt
cp "$top/server/core/NowShowing.tcl" .
chmod +x NowShowing.tcl

# quillond in a network namespace of its own, so that the proxy can take port 3565 here.
MFS_DEVICE=$work/disk.img unshare -n sh -c 'ip link set lo up && exec "$0" -n' "$quillond" >server.log 2>&1 &
server=$!
for _ in $(seq 100); do
  nsenter --net="/proc/$server/ns/net" bash -c 'exec 3<>/dev/tcp/127.0.0.1/3565' 2>/dev/null && break
  sleep 0.1
done

start_proxy() {
  [ -n "$relay" ] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null || true
  "$proxy" --listen 127.0.0.1:3565 --to 127.0.0.1:3565 --to-netns "/proc/$server/ns/net" "$@" >"proxy.log" 2>&1 &
  relay=$!
  for _ in $(seq 100); do grep -q '^listening$' proxy.log && return; sleep 0.05; done
  echo "resume-bench: the proxy did not start" >&2
  exit 1
}
stream_bytes() { awk -F'\t' '$1 ~ /^TY(STREAM|RESUME)/ { s += $2 } END { print s + 0 }' proxy.log; }
now() { date +%s.%N; }

# Once without cuts, for the time.
start_proxy
mkdir whole
t0=$(now)
"$cli" get -a 127.0.0.1 -d whole 1 >whole.log 2>&1
t1=$(now)
cmp -s whole/Big.ty big.bin || { echo "resume-bench: the uncut download differs" >&2; exit 1; }
rm -rf whole

# Ten cuts spread over the recording, each a little way into a chunk: the k-th stream reply
# is cut after its k-th length, counted from that reply's first byte.
list=""
for k in $(seq "$cuts"); do
  list="$list${list:+,}$((bytes / (cuts + 1) + k * 4099))"
done
start_proxy --cut "$list"
mkdir cut
t2=$(now)
runs=0
until "$cli" get -a 127.0.0.1 -d cut 1 >>cut.log 2>&1; do
  runs=$((runs + 1))
  [ "$runs" -le $((cuts + 1)) ] || { echo "resume-bench: still not whole after $runs runs" >&2; exit 1; }
done
t3=$(now)
cmp -s cut/Big.ty big.bin || { echo "resume-bench: the resumed download differs" >&2; exit 1; }
sent=$(stream_bytes)
markers=$(grep -c '^TYRESUME' proxy.log || true)
again=$((sent - bytes - markers * 30))
echo "resume-bench: $bytes bytes cut $cuts times, $((runs + 1)) runs of get, $markers resumes"
echo "resume-bench: server sent $sent bytes: $again bytes again ($(awk -v a="$again" -v c=$chunk 'BEGIN { printf "%.2f", a / c }') chunks; at most $cuts allowed) besides $markers markers"
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v n="$bytes" \
  'BEGIN { printf "resume-bench: uncut %.2f s (%.0f MB/s), cut %d times %.2f s (%.0f MB/s)\n", b - a, n / (b - a) / 1e6, '"$cuts"', d - c, n / (d - c) / 1e6 }'
[ "$again" -le $((cuts * chunk)) ] || { echo "resume-bench: more than one chunk per cut was sent again" >&2; exit 1; }
