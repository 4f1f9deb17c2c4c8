// The container a split's two streams are muxed into, when one is asked for.
#pragma once

enum MuxFormat : int { kMuxNone = 0, kMuxMpg = 1, kMuxMkv = 2, kMuxTs = 3, kMuxMp4 = 4 };

// "mpg", "mkv", "ts" or "mp4" (the output's extension, without the dot); false for anything else.
bool parseMuxFormat(const char *text, MuxFormat *format);
// ".mpg", ".mkv", ".ts", ".mp4"; "" for kMuxNone.
const char *muxExtension(MuxFormat format);
// The name ffmpeg knows the container by: "dvd" (an MPEG-2 program stream that DVD
// tools take), "matroska", "mpegts", "mp4".
const char *muxContainerName(MuxFormat format);
// Whether the container keeps title, description and date tags (mkv, mp4).
bool muxKeepsTags(MuxFormat format);
