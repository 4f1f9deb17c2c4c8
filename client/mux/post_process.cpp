#include "post_process.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "child_process.h"
#include "log_sink.h"
#include "mux_job.h"
#include "post_launch.h"
#include "post_messages.h"
#include "split_outputs.h"
#include "tool_output.h"

namespace {

// How often a running command is looked at for its time and for an Abort.
constexpr int kPostSliceMs = 100;

enum class Stop { None, TimedOut, Aborted };

} // namespace

std::vector<std::string> splitPostFiles(const SplitOutputs &outputs, const MuxSession *mux)
{
    const std::string none;
    const std::string &made = mux != nullptr ? mux->made : none;
    // Streams that --drop-es removed once the muxed file passed are no longer the
    // recording's; one that could not be removed stays, and is passed on.
    const bool dropped = mux != nullptr && mux->dropElementary && !made.empty();
    std::vector<std::string> files;
    for (const std::string *name : {&outputs.videoName, &outputs.audioName}) {
        std::error_code error;
        if (!dropped || std::filesystem::exists(*name, error))
            files.push_back(*name);
    }
    if (!outputs.textName.empty())
        files.push_back(outputs.textName);
    if (!made.empty())
        files.push_back(made);
    return files;
}

int runPostProcess(const PostSession &session, const std::vector<std::string> &files, LogSink *sink,
                   const std::atomic<bool> *abort)
{
    // Blanks alone would leave the first file to stand as the command.
    if (session.command.find_first_not_of(" \t") == std::string::npos)
        return 0;
    std::vector<std::string> argv;
    ChildSetup setup;
    std::string refused;
    if (postLaunch(session.command, files, &argv, &setup, &refused) != 0) {
        sendLog(sink, kPostTextRefused, refused.c_str());
        return -1;
    }
    sendLog(sink, kPostTextRunning, session.command.c_str());
    ChildProcess *child = childStart(argv, setup);
    if (child == nullptr) {
        sendLog(sink, kPostTextNoStart, argv[0].c_str());
        return -1;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(session.timeoutSeconds);
    auto stopAsked = [&] {
        if (abort != nullptr && abort->load())
            return Stop::Aborted;
        return std::chrono::steady_clock::now() >= deadline ? Stop::TimedOut : Stop::None;
    };
    LineSplitter lines([&](const std::string &line) { sendLog(sink, kPostTextSaid, line.c_str()); });
    char buffer[4096];
    Stop stop = Stop::None;
    bool ended = false;
    while ((stop = stopAsked()) == Stop::None) {
        long n = childRead(child, buffer, sizeof buffer, kPostSliceMs);
        if (n > 0)
            lines.feed(buffer, static_cast<size_t>(n));
        else if (n != kChildSilent)
            break; // its output is closed: what is left is its end
        // Something it left running may hold the output open, or keep writing to it: the
        // command's end is its own. All it wrote itself is in the pipe by then, soon read.
        if (childWaitEnd(child, 0)) {
            const auto drained = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPostSliceMs);
            while (stopAsked() == Stop::None && std::chrono::steady_clock::now() < drained &&
                   (n = childRead(child, buffer, sizeof buffer, 0)) > 0)
                lines.feed(buffer, static_cast<size_t>(n));
            ended = true;
            break;
        }
    }
    while (!ended && stop == Stop::None && !(ended = childWaitEnd(child, kPostSliceMs)))
        stop = stopAsked();
    if (stop != Stop::None)
        childKill(child);
    lines.finish();
    int status = childFinish(child);

    if (stop == Stop::Aborted) {
        sendLog(sink, "%s", kPostTextAborted);
    } else if (stop == Stop::TimedOut) {
        sendLog(sink, kPostTextTimedOut, session.timeoutSeconds);
    } else if (status < 0) {
        sendLog(sink, "%s", kPostTextKilled);
    } else if (status != 0) {
        sendLog(sink, kPostTextFailed, status);
    } else {
        sendLog(sink, "%s", kPostTextDone);
        return 0;
    }
    return -1;
}
