#!/usr/bin/env bash
# mfsimage's speed writing large objects, next to a plain copy of the same bytes
# (dd) on the same file system, with its peak memory for a small and a large
# image (it streams the data, so the two should match), and how sparse an image
# of far-apart zones stays.
#
#   bench/mfsimage-bench.sh [BUILD_DIR]     (default: build; SIZE=1024 MiB by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
size_mib=${SIZE:-1024}
mfsimage=${MFSIMAGE:-$build/tools/mfsimage/mfsimage}
[ -x "$mfsimage" ] || { echo "mfsimage-bench: $mfsimage is missing (build first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "mfsimage-bench: /usr/bin/time is missing (package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-mfsimage-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

now() { echo "${EPOCHREALTIME/[,]/.}"; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
bytes=$((size_mib * 1024 * 1024))
media=$((size_mib * 2048 + 4096))

describe() { # NAME OBJECT-SOURCE
  cat > "$1.txt" <<DESC
device $1.img
zone inode start=1024 sectors=2048
zone media start=4096 sectors=$media
object 1001 $2
DESC
}
# Runs mfsimage on a description; prints "seconds peak-RSS-KiB".
run() {
  local t0 t1
  t0=$(now)
  /usr/bin/time -f %M -o rss.txt "$mfsimage" -q "$1.txt"
  t1=$(now)
  echo "$(seconds "$t0" "$t1") $(cat rss.txt)"
}
best() { # NAME: best of 3 runs -> "seconds rss"
  local b="" r s
  for _ in 1 2 3; do
    r=$(run "$1"); s=${r% *}
    if [ -z "$b" ] || awk -v a="$s" -v c="${b% *}" 'BEGIN { exit !(a < c) }'; then b=$r; fi
    rm -f "$1.img"
  done
  echo "$b"
}

echo "mfsimage-bench: $size_mib MiB objects..."
head -c "$bytes" /dev/urandom > data.bin
cat data.bin > /dev/null # both sides read it from the page cache

describe small "pattern length=1M"
describe pattern "pattern length=$bytes"
describe file "file=data.bin"
small=$(best small)
pattern=$(best pattern)
file=$(best file)

copy=""
for _ in 1 2 3; do
  t0=$(now); dd if=data.bin of=copy.bin bs=1M conv=fsync status=none 2>/dev/null || dd if=data.bin of=copy.bin bs=1M status=none; t1=$(now)
  s=$(seconds "$t0" "$t1"); rm -f copy.bin
  if [ -z "$copy" ] || awk -v a="$s" -v c="$copy" 'BEGIN { exit !(a < c) }'; then copy=$s; fi
done
# dd above syncs; time mfsimage's own writes the same way for a fair pair.
t0=$(now); "$mfsimage" -q file.txt; sync file.img; t1=$(now)
file_synced=$(seconds "$t0" "$t1")

# Zones 1 TiB apart: the file is large, what it holds is not.
cat > sparse.txt <<DESC
device sparse.img
zone inode start=1024 sectors=2048
zone media start=2147483648 sectors=4096
object 7 pattern length=1M
DESC
"$mfsimage" -q sparse.txt
apparent=$(stat -c %s sparse.img)
allocated=$(( $(stat -c %b sparse.img) * $(stat -c %B sparse.img) ))

echo "mfsimage-bench: one $size_mib MiB object ($bytes bytes), best of 3"
printf '  mfsimage, pattern data     %8s MB/s  (%s s, peak RSS %s KiB)\n' "$(mbps "$bytes" "${pattern% *}")" "${pattern% *}" "${pattern#* }"
printf '  mfsimage, data from a file %8s MB/s  (%s s, peak RSS %s KiB)\n' "$(mbps "$bytes" "${file% *}")" "${file% *}" "${file#* }"
printf '  mfsimage, file, with sync  %8s MB/s  (%s s)\n' "$(mbps "$bytes" "$file_synced")" "$file_synced"
printf '  dd plain copy, with sync   %8s MB/s  (%s s)\n' "$(mbps "$bytes" "$copy")" "$copy"
printf '  peak RSS for a 1 MiB object: %s KiB\n' "${small#* }"
printf '  sparse image of zones 1 TiB apart: %s bytes long, %s bytes allocated\n' "$apparent" "$allocated"
