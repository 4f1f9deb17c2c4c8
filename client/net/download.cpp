#include "download.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "connection.h"
#include "demux_context.h"
#include "log_sink.h"
#include "mux_job.h"
#include "net_messages.h"
#include "page_buffer.h"
#include "split_outputs.h"
#include "tick_count.h"

namespace {

// A job that names no settings splits with the quiet defaults.
const DemuxOptions kDefaultDemuxOptions{};

constexpr uint64_t kMebibyte = 1048576;
// The tick factors are single-precision constants; the printed seconds keep their error.
constexpr float kSecondsPerTick = 0.001f;
constexpr float kMinutesPerSecond = 0.016666668f;

// Where the received chunks go: a DemuxContext or a .ty file.
struct ChunkSink {
    DownloadMode mode;
    std::unique_ptr<DemuxContext> demux;
    std::FILE *tyFile = nullptr;
    std::string tyName;
    uint64_t storedBytes = 0; // whole chunks that reached the .ty file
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
        return 0;
    }
    if (std::fwrite(chunk, 1, kTyChunkSize, out.tyFile) != kTyChunkSize) {
        sendLog(sink, "ERROR: Could not write to '%s': %s; the download stops here.\r\n", out.tyName.c_str(),
                std::strerror(errno));
        return -1;
    }
    out.storedBytes += kTyChunkSize;
    return 0;
}

// Closes the .ty file; on a failed download it is cut back to the whole chunks that made it.
int closeTyFile(ChunkSink &out, bool failed, LogSink *sink)
{
    if (std::fclose(out.tyFile) != 0 && !failed) {
        sendLog(sink, "ERROR: Could not write to '%s': %s; the download stops here.\r\n", out.tyName.c_str(),
                std::strerror(errno));
        failed = true;
    }
    out.tyFile = nullptr;
    if (failed) {
        std::error_code error;
        std::filesystem::resize_file(out.tyName, out.storedBytes, error);
    }
    return failed ? -1 : 0;
}

} // namespace

void logDiffTime(LogSink *sink, uint32_t elapsedMs)
{
    double seconds = elapsedMs * static_cast<double>(kSecondsPerTick);
    sendLog(sink, "\r\n\tDiffTime = %lf (%d) == %lf Minutes\r\n", seconds, static_cast<int>(elapsedMs),
            seconds * static_cast<double>(kMinutesPerSecond));
}

int downloadRecording(const ShowRecord &record, const DownloadJob &job)
{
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

    SocketHandle socket = connectToServer(address.c_str(), kServerPort);
    if (socket == kInvalidSocket) {
        sendLog(sink, "Could not connect!\r\n");
        return -1;
    }
    sendLog(sink, "\tConnected...\r\n");

    // The outputs first: a stream that has nowhere to go is not asked for.
    ChunkSink out;
    out.mode = mode;
    if (mode == VSplit) {
        const DemuxOptions &options = job.demuxOptions != nullptr ? *job.demuxOptions : kDefaultDemuxOptions;
        out.demux = std::make_unique<DemuxContext>(sink, options);
        out.demux->openOutputs(baseName.c_str());
        if (out.demux->outputsFailed()) {
            sendLog(sink, kTextNoOutputFile);
            out.demux.reset();
            closeConnection(socket);
            return -1;
        }
    } else {
        out.tyFile = openTyFile(baseName.c_str(), &out.tyName);
        if (out.tyFile == nullptr) {
            sendLog(sink, kTextNoOutputFile);
            closeConnection(socket);
            return -1;
        }
    }
    std::string request = "TYSTREAM " + fsids;
    sendLog(sink, "\tcmd => '%s'\r\n", request.c_str());
    sendRequest(socket, request.c_str());
    uint32_t startTick = tickCount();

    // One chunk in flight: each is passed on the moment it is complete.
    PageBuffer chunk = allocatePageBuffer(kTyChunkSize);
    size_t fill = 0;
    uint64_t total = 0;
    bool failed = !chunk; // short of memory: nothing is received, the download fails
    while (!failed) {
        long n = receiveReply(socket, chunk.get() + fill, kTyChunkSize - fill);
        if (n == kReplyTimedOut) {
            sendLog(sink, kTextServerStopped);
            failed = true;
            break;
        }
        if (n < 0) {
            // A reset is not the server's normal end of the stream.
            sendLog(sink, "ERROR: The connection broke off; the download stops here.\r\n");
            failed = true;
            break;
        }
        if (n == 0)
            break;
        fill += static_cast<size_t>(n);
        if (fill == kTyChunkSize) {
            fill = 0;
            if (storeChunk(out, chunk.get(), sink) != 0) {
                failed = true;
                break;
            }
        }
        total += static_cast<uint64_t>(n);
        if (total % kMebibyte == 0)
            sendStatus(sink, "looping total = %lu mbytes (%d seconds)", static_cast<unsigned long>(total / kMebibyte),
                       static_cast<int>((tickCount() - startTick) / 1000));
    }
    std::fputs("Got a null read... Leaving!\r\n", stdout);
    uint32_t elapsed = tickCount() - startTick;

    // A stream is whole chunks: a piece of one, or nothing at all, means the server could
    // not send the recording to its end.
    if (fill > 0) {
        sendLog(sink, "\tDropped the last %lu bytes: not a whole chunk.\r\n", static_cast<unsigned long>(fill));
        failed = true;
    }
    if (total == 0)
        failed = true;
    SplitOutputs split;
    bool abandoned = false;
    if (mode == VSplit) {
        out.demux->reportAvSync();
        out.demux->closeOutputs();
        fillSplitOutputs(*out.demux, &split);
        // The context has named the file that failed, or the memory it lacked; the download
        // is not complete.
        if (out.demux->outputsFailed() || out.demux->chunkDroppedForMemory())
            failed = true;
        // Given up by the analysis: the download went through, but nothing was split.
        if (out.demux->streamAbandoned()) {
            sendLog(sink, kTextSplitAbandoned);
            abandoned = true;
        }
        out.demux.reset();
    }
    logDiffTime(sink, elapsed);
    if (mode == TyStream && closeTyFile(out, failed, sink) != 0)
        failed = true;
    if (failed && mode == TyStream) {
        sendLog(sink, kFormatTyIncomplete, static_cast<unsigned long long>(out.storedBytes), out.tyName.c_str());
    } else if (failed) {
        sendLog(sink, kTextSplitIncomplete);
    } else {
        sendLog(sink, "\ttotal = %llu\r\n", static_cast<unsigned long long>(total));
    }
    closeConnection(socket);
    // Only a whole stream is muxed.
    if (!failed && !abandoned && mode == VSplit && job.mux != nullptr && muxSplitOutputs(split, *job.mux, sink) != 0)
        failed = true;
    return failed || abandoned ? -1 : 0;
}
