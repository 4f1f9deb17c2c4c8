// Cuts an MPEG-2 video elementary stream into the units a recorder files as separate
// records: sequence header (with its extensions), GOP header, and pictures (header,
// extensions and slices), in stream order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tysynth {

enum class VideoUnitKind { Sequence, Gop, Picture };

struct VideoUnit {
    VideoUnitKind kind;
    size_t offset; // in the elementary stream
    size_t length;
    int pictureType;       // 1 I, 2 P, 3 B (pictures only; 0 otherwise)
    int temporalReference; // display position within the GOP (pictures only)
    // Pictures: position in display order over the whole stream. A GOP's pictures show
    // after those of every GOP before it, in the order of their temporal references.
    int64_t displayIndex;
};

struct VideoEsInfo {
    std::vector<VideoUnit> units;
    size_t leadingBytes = 0; // bytes before the first unit, which no record carries
    int frameRateCode = 0;   // from the first sequence header
    size_t pictureCount = 0;
    bool hasBPictures = false; // decoding then runs one picture ahead of display
};

// Frame duration of a frame_rate_code as a fraction of 90 kHz ticks: ticksNum / ticksDen.
// False for the forbidden and reserved codes.
bool frameRateTicks(int frameRateCode, uint64_t *ticksNum, uint64_t *ticksDen);

// Scans data[0, length). False when it holds no sequence header or no picture, or its
// frame rate is unusable. Reads only inside the buffer whatever it holds.
bool scanVideoEs(const uint8_t *data, size_t length, VideoEsInfo *info);

} // namespace tysynth
