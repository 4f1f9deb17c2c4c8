// Video records into the .m2v: the sequence-header hold and the GOP mend.
#include "video_writer.h"

#include <cstdint>
#include <cstring>

#include "mpeg_headers.h"

namespace {

// The sequence start code must begin within the first 8 bytes of the held data.
constexpr size_t kSeqStartSearch = 8;

// The time code's marker bit, between minutes and seconds, in byte 5 of a GOP header.
constexpr size_t kGopMarkerByte = 5;
constexpr unsigned char kGopMarkerBit = 0x08;

// A GOP header (from its start code) whose time code has its marker bit clear.
bool gopMarkerClear(const unsigned char *data, size_t length)
{
    return length > kGopMarkerByte && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB8 &&
           (data[kGopMarkerByte] & kGopMarkerBit) == 0;
}

// The sequence header's frame_rate_code, in byte 7 from its start code.
constexpr size_t kFrameRateByte = 7;

} // namespace

void VideoWriter::parseVideoRecord(const TyRecordView &record)
{
    // The record's video bytes: all of its body, but a PES header that leads it (Series 2)
    // leaves two pieces, before and after the header.
    VideoPesSpot pes;
    bool hasPes = verdict_.kind->layout->findVideoPes(record, &pes);
    if (hasPes && pes.offset + kPesHeaderBytes <= record.available)
        steps_.videoPts(pesPts(record.body + pes.offset));
    if (hasPes && pes.wholeRecord) {
        // A header record is never video; it ends the hold of sequence-header data.
        if (videoState_ == HoldingSeq)
            openVideoFromHold(writeSeqFromB3(seqBuffer, seqLength_, videoFile_));
        return;
    }
    const unsigned char *first = record.body;
    size_t firstLength = hasPes ? pes.offset : record.available;
    const unsigned char *second = hasPes ? record.body + pes.offset + pes.length : nullptr;
    size_t secondLength = hasPes ? record.available - pes.offset - pes.length : 0;

    switch (videoState_) {
    case WaitingForSeq:
        if (record.subtype != kSeqStartSubtype)
            return; // nothing before the first sequence header is playable
        if (printer_.verboseLevel() >= 1)
            printer_.logPrint("PARSE_CHUNK: We found the SEQ header start!\r\n");
        videoState_ = HoldingSeq;
        seqLength_ = 0;
        holdVideo(first, firstLength, record.subtype);
        if (videoState_ == HoldingSeq)
            holdVideo(second, secondLength, record.subtype);
        else if (videoState_ == WritingVideo)
            writeVideo(second, secondLength);
        return;
    case HoldingSeq:
        if (hasPes) {
            // The next PES header ends the hold, as a header record does.
            openVideoFromHold(writeSeqFromB3(seqBuffer, seqLength_, videoFile_));
            if (videoState_ == WritingVideo) {
                writeRecordVideo(first, firstLength, record.subtype);
                writeRecordVideo(second, secondLength, record.subtype);
            } else if (record.subtype == kSeqStartSubtype) {
                parseVideoRecord(record); // a sequence header led by the PES header: the next try
            }
            return;
        }
        holdVideo(first, firstLength, record.subtype);
        return;
    case WritingVideo:
        if (printer_.verboseLevel() == 3)
            printer_.logPrint("video at rec %d ofs 0x%x size 0x%x\r\n", record.index,
                              static_cast<unsigned>(record.offset), record.size);
        writeRecordVideo(first, firstLength, record.subtype);
        writeRecordVideo(second, secondLength, record.subtype);
        return;
    }
}

void VideoWriter::writeVideo(const unsigned char *data, size_t length)
{
    if (length == 0)
        return;
    steps_.videoWritten(data, length);
    videoFile_.write(data, length);
}

void VideoWriter::writeRecordVideo(const unsigned char *data, size_t length, unsigned subtype)
{
    if (subtype == kGopSubtype && gopMarkerClear(data, length)) {
        // Strict decoders refuse the header without it; nothing else in it changes.
        unsigned char head[kGopMarkerByte + 1];
        std::memcpy(head, data, sizeof head);
        head[kGopMarkerByte] |= kGopMarkerBit;
        writeVideo(head, sizeof head);
        writeVideo(data + sizeof head, length - sizeof head);
        return;
    }
    writeVideo(data, length);
}

// Sequence-header data is held until the first video PES header. Data that would not fit
// the hold is not dropped: the hold ends there as if that header had come, and the video
// is written from then on, in the same order.
void VideoWriter::holdVideo(const unsigned char *data, size_t length, unsigned subtype)
{
    if (length <= kSeqBufferSize - seqLength_) {
        if (length > 0)
            std::memcpy(seqBuffer + seqLength_, data, length);
        if (subtype == kGopSubtype && gopMarkerClear(seqBuffer + seqLength_, length))
            seqBuffer[seqLength_ + kGopMarkerByte] |= kGopMarkerBit;
        seqLength_ += length;
        return;
    }
    int found;
    if (seqLength_ == 0) {
        found = writeSeqFromB3(data, length, videoFile_);
    } else {
        found = writeSeqFromB3(seqBuffer, seqLength_, videoFile_);
        if (found >= 0)
            writeRecordVideo(data, length, subtype);
    }
    openVideoFromHold(found);
}

// The held data has been written from its sequence start code, or had none: video that
// does not open with a sequence header would not decode, so the writer then waits for the
// next sequence-header record.
void VideoWriter::openVideoFromHold(int startCodeOffset)
{
    seqLength_ = 0;
    videoState_ = startCodeOffset >= 0 ? WritingVideo : WaitingForSeq;
}

int VideoWriter::writeSeqFromB3(const unsigned char *data, size_t length, OutputFile &file)
{
    size_t shown = length < kSeqStartSearch ? length : kSeqStartSearch;
    if (printer_.verboseLevel() >= 1) {
        printer_.logPrint("Data = ");
        for (size_t i = 0; i < shown; ++i)
            printer_.logPrint("%2x ", data[i]);
        printer_.logPrint("\r\n");
    }
    for (size_t k = 0; k < kSeqStartSearch && k + 3 < length; ++k) {
        if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1 && data[k + 3] == 0xB3) {
            if (printer_.verboseLevel() >= 1)
                printer_.logPrint("Found first B3 header at offset %d\r\n", static_cast<int>(k));
            file.write(data + k, length - k);
            if (k + kFrameRateByte < length)
                steps_.setVideoPeriod(videoFrameTicks(data[k + kFrameRateByte] & 0x0F));
            steps_.videoWritten(data + k, length - k);
            return static_cast<int>(k);
        }
    }
    printer_.logPrint(
        "**** ERROR: Could not find the B3 header in the B3 packet. Sent Orvel a message with the following "
        "block...\r\n");
    for (size_t i = 0; i < length; ++i) {
        printer_.logPrint("%2x ", data[i]);
        if (i > 0 && i % 16 == 0)
            printer_.logPrint("\r\n");
    }
    printer_.logPrint("\r\n");
    return -1;
}
