// The record walk of a chunk taken into the stream.
#include "record_router.h"

#include "ty_chunk.h"

void RecordRouter::parseChunkRecords(const unsigned char *chunk)
{
    if (printer_.verboseLevel() == 2)
        dumps_.dumpChunk("ParseChunk", chunk);

    unsigned others = 0;
    unsigned videoBytes = 0;
    unsigned audioBytes = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        if (record.type == kVideoRecord) {
            videoBytes += record.size;
            video_.parseVideoRecord(record);
        } else if (record.type == kAudioRecord) {
            audioBytes += record.size;
            // Only the bytes inside the chunk exist; a body cut by the chunk end is short.
            if (record.available > 0)
                audio_.assembleAudio(record.body, record.available);
        } else {
            if (printer_.verboseLevel() == 3)
                printer_.logPrint("Unknown at rec %d ofs 0x%x size 0x%x ==> Type = %u\r\n", record.index,
                                  static_cast<unsigned>(record.offset), record.size, record.type);
            ++others;
            printer_.noteOtherRecord(record);
        }
    }

    if (printer_.verboseLevel() == 3) {
        unsigned n = chunkRecordCount(chunk);
        printer_.logPrint("recs: %d unk: %d vid: 0x%x aud: 0x%x total: 0x%x ofs=0x%x\r\n", static_cast<int>(n),
                          static_cast<int>(others), videoBytes, audioBytes,
                          static_cast<unsigned>(kRecordEntrySize * n + videoBytes + audioBytes + kChunkHeadSize),
                          static_cast<unsigned>(walk.cursor()));
    }
}
