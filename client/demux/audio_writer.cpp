// Audio records into the .m2a: the carry of packets split over records, the padding of
// short frames, and the frames the step account adds or drops.
#include "audio_writer.h"

#include <cstring>

#include "mpeg_headers.h"
#include "pts_order.h"
#include "ty_chunk.h"

namespace {

// A short audio record this small may still be the start of a packet.
constexpr size_t kTinyAudioRecord = 10;

const char kStepAdded[] = "Keeping step: added %d audio frame%s at ";
const char kStepDropped[] = "Keeping step: dropped %d audio frame%s at ";

} // namespace

void AudioWriter::clearAudioCarry()
{
    audioCarryPending_ = false;
    audioCarryLength_ = 0;
}

// Audio packets may be split over records: Standalone recorders put the PES header in a
// record of its own, and any recorder may cut a packet at the chunk end.
void AudioWriter::assembleAudio(const unsigned char *body, size_t length)
{
    // Signed, so that a stream whose analysis saw no audio (standardAudioSize 0) takes
    // every record as a whole packet rather than joining each with the next.
    int64_t shortLimit = static_cast<int64_t>(verdict_.standardAudioSize) - 4;
    int64_t size = static_cast<int64_t>(length);

    if (audioCarryPending_) {
        // When the held bytes open a packet, a record that opens another one cannot be its
        // continuation: joining them would put that record's PES header into the audio
        // output. The held packet is then short and goes out alone, and the next frame pads
        // what it lacks. (Held bytes that open no packet are the tail of the previous frame,
        // which the joined packet writes ahead of its header.) No split packet outgrows the
        // carry either.
        bool opensAnother =
            findAudioPesStart(audioCarry, audioCarryLength_) >= 0 && findAudioPesStart(body, length) >= 0;
        if (opensAnother || length > kAudioCarrySize - audioCarryLength_) {
            writeAudioPacket(audioCarry, audioCarryLength_);
            assembleAudio(body, length);
            return;
        }
        std::memcpy(audioCarry + audioCarryLength_, body, length);
        audioCarryLength_ += length;
        if (verdict_.kind->layout->audioPesApart && static_cast<int64_t>(audioCarryLength_) < shortLimit)
            return;
        writeAudioPacket(audioCarry, audioCarryLength_);
        return;
    }

    if (size < shortLimit) {
        if (findAudioPesStart(body, length) < 0 && length >= kTinyAudioRecord)
            return; // a fragment that starts no packet
        if (length <= kAudioCarrySize) {
            std::memcpy(audioCarry, body, length);
            audioCarryLength_ = length;
            audioCarryPending_ = true;
            return;
        }
        // Too long to hold: it can only be a packet of its own.
    }
    writeAudioPacket(body, length);
}

void AudioWriter::writeAudioPacket(const unsigned char *packet, size_t length)
{
    const DemuxKind &kind = *verdict_.kind;
    size_t pesOffset = 0;
    size_t syncOffset = 0;
    if (!kind.findAudioFrame(packet, length, &pesOffset, &syncOffset) || pesOffset + kind.audioPtsReach > length) {
        printer_.logPrint("Error. We did not find an embedded audio header!\r\n");
        clearAudioCarry();
        return;
    }

    // Printed at level 3 only until the audio starts, as ever.
    uint32_t pts = audioStarted_ ? kind.quietAudioPts(packet + pesOffset)
                                 : kind.audioPts(packet + pesOffset, printer_.verboseLevel());
    // What the account needs of the frame: its duration, and whether it is all here.
    bool haveHeader = syncOffset + kind.frameHeaderReach <= length;
    double period = haveHeader ? kind.frameTicks(packet + syncOffset) : 0;
    unsigned headerLength = haveHeader ? kind.frameBytes(packet + syncOffset) : 0;
    size_t end = kind.frameEnd(packet, length, syncOffset);
    bool whole = headerLength > 0 && end - syncOffset >= headerLength;

    if (!audioStarted_) {
        if (printer_.verboseLevel() == 2) {
            printer_.logPrint("Checking Skip on PTS: (%d) ", static_cast<int>(pts));
            printer_.logTicksLine(pts);
            printer_.logPrint("firstVidPTS:          (%d) ", static_cast<int>(verdict_.firstVidPTS));
            printer_.logTicksLine(verdict_.firstVidPTS);
        }
        if (ptsAudioTooEarly(pts, verdict_.firstVidPTS, verdict_.standardAudioDiff)) {
            if (printer_.verboseLevel() >= 1)
                printer_.logPrint("Dumping a 'too early' audio packet.\r\n");
            clearAudioCarry();
            return;
        }
        firstAudPTS_ = pts;
        audioStarted_ = true;
        steps_.audioFrame(pts, period, whole); // the start: nothing to step yet
        writeAudioFrame(packet + syncOffset, end - syncOffset, headerLength);
        return;
    }

    // Bytes ahead of the PES header finish the frame before it, unless that was dropped.
    bool tailOfDropped = steps_.takeDroppedTail();
    if (pesOffset > 0 && !tailOfDropped) {
        audioFile_.write(packet, pesOffset);
        frameBytesWritten += static_cast<int>(pesOffset);
    }
    int64_t missing = static_cast<int64_t>(verdict_.standardFrameLength) - frameBytesWritten;
    if (missing != 0) {
        if (printer_.verboseLevel() >= 1) {
            printer_.logPrint(
                "\r\nWoah.... This is a DTivo audio error packet.\r\nWe have written %d bytes and we needed to "
                "write %d bytes...\r\n",
                frameBytesWritten, static_cast<int>(verdict_.standardFrameLength));
            printer_.logPrint("Write out %d padding 0's\r\n", static_cast<int>(missing));
        }
        if (missing > 0)
            audioFile_.writeZeros(static_cast<size_t>(missing));
    }

    int droppedBefore = steps_.framesDropped();
    int step = steps_.audioFrame(pts, period, whole);
    if (step < 0) {
        // Only the first frame a correction drops reports it.
        int dropped = steps_.framesDropped() - droppedBefore;
        if (dropped > 0 && printer_.verboseLevel() >= 1) {
            printer_.logPrint(kStepDropped, dropped, dropped == 1 ? "" : "s");
            printer_.logTicksLine(pts);
        }
        frameBytesWritten = static_cast<int>(verdict_.standardFrameLength);
        clearAudioCarry();
        return;
    }
    if (step > 0) {
        if (printer_.verboseLevel() >= 1) {
            printer_.logPrint(kStepAdded, step, step == 1 ? "" : "s");
            printer_.logTicksLine(pts);
        }
        writeFillerFrames(step, packet + syncOffset);
    }
    // A frame cut at a break that zero bytes would leave undecodable (AC-3) is replaced by
    // the last whole frame.
    if (!whole && steps_.atBreak() && !kind.makesSilentFrames && steps_.keptFrame() != nullptr) {
        audioFile_.write(steps_.keptFrame(), steps_.keptLength());
        frameBytesWritten = static_cast<int>(steps_.keptLength());
        clearAudioCarry();
        return;
    }
    writeAudioFrame(packet + syncOffset, end - syncOffset, headerLength);
}

void AudioWriter::writeFillerFrames(int count, const unsigned char *sync)
{
    const DemuxKind &kind = *verdict_.kind;
    if (!kind.makesSilentFrames) {
        for (int i = 0; i < count && steps_.keptFrame() != nullptr; ++i)
            audioFile_.write(steps_.keptFrame(), steps_.keptLength());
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
        audioFile_.write(header, sizeof header);
        audioFile_.writeZeros(frame - sizeof header);
    }
}

void AudioWriter::writeAudioFrame(const unsigned char *frame, size_t length, unsigned headerLength)
{
    const DemuxKind &kind = *verdict_.kind;
    audioFile_.write(frame, length);
    if (!kind.makesSilentFrames && length == headerLength)
        steps_.keepFrame(frame, length);
    frameBytesWritten = static_cast<int>(length);
    clearAudioCarry();
}
