// The record-table check and the repeat test.
#include "chunk_check.h"

#include <cstring>

namespace {

// Head and record table of a chunk: what the repeat test compares and keeps.
size_t chunkTableLength(unsigned count)
{
    size_t length = kChunkHeadSize + kRecordEntrySize * static_cast<size_t>(count);
    return length < kTyChunkSize ? length : kTyChunkSize;
}

} // namespace

int ChunkCheck::checkNumRecs(const unsigned char *chunk)
{
    int level = printer_.verboseLevel();
    // Byte 1 of the older head is no count byte, but an index.
    bool older = hasOlderChunkHead(chunk);
    int n = static_cast<int>(older ? chunk[0] : usualRecordCount(chunk));
    if (level >= 1)
        printer_.logPrint("\r\ncheckNumRecs: Number of Records: %3d (%2x %2x %2x %2x)\r\n", n, chunk[0], chunk[1],
                          chunk[2], chunk[3]);
    if ((!older && chunk[1] > kMaxCountHighByte) || n == 0) {
        if (level == 3)
            dumps_.dumpRecordTable("checkNumRecs", chunk);
        return 0;
    }
    int realSize = 0;
    int checked = n < kCheckedRecords ? n : kCheckedRecords;
    RecordWalk walk(chunk);
    TyRecordView record;
    for (int i = 0; i < checked && walk.next(record); ++i) {
        printer_.noteOtherRecord(record);
        if (!record.headerOnly)
            realSize += static_cast<int>(record.size);
    }
    int total = static_cast<int>(kChunkHeadSize + kRecordEntrySize * n) + realSize;
    if (level == 3)
        printer_.logPrint("checkNumRecs: BAD realSize = %d ==> (%d == %d)\r\n", realSize, total,
                          static_cast<int>(kTyChunkSize));
    if (total <= static_cast<int>(kTyChunkSize))
        return n;
    if (level >= 1)
        printer_.logPrint("checkNumRecs: The size is wrong at %d bytes...\r\n", total);
    return 0;
}

bool ChunkCheck::repeatsLast(const unsigned char *chunk, unsigned count)
{
    const unsigned char *last = lastChunkHead_;
    if (printer_.verboseLevel() == 2)
        printer_.logPrint("\r\n\r\nlast  4 = %2x %2x %2x %2x  -- first 4 = %2x %2x %2x %2x\r\n", last[0], last[1],
                          last[2], last[3], chunk[0], chunk[1], chunk[2], chunk[3]);

    size_t tableLength = chunkTableLength(count);
    if (std::memcmp(chunk, lastChunkHead_, kChunkHeadSize) == 0) {
        if (printer_.verboseLevel() == 2)
            printer_.logPrint("first 4 = Crap! We might have a repeat...\r\n");
        // Equal heads mean equal counts, so the saved table has the same length.
        if (std::memcmp(chunk, lastChunkTable, tableLength) == 0) {
            if (printer_.verboseLevel() >= 1)
                printer_.logPrint("\r\n**** We got a duplicate CHUNK. (%2x %2x %2x %2x) Skipping... *****\r\n",
                                  chunk[0], chunk[1], chunk[2], chunk[3]);
            if (printer_.verboseLevel() == 3) {
                dumps_.dumpRecordTable("New Chunk", chunk);
                dumps_.dumpRecordTable("Old Chunk", lastChunkTable);
            }
            return true;
        }
    }
    std::memcpy(lastChunkHead_, chunk, kChunkHeadSize);
    std::memcpy(lastChunkTable, chunk, tableLength);
    return false;
}
