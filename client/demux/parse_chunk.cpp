// ParseChunk: one accepted chunk into .m2v and .m2a bytes. The duplicate test, the video
// writer with its sequence-header hold, and the audio writer with the join of packets
// split over records and the padding of short frames.
#include <cstdint>
#include <cstring>

#include "demux_context.h"
#include "mpeg_headers.h"
#include "pts_order.h"

namespace {

// Head and record table of a chunk: what the duplicate test compares and keeps.
size_t chunkTableLength(unsigned count)
{
    size_t length = kChunkHeadSize + kRecordEntrySize * static_cast<size_t>(count);
    return length < kTyChunkSize ? length : kTyChunkSize;
}

// The sequence start code must begin within the first 8 bytes of the held data.
constexpr size_t kSeqStartSearch = 8;
// A short audio record this small may still be the start of a packet.
constexpr size_t kTinyAudioRecord = 10;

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

const char kStepAdded[] = "Keeping step: added %d audio frame%s at ";
const char kStepDropped[] = "Keeping step: dropped %d audio frame%s at ";

} // namespace

void DemuxContext::ParseChunk(const unsigned char *chunk)
{
    unsigned n = chunkRecordCount(chunk);
    if (n == 0)
        return;

    if (verboseLevel() == 2)
        logPrint("\r\n\r\nlast  4 = %2x %2x %2x %2x  -- first 4 = %2x %2x %2x %2x\r\n", lastChunkHead[0],
                 lastChunkHead[1], lastChunkHead[2], lastChunkHead[3], chunk[0], chunk[1], chunk[2], chunk[3]);

    size_t tableLength = chunkTableLength(n);
    if (std::memcmp(chunk, lastChunkHead, kChunkHeadSize) == 0) {
        if (verboseLevel() == 2)
            logPrint("first 4 = Crap! We might have a repeat...\r\n");
        // Equal heads mean equal counts, so the saved table has the same length.
        if (std::memcmp(chunk, lastChunkTable, tableLength) == 0) {
            if (verboseLevel() >= 1)
                logPrint("\r\n**** We got a duplicate CHUNK. (%2x %2x %2x %2x) Skipping... *****\r\n", chunk[0],
                         chunk[1], chunk[2], chunk[3]);
            if (verboseLevel() == 3) {
                dumpRecordTable("New Chunk", chunk);
                dumpRecordTable("Old Chunk", lastChunkTable);
            }
            return;
        }
    }
    // The reference moves even when the chunk turns out to be out of sequence.
    std::memcpy(lastChunkHead, chunk, kChunkHeadSize);
    std::memcpy(lastChunkTable, chunk, tableLength);

    // A chunk out of sequence may open a new timeline: it is held, not dropped at once.
    PtsSurvey survey = checkPts(chunk);
    if (!surveyInSequence(survey, chunk)) {
        holdOffTimeline(chunk, survey);
        return;
    }
    // Back on the old timeline: whatever was held for a new one was out of sequence.
    if (runCount > 0)
        dropRun();
    parseChunkRecords(chunk);
}

void DemuxContext::parseChunkRecords(const unsigned char *chunk)
{
    if (verboseLevel() == 2)
        dumpChunk("ParseChunk", chunk);

    unsigned others = 0;
    unsigned videoBytes = 0;
    unsigned audioBytes = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        if (record.type == kVideoRecord) {
            videoBytes += record.size;
            parseVideoRecord(record);
        } else if (record.type == kAudioRecord) {
            audioBytes += record.size;
            // Only the bytes inside the chunk exist; a body cut by the chunk end is short.
            if (record.available > 0)
                assembleAudio(record.body, record.available);
        } else {
            if (verboseLevel() == 3)
                logPrint("Unknown at rec %d ofs 0x%x size 0x%x ==> Type = %u\r\n", record.index,
                         static_cast<unsigned>(record.offset), record.size, record.type);
            ++others;
            noteOtherRecord(record);
        }
    }

    if (verboseLevel() == 3) {
        unsigned n = chunkRecordCount(chunk);
        logPrint("recs: %d unk: %d vid: 0x%x aud: 0x%x total: 0x%x ofs=0x%x\r\n", static_cast<int>(n),
                 static_cast<int>(others), videoBytes, audioBytes,
                 static_cast<unsigned>(kRecordEntrySize * n + videoBytes + audioBytes + kChunkHeadSize),
                 static_cast<unsigned>(walk.cursor()));
    }
}

void DemuxContext::parseVideoRecord(const TyRecordView &record)
{
    // The record's video bytes: all of its body, but a PES header that leads it (Series 2)
    // leaves two pieces, before and after the header.
    VideoPesSpot pes;
    bool hasPes = kind_->layout->findVideoPes(record, &pes);
    if (hasPes && pes.offset + kPesHeaderBytes <= record.available)
        step_.videoPts(pesPts(record.body + pes.offset));
    if (hasPes && pes.wholeRecord) {
        // A header record is never video; it ends the hold of sequence-header data.
        if (videoState == HoldingSeq)
            openVideoFromHold(writeSeqFromB3(seqBuffer, seqLength, videoFile));
        return;
    }
    const unsigned char *first = record.body;
    size_t firstLength = hasPes ? pes.offset : record.available;
    const unsigned char *second = hasPes ? record.body + pes.offset + pes.length : nullptr;
    size_t secondLength = hasPes ? record.available - pes.offset - pes.length : 0;

    switch (videoState) {
    case WaitingForSeq:
        if (record.subtype != kSeqStartSubtype)
            return; // nothing before the first sequence header is playable
        if (verboseLevel() >= 1)
            logPrint("PARSE_CHUNK: We found the SEQ header start!\r\n");
        videoState = HoldingSeq;
        seqLength = 0;
        holdVideo(first, firstLength, record.subtype);
        if (videoState == HoldingSeq)
            holdVideo(second, secondLength, record.subtype);
        else if (videoState == WritingVideo)
            writeVideo(second, secondLength);
        return;
    case HoldingSeq:
        if (hasPes) {
            // The next PES header ends the hold, as a header record does.
            openVideoFromHold(writeSeqFromB3(seqBuffer, seqLength, videoFile));
            if (videoState == WritingVideo) {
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
        if (verboseLevel() == 3)
            logPrint("video at rec %d ofs 0x%x size 0x%x\r\n", record.index, static_cast<unsigned>(record.offset),
                     record.size);
        writeRecordVideo(first, firstLength, record.subtype);
        writeRecordVideo(second, secondLength, record.subtype);
        return;
    }
}

void DemuxContext::writeVideo(const unsigned char *data, size_t length)
{
    if (length == 0)
        return;
    step_.videoWritten(data, length);
    videoFile.write(data, length);
}

void DemuxContext::writeRecordVideo(const unsigned char *data, size_t length, unsigned subtype)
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
void DemuxContext::holdVideo(const unsigned char *data, size_t length, unsigned subtype)
{
    if (length <= kSeqBufferSize - seqLength) {
        if (length > 0)
            std::memcpy(seqBuffer + seqLength, data, length);
        if (subtype == kGopSubtype && gopMarkerClear(seqBuffer + seqLength, length))
            seqBuffer[seqLength + kGopMarkerByte] |= kGopMarkerBit;
        seqLength += length;
        return;
    }
    int found;
    if (seqLength == 0) {
        found = writeSeqFromB3(data, length, videoFile);
    } else {
        found = writeSeqFromB3(seqBuffer, seqLength, videoFile);
        if (found >= 0)
            writeRecordVideo(data, length, subtype);
    }
    openVideoFromHold(found);
}

// The held data has been written from its sequence start code, or had none: video that
// does not open with a sequence header would not decode, so the writer then waits for the
// next sequence-header record.
void DemuxContext::openVideoFromHold(int startCodeOffset)
{
    seqLength = 0;
    videoState = startCodeOffset >= 0 ? WritingVideo : WaitingForSeq;
}

int DemuxContext::writeSeqFromB3(const unsigned char *data, size_t length, OutputFile &file)
{
    size_t shown = length < kSeqStartSearch ? length : kSeqStartSearch;
    if (verboseLevel() >= 1) {
        logPrint("Data = ");
        for (size_t i = 0; i < shown; ++i)
            logPrint("%2x ", data[i]);
        logPrint("\r\n");
    }
    for (size_t k = 0; k < kSeqStartSearch && k + 3 < length; ++k) {
        if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1 && data[k + 3] == 0xB3) {
            if (verboseLevel() >= 1)
                logPrint("Found first B3 header at offset %d\r\n", static_cast<int>(k));
            file.write(data + k, length - k);
            if (k + kFrameRateByte < length)
                step_.setVideoPeriod(videoFrameTicks(data[k + kFrameRateByte] & 0x0F));
            step_.videoWritten(data + k, length - k);
            return static_cast<int>(k);
        }
    }
    logPrint("**** ERROR: Could not find the B3 header in the B3 packet. Sent Orvel a message with the following "
             "block...\r\n");
    for (size_t i = 0; i < length; ++i) {
        logPrint("%2x ", data[i]);
        if (i > 0 && i % 16 == 0)
            logPrint("\r\n");
    }
    logPrint("\r\n");
    return -1;
}

void DemuxContext::clearAudioCarry()
{
    audioCarryPending = false;
    audioCarryLength = 0;
}

// Audio packets may be split over records: Standalone recorders put the PES header in a
// record of its own, and any recorder may cut a packet at the chunk end.
void DemuxContext::assembleAudio(const unsigned char *body, size_t length)
{
    // Signed, so that a stream whose analysis saw no audio (standardAudioSize 0) takes
    // every record as a whole packet rather than joining each with the next.
    int64_t shortLimit = static_cast<int64_t>(standardAudioSize) - 4;
    int64_t size = static_cast<int64_t>(length);

    if (audioCarryPending) {
        // When the held bytes open a packet, a record that opens another one cannot be its
        // continuation: joining them would put that record's PES header into the audio
        // output. The held packet is then short and goes out alone, and the next frame pads
        // what it lacks. (Held bytes that open no packet are the tail of the previous frame,
        // which the joined packet writes ahead of its header.) No split packet outgrows the
        // carry either.
        bool opensAnother =
            findAudioPesStart(audioCarry, audioCarryLength) >= 0 && findAudioPesStart(body, length) >= 0;
        if (opensAnother || length > kAudioCarrySize - audioCarryLength) {
            writeAudioPacket(audioCarry, audioCarryLength);
            assembleAudio(body, length);
            return;
        }
        std::memcpy(audioCarry + audioCarryLength, body, length);
        audioCarryLength += length;
        if (kind_->layout->audioPesApart && static_cast<int64_t>(audioCarryLength) < shortLimit)
            return;
        writeAudioPacket(audioCarry, audioCarryLength);
        return;
    }

    if (size < shortLimit) {
        if (findAudioPesStart(body, length) < 0 && length >= kTinyAudioRecord)
            return; // a fragment that starts no packet
        if (length <= kAudioCarrySize) {
            std::memcpy(audioCarry, body, length);
            audioCarryLength = length;
            audioCarryPending = true;
            return;
        }
        // Too long to hold: it can only be a packet of its own.
    }
    writeAudioPacket(body, length);
}

void DemuxContext::writeAudioPacket(const unsigned char *packet, size_t length)
{
    size_t pesOffset = 0;
    size_t syncOffset = 0;
    if (!findAudioFrame(packet, length, &pesOffset, &syncOffset) || pesOffset + audioPtsReach() > length) {
        logPrint("Error. We did not find an embedded audio header!\r\n");
        clearAudioCarry();
        return;
    }

    // Printed at level 3 only until the audio starts, as ever.
    uint32_t pts = audioStarted ? kind_->quietAudioPts(packet + pesOffset) : audioPts(packet + pesOffset);
    // What the account needs of the frame: its duration, and whether it is all here.
    bool haveHeader = syncOffset + audioFrameHeaderReach() <= length;
    double period = haveHeader ? kind_->frameTicks(packet + syncOffset) : 0;
    unsigned headerLength = haveHeader ? kind_->frameBytes(packet + syncOffset) : 0;
    size_t end = kind_->frameEnd(packet, length, syncOffset);
    bool whole = headerLength > 0 && end - syncOffset >= headerLength;

    if (!audioStarted) {
        if (verboseLevel() == 2) {
            logPrint("Checking Skip on PTS: (%d) ", static_cast<int>(pts));
            logTicksLine(pts);
            logPrint("firstVidPTS:          (%d) ", static_cast<int>(firstVidPTS));
            logTicksLine(firstVidPTS);
        }
        if (ptsAudioTooEarly(pts, firstVidPTS, standardAudioDiff)) {
            if (verboseLevel() >= 1)
                logPrint("Dumping a 'too early' audio packet.\r\n");
            clearAudioCarry();
            return;
        }
        firstAudPTS = pts;
        audioStarted = true;
        step_.audioFrame(pts, period, whole); // the start: nothing to step yet
        writeAudioFrame(packet + syncOffset, end - syncOffset, headerLength);
        return;
    }

    // Bytes ahead of the PES header finish the frame before it, unless that was dropped.
    bool tailOfDropped = step_.takeDroppedTail();
    if (pesOffset > 0 && !tailOfDropped) {
        audioFile.write(packet, pesOffset);
        frameBytesWritten += static_cast<int>(pesOffset);
    }
    int64_t missing = static_cast<int64_t>(standardFrameLength) - frameBytesWritten;
    if (missing != 0) {
        if (verboseLevel() >= 1) {
            logPrint("\r\nWoah.... This is a DTivo audio error packet.\r\nWe have written %d bytes and we needed to "
                     "write %d bytes...\r\n",
                     frameBytesWritten, static_cast<int>(standardFrameLength));
            logPrint("Write out %d padding 0's\r\n", static_cast<int>(missing));
        }
        if (missing > 0)
            audioFile.writeZeros(static_cast<size_t>(missing));
    }

    int droppedBefore = step_.framesDropped();
    int step = step_.audioFrame(pts, period, whole);
    if (step < 0) {
        // Only the first frame a correction drops reports it.
        int dropped = step_.framesDropped() - droppedBefore;
        if (dropped > 0 && verboseLevel() >= 1) {
            logPrint(kStepDropped, dropped, dropped == 1 ? "" : "s");
            logTicksLine(pts);
        }
        frameBytesWritten = static_cast<int>(standardFrameLength);
        clearAudioCarry();
        return;
    }
    if (step > 0) {
        if (verboseLevel() >= 1) {
            logPrint(kStepAdded, step, step == 1 ? "" : "s");
            logTicksLine(pts);
        }
        writeFillerFrames(step, packet + syncOffset);
    }
    // A frame cut at a break that zero bytes would leave undecodable (AC-3) is replaced by
    // the last whole frame.
    if (!whole && step_.atBreak() && !kind_->makesSilentFrames && step_.keptFrame() != nullptr) {
        audioFile.write(step_.keptFrame(), step_.keptLength());
        frameBytesWritten = static_cast<int>(step_.keptLength());
        clearAudioCarry();
        return;
    }
    writeAudioFrame(packet + syncOffset, end - syncOffset, headerLength);
}

void DemuxContext::writeFillerFrames(int count, const unsigned char *sync)
{
    if (!kind_->makesSilentFrames) {
        for (int i = 0; i < count && step_.keptFrame() != nullptr; ++i)
            audioFile.write(step_.keptFrame(), step_.keptLength());
        return;
    }
    // Layer II silence: the stream's own header without a CRC, then all bit allocations
    // zero, which leaves nothing else to code.
    unsigned char header[kLayer2HeaderBytes];
    std::memcpy(header, sync, sizeof header);
    header[1] |= 0x01;
    unsigned frame = layer2FrameBytes(header);
    if (frame < sizeof header)
        return;
    for (int i = 0; i < count; ++i) {
        audioFile.write(header, sizeof header);
        audioFile.writeZeros(frame - sizeof header);
    }
}

void DemuxContext::writeAudioFrame(const unsigned char *frame, size_t length, unsigned headerLength)
{
    audioFile.write(frame, length);
    if (!kind_->makesSilentFrames && length == headerLength)
        step_.keepFrame(frame, length);
    frameBytesWritten = static_cast<int>(length);
    clearAudioCarry();
}
