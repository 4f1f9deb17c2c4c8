// Every text the muxing step logs or shows. printf-style where they carry conversions.
#pragma once

constexpr char kMuxTextDone[] = "Muxed into '%s' (offset %d ms).\r\n";
// An encode: the output's name, the codec, the offset.
constexpr char kMuxTextEncoded[] = "Encoded into '%s' (%s, offset %d ms).\r\n";
constexpr char kMuxTextNoFfmpeg[] = "ffmpeg was not found; the .m2v and .m2a are kept.\r\n";
constexpr char kMuxTextNoFfprobe[] = "ffprobe was not found; the .m2v and .m2a are kept.\r\n";
// A failure: the output's name and what went wrong; the elementary streams stay.
constexpr char kMuxTextFailed[] = "ERROR: Could not mux into '%s': %s; the .m2v and .m2a are kept.\r\n";
constexpr char kMuxTextEncodeFailed[] = "ERROR: Could not encode into '%s': %s; the .m2v and .m2a are kept.\r\n";
// ffmpeg lacks the encoder asked for: the codec and the encoder's name.
constexpr char kMuxTextNoEncoder[] = "ERROR: ffmpeg cannot encode %s (no %s).\r\n";
// After the result passed its check, with the elementary streams to be dropped.
constexpr char kMuxTextDropped[] = "Removed '%s' and '%s'.\r\n";
constexpr char kMuxTextNotDropped[] = "Could not remove '%s': %s; it stays.\r\n";
// One of the tool's own last lines, after a failure.
constexpr char kMuxTextToolSaid[] = "\t%s: %s\r\n";
// The status line while ffmpeg runs: output name, time muxed, frames muxed.
constexpr char kMuxTextProgress[] = "Muxing '%s': %s, frame %s";
// The same while it encodes, the time in whole seconds (hh:mm:ss).
constexpr char kMuxTextEncodeProgress[] = "Encoding '%s': %.8s, frame %s";

// The causes kMuxTextFailed names.
constexpr char kMuxCauseEmptyInput[] = "an elementary stream is empty";
constexpr char kMuxCauseExists[] = "a file of that name exists already";
constexpr char kMuxCauseNoStart[] = "%s could not be started";
constexpr char kMuxCauseFfmpegFailed[] = "ffmpeg failed (status %d)";
constexpr char kMuxCauseProbeFailed[] = "ffprobe could not read '%s' (status %d)";
constexpr char kMuxCauseStopped[] = "stopped, the program is closing";
constexpr char kMuxCauseSilent[] = "%s gave no output for %d s and was stopped";
constexpr char kMuxCauseNoVideoInfo[] = "the .m2v shows no pictures or no frame rate";
constexpr char kMuxCauseNoVideo[] = "the result has no video stream";
constexpr char kMuxCauseNoAudio[] = "the result has no audio stream";
constexpr char kMuxCauseNoRate[] = "the result shows no frame rate";
constexpr char kMuxCauseNoStartTimes[] = "the result shows no start times";
constexpr char kMuxCauseNotCounted[] = "the result's pictures could not be counted";
constexpr char kMuxCauseOffset[] = "the streams start %.3f s apart, not %.3f s";
constexpr char kMuxCauseDuration[] = "its video lasts %.3f s, the .m2v %.3f s";
constexpr char kMuxCauseFrames[] = "it holds %lld pictures, ffmpeg wrote %lld";
constexpr char kMuxCauseNoFramesWritten[] = "ffmpeg did not say how many frames it wrote";
constexpr char kMuxCauseShort[] = "it lasts %.3f s, its video %.3f s";
