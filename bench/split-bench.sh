#!/usr/bin/env bash
# Split throughput and memory. Synthesizes a recording of SIZE (default 2G) and measures,
# in one run, for the same file:
#   - a plain copy (cat into a file): the baseline,
#   - quillon-cli split,
#   - ffmpeg's ty demuxer copying both streams out;
# and quillon-cli split once more on a recording an eighth the size, so that peak memory
# can be compared as the input grows. Prints MB/s (10^6 bytes of input per second) and
# peak resident memory (GNU time).
# Usage: bench/split-bench.sh [BUILD_DIR [WORK_DIR [SIZE]]]
#   BUILD_DIR  a configured and built tree (default: build)
#   WORK_DIR   where the recordings and outputs go (default: BUILD_DIR/bench-split);
#              needs about 4 x SIZE free
#   SIZE       bytes, with K, M or G (default 2G)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=${2:-$build/bench-split}
size=${3:-2G}
tysynth=$build/tools/tysynth/tysynth
cli=$build/client/cli/quillon-cli
for tool in "$tysynth" "$cli" /usr/bin/time ffmpeg; do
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

# measure LABEL INPUT COMMAND...: runs the command once under GNU time, prints a row.
measure() {
  local label=$1 input=$2
  shift 2
  local bytes start end seconds rss
  bytes=$(stat -c %s "$input")
  sync                     # earlier outputs written back: no run pays for another's
  cat "$input" >/dev/null  # every run starts with the input in the page cache
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "split-bench: $label failed:" >&2
    tail -5 "$work/stderr.txt" >&2
    exit 1
  }
  end=$(date +%s%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  rss=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
  awk -v l="$label" -v b="$bytes" -v s="$seconds" -v r="$rss" \
    'BEGIN { printf "%-34s %10.1f MiB %9.3f s %9.1f MB/s %9.1f MiB peak\n", l, b / 1048576, s, b / 1e6 / s, r / 1024 }'
}

printf '\n%-34s %14s %11s %14s %14s\n' "run" "input" "time" "throughput" "memory"
measure "plain copy (cat)" "$work/big.ty" sh -c 'cat "$1" > "$2"' cat "$work/big.ty" "$work/copy.ty"
rm -f "$work/copy.ty"
measure "quillon-cli split" "$work/big.ty" "$cli" split "$work/big.ty"
rm -f "$work"/big.ty.m2v "$work"/big.ty.m2a
measure "ffmpeg -f ty (both streams, copy)" "$work/big.ty" ffmpeg -nostdin -v error -y -f ty -i "$work/big.ty" \
  -map 0:v -c copy -f mpeg2video "$work/ff.m2v" -map 0:a -c copy -f mp2 "$work/ff.mp2"
rm -f "$work/ff.m2v" "$work/ff.mp2"
measure "quillon-cli split, 1/8 the input" "$work/small.ty" "$cli" split "$work/small.ty"
rm -f "$work"/small.ty.m2v "$work"/small.ty.m2a "$work/time.txt" "$work/stderr.txt"
rm -f "$work/big.ty" "$work/small.ty"
