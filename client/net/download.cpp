#include "download.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "connection.h"
#include "demux_context.h"
#include "local_file.h"
#include "log_sink.h"
#include "mux_job.h"
#include "file_system.h"
#include "net_messages.h"
#include "page_buffer.h"
#include "part_file.h"
#include "post_process.h"
#include "resume_request.h"
#include "split_outputs.h"
#include "tick_count.h"

namespace {

// A job that names no settings splits with the quiet defaults.
const DemuxOptions kDefaultDemuxOptions{};

constexpr uint64_t kMebibyte = 1048576;
// The tick factors are single-precision constants; the printed seconds keep their error.
constexpr float kSecondsPerTick = 0.001f;
constexpr float kMinutesPerSecond = 0.016666668f;

// Where the received chunks go: a DemuxContext or a .ty.part file.
struct ChunkSink {
    DownloadMode mode;
    std::unique_ptr<DemuxContext> demux;
    TyPart part;
    // Where the stream stands: the whole chunks passed on, a .part's resumed ones included.
    uint64_t storedBytes = 0;
};

// Passes one whole chunk on. 0, or -1 once the outputs cannot take it (already logged).
int storeChunk(ChunkSink &out, const unsigned char *chunk, LogSink *sink)
{
    if (out.mode == VSplit) {
        out.demux->feedChunk(chunk, kTyChunkSize);
        if (out.demux->outputsFailed()) {
            sendLog(sink, "ERROR: Could not write the split outputs; the download stops here.\r\n");
            return -1;
        }
        out.storedBytes += kTyChunkSize;
        return 0;
    }
    if (std::fwrite(chunk, 1, kTyChunkSize, out.part.file) != kTyChunkSize) {
        sendLog(sink, kFormatWriteFailed, out.part.partName.c_str(), std::strerror(errno));
        return -1;
    }
    out.storedBytes += kTyChunkSize;
    return 0;
}

// Closes the .part of a failed download, cut back to the whole chunks that made it.
void keepTyPart(ChunkSink &out)
{
    if (out.part.file != nullptr)
        std::fclose(out.part.file);
    out.part.file = nullptr;
    std::error_code error;
    std::filesystem::resize_file(out.part.partName, out.storedBytes, error);
}

// Sends a request, shown in the log first. 0, or -1 (logged): a request the server never got
// must not read as an answer, least of all a resume's close as a server that cannot resume.
int sendShown(SocketHandle socket, const std::string &request, LogSink *sink)
{
    sendLog(sink, "\tcmd => '%s'\r\n", request.c_str());
    if (sendRequest(socket, request.c_str()) == 0)
        return 0;
    sendLog(sink, kTextConnectionBroke);
    return -1;
}

// How the marker of a resume reply came.
enum class MarkerEnd { Right, NoneAtAll, Wrong, Reset, Silent };

MarkerEnd receiveMarker(SocketHandle socket, uint64_t offset)
{
    char marker[kResumeMarkerSize];
    size_t got = 0;
    while (got < sizeof marker) {
        long n = receiveReply(socket, marker + got, sizeof marker - got);
        if (n == kReplyTimedOut)
            return MarkerEnd::Silent;
        if (n < 0)
            return MarkerEnd::Reset;
        if (n == 0)
            return got == 0 ? MarkerEnd::NoneAtAll : MarkerEnd::Wrong;
        got += static_cast<size_t>(n);
    }
    return isResumeMarker(marker, got, offset) ? MarkerEnd::Right : MarkerEnd::Wrong;
}

// What the question whether a stream ends at its orderly close found.
enum class EndCheck { GoesOn, OldServer, Wrong, Unanswered };

// A killed server also ends its stream with an orderly close, on a chunk boundary as
// often as not: only a resume from there can say whether it was the end. On GoesOn,
// *socket is the new connection with the marker read (an empty rest confirms the end).
EndCheck askForTheRest(const std::string &address, const std::string &fsids, uint64_t offset, SocketHandle *socket)
{
    *socket = connectToServer(address.c_str(), kServerPort);
    if (*socket == kInvalidSocket || sendRequest(*socket, resumeRequest(offset, fsids).c_str()) != 0)
        return EndCheck::Unanswered;
    switch (receiveMarker(*socket, offset)) {
    case MarkerEnd::Right:
        return EndCheck::GoesOn;
    case MarkerEnd::NoneAtAll:
        return EndCheck::OldServer;
    case MarkerEnd::Wrong:
        return EndCheck::Wrong;
    case MarkerEnd::Reset:
    case MarkerEnd::Silent:
        break;
    }
    return EndCheck::Unanswered;
}

// Gives the split's outputs their final names, free for the muxed file too when there is to
// be one. 0, or -1 (logged).
int finishSplitParts(const DemuxContext &demux, const std::string &baseName, const MuxSession *mux, SplitOutputs *split,
                     LogSink *sink)
{
    SplitNames parts{demux.videoName(), demux.audioName(), demux.textName()};
    SplitNames finals;
    std::string failedName, error;
    if (renameSplitParts(parts, baseName, &finals, &failedName, &error,
                         mux != nullptr ? muxExtension(mux->format) : "") != 0) {
        sendLog(sink, kFormatRenameFailed, failedName.c_str(), error.c_str());
        return -1;
    }
    split->videoName = finals.video;
    split->audioName = finals.audio;
    split->textName = finals.text;
    return 0;
}

} // namespace

void logDiffTime(LogSink *sink, uint32_t elapsedMs)
{
    double seconds = elapsedMs * static_cast<double>(kSecondsPerTick);
    sendLog(sink, "\r\n\tDiffTime = %lf (%d) == %lf Minutes\r\n", seconds, static_cast<int>(elapsedMs),
            seconds * static_cast<double>(kMinutesPerSecond));
}

int downloadRecording(const ShowRecord &record, const DownloadJob &job, DownloadOutcome *outcome)
{
    DownloadOutcome local;
    DownloadOutcome &result = outcome != nullptr ? *outcome : local;
    result = DownloadOutcome();
    LogSink *sink = job.sink;
    DownloadMode mode = job.mode;
    std::string baseName = outputBaseName(record, job.downloadFolder, mode);
    std::string fsids = job.fsidList ? *job.fsidList : record.tyStream.value_or(std::string());
    std::string address = job.address.substr(0, kMaxFieldText);

    sendLog(sink, "\r\nName = '%s'\r\n", baseName.c_str());
    sendLog(sink, "\tfsIDs = '%s'\r\n", fsids.c_str());
    sendLog(sink, "\tTivo Address = '%s'\r\n", address.c_str());
    // "TYSTREAM " with nothing after it names no recording at all.
    if (fsids.empty()) {
        sendLog(sink, kFormatNoTyStream, displayName(record).c_str());
        return -1;
    }

    auto abortAsked = [&job] { return job.abort != nullptr && job.abort->load(); };

    SocketHandle socket = connectToServer(address.c_str(), kServerPort);
    if (socket == kInvalidSocket) {
        sendLog(sink, "Could not connect!\r\n");
        result.end = DownloadEnd::MayPass;
        return -1;
    }
    sendLog(sink, "\tConnected...\r\n");

    // The outputs first: a stream that has nowhere to go is not asked for.
    ChunkSink out;
    out.mode = mode;
    if (mode == VSplit) {
        const DemuxOptions &options = job.demuxOptions != nullptr ? *job.demuxOptions : kDefaultDemuxOptions;
        out.demux = std::make_unique<DemuxContext>(sink, options);
        // The splitter's state cannot be resumed: a fresh set of .part names every time.
        SplitNames parts = splitPartNames(baseName);
        out.demux->openOutputsAt(parts.video, parts.audio, parts.text);
        if (out.demux->outputsFailed()) {
            sendLog(sink, kTextNoOutputFile);
            out.demux.reset();
            closeConnection(socket);
            result.end = DownloadEnd::OutputFailed;
            return -1;
        }
    } else {
        std::string error;
        if (claimTyPart(baseName, fsids, &out.part, &error) != 0) {
            std::printf("Failed to open file %s: %s\n", out.part.partName.c_str(), error.c_str());
            sendLog(sink, kTextNoOutputFile);
            closeConnection(socket);
            result.end = DownloadEnd::OutputFailed;
            return -1;
        }
        out.storedBytes = out.part.offset;
        result.resumedAt = out.part.offset;
        if (out.part.offset > 0)
            sendLog(sink, kFormatContinuing, out.part.partName.c_str(),
                    static_cast<unsigned long long>(out.part.offset));
    }
    std::string request = out.part.offset > 0 ? resumeRequest(out.part.offset, fsids) : "TYSTREAM " + fsids;
    bool failed = sendShown(socket, request, sink) != 0;
    if (failed)
        result.end = DownloadEnd::MayPass;
    uint32_t startTick = tickCount();

    if (!failed && out.part.offset > 0) {
        MarkerEnd marker = receiveMarker(socket, out.part.offset);
        if (marker == MarkerEnd::NoneAtAll) {
            // A server without the request closes at once: the whole stream, from the start.
            sendLog(sink, kTextNoResume);
            result.oldServer = true;
            result.resumedAt = 0;
            closeConnection(socket);
            socket = connectToServer(address.c_str(), kServerPort);
            std::string error;
            if (socket == kInvalidSocket) {
                sendLog(sink, "Could not connect!\r\n");
                result.end = DownloadEnd::MayPass;
                failed = true;
            } else if (restartTyPart(&out.part, &error) != 0) {
                sendLog(sink, kFormatWriteFailed, out.part.partName.c_str(), error.c_str());
                result.end = DownloadEnd::OutputFailed;
                failed = true;
            } else {
                out.storedBytes = 0;
                if (sendShown(socket, "TYSTREAM " + fsids, sink) != 0) {
                    result.end = DownloadEnd::MayPass;
                    failed = true;
                }
            }
        } else if (marker == MarkerEnd::Wrong) {
            sendLog(sink, kFormatWrongMarker, static_cast<unsigned long long>(out.part.offset),
                    out.part.partName.c_str());
            result.end = DownloadEnd::Failed;
            failed = true;
        } else if (marker != MarkerEnd::Right) {
            sendLog(sink, marker == MarkerEnd::Silent ? kTextServerStopped : kTextConnectionBroke);
            result.end = DownloadEnd::MayPass;
            failed = true;
        }
    }

    // One chunk in flight: each is passed on the moment it is complete.
    PageBuffer chunk = allocatePageBuffer(kTyChunkSize);
    size_t fill = 0;
    uint64_t total = 0;
    // Bytes received on the connection now open: a resume's empty rest is the end the
    // server confirms.
    uint64_t sinceRequest = 0;
    if (!failed && !chunk) {
        failed = true; // short of memory: nothing is received, the download fails
        result.end = DownloadEnd::Failed;
    }
    while (!failed) {
        long n = receiveReply(socket, chunk.get() + fill, kTyChunkSize - fill);
        if (n == kReplyTimedOut || n < 0) {
            // A reset is not the server's normal end of the stream.
            sendLog(sink, n == kReplyTimedOut ? kTextServerStopped : kTextConnectionBroke);
            result.end = DownloadEnd::MayPass;
            failed = true;
            break;
        }
        if (n == 0) {
            // An aborted download whose connection the program's end shut: not the stream's end.
            if (abortAsked()) {
                result.end = DownloadEnd::Aborted;
                failed = true;
                break;
            }
            // A piece of a chunk fails below; an old server cannot say more; a resume
            // that brought nothing has confirmed the end; a connection that brought
            // nothing at all fails below.
            if (fill > 0 || result.oldServer || sinceRequest == 0)
                break;
            // Both ends serve one connection at a time and linger until the client has
            // closed: this one is closed before the next is asked for.
            closeConnection(socket);
            EndCheck check = askForTheRest(address, fsids, out.storedBytes, &socket);
            // The program's end shuts the check's connection too: that close says nothing.
            if (abortAsked()) {
                result.end = DownloadEnd::Aborted;
                failed = true;
                break;
            }
            if (check == EndCheck::OldServer)
                break; // nothing better can be known: whole, as before
            if (check != EndCheck::GoesOn) {
                if (check == EndCheck::Wrong) {
                    sendLog(sink, kFormatEndWrongMarker, static_cast<unsigned long long>(out.storedBytes));
                    result.end = DownloadEnd::Failed;
                } else {
                    sendLog(sink, kTextEndUnconfirmed);
                    result.end = DownloadEnd::MayPass;
                }
                failed = true;
                break;
            }
            // What follows the marker is the rest of the stream: a resume of this download.
            sinceRequest = 0;
            continue;
        }
        // Bytes after an end check: the close before them was a cut.
        if (sinceRequest == 0 && total > 0)
            sendLog(sink, kFormatStreamGoesOn, static_cast<unsigned long long>(out.storedBytes));
        fill += static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
        sinceRequest += static_cast<uint64_t>(n);
        if (fill == kTyChunkSize) {
            fill = 0;
            if (storeChunk(out, chunk.get(), sink) != 0) {
                result.end = DownloadEnd::OutputFailed;
                failed = true;
                break;
            }
            if (job.progress)
                job.progress(out.storedBytes);
            if (abortAsked()) {
                result.end = DownloadEnd::Aborted;
                failed = true;
                break;
            }
        }
        if (!job.progress && total % kMebibyte == 0)
            sendStatus(sink, "looping total = %lu mbytes (%d seconds)", static_cast<unsigned long>(total / kMebibyte),
                       static_cast<int>((tickCount() - startTick) / 1000));
    }
    std::fputs("Got a null read... Leaving!\r\n", stdout);
    uint32_t elapsed = tickCount() - startTick;
    result.received = total;

    // A stream is whole chunks: a piece of one, or nothing at all, means the server could
    // not send the recording to its end.
    if (fill > 0) {
        sendLog(sink, "\tDropped the last %lu bytes: not a whole chunk.\r\n", static_cast<unsigned long>(fill));
        if (!failed)
            result.end = DownloadEnd::MayPass;
        failed = true;
    }
    if (!failed && total == 0 && result.resumedAt == 0) {
        result.end = DownloadEnd::MayPass;
        failed = true;
    }
    SplitOutputs split;
    bool abandoned = false;
    if (mode == VSplit) {
        out.demux->reportAvSync();
        out.demux->closeOutputs();
        fillSplitOutputs(*out.demux, &split);
        // The context has named the file that failed, or the memory it lacked; the download
        // is not complete.
        if (!failed && out.demux->outputsFailed()) {
            result.end = DownloadEnd::OutputFailed;
            failed = true;
        }
        if (!failed && out.demux->chunkDroppedForMemory()) {
            result.end = DownloadEnd::Failed;
            failed = true;
        }
        // Given up by the analysis: the download went through, but nothing was split.
        if (!failed && out.demux->streamAbandoned()) {
            sendLog(sink, kTextSplitAbandoned);
            abandoned = true;
        }
        if (!failed && finishSplitParts(*out.demux, baseName, job.mux, &split, sink) != 0) {
            result.end = DownloadEnd::OutputFailed;
            failed = true;
        }
    }
    logDiffTime(sink, elapsed);
    if (mode == TyStream && !failed) {
        std::string error;
        if (finishTyPart(&out.part, baseName, &result.finalName, &error) != 0) {
            sendLog(sink, kFormatWriteFailed, out.part.partName.c_str(), error.c_str());
            result.end = DownloadEnd::OutputFailed;
            failed = true;
        }
    }
    if (mode == TyStream)
        result.bytes = out.storedBytes;
    if (failed && mode == TyStream) {
        keepTyPart(out);
        sendLog(sink, kFormatTyIncomplete, static_cast<unsigned long long>(out.storedBytes), out.part.partName.c_str());
        sendLog(sink, kTextPartContinues);
    } else if (failed) {
        sendLog(sink, kTextSplitIncomplete);
        sendLog(sink, kTextSplitPartsStay);
    } else {
        sendLog(sink, "\ttotal = %llu\r\n", static_cast<unsigned long long>(out.storedBytes));
        sendLog(sink, kFormatSavedAs, mode == TyStream ? result.finalName.c_str() : split.videoName.c_str());
    }
    out.demux.reset();
    closeConnection(socket);
    if (failed)
        return -1;
    result.end = abandoned ? DownloadEnd::Failed : DownloadEnd::Done;
    if (abandoned)
        return -1;
    // Only a whole stream is muxed, tagged with what the listing says of it, and only a
    // finished recording post-processed.
    const bool muxing = mode == VSplit && job.mux != nullptr;
    if (muxing) {
        job.mux->title = record.title.value_or("");
        job.mux->description = record.description.value_or("");
        job.mux->date = record.date.value_or("");
    }
    if (muxing && muxSplitOutputs(split, *job.mux, sink) != 0) {
        result.end = DownloadEnd::Failed;
        return -1;
    }
    if (job.post != nullptr) {
        std::vector<std::string> files = mode == TyStream ? std::vector<std::string>{result.finalName}
                                                          : splitPostFiles(split, muxing ? job.mux : nullptr);
        if (runPostProcess(*job.post, files, sink, job.abort) != 0) {
            result.end = abortAsked() ? DownloadEnd::Aborted : DownloadEnd::Failed;
            return -1;
        }
    }
    return 0;
}
