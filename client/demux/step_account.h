// Where the .m2v and the .m2a stand in time, as a player counts them: every picture start
// code written is one picture period, every audio frame written one audio period. Each
// is set against the timestamps of what was written; where the stream breaks (a hole, a
// new timeline, a chunk rejected, a packet lost) the two move apart, and the account says
// how many whole audio frames to add or drop to bring the audio back within half a frame
// of the video. Within an unbroken stretch both keep their places, so a recording without
// breaks is never stepped.
#pragma once

#include <cstddef>
#include <cstdint>

// An AC-3 frame is at most 3840 bytes; a Layer II frame at most 1441.
constexpr size_t kMaxAudioFrame = 3840;

class StepAccount {
public:
    // --- video -------------------------------------------------------------------------
    // The picture period in ticks, from the first sequence header written.
    void setVideoPeriod(double ticks)
    {
        if (videoPeriod_ == 0)
            videoPeriod_ = ticks;
    }
    // A video PES header among the video written: its PTS is the next picture's.
    void videoPts(uint32_t pts)
    {
        nextPicturePts_ = pts;
        haveNextPicturePts_ = true;
    }
    // Video as it is written, piece by piece: every picture start code in it is one
    // picture, wherever it lies (a Series 2 sequence-header record carries the GOP header
    // and the picture after it). The end of a record may cut a picture header before the
    // byte that holds its coding type; the header is counted when that byte is written.
    void videoWritten(const unsigned char *data, size_t length);

    // --- audio -------------------------------------------------------------------------
    // The stream broke: both outputs are measured afresh before the audio is stepped.
    void breakSeen()
    {
        awaitVideo_ = true;
        awaitAudio_ = true;
        evaluate_ = true;
    }
    // Measuring after a break has begun and not yet ended.
    bool atBreak() const { return evaluate_; }

    // One audio frame about to be written, of `period` ticks with the PTS given; `whole`
    // when all of its bytes are at hand (a frame cut at a break tells nothing of where
    // the audio stands). Returns the frames to add before it (> 0), 0 to write it, or -1
    // to drop it.
    int audioFrame(uint32_t pts, double period, bool whole);
    // The bytes of a dropped frame that the next packet brings ahead of its header are
    // dropped with it.
    bool takeDroppedTail()
    {
        bool open = droppedFrameOpen_;
        droppedFrameOpen_ = false;
        return open;
    }

    // The last whole frame written, for streams whose inserted frames copy it.
    void keepFrame(const unsigned char *frame, size_t length);
    const unsigned char *keptFrame() const { return keptLength_ > 0 ? kept_ : nullptr; }
    size_t keptLength() const { return keptLength_; }

    int framesAdded() const { return added_; }
    int framesDropped() const { return dropped_; }
    int corrections() const { return corrections_; }

private:
    // Where one output stands: the periods counted in it minus the PTS of what was
    // counted, in ticks.
    struct Track {
        bool placed = false;
        double place = 0;
        int64_t ptsRun = 0;
        uint32_t lastPts = 0;
        // Sets the place of `count` periods at pts; returns how far it moved (0 the first time).
        double moveTo(int64_t count, double period, uint32_t pts);
    };

    void picture(unsigned codingType);

    // The start code and the byte that holds the coding type: the part of a picture
    // header the account reads.
    static constexpr size_t kPictureHead = 6;
    // The last bytes written, in which a picture header may have begun.
    unsigned char tail_[kPictureHead - 1] = {};
    size_t tailLength_ = 0;

    double videoPeriod_ = 0;
    int64_t pictures_ = 0;
    bool haveNextPicturePts_ = false;
    uint32_t nextPicturePts_ = 0;
    // B pictures decode at their PTS; I and P pictures of a stream with B pictures show
    // later than they decode, so only B pictures place the video there.
    bool sawBPicture_ = false;
    Track video_;

    int64_t frames_ = 0; // audio frames in the output, added ones included
    Track audio_;
    int dropLeft_ = 0;
    bool droppedFrameOpen_ = false;

    // How far the audio stands ahead of the video (ticks) beyond where it stood at the start.
    double ahead_ = 0;
    bool awaitVideo_ = false;
    bool awaitAudio_ = false;
    bool evaluate_ = false;

    int added_ = 0;
    int dropped_ = 0;
    int corrections_ = 0;

    unsigned char kept_[kMaxAudioFrame];
    size_t keptLength_ = 0;
};
