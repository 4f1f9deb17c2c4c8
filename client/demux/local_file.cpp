#include "local_file.h"

#include <memory>
#include <new>

#include "chunk_source.h"
#include "demux_context.h"
#include "log_sink.h"
#include "split_outputs.h"
#include "tick_count.h"

int processLocalFile(const char *path, LogSink *sink, const DemuxOptions &options, LocalFileResult *result,
                     const SplitNames *names, const std::atomic<bool> *abort)
{
    LocalFileResult outcome;
    sendLog(sink, "Processing file: '%s'\r\n", path);

    std::unique_ptr<DemuxContext> context(new (std::nothrow) DemuxContext(sink, options));
    std::unique_ptr<ChunkSource> input(new (std::nothrow) ChunkSource);
    if (!context || !input || !input->usable()) {
        sendLog(sink, "Not enough memory to process '%s'\r\n", path);
        // Nothing made, nothing read: the caller sees a failed split, not its own defaults.
        if (result != nullptr)
            *result = outcome;
        return 0;
    }
    // The input's own name, extension and all, is the base: show.ty -> show.ty.m2v.
    if (names != nullptr)
        context->openOutputsAt(names->video, names->audio, names->text);
    else
        context->openOutputs(path);
    // The .txt is asked for only with makeTxtFiles; when it was and could not be made, it failed.
    outcome.outputsCreated = !context->outputsFailed();
    uint32_t t0 = tickCount();

    unsigned long long total = 0;
    if (input->open(path) == 0) {
        size_t got = 0;
        while (const unsigned char *piece = input->next(&got)) {
            if (got == kTyChunkSize)
                context->feedChunk(piece, got);
            total += got;
            if (total % 1048576 == 0)
                sendStatus(sink, "looping total = %llu mbytes (%d seconds)", total / 1048576,
                           static_cast<int>((tickCount() - t0) / 1000));
            if (abort != nullptr && abort->load()) {
                outcome.aborted = true;
                break;
            }
        }
        outcome.inputRead = !input->failed();
        if (!outcome.inputRead)
            sendLog(sink, "ERROR: Could not read '%s' to its end; the outputs are incomplete.\r\n", path);
        input->close();
    }

    uint32_t t1 = tickCount();
    context->reportAvSync();
    context->closeOutputs();
    outcome.outputsWritten = outcome.outputsCreated && !context->outputsFailed();
    outcome.validChunkSeen = context->sawValidChunk();
    outcome.chunksKept = !context->chunkDroppedForMemory();
    outcome.streamKept = !context->streamAbandoned();
    fillSplitOutputs(*context, &outcome.split);
    context.reset();
    if (result != nullptr)
        *result = outcome;

    uint32_t elapsed = t1 - t0;
    double seconds = elapsed / 1000.0;
    sendLog(sink, "DiffTime = %lf (%d) == %lf Minutes\r\n", seconds, static_cast<int>(elapsed), seconds / 60);
    sendLog(sink, "total = %llu\r\n", total);
    if (!outcome.aborted)
        sendLog(sink, "\r\nDone with '%s'...\r\n", path);
    return 0;
}
