// The Process File job: split a .ty file on disk into name.ty.m2v, .m2a and .txt.
#pragma once

#include <atomic>
#include <string>

#include "split_outputs.h"

class LogSink;
struct DemuxOptions;

// How a local split went, for callers that report it themselves (quillon-cli split).
struct LocalFileResult {
    bool inputRead = false;      // opened, and read to its end without an error
    bool outputsCreated = false; // every output asked for was created
    bool outputsWritten = false; // and every write to them went through
    bool validChunkSeen = false; // the input held at least one chunk that checkNumRecs accepts
    bool chunksKept = false;     // no chunk was dropped for want of memory to hold it
    bool streamKept = false;     // the analysis did not give the stream up
    bool aborted = false;        // the abort stopped it before the input's end
    SplitOutputs split;          // what the split made, for the muxing step

    // The split went right in every way: only such a split is muxed.
    bool whole() const
    {
        return outputsCreated && outputsWritten && inputRead && validChunkSeen && chunksKept && streamKept && !aborted;
    }
};

// Names for the outputs chosen by the caller, in place of the input's name with .m2v, .m2a
// and .txt after it.
struct SplitNames {
    std::string video, audio, text;
};

// Always returns 0; problems are reported through the sink, and in result when given. Once
// another thread sets abort, the split stops at the next chunk and closes what it made; it
// then does not say that it is done with the file.
int processLocalFile(const char *path, LogSink *sink, const DemuxOptions &options, LocalFileResult *result = nullptr,
                     const SplitNames *names = nullptr, const std::atomic<bool> *abort = nullptr);
