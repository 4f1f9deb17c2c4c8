// The video writer: video records into the .m2v from the first sequence header on. The
// sequence header's data is held until the first video PES header, so that the video
// opens with it whole; GOP headers lacking their marker bit are mended on the way. The
// pictures written are told to the step account.
#pragma once

#include <cstddef>

#include "message_printer.h"
#include "output_file.h"
#include "step_account.h"
#include "stream_verdict.h"
#include "ty_chunk.h"

enum VideoState { WaitingForSeq = 0, HoldingSeq = 1, WritingVideo = 2 };

constexpr size_t kSeqBufferSize = 1024;

class VideoWriter {
public:
    VideoWriter(MessagePrinter &printer, StepAccount &steps, const StreamVerdict &verdict)
        : printer_(printer), steps_(steps), verdict_(verdict)
    {
    }
    VideoWriter(const VideoWriter &) = delete;
    VideoWriter &operator=(const VideoWriter &) = delete;

    // One video record of an accepted chunk.
    void parseVideoRecord(const TyRecordView &record);

    OutputFile &videoFile() { return videoFile_; }
    const OutputFile &videoFile() const { return videoFile_; }
    VideoState videoState() const { return videoState_; }
    size_t seqLength() const { return seqLength_; }

private:
    friend class DemuxTestAccess;

    // Writes held sequence-header data from the 00 00 01 B3 that starts within its first
    // 8 bytes. The offset of that start code, or -1 (and nothing written) without one.
    int writeSeqFromB3(const unsigned char *data, size_t length, OutputFile &file);
    // Video of a record with the given subtype, held while the hold lasts.
    void holdVideo(const unsigned char *data, size_t length, unsigned subtype);
    void openVideoFromHold(int startCodeOffset);
    void writeVideo(const unsigned char *data, size_t length);
    // Video bytes of one record (or the part of it after its leading PES header).
    void writeRecordVideo(const unsigned char *data, size_t length, unsigned subtype);

    MessagePrinter &printer_;
    StepAccount &steps_;
    const StreamVerdict &verdict_;
    OutputFile videoFile_;
    VideoState videoState_ = WaitingForSeq;
    unsigned char seqBuffer[kSeqBufferSize];
    size_t seqLength_ = 0;
};
