// The container a split's two streams are muxed into, when one is asked for.
#pragma once

enum MuxFormat : int { kMuxNone = 0, kMuxMpg = 1, kMuxMkv = 2, kMuxTs = 3 };

// "mpg", "mkv" or "ts" (the output's extension, without the dot); false for anything else.
bool parseMuxFormat(const char *text, MuxFormat *format);
// ".mpg", ".mkv", ".ts"; "" for kMuxNone.
const char *muxExtension(MuxFormat format);
// The name ffmpeg knows the container by: "dvd" (an MPEG-2 program stream that DVD
// tools take), "matroska", "mpegts".
const char *muxContainerName(MuxFormat format);
