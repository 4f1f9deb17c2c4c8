// The record walk: each record of a chunk taken into the stream goes to the writer of
// its kind, video or audio; the others are only noted in the log.
#pragma once

#include "audio_writer.h"
#include "chunk_dumps.h"
#include "message_printer.h"
#include "video_writer.h"

class RecordRouter {
public:
    RecordRouter(MessagePrinter &printer, ChunkDumps &dumps, VideoWriter &video, AudioWriter &audio)
        : printer_(printer), dumps_(dumps), video_(video), audio_(audio)
    {
    }

    void parseChunkRecords(const unsigned char *chunk);

private:
    MessagePrinter &printer_;
    ChunkDumps &dumps_;
    VideoWriter &video_;
    AudioWriter &audio_;
};
