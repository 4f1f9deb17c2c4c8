#!/usr/bin/env bash
# quillond's TYSTREAM speed over loopback for one large recording, next to a plain
# TCP copy of the same bytes by socat (in 128 KiB blocks, as quillond sends them),
# and quillond's peak memory after a small and after the large object (it holds
# one 128 KiB block at a time, so the two should match).
#
#   bench/server-bench.sh [BUILD_DIR]     (default: build; SIZE in MiB, 1024 by default)
#
# Runs in a network namespace of its own (unshare -n, loopback only); needs root for
# that. The programs are taken from BUILD_DIR, or from QUILLOND and MFSIMAGE.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
size_mib=${SIZE:-1024}
small_mib=64

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  exec "$top/tests/netns-run.sh" bash "$0" "$build"
fi

quillond=${QUILLOND:-$build/server/core/quillond}
mfsimage=${MFSIMAGE:-$build/tools/mfsimage/mfsimage}
for p in "$quillond" "$mfsimage"; do
  [ -x "$p" ] || { echo "server-bench: $p is missing (build first)" >&2; exit 1; }
done
command -v socat >/dev/null || { echo "server-bench: socat is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-server-bench-XXXXXX")
server=""
copier=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  if [ -n "$copier" ]; then kill "$copier" 2>/dev/null || true; wait "$copier" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

echo "server-bench: writing a $size_mib MiB recording and its image..."
head -c $((size_mib * 1024 * 1024)) /dev/urandom > big.bin
head -c $((small_mib * 1024 * 1024)) big.bin > small.bin
big_bytes=$(stat -c %s big.bin)
media=$(( (size_mib + small_mib) * 2048 + 8192 ))
cat > image.txt <<DESC
device disk.img
zone inode start=1024 sectors=2048
zone media start=4096 sectors=$media
object 1001 file=big.bin
object 1002 file=small.bin
DESC
"$mfsimage" -q image.txt
# Both sides read from the page cache.
cat disk.img big.bin > /dev/null

now() { echo "${EPOCHREALTIME/[,]/.}"; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Reads a TYSTREAM reply to its end into the given file.
fetch() {
  exec 3<>/dev/tcp/127.0.0.1/3565
  printf 'TYSTREAM %s' "$1" >&3
  cat <&3 > "$2"
  exec 3<&-
}
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$server/status"; }

env -u MFS_DEVLIST MFS_DEVICE=disk.img "$quillond" -n > quillond.log 2>&1 &
server=$!
for _ in $(seq 200); do
  grep -q 'Waiting for an incomming connection!' quillond.log 2>/dev/null && break
  sleep 0.05
done
grep -q 'Waiting for an incomming connection!' quillond.log || { echo "server-bench: quillond did not start" >&2; cat quillond.log >&2; exit 1; }

fetch 1002 /dev/null
rss_small=$(peak_rss_kib)

# One checked run, then the timed ones.
fetch 1001 got.bin
cmp -s got.bin big.bin || { echo "server-bench: the TYSTREAM reply differs from the recording" >&2; exit 1; }
rm -f got.bin
best_server=""
for _ in 1 2 3; do
  t0=$(now); fetch 1001 /dev/null; t1=$(now)
  s=$(seconds "$t0" "$t1")
  if [ -z "$best_server" ] || awk -v a="$s" -v b="$best_server" 'BEGIN { exit !(a < b) }'; then best_server=$s; fi
done
rss_big=$(peak_rss_kib)

best_copy=""
for _ in 1 2 3; do
  socat -b 131072 -u FILE:big.bin TCP-LISTEN:9000,bind=127.0.0.1,reuseaddr &
  copier=$!
  for _ in $(seq 200); do ss -ltnH 'sport = :9000' | grep -q . && break; sleep 0.02; done
  t0=$(now)
  exec 3<>/dev/tcp/127.0.0.1/9000
  cat <&3 > /dev/null
  exec 3<&-
  t1=$(now)
  wait "$copier" 2>/dev/null || true
  copier=""
  s=$(seconds "$t0" "$t1")
  if [ -z "$best_copy" ] || awk -v a="$s" -v b="$best_copy" 'BEGIN { exit !(a < b) }'; then best_copy=$s; fi
done

echo "server-bench: TYSTREAM of one $size_mib MiB object ($big_bytes bytes) over loopback, best of 3"
printf '  quillond TYSTREAM   %8s MB/s  (%s s)\n' "$(mbps "$big_bytes" "$best_server")" "$best_server"
printf '  socat plain copy    %8s MB/s  (%s s)\n' "$(mbps "$big_bytes" "$best_copy")" "$best_copy"
printf '  quillond / copy     %8s\n' "$(awk -v a="$best_copy" -v b="$best_server" 'BEGIN { printf "%.2f", a / b }')"
printf '  quillond peak RSS   %8s KiB after a %d MiB object, %s KiB after the %d MiB one\n' \
  "$rss_small" "$small_mib" "$rss_big" "$size_mib"
