// The step after a split: its .m2v and .m2a muxed by ffmpeg, with the A/V offset applied,
// into one file beside them, and the result checked with ffprobe. Runs on the thread that
// split (the worker, or quillon-cli); the close path may stop it from the window's thread.
#pragma once

#include <string>

#include "mux_format.h"

class LogSink;
struct SplitOutputs;

// One job's muxing: the tools are looked for once per job, and a missing one is logged once.
struct MuxSession {
    MuxFormat format = kMuxNone;
    bool searched = false;
    std::string ffmpeg;
    std::string ffprobe;
    bool missingReported = false;
};

// Muxes what the split made into its name with the session's extension (x.m2v -> x.mpg).
// 0 when done: muxed and checked, or nothing asked, or a tool missing (logged once). -1 when
// it failed (logged with what the tool said): the elementary streams stay, and no muxed file
// is left that did not pass the check.
int muxSplitOutputs(const SplitOutputs &outputs, MuxSession &session, LogSink *sink);

// The close path: ends a running tool at once, and no other starts until resumeMuxing. The
// thread that started it notices, cleans up and returns.
void stopMuxing();
// A new worker (a new run of the window) may mux again.
void resumeMuxing();
