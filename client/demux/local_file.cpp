#include "local_file.h"

#include <cstdio>
#include <memory>
#include <new>

#include "demux_context.h"
#include "log_sink.h"
#include "page_buffer.h"
#include "split_outputs.h"
#include "tick_count.h"

int processLocalFile(const char *path, LogSink *sink, const DemuxOptions &options, LocalFileResult *result)
{
    LocalFileResult outcome;
    sendLog(sink, "Processing file: '%s'\r\n", path);

    std::unique_ptr<DemuxContext> context(new (std::nothrow) DemuxContext(sink, options));
    PageBuffer buffer = allocatePageBuffer(kTyChunkSize);
    if (!context || !buffer) {
        sendLog(sink, "Not enough memory to process '%s'\r\n", path);
        // Nothing made, nothing read: the caller sees a failed split, not its own defaults.
        if (result != nullptr)
            *result = outcome;
        return 0;
    }
    // The input's own name, extension and all, is the base: show.ty -> show.ty.m2v.
    context->openOutputs(path);
    // The .txt is asked for only with makeTxtFiles; when it was and could not be made, it failed.
    outcome.outputsCreated =
        context->videoOutput().isOpen() && context->audioOutput().isOpen() && !context->textOutput().failed();
    uint32_t t0 = tickCount();

    unsigned long long total = 0;
    std::FILE *input = std::fopen(path, "rb");
    if (input != nullptr) {
        for (;;) {
            size_t got = std::fread(buffer.get(), 1, kTyChunkSize, input);
            if (got == 0)
                break;
            if (got == kTyChunkSize)
                context->feedChunk(buffer.get(), got);
            total += got;
            if (total % 1048576 == 0)
                sendStatus(sink, "looping total = %llu mbytes (%d seconds)", total / 1048576,
                           static_cast<int>((tickCount() - t0) / 1000));
        }
        outcome.inputRead = std::ferror(input) == 0;
        std::fclose(input);
    }

    uint32_t t1 = tickCount();
    context->reportAvSync();
    context->closeOutputs();
    outcome.outputsWritten = outcome.outputsCreated && !context->videoOutput().failed() &&
                             !context->audioOutput().failed() && !context->textOutput().failed();
    outcome.validChunkSeen = context->sawValidChunk();
    fillSplitOutputs(*context, &outcome.split);
    context.reset();
    if (result != nullptr)
        *result = outcome;

    uint32_t elapsed = t1 - t0;
    double seconds = elapsed / 1000.0;
    sendLog(sink, "DiffTime = %lf (%d) == %lf Minutes\r\n", seconds, static_cast<int>(elapsed), seconds / 60);
    sendLog(sink, "total = %llu\r\n", total);
    sendLog(sink, "\r\nDone with '%s'...\r\n", path);
    return 0;
}
