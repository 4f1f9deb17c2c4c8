#include "step_account.h"

#include <cmath>
#include <cstring>

namespace {

constexpr unsigned kBPicture = 3;
constexpr int64_t kPicturesWithoutB = 32;
constexpr double kLongestStep = 90000; // 1 s

bool pictureStart(const unsigned char *p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0;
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

void StepAccount::videoWritten(const unsigned char *data, size_t length)
{
    if (length == 0)
        return;
    constexpr size_t kTail = sizeof tail_;
    // Headers begun in the bytes kept from before whose coding type this piece brings.
    if (tailLength_ > 0) {
        unsigned char joined[2 * kTail];
        size_t take = length < kTail ? length : kTail;
        std::memcpy(joined, tail_, tailLength_);
        std::memcpy(joined + tailLength_, data, take);
        for (size_t i = 0; i < tailLength_ && i + kPictureHead <= tailLength_ + take; ++i) {
            if (pictureStart(joined + i))
                picture(codingType(joined + i));
        }
    }
    // Headers whole in this piece: found by their 01 byte, two zero bytes before it.
    for (size_t at = 2; at + kPictureHead - 2 <= length;) {
        const void *one = std::memchr(data + at, 1, length - (kPictureHead - 2) - at + 1);
        if (one == nullptr)
            break;
        at = static_cast<size_t>(static_cast<const unsigned char *>(one) - data);
        if (pictureStart(data + at - 2))
            picture(codingType(data + at - 2));
        ++at;
    }
    // Keep the last bytes: a header that begins in them is read with the next piece.
    if (length >= kTail) {
        std::memcpy(tail_, data + length - kTail, kTail);
        tailLength_ = kTail;
    } else {
        size_t keep = tailLength_ < kTail - length ? tailLength_ : kTail - length;
        std::memmove(tail_, tail_ + tailLength_ - keep, keep);
        std::memcpy(tail_ + keep, data, length);
        tailLength_ = keep + length;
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
