#include "step_account.h"

#include <cmath>
#include <cstring>

namespace {

constexpr unsigned kBPicture = 3;
constexpr int64_t kPicturesWithoutB = 32;
constexpr double kLongestStep = 90000; // 1 s

const unsigned char kPictureStart[4] = {0, 0, 1, 0};

// The first `length` bytes of a picture header (up to its start code's end) are these.
bool picturePrefix(const unsigned char *data, size_t length)
{
    return std::memcmp(data, kPictureStart, length < 4 ? length : 4) == 0;
}

unsigned codingType(const unsigned char *head)
{
    return (head[5] >> 3) & 7;
}

} // namespace

double StepAccount::Track::moveTo(int64_t count, double period, uint32_t pts)
{
    // The 32-bit PTS followed over its wrap and over jumps either way of less than half its span.
    ptsRun = placed ? ptsRun + static_cast<int32_t>(pts - lastPts) : pts;
    lastPts = pts;
    double next = count * period - ptsRun;
    double moved = placed ? next - place : 0;
    place = next;
    placed = true;
    return moved;
}

void StepAccount::videoRecordStart(const unsigned char *data, size_t length)
{
    if (length == 0)
        return;
    if (headLength_ > 0) {
        size_t have = headLength_;
        size_t take = kPictureHead - have < length ? kPictureHead - have : length;
        std::memcpy(head_ + have, data, take);
        headLength_ = 0;
        if (picturePrefix(head_, have + take)) {
            if (have + take < kPictureHead) {
                headLength_ = have + take; // still short: a record of a byte or two
                return;
            }
            picture(codingType(head_));
            return; // these bytes go on with that header: no picture starts at them
        }
    }
    if (length < kPictureHead) {
        if (picturePrefix(data, length)) {
            std::memcpy(head_, data, length);
            headLength_ = length;
        }
        return;
    }
    if (picturePrefix(data, 4))
        picture(codingType(data));
}

void StepAccount::videoScan(const unsigned char *data, size_t length)
{
    headLength_ = 0; // the piece opens with a sequence header: it goes on with no cut header
    for (size_t p = 0; p + 3 < length; ++p) {
        if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1 && data[p + 3] == 0)
            videoRecordStart(data + p, length - p);
    }
}

void StepAccount::picture(unsigned codingType)
{
    int64_t counted = pictures_++;
    if (!haveNextPicturePts_ || videoPeriod_ == 0)
        return;
    haveNextPicturePts_ = false;
    if (codingType == kBPicture)
        sawBPicture_ = true;
    // I and P pictures place the video only in a stream that has shown no B picture for
    // long enough to be taken for one without them.
    bool anchorsPlace = !sawBPicture_ && counted >= kPicturesWithoutB;
    if (codingType == 0 || (codingType != kBPicture && !anchorsPlace))
        return;
    double moved = video_.moveTo(counted, videoPeriod_, nextPicturePts_);
    // Until the audio has begun there is nothing to keep in step with.
    if (audio_.placed && std::fabs(moved) > videoPeriod_ / 2) {
        ahead_ += moved;
        awaitAudio_ = true;
        evaluate_ = true;
    }
    awaitVideo_ = false;
}

int StepAccount::audioFrame(uint32_t pts, double period, bool whole)
{
    if (dropLeft_ > 0) {
        --dropLeft_;
        droppedFrameOpen_ = true;
        return -1;
    }
    droppedFrameOpen_ = false;
    if (!whole || period == 0) {
        ++frames_;
        return 0;
    }
    double moved = audio_.moveTo(frames_, period, pts);
    if (std::fabs(moved) > period / 2) {
        ahead_ -= moved;
        awaitVideo_ = true;
        evaluate_ = true;
    }
    awaitAudio_ = false;

    int step = 0;
    if (evaluate_ && !awaitVideo_ && !awaitAudio_) {
        evaluate_ = false;
        // Data lost at a break leaves the two apart by a few frames at most; more than this
        // is one stream's clock that jumped on its own, with nothing lost to make up for.
        if (std::fabs(ahead_) > kLongestStep)
            ahead_ = 0;
        if (std::fabs(ahead_) > period / 2) {
            // Added frames put the audio later, dropped ones earlier.
            long n = std::lround(ahead_ / period);
            ahead_ -= n * period;
            audio_.place += n * period;
            ++corrections_;
            if (n > 0) {
                added_ += static_cast<int>(n);
                frames_ += n;
                step = static_cast<int>(n);
            } else {
                dropped_ += static_cast<int>(-n);
                dropLeft_ = static_cast<int>(-n) - 1;
                droppedFrameOpen_ = true;
                return -1;
            }
        }
    }
    ++frames_;
    return step;
}

void StepAccount::keepFrame(const unsigned char *frame, size_t length)
{
    if (length == 0 || length > kMaxAudioFrame)
        return;
    std::memcpy(kept_, frame, length);
    keptLength_ = length;
}
