// The step after a split: its .m2v and .m2a muxed by ffmpeg, with the A/V offset applied,
// into one file beside them, and the result checked with ffprobe. Runs on the thread that
// split (the worker, or quillon-cli); the close path may stop it from the window's thread.
#pragma once

#include <string>

#include "encode_settings.h"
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
    // An encode in place of a copy of the video (the format is then mp4, mkv or ts).
    EncodeSettings encode;
    // The .m2v and .m2a are removed once the result has passed its check.
    bool dropElementary = false;
    bool searched = false;
    std::string ffmpeg;
    std::string ffprobe;
    bool missingReported = false; // a missing tool or encoder, logged once per job
    // Whether ffmpeg has the encoder, asked once per job.
    bool encoderChecked = false;
    bool encoderFound = false;
    // Tags for the next muxed file (mkv and mp4 keep them), set per recording.
    std::string title;
    std::string description;
    std::string date;
    // What the last call made: the muxed or encoded file that passed its check; empty when
    // it made none.
    std::string made;
};

// Muxes (or encodes) what the split made into its name with the session's extension
// (x.m2v -> x.mpg). 0 when done: made and checked, or nothing asked, or for a plain mux a
// tool missing (logged once). -1 when it failed (logged with what the tool said), a tool that
// fell silent, an encode without ffmpeg or without its encoder included: the elementary
// streams stay, and no file is left that did not pass the check.
int muxSplitOutputs(const SplitOutputs &outputs, MuxSession &session, LogSink *sink);

// The close path: ends a running tool at once, and no other starts until resumeMuxing. The
// thread that started it notices, cleans up and returns.
void stopMuxing();
// A new worker (a new run of the window) may mux again.
void resumeMuxing();
