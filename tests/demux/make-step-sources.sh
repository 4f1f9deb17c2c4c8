#!/usr/bin/env bash
# Makes the longer streams the keeping-step tests pack: a minute of moving MPEG-2 video
# (720x480 at 29.97 frames/s, about 4 Mbit/s, GOPs of 15 with B pictures) and white-noise
# audio a few seconds longer, as Layer II and AC-3 (48 kHz stereo, 192 kbit/s) and as
# Layer II at 32 kHz (192 kbit/s, 864-byte frames, as Series 2 recorders make it). Noise
# makes every picture and every audio frame unique, so each one found in an output names
# one place in its source.
# Usage: make-step-sources.sh OUTDIR
set -eu
out=${1:?usage: make-step-sources.sh OUTDIR}
seconds=60
audio_seconds=$((seconds + 6))
mkdir -p "$out"
ff() { ffmpeg -nostdin -v error -y "$@"; }
bitexact=(-fflags +bitexact -flags +bitexact)
noise="anoisesrc=color=white:sample_rate=48000:amplitude=0.3:seed=7:duration=$audio_seconds"
ff -f lavfi -i "testsrc=size=720x480:rate=30000/1001:duration=$seconds" -vf "noise=alls=20:allf=t" \
  -c:v mpeg2video -threads 1 -b:v 4M -maxrate 4M -bufsize 2M -g 15 -bf 2 "${bitexact[@]}" -f mpeg2video \
  "$out/video.m2v.tmp"
ff -f lavfi -i "$noise" -ac 2 -c:a mp2 -b:a 192k "${bitexact[@]}" -f mp2 "$out/audio.mp2.tmp"
ff -f lavfi -i "$noise" -ac 2 -c:a ac3 -b:a 192k "${bitexact[@]}" -f ac3 "$out/audio.ac3.tmp"
ff -f lavfi -i "${noise/sample_rate=48000/sample_rate=32000}" -ac 2 -c:a mp2 -b:a 192k "${bitexact[@]}" -f mp2 \
  "$out/audio32k.mp2.tmp"
for f in video.m2v audio.mp2 audio.ac3 audio32k.mp2; do mv "$out/$f.tmp" "$out/$f"; done
