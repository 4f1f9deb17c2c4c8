// The options that several subcommands share, parsed in one place: each subcommand's own
// parser offers every argument here first and handles only what is not taken. A usage
// error is reported the same way by every subcommand.
#pragma once

#include <string>

#include "encode_settings.h"
#include "mux_format.h"
#include "mux_job.h"
#include "post_process.h"

// Which shared options a subcommand takes (a set of these bits).
enum CommonOption : unsigned {
    kOptionTimeout = 1u << 0, // --timeout SECONDS
    kOptionMux = 1u << 1,     // --mux mpg|mkv|ts|mp4, --encode h264|hevc, --crf N, --preset NAME, --drop-es
    kOptionPost = 1u << 2,    // --post COMMAND, --post-timeout SECONDS
};

struct CommonOptions {
    int timeoutSeconds = 0;      // 0: not given, the built-in time-out holds
    MuxFormat mux = kMuxNone;    // --mux: the container to mux a split's streams into
    EncodeSettings encode;       // --encode, --crf, --preset
    bool dropElementary = false; // --drop-es
    PostSession post;            // --post, --post-timeout: the command after each recording
};

// The synopsis the usage texts show for --mux and the options that go with it.
#define QUILLON_MUX_SYNOPSIS "[--mux mpg|mkv|ts|mp4] [--encode h264|hevc [--crf N] [--preset NAME]] [--drop-es]"
// And for --post.
#define QUILLON_POST_SYNOPSIS "[--post COMMAND [--post-timeout SECONDS]]"

// Longest --timeout, in seconds: its milliseconds still fit an int.
constexpr long kMaxTimeoutSeconds = 2000000;

// A whole decimal number from min to max, written with digits only (no sign, no spaces):
// true with it in *value, false for anything else.
bool parseNumber(const char *text, long min, long max, long *value);

// Offers argv[*i] to the shared options in `accepted`. 1 when it was one (with its value,
// *i moved past it), 0 when it is none of them, 2 after a usage error was reported.
int takeCommonOption(const char *command, int argc, char **argv, int *i, unsigned accepted, CommonOptions &o);

// After the last option: the muxing options taken together (an encode is muxed into mp4
// unless mkv or ts is given). 0, or 2 after a usage error was reported.
int finishMuxOptions(const char *command, CommonOptions &o);
// The job's muxing step as the options ask for it.
MuxSession muxSessionFor(const CommonOptions &o);

// "quillon-cli COMMAND: FAULT; see quillon-cli help" on standard error, one line; returns 2,
// the status of every usage error.
int usageError(const char *command, const std::string &fault);
