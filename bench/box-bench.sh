#!/usr/bin/env bash
# The recorder's quillond (scripts/build-box.sh) under qemu-ppc -cpu 405: its
# size, the system calls one TYSTREAM makes, and the CPU time it takes per
# exported MiB, next to a plain copy of the same bytes into a loopback TCP
# connection by a program on the same runtime under the same emulator, measured
# in the same run.
#
#   bench/box-bench.sh [BUILD_DIR [BOX_DIR]]   (defaults: build, build-box; SIZE in MiB, 256 by default)
#
# Runs in a network namespace of its own (unshare -n, loopback only); needs root.
# The image builder comes from BUILD_DIR; BOX_DIR is built when it lacks quillond.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
box=${2:-$top/build-box}
size_mib=${SIZE:-256}

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  [ -x "$box/quillond" ] || bash "$top/scripts/build-box.sh" "$box" >/dev/null
  box=$(cd "$box" && pwd)
  cmake --build "$box/obj-linux" --target box_copy >/dev/null
  exec "$top/tests/netns-run.sh" bash "$0" "$build" "$box"
fi

mfsimage=$build/tools/mfsimage/mfsimage
copy=$box/obj-linux/bench/box-copy/box_copy
for p in "$mfsimage" "$box/quillond" "$box/quillond-tivo" "$copy"; do
  [ -x "$p" ] || { echo "box-bench: $p is missing (build first)" >&2; exit 1; }
done
emulator=(qemu-ppc -cpu 405)
tick=$(getconf CLK_TCK)

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-box-bench-XXXXXX")
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

echo "box-bench: writing a $size_mib MiB recording and its image..."
head -c $((size_mib * 1024 * 1024)) /dev/urandom > rec.bin
bytes=$(stat -c %s rec.bin)
cat > image.txt <<DESC
device disk.img
zone inode start=1024 sectors=2048
zone media start=4096 sectors=$((size_mib * 2048 + 4096))
object 1001 file=rec.bin
DESC
"$mfsimage" -q image.txt
cat disk.img rec.bin > /dev/null

# CPU seconds (user + system) a process has used so far.
cpu_of() { awk -v t="$tick" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$1/stat"; }
fetch() {
  exec 3<>/dev/tcp/127.0.0.1/3565
  printf 'TYSTREAM %s' "$1" >&3
  cat <&3 > "$2"
  exec 3<&-
}

MFS_DEVICE=disk.img "${emulator[@]}" -strace -D calls.log "$box/quillond" -n > quillond.log 2>&1 &
server=$!
for _ in $(seq 400); do
  grep -q 'Waiting for an incomming connection!' quillond.log 2>/dev/null && break
  sleep 0.05
done
grep -q 'Waiting for an incomming connection!' quillond.log || { echo "box-bench: quillond did not start" >&2; cat quillond.log >&2; exit 1; }
fetch 1001 got.bin
cmp -s got.bin rec.bin || { echo "box-bench: the TYSTREAM reply differs from the recording" >&2; exit 1; }
rm -f got.bin

# The timed runs (the call log costs one line per call: a few hundred per run).
best_server=""
for _ in 1 2 3; do
  c0=$(cpu_of "$server"); fetch 1001 /dev/null; c1=$(cpu_of "$server")
  s=$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.2f", b - a }')
  if [ -z "$best_server" ] || awk -v a="$s" -v b="$best_server" 'BEGIN { exit !(a < b) }'; then best_server=$s; fi
done
kill "$server"; wait "$server" 2>/dev/null || true; server=""
calls=$(sed -nE 's/^[0-9]+ ([A-Za-z_][A-Za-z_0-9]*)\(.*/\1/p' calls.log | sort | uniq -c | sort -rn |
  awk '{ printf "%s%s %d", (NR > 1 ? ", " : ""), $2, $1 }')

command -v socat >/dev/null || { echo "box-bench: socat is missing (scripts/install-deps.sh)" >&2; exit 1; }
best_copy=""
for _ in 1 2 3; do
  socat -u TCP-LISTEN:9000,bind=127.0.0.1,reuseaddr - > /dev/null &
  sink=$!
  for _ in $(seq 200); do ss -ltnH 'sport = :9000' | grep -q . && break; sleep 0.02; done
  exec 3<>/dev/tcp/127.0.0.1/9000
  /usr/bin/time -f '%U %S' -o copy.time "${emulator[@]}" "$copy" rec.bin >&3
  exec 3<&-
  wait "$sink" 2>/dev/null || true
  s=$(awk '{ printf "%.2f", $1 + $2 }' copy.time)
  if [ -z "$best_copy" ] || awk -v a="$s" -v b="$best_copy" 'BEGIN { exit !(a < b) }'; then best_copy=$s; fi
done

per_mib() { awk -v s="$1" -v b="$bytes" 'BEGIN { printf "%.1f", s * 1000 / (b / 1048576) }'; }
echo "box-bench: the recorder's programs"
printf '  quillond        %7d bytes\n' "$(stat -c %s "$box/quillond")"
printf '  quillond-tivo   %7d bytes\n' "$(stat -c %s "$box/quillond-tivo")"
echo "box-bench: system calls of its start-up and four TYSTREAMs of $size_mib MiB: $calls"
echo "box-bench: CPU time (user + system) under ${emulator[*]}, $size_mib MiB, best of 3"
printf '  quillond TYSTREAM   %6.1f ms per MiB  (%s s)\n' "$(per_mib "$best_server")" "$best_server"
printf '  plain copy to TCP   %6.1f ms per MiB  (%s s)\n' "$(per_mib "$best_copy")" "$best_copy"
printf '  quillond / copy     %6s\n' "$(awk -v a="$best_server" -v b="$best_copy" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
