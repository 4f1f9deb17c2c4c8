// Record-by-record listings of a chunk for the .txt log at the high verbose levels. The
// full listing numbers the video and audio records it has shown across the stream.
#pragma once

#include "message_printer.h"
#include "stream_verdict.h"

class ChunkDumps {
public:
    ChunkDumps(MessagePrinter &printer, const StreamVerdict &verdict) : printer_(printer), verdict_(verdict) {}

    // Count line and up to 100 entries; chunk may be a saved head + table.
    void dumpRecordTable(const char *label, const unsigned char *chunk);
    // Every record with its payload start and the headers in it; chunk is 131072 bytes.
    void dumpChunk(const char *label, const unsigned char *chunk);

    unsigned dumpVideoCount() const { return dumpVideoCount_; }
    unsigned dumpAudioCount() const { return dumpAudioCount_; }

private:
    MessagePrinter &printer_;
    const StreamVerdict &verdict_;
    unsigned dumpVideoCount_ = 0;
    unsigned dumpAudioCount_ = 0;
};
