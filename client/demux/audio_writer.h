// The audio writer: audio records into the .m2a as bare frames, without their PES
// headers. It joins packets split over records (the carry), pads frames that came short,
// places the first frame against the first video frame, and keeps the audio in step with
// the video by the step account's word: frames added or dropped where the stream broke.
#pragma once

#include <cstddef>
#include <cstdint>

#include "message_printer.h"
#include "output_file.h"
#include "step_account.h"
#include "stream_verdict.h"

constexpr size_t kAudioCarrySize = 4096;

class AudioWriter {
public:
    AudioWriter(MessagePrinter &printer, StepAccount &steps, const StreamVerdict &verdict)
        : printer_(printer), steps_(steps), verdict_(verdict)
    {
    }
    AudioWriter(const AudioWriter &) = delete;
    AudioWriter &operator=(const AudioWriter &) = delete;

    // The bytes of one audio record that lie inside its chunk.
    void assembleAudio(const unsigned char *body, size_t length);

    OutputFile &audioFile() { return audioFile_; }
    const OutputFile &audioFile() const { return audioFile_; }
    bool audioStarted() const { return audioStarted_; }
    // The PTS of the first frame written; kNoPts before it.
    uint32_t firstAudPTS() const { return firstAudPTS_; }
    bool audioCarryPending() const { return audioCarryPending_; }
    size_t audioCarryLength() const { return audioCarryLength_; }

private:
    friend class DemuxTestAccess;

    void writeAudioPacket(const unsigned char *packet, size_t length);
    // Writes the frame from its sync to its end in the packet; headerLength is the length
    // its header gives (0 when unread).
    void writeAudioFrame(const unsigned char *frame, size_t length, unsigned headerLength);
    // Frames put in to keep step, before the frame whose sync is at sync.
    void writeFillerFrames(int count, const unsigned char *sync);
    void clearAudioCarry();

    MessagePrinter &printer_;
    StepAccount &steps_;
    const StreamVerdict &verdict_;
    OutputFile audioFile_;
    bool audioStarted_ = false;
    uint32_t firstAudPTS_ = kNoPts;
    int frameBytesWritten = 0;
    unsigned char audioCarry[kAudioCarrySize];
    size_t audioCarryLength_ = 0;
    bool audioCarryPending_ = false;
};
