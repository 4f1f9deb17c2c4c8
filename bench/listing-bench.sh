#!/usr/bin/env bash
# The recordings list from the recorder's database: an image of 1500 recordings
# (each with its program, one stream part, LocationConfig), listed by
# `quillond --list` natively and by the box's quillond under qemu-ppc -cpu 405
# (the best of 3 runs each, next to `cat` of the same image), and in-process by
# listing-bench: objects and sectors read per recording, no object read twice.
#
#   bench/listing-bench.sh [BUILD_DIR [BOX_DIR]]   (defaults: build, build-box; COUNT recordings, 1500)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
box=${2:-$top/build-box}
count=${COUNT:-1500}
[ -x "$box/quillond" ] || bash "$top/scripts/build-box.sh" "$box" >/dev/null
box=$(cd "$box" && pwd)
mfsimage=$build/tools/mfsimage/mfsimage
quillond=$build/server/core/quillond
bench=$build/bench/listing-bench/listing-bench
for p in "$mfsimage" "$quillond" "$bench" "$box/quillond"; do
  [ -x "$p" ] || { echo "listing-bench: $p is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-listing-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
{
  echo "device disk.img"
  echo "zone inode start=64 sectors=$(( (count * 3 + 1000) * 2 ))"
  echo "zone media start=$(( 64 + (count * 3 + 1000) * 2 )) sectors=$(( count * 20 + 4096 ))"
  echo "tivodb timezone=-18000 dst=2"
  awk -v n="$count" 'BEGIN {
    for (i = 0; i < n; i++) {
      printf "object %d pattern length=%d\n", 200000 + i, 4096 + i
      printf "program %d Title=\"Show %d\" EpisodeTitle=\"Episode %d\" Description=\"What happens in episode %d\"\n", 100000 + i, i, i, i
      printf "show %d parts=%d program=%d date=%d time=%d\n", 300000 + i, 200000 + i, 100000 + i, 20000 + i % 365, (i * 600) % 86400
    } }'
} > image.txt
"$mfsimage" -q image.txt
cat disk.img > /dev/null

best() {  # best of 3 wall-clock runs of a command, in ms; its output in $2
  local out=$1 best_ms=""
  shift
  for _ in 1 2 3; do
    local t0 t1 ms
    t0=$(date +%s%N)
    MFS_DEVICE=disk.img "$@" > "$out"
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
native_ms=$(best native.txt "$quillond" --list)
box_ms=$(best box.txt qemu-ppc -cpu 405 "$box/quillond" --list)
cat_ms=$(best /dev/null cat disk.img)
lines=$(wc -l < native.txt)
[ "$lines" -eq "$count" ] || { echo "listing-bench: $lines lines, not $count" >&2; exit 1; }
cmp -s native.txt box.txt || { echo "listing-bench: the box's list differs from the native one" >&2; exit 1; }
echo "listing-bench: $count recordings, image $(( $(stat -c %s disk.img) / 1048576 )) MiB"
echo "listing-bench: quillond --list, native: $native_ms ms (the whole process; cat of the image: $cat_ms ms)"
echo "listing-bench: quillond --list, box build under qemu-ppc -cpu 405: $box_ms ms (the same $lines lines)"
MFS_DEVICE=disk.img "$bench" 5
