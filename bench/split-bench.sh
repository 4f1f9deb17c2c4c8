#!/usr/bin/env bash
# Split throughput and memory. Synthesizes a recording of SIZE (default 2G) and measures,
# in one run, for the same file:
#   - a plain copy (cat into a file): the baseline; coreutils' cat copies inside the
#     kernel (copy_file_range), so a second copy through user space (dd, 128 KiB reads
#     and writes, the same I/O a splitter does) is shown too,
#   - quillon-cli split,
#   - ffmpeg's ty demuxer copying both streams out;
# and quillon-cli split once more on a recording an eighth the size, so that peak memory
# can be compared as the input grows. Each is run RUNS times (default 5) and the fastest
# run is shown: MB/s (10^6 bytes of input per wall-clock second), the CPU seconds spent
# in the program and in the kernel, and peak resident memory (GNU time; a split's counts
# the input's mapped window). The input is in the page cache and outputs go to WORK_DIR,
# so the kernel time is mostly the copying of the outputs into the page cache, which
# varies from run to run with the machine's load. Last, the split's throughput as a
# multiple of each plain copy's.
# Usage: bench/split-bench.sh [BUILD_DIR [WORK_DIR [SIZE [RUNS]]]]
#   BUILD_DIR  a configured and built tree (default: build)
#   WORK_DIR   where the recordings and outputs go (default: BUILD_DIR/bench-split);
#              needs about 3.2 x SIZE free
#   SIZE       bytes, with K, M or G (default 2G)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=${2:-$build/bench-split}
size=${3:-2G}
runs=${4:-5}
tysynth=$build/tools/tysynth/tysynth
cli=$build/client/cli/quillon-cli
for tool in "$tysynth" "$cli" /usr/bin/time ffmpeg numfmt dd; do
  command -v "$tool" >/dev/null || { echo "split-bench: $tool is missing (build first; scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)

sources=$build/fixtures
if [ ! -f "$sources/video.m2v" ]; then
  sources=$work/sources
  bash "$top/tests/fixtures/make-sources.sh" "$sources"
fi

small=$(( $(numfmt --from=iec "$size") / 8 ))
echo "Synthesizing $size and $(numfmt --to=iec "$small") DTivo recordings with Layer II audio..."
"$tysynth" --video "$sources/video.m2v" --audio "$sources/audio.mp2" -o "$work/big.ty" --min-size "$size"
"$tysynth" --video "$sources/video.m2v" --audio "$sources/audio.mp2" -o "$work/small.ty" --min-size "$small"

# measure LABEL INPUT CLEANUP COMMAND...: the fastest of $runs runs under GNU time, as a
# row; CLEANUP (a shell command) removes the outputs after each run.
measure() {
  local label=$1 input=$2 cleanup=$3
  shift 3
  local best="" line
  for _ in $(seq "$runs"); do
    sync                     # earlier outputs written back: no run pays for another's
    # Where we may, every run also starts from the same page cache: one full of the earlier
    # runs' pages makes the kernel's work for the next run's writes vary from run to run.
    if [ -w /proc/sys/vm/drop_caches ]; then echo 1 >/proc/sys/vm/drop_caches; fi
    cat "$input" >/dev/null  # every run starts with the input in the page cache
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
      echo "split-bench: $label failed:" >&2
      tail -5 "$work/stderr.txt" >&2
      exit 1
    }
    sh -c "$cleanup"
    line=$(tail -1 "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[1] < y[1]) }'; then
      best=$line
    fi
  done
  best_wall=${best%% *}
  awk -v l="$label" -v b="$(stat -c %s "$input")" -v t="$best" 'BEGIN {
    split(t, v, " "); s = v[1] > 0 ? v[1] : 0.01
    printf "%-34s %9.1f MiB %8.2f s %8.1f MB/s %7.2f s %7.2f s %8.1f MiB\n", l, b / 1048576, v[1], b / 1e6 / s, v[2], v[3], v[4] / 1024 }'
}

printf '\n%-34s %13s %10s %13s %9s %9s %12s\n' "run (fastest of $runs)" "input" "wall" "throughput" "user" "kernel" "peak memory"
measure "plain copy (cat)" "$work/big.ty" "rm -f '$work/copy.ty'" \
  sh -c 'cat "$1" > "$2"' cat "$work/big.ty" "$work/copy.ty"
cat_wall=$best_wall
measure "plain copy (dd bs=128K)" "$work/big.ty" "rm -f '$work/copy.ty'" \
  dd if="$work/big.ty" of="$work/copy.ty" bs=128K status=none
dd_wall=$best_wall
measure "quillon-cli split" "$work/big.ty" "rm -f '$work/big.ty.m2v' '$work/big.ty.m2a'" \
  "$cli" split "$work/big.ty"
split_wall=$best_wall
measure "ffmpeg -f ty (both streams, copy)" "$work/big.ty" "rm -f '$work/ff.m2v' '$work/ff.mp2'" \
  ffmpeg -nostdin -v error -y -f ty -i "$work/big.ty" \
  -map 0:v -c copy -f mpeg2video "$work/ff.m2v" -map 0:a -c copy -f mp2 "$work/ff.mp2"
measure "quillon-cli split, 1/8 the input" "$work/small.ty" "rm -f '$work/small.ty.m2v' '$work/small.ty.m2a'" \
  "$cli" split "$work/small.ty"
# Throughput on the same input is the inverse of the wall time.
awk -v c="$cat_wall" -v d="$dd_wall" -v s="$split_wall" 'BEGIN {
  if (s <= 0) s = 0.01
  printf "\nquillon-cli split: %.2fx the throughput of cat, %.2fx that of dd bs=128K\n", c / s, d / s }'
rm -f "$work/time.txt" "$work/stderr.txt" "$work/big.ty" "$work/small.ty"
