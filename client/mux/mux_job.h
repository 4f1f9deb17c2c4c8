// The step after a split: its .m2v and .m2a muxed by ffmpeg, with the A/V offset applied,
// into one file beside them, and the result checked with ffprobe. Runs on the thread that
// split (the worker, or quillon-cli); the close path may stop it from the window's thread.
#pragma once

#include <string>

#include "mux_format.h"

class LogSink;
struct SplitOutputs;

// A tool that writes nothing for this long is taken as hung: it is ended, and the muxing
// fails. ffmpeg reports its progress about twice a second; ffprobe answers only once it has
// read the file, so its bound grows with the file's size.
constexpr int kToolSilenceSeconds = 120;
// The tests shorten that bound through this variable: a whole number of seconds from 1
// lowers it; it never raises it.
constexpr char kToolSilenceVariable[] = "QUILLON_TOOL_SILENCE";

// One job's muxing: the tools are looked for once per job, and a missing one is logged once.
struct MuxSession {
    MuxFormat format = kMuxNone;
    bool searched = false;
    std::string ffmpeg;
    std::string ffprobe;
    bool missingReported = false;
    // Tags for the next muxed file (mkv keeps them); the archive sets them per recording.
    std::string title;
    std::string description;
};

// Muxes what the split made into its name with the session's extension (x.m2v -> x.mpg).
// 0 when done: muxed and checked, or nothing asked, or a tool missing (logged once). -1 when
// it failed (logged with what the tool said), a tool that fell silent included: the
// elementary streams stay, and no muxed file is left that did not pass the check. made, when
// given, receives the name of the file made and checked, or "" when none was.
int muxSplitOutputs(const SplitOutputs &outputs, MuxSession &session, LogSink *sink, std::string *made = nullptr);

// The close path: ends a running tool at once, and no other starts until resumeMuxing. The
// thread that started it notices, cleans up and returns.
void stopMuxing();
// A new worker (a new run of the window) may mux again.
void resumeMuxing();
