#include "mux_job.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "child_process.h"
#include "encode_settings.h"
#include "ffmpeg_progress.h"
#include "ffprobe_output.h"
#include "log_sink.h"
#include "mux_messages.h"
#include "mux_plan.h"
#include "split_outputs.h"
#include "tool_output.h"
#include "tool_search.h"

namespace {

// The one tool running, so that the close path can end it; guarded, because the close
// path must never kill a child that its owner has already released.
std::mutex runningLock;
// Set only while runTool has a child it has not begun to release; null otherwise.
ChildProcess *runningChild = nullptr;
bool stopping = false;

constexpr int kToolNotStarted = -2;
constexpr int kToolStopped = -3;
constexpr int kToolSilent = -4;

// kToolSilenceSeconds, or the shorter bound the tests set.
int toolSilenceSeconds()
{
    // A first character outside 1 to 9 rules out an empty text, a sign and zero. "30" gives 30;
    // "15s" and "500" both give kToolSilenceSeconds.
    const char *text = std::getenv(kToolSilenceVariable);
    if (text == nullptr || *text < '1' || *text > '9')
        return kToolSilenceSeconds;
    int seconds = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return kToolSilenceSeconds;
        seconds = seconds * 10 + (*p - '0');
        // Leaving as soon as the bound is reached also keeps a long row of digits from overflowing
        // the int.
        if (seconds >= kToolSilenceSeconds)
            return kToolSilenceSeconds;
    }
    return seconds;
}

// The silence ffprobe is allowed on file: it writes nothing until it has read the whole
// file, so the bound grows by a second for each MiB (a disk slower than 1 MiB/s).
int probeSilenceSeconds(const std::string &file)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    // Whole MiB: a 700 MiB file adds 700 s to the usual 120 s, so 820 s. A size that cannot be
    // read adds nothing.
    const uintmax_t perMib = error ? 0 : size >> 20;
    // toolSilenceSeconds returns at most kToolSilenceSeconds, so with this cap the sum still fits
    // an int.
    const uintmax_t limit = static_cast<uintmax_t>(std::numeric_limits<int>::max() - kToolSilenceSeconds);
    return toolSilenceSeconds() + static_cast<int>(perMib < limit ? perMib : limit);
}

// Runs a tool to its end, each line of its output to onLine; one that writes nothing for
// silenceSeconds is taken as hung. Its exit status (-1 when something else killed it), or
// one of the kTool values above.
int runTool(const std::vector<std::string> &argv, int silenceSeconds, const LineSplitter::Handler &onLine)
{
    ChildProcess *child = nullptr;
    {
        // The stop flag is tested and the child started and published under one hold of the lock.
        // Otherwise a stop could fall between them and miss the new child.
        std::lock_guard<std::mutex> hold(runningLock);
        if (stopping)
            return kToolStopped;
        child = childStart(argv);
        if (child == nullptr)
            return kToolNotStarted;
        runningChild = child;
    }
    // Above 2147483 s the product would overflow an int, so the wait is capped at INT_MAX
    // milliseconds.
    const int silenceMs = silenceSeconds > INT_MAX / 1000 ? INT_MAX : silenceSeconds * 1000;
    LineSplitter lines(onLine);
    char buffer[4096];
    long n;
    while ((n = childRead(child, buffer, sizeof buffer, silenceMs)) > 0)
        lines.feed(buffer, static_cast<size_t>(n));
    lines.finish();
    // Silent for too long, or its output closed while it goes on: hung either way.
    const bool hung = n == kChildSilent || !childWaitEnd(child, silenceMs);
    if (hung)
        childKill(child);
    {
        // The pointer is cleared before childFinish frees the child, so stopMuxing can no longer
        // reach it. The lock is not held during childFinish, which may block.
        std::lock_guard<std::mutex> hold(runningLock);
        runningChild = nullptr;
    }
    int status = childFinish(child);
    std::lock_guard<std::mutex> hold(runningLock);
    // A child killed by stopMuxing would show as a plain failure, so the flag takes precedence. It
    // also overrides a status of 0: a tool that finished just as the stop came still counts as
    // stopped.
    if (stopping)
        return kToolStopped;
    return hung ? kToolSilent : status;
}

// What fail logs. The tool may stay null only while toolLines is empty, since it is printed with
// each of those lines.
struct Failure {
    std::string cause;
    const char *tool = nullptr;
    std::deque<std::string> toolLines;
};

int fail(LogSink *sink, const MuxSession &session, const std::string &output, const Failure &failure)
{
    sendLog(sink, session.encode.codec != kEncodeNone ? kMuxTextEncodeFailed : kMuxTextFailed, output.c_str(),
            failure.cause.c_str());
    for (const std::string &line : failure.toolLines)
        sendLog(sink, kMuxTextToolSaid, failure.tool, line.c_str());
    return -1;
}

// Puts a status other than 0 from runTool into words. The tool is told by comparing pointers, not
// text, so callers must pass kFfmpegName itself. Long texts are cut to kMaxSinkText.
std::string causeOf(int status, const char *what, const std::string &file, int silenceSeconds)
{
    char text[kMaxSinkText];
    if (status == kToolStopped)
        return kMuxCauseStopped;
    if (status == kToolNotStarted)
        std::snprintf(text, sizeof text, kMuxCauseNoStart, what);
    else if (status == kToolSilent)
        std::snprintf(text, sizeof text, kMuxCauseSilent, what, silenceSeconds);
    else if (what == kFfmpegName)
        std::snprintf(text, sizeof text, kMuxCauseFfmpegFailed, status);
    else
        std::snprintf(text, sizeof text, kMuxCauseProbeFailed, file.c_str(), status);
    return text;
}

// ffprobe with its report parsed; 0, or -1 with the failure filled in.
int probe(const std::vector<std::string> &argv, const std::string &file, ProbeReport *report, Failure *failure)
{
    ProbeParser parser;
    // Its report is sections and key=value lines; anything else is a message.
    std::deque<std::string> messages;
    const int silenceSeconds = probeSilenceSeconds(file);
    int status = runTool(argv, silenceSeconds, [&](const std::string &line) {
        if (line[0] == '[' || isProgressLine(line))
            parser.line(line);
        else
            keepToolLine(messages, line);
    });
    *report = parser.report();
    if (status == 0)
        return 0;
    failure->cause = causeOf(status, kFfprobeName, file, silenceSeconds);
    failure->tool = kFfprobeName;
    failure->toolLines = messages;
    return -1;
}

// A file whose size cannot be read, a missing one included, counts as empty.
bool isEmptyFile(const std::string &path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error || size == 0;
}

// Errors are dropped and not thrown: the file may not exist if the tool ended before creating it.
void removeFile(const std::string &path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

// Whether the session's ffmpeg has the encoder its encode needs, asked once per job; 0,
// or -1 with the failure filled in (the list could not be had).
int checkEncoder(MuxSession &session, Failure *failure)
{
    if (session.encoderChecked)
        return 0;
    const char *encoder = encoderName(session.encode.codec);
    bool found = false;
    std::deque<std::string> messages;
    const int silenceSeconds = toolSilenceSeconds();
    int status = runTool(encoderListArguments(session.ffmpeg), silenceSeconds, [&](const std::string &line) {
        if (encoderListNames(line, encoder))
            found = true;
        else
            keepToolLine(messages, line);
    });
    if (status != 0) {
        failure->cause = causeOf(status, kFfmpegName, session.ffmpeg, silenceSeconds);
        failure->tool = kFfmpegName;
        failure->toolLines = messages;
        return -1;
    }
    session.encoderChecked = true;
    session.encoderFound = found;
    return 0;
}

// The frames ffmpeg said it wrote, from its last progress block; -1 when it did not say.
long long framesWritten(const FfmpegProgress &progress)
{
    const std::string &frame = progress.frame();
    if (!progress.ended() || frame.empty() || frame.size() > 18 ||
        frame.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(frame);
}

// The streams the result now stands for, removed as asked; a failure to remove is logged
// and changes nothing else.
void dropElementaryStreams(const SplitOutputs &outputs, LogSink *sink)
{
    bool dropped = true;
    for (const std::string *name : {&outputs.videoName, &outputs.audioName}) {
        std::error_code error;
        if (!std::filesystem::remove(*name, error) && error) {
            sendLog(sink, kMuxTextNotDropped, name->c_str(), error.message().c_str());
            dropped = false;
        }
    }
    if (dropped)
        sendLog(sink, kMuxTextDropped, outputs.videoName.c_str(), outputs.audioName.c_str());
}

} // namespace

int muxSplitOutputs(const SplitOutputs &outputs, MuxSession &session, LogSink *sink)
{
    session.made.clear();
    if (session.format == kMuxNone || !outputs.made)
        return 0;
    const bool encoding = session.encode.codec != kEncodeNone;
    if (!session.searched) {
        session.ffmpeg = findTool(kFfmpegName, kFfmpegVariable);
        session.ffprobe = findTool(kFfprobeName, kFfprobeVariable);
        session.searched = true;
    }
    if (session.ffmpeg.empty() || session.ffprobe.empty()) {
        if (!session.missingReported)
            sendLog(sink, "%s", session.ffmpeg.empty() ? kMuxTextNoFfmpeg : kMuxTextNoFfprobe);
        session.missingReported = true;
        // A user who asked for an encode must learn that there is none.
        return encoding ? -1 : 0;
    }

    std::string stem = outputs.videoName;
    const std::string videoExtension = ".m2v";
    if (stem.size() > videoExtension.size() &&
        stem.compare(stem.size() - videoExtension.size(), std::string::npos, videoExtension) == 0)
        stem.resize(stem.size() - videoExtension.size());
    const std::string output = stem + muxExtension(session.format);
    Failure failure;
    if (isEmptyFile(outputs.videoName) || isEmptyFile(outputs.audioName)) {
        failure.cause = kMuxCauseEmptyInput;
        return fail(sink, session, output, failure);
    }
    std::error_code error;
    if (std::filesystem::exists(output, error) || error) {
        failure.cause = kMuxCauseExists;
        return fail(sink, session, output, failure);
    }
    if (encoding) {
        if (checkEncoder(session, &failure) != 0)
            return fail(sink, session, output, failure);
        if (!session.encoderFound) {
            if (!session.missingReported)
                sendLog(sink, kMuxTextNoEncoder, encodeCodecWord(session.encode.codec),
                        encoderName(session.encode.codec));
            session.missingReported = true;
            return -1;
        }
    }

    // The .m2v as ffmpeg will time it: where its first picture falls, how many there are.
    ProbeReport firstPicture, frameCount;
    if (probe(probeFirstPictureArguments(session.ffprobe, outputs.videoName), outputs.videoName, &firstPicture,
              &failure) != 0 ||
        probe(probeFrameCountArguments(session.ffprobe, outputs.videoName), outputs.videoName, &frameCount, &failure) !=
            0)
        return fail(sink, session, output, failure);
    const ProbedStream *video = frameCount.first("video");
    if (video == nullptr || video->packets < 0 || video->rateNum <= 0) {
        failure.cause = kMuxCauseNoVideoInfo;
        return fail(sink, session, output, failure);
    }

    MuxInputs inputs;
    inputs.video = outputs.videoName;
    inputs.audio = outputs.audioName;
    inputs.dolbyDigital = outputs.dolbyDigital;
    inputs.title = session.title;
    inputs.description = session.description;
    inputs.date = session.date;
    inputs.encode = session.encode;
    muxDelays(outputs.offsetMs, firstPicture.haveFirstPacket ? firstPicture.firstPacketPts : 0, &inputs.videoDelay,
              &inputs.audioDelay);

    FfmpegProgress progress;
    std::string shownName = std::filesystem::path(output).filename().string();
    const int silenceSeconds = toolSilenceSeconds();
    int status = runTool(muxArguments(session.ffmpeg, inputs, session.format, output), silenceSeconds,
                         [&](const std::string &line) {
                             if (progress.line(line))
                                 sendStatus(sink, encoding ? kMuxTextEncodeProgress : kMuxTextProgress,
                                            shownName.c_str(), progress.outTime().c_str(), progress.frame().c_str());
                         });
    if (status != 0) {
        removeFile(output);
        failure.cause = causeOf(status, kFfmpegName, output, silenceSeconds);
        failure.tool = kFfmpegName;
        failure.toolLines = progress.lastLines();
        return fail(sink, session, output, failure);
    }

    ProbeReport result, resultVideo;
    if (probe(probeResultArguments(session.ffprobe, output), output, &result, &failure) != 0 ||
        probe(probeResultFirstVideoArguments(session.ffprobe, output), output, &resultVideo, &failure) != 0) {
        removeFile(output);
        return fail(sink, session, output, failure);
    }
    MuxExpectation expected;
    expected.startGap = outputs.offsetMs / 1000.0;
    expected.rateNum = video->rateNum;
    expected.rateDen = video->rateDen;
    expected.videoSeconds =
        static_cast<double>(video->packets) * static_cast<double>(video->rateDen) / static_cast<double>(video->rateNum);
    if (encoding) {
        expected.framesWritten = framesWritten(progress);
        expected.aacPrimed = !outputs.dolbyDigital;
        if (expected.framesWritten < 0) {
            removeFile(output);
            failure.cause = kMuxCauseNoFramesWritten;
            return fail(sink, session, output, failure);
        }
    }
    if (checkMuxResult(result, resultVideo, expected, &failure.cause) != 0) {
        removeFile(output);
        return fail(sink, session, output, failure);
    }
    if (encoding)
        sendLog(sink, kMuxTextEncoded, output.c_str(), encodeCodecWord(session.encode.codec), outputs.offsetMs);
    else
        sendLog(sink, kMuxTextDone, output.c_str(), outputs.offsetMs);
    session.made = output;
    if (session.dropElementary)
        dropElementaryStreams(outputs, sink);
    return 0;
}

// The stop flag outlasts the run it ended; until this clears it, runTool starts nothing and
// returns kToolStopped.
void resumeMuxing()
{
    std::lock_guard<std::mutex> hold(runningLock);
    stopping = false;
}

// The kill happens under the lock, so runTool cannot release the child meanwhile. This does not
// wait for the child to end: runTool sees its output close, reaps it and returns kToolStopped.
void stopMuxing()
{
    std::lock_guard<std::mutex> hold(runningLock);
    stopping = true;
    if (runningChild != nullptr)
        childKill(runningChild);
}
