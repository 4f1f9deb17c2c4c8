#!/usr/bin/env bash
# Encode time. Packs a minute of 720x480 interlaced MPEG-2 video (29.97 frames/s, a
# recorder's 4 Mbit/s) with MPEG Layer II audio into a recording, splits it once, and then
# measures, on that split's .m2v and .m2a, the wall-clock seconds of:
#   - a plain mux (quillon-cli split --mux mkv: the split and a stream copy), the baseline
#     of what every run pays besides the encode,
#   - ffmpeg decoding and deinterlacing the .m2v alone (bwdif, as the encode does), the
#     floor under any encode,
#   - quillon-cli split --encode CODEC for each CODEC (default h264; "h264 hevc" for both),
#     at its defaults (libx264 -preset medium -crf 20, libx265 -crf 24), on every core;
# each the fastest of RUNS (default 3), with the encode's speed as frames per second and as
# a multiple of real time, and the sizes of the .m2v and of the encoded file.
# Usage: bench/encode-bench.sh [BUILD_DIR [WORK_DIR [RUNS [CODECS]]]]
#   BUILD_DIR  a configured and built tree (default: build)
#   WORK_DIR   where the recording and outputs go (default: BUILD_DIR/bench-encode)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=${2:-$build/bench-encode}
runs=${3:-3}
codecs=${4:-h264}
tysynth=$build/tools/tysynth/tysynth
cli=$build/client/cli/quillon-cli
for tool in "$tysynth" "$cli" ffmpeg ffprobe date; do
  command -v "$tool" >/dev/null || { echo "encode-bench: $tool is missing (build first; scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)

sources=$work/sources
if [ ! -f "$sources/video-interlaced.m2v" ]; then
  echo "making a minute of interlaced video (once)..."
  bash "$top/tests/fixtures/make-sources.sh" "$sources" 60 60
fi
rec=$work/minute.ty
[ -f "$rec" ] || "$tysynth" --video "$sources/video-interlaced.m2v" --audio "$sources/audio.mp2" -o "$rec" >/dev/null
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
  -of default=nw=1:nk=1 "file:$sources/video-interlaced.m2v" | head -n 1)
seconds=$(awk -v f="$frames" 'BEGIN { printf "%.2f", f * 1001 / 30000 }')

now() { date +%s.%N; }
# The fastest of the runs of a command, in seconds; each run in a fresh folder.
fastest() {
  local best="" start end t i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/run" && mkdir -p "$work/run" && cp "$rec" "$work/run/minute.ty"
    start=$(now)
    "$@" >"$work/run.log" 2>&1 || { echo "encode-bench: failed: $*" >&2; cat "$work/run.log" >&2; exit 1; }
    end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

echo "recording: $frames frames ($seconds s) of 720x480 interlaced MPEG-2, MP2 audio; $(nproc) cores; fastest of $runs"
mux=$(fastest "$cli" split --mux mkv "$work/run/minute.ty")
echo "  split --mux mkv (stream copy):        $mux s"
m2v=$work/minute.m2v
cp "$work/run/minute.ty.m2v" "$m2v"
decode=$(fastest ffmpeg -nostdin -v error -fflags +genpts -f mpegvideo -i "file:$m2v" \
  -vf bwdif=mode=send_frame:parity=auto:deint=interlaced -f null -)
echo "  ffmpeg decode + bwdif of the .m2v:    $decode s"
for codec in $codecs; do
  t=$(fastest "$cli" split --encode "$codec" "$work/run/minute.ty")
  out=$work/run/minute.ty.mp4
  awk -v c="$codec" -v t="$t" -v f="$frames" -v s="$seconds" -v m="$mux" \
    -v vb="$(stat -c %s "$m2v")" -v eb="$(stat -c %s "$out")" 'BEGIN {
      printf "  split --encode %-4s:                  %s s for one minute (%.0f frames/s, %.1fx real time; %.1f s more than the mux)\n", c, t, f / t, s / t, t - m
      printf "    .m2v %.1f MB, .mp4 %.1f MB (%.0f%% of the .m2v)\n", vb / 1e6, eb / 1e6, 100 * eb / vb
    }'
done
