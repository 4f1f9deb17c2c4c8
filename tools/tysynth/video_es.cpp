#include "video_es.h"

namespace tysynth {

namespace {

constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kSequenceCode = 0xB3;
constexpr uint8_t kGopCode = 0xB8;

// Offset of the next 00 00 01 prefix at or after `from`, or `length`.
size_t nextStartCode(const uint8_t *data, size_t length, size_t from)
{
    for (size_t i = from; i + 3 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return length;
}

bool opensUnit(uint8_t code)
{
    return code == kPictureCode || code == kSequenceCode || code == kGopCode;
}

} // namespace

bool frameRateTicks(int frameRateCode, uint64_t *ticksNum, uint64_t *ticksDen)
{
    // 90000 ticks per second divided by the frame rate num/den.
    static const uint64_t kRates[][2] = {
        {0, 0}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1},
    };
    if (frameRateCode < 1 || frameRateCode > 8)
        return false;
    *ticksNum = 90000 * kRates[frameRateCode][1];
    *ticksDen = kRates[frameRateCode][0];
    return true;
}

bool scanVideoEs(const uint8_t *data, size_t length, VideoEsInfo *info)
{
    info->units.clear();
    info->leadingBytes = 0;
    info->frameRateCode = 0;
    info->pictureCount = 0;
    info->hasBPictures = false;

    bool haveSequence = false;
    int64_t gopBase = 0; // display index of the current GOP's first picture
    int64_t gopPictures = 0;
    size_t pos = nextStartCode(data, length, 0);
    // Start codes that do not open a unit (extensions, user data, slices, the sequence
    // end) belong to the unit before them.
    while (pos < length && !opensUnit(data[pos + 3]))
        pos = nextStartCode(data, length, pos + 3);
    info->leadingBytes = pos;

    while (pos < length) {
        VideoUnit unit{};
        uint8_t code = data[pos + 3];
        unit.offset = pos;
        if (code != kPictureCode && gopPictures > 0) {
            // A sequence or GOP header after pictures opens the next GOP.
            gopBase += gopPictures;
            gopPictures = 0;
        }
        if (code == kSequenceCode) {
            unit.kind = VideoUnitKind::Sequence;
            if (pos + 8 <= length && !haveSequence) {
                info->frameRateCode = data[pos + 7] & 0x0F;
                haveSequence = true;
            }
        } else if (code == kGopCode) {
            unit.kind = VideoUnitKind::Gop;
        } else {
            unit.kind = VideoUnitKind::Picture;
            if (pos + 6 <= length) {
                unit.temporalReference = (data[pos + 4] << 2) | (data[pos + 5] >> 6);
                unit.pictureType = (data[pos + 5] >> 3) & 0x07;
            }
            if (unit.pictureType == 3)
                info->hasBPictures = true;
            unit.displayIndex = gopBase + unit.temporalReference;
            ++gopPictures;
            ++info->pictureCount;
        }
        size_t end = nextStartCode(data, length, pos + 3);
        while (end < length && !opensUnit(data[end + 3]))
            end = nextStartCode(data, length, end + 3);
        unit.length = end - pos;
        info->units.push_back(unit);
        pos = end;
    }

    uint64_t num, den;
    return haveSequence && info->pictureCount > 0 && frameRateTicks(info->frameRateCode, &num, &den);
}

} // namespace tysynth
