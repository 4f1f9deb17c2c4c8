// Moves test timestamps across the 32-bit wrap of the 90 kHz clock, for the tables of
// cases that must give the same verdicts wherever the wrap falls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "mpeg_headers.h"

constexpr uint64_t kCircle = 1ull << 32;

// Moves a case across the 32-bit wrap: every timestamp is shifted by the same amount,
// chosen so that the wrap falls just after the timestamp `after`. Values up to `after`
// stay just below 2^32, later ones come out past it, that is small. Audio is compared in
// whole milliseconds measured from its reference, so the shift also keeps the fraction
// of a millisecond at which the audio reference `anchor` stands; then nothing but the
// wrap changes, and every verdict must stay what it was. kNoPts stays none, and a
// reference of 0 stays "none yet".
class WrapShift {
public:
    explicit WrapShift(uint32_t after, uint32_t anchor = 0)
    {
        for (uint64_t wrapAt = static_cast<uint64_t>(after) + 1;; ++wrapAt) {
            shift_ = static_cast<uint32_t>(kCircle - wrapAt);
            uint32_t moved = anchor + shift_;
            if (moved % 90 == anchor % 90 && moved != 0 && moved != kNoPts)
                break;
        }
    }
    uint32_t operator()(uint32_t pts) const
    {
        if (pts == kNoPts)
            return kNoPts;
        uint32_t moved = pts + shift_;
        if (moved == 0 || moved == kNoPts)
            ADD_FAILURE() << pts << " shifted onto a value that means none";
        return moved;
    }
    uint32_t reference(uint32_t pts) const { return pts == 0 ? 0 : (*this)(pts); }

private:
    uint32_t shift_ = 0;
};

// Where to put the wrap for a set of timestamps: just after each of them, and a little
// before the lowest. kNoPts and 0 are no timestamps.
inline std::vector<uint32_t> wrapPoints(const std::vector<uint32_t> &values)
{
    std::vector<uint32_t> points;
    uint32_t lowest = kNoPts;
    for (uint32_t v : values) {
        if (v == kNoPts || v == 0)
            continue;
        points.push_back(v);
        if (v < lowest)
            lowest = v;
    }
    if (lowest != kNoPts && lowest > 180)
        points.push_back(lowest - 180);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}
