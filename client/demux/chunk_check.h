// The first stage a chunk meets: whether its record table holds together, and whether it
// repeats the chunk taken before it. Its own state is the last chunk's head and table.
#pragma once

#include <cstddef>

#include "chunk_dumps.h"
#include "message_printer.h"
#include "ty_chunk.h"

class ChunkCheck {
public:
    ChunkCheck(MessagePrinter &printer, ChunkDumps &dumps) : printer_(printer), dumps_(dumps) {}

    // Record count when the chunk is accepted, 0 when rejected. Changes no state.
    int checkNumRecs(const unsigned char *chunk);
    // Whether the chunk, of count records (count > 0), repeats the last one taken; when it
    // does not, it becomes the last one, even if it later proves out of sequence.
    bool repeatsLast(const unsigned char *chunk, unsigned count);

    const unsigned char *lastChunkHead() const { return lastChunkHead_; }

private:
    MessagePrinter &printer_;
    ChunkDumps &dumps_;
    unsigned char lastChunkHead_[kChunkHeadSize] = {0, 0, 0, 0};
    unsigned char lastChunkTable[kTyChunkSize];
};
