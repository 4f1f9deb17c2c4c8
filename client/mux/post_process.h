// The user's own step after each finished recording (a move into a media library, a
// notice): the Post Process command, run with that recording's files as its arguments.
// Runs on the thread that made the files (the worker, or quillon-cli).
#pragma once

#include <atomic>
#include <string>
#include <vector>

class LogSink;
struct MuxSession;
struct SplitOutputs;

// A macro as well, so that usage texts can name it.
#define QUILLON_DEFAULT_POST_TIMEOUT_SECONDS 3600
constexpr int kDefaultPostTimeoutSeconds = QUILLON_DEFAULT_POST_TIMEOUT_SECONDS;
constexpr long kMaxPostTimeoutSeconds = 2000000;

struct PostSession {
    std::string command; // empty (or blanks only): none
    int timeoutSeconds = kDefaultPostTimeoutSeconds;
};

// A split's finished files in the order the command gets them: the .m2v, the .m2a (unless
// the mux step dropped them), the .txt when one was made, then the muxed or encoded file
// that mux's last call made, if any. mux may be null: nothing was muxed.
std::vector<std::string> splitPostFiles(const SplitOutputs &outputs, const MuxSession *mux);

// Runs the command once with files, logging each line it writes. 0 when it ended with
// status 0, or when there is no command. -1 when it failed: it could not be started, ended
// with another status, ran past its time (then it is stopped with all it started), or was
// stopped because abort was set. Every outcome is logged; the files are never touched.
int runPostProcess(const PostSession &session, const std::vector<std::string> &files, LogSink *sink,
                   const std::atomic<bool> *abort = nullptr);
