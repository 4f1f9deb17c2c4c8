// Every place where two 90 kHz timestamps are ordered or measured against each other.
// Timestamps are the low 32 bits of the MPEG PTS, and those wrap every 13 h 15 min
// wherever the recorder's clock happens to stand, so a recording may cross the wrap at
// any point. They are therefore points on a circle: a comes before b when the signed
// 32-bit difference a - b is negative, and two timestamps lie as far apart as the
// magnitude of that difference. For timestamps less than half the circle apart with no
// wrap between them this is the plain unsigned order and distance.
// Neither kNoPts ("none") nor a reference of 0 ("none yet") is a point on the circle:
// callers test for those before they order anything.
#pragma once

#include <cstdint>

#include "mpeg_headers.h"

constexpr uint32_t kTicksPerMs = 90;

// a - b as a signed 32-bit difference, computed without relying on how a conversion to
// a narrower signed type behaves.
inline int64_t ptsSignedDifference(uint32_t a, uint32_t b)
{
    uint32_t forward = a - b;
    return forward < 0x80000000u ? static_cast<int64_t>(forward) : static_cast<int64_t>(forward) - 0x100000000LL;
}

// a comes before b.
inline bool ptsBefore(uint32_t a, uint32_t b)
{
    return ptsSignedDifference(a, b) < 0;
}

// The size of a - b read as a signed 32-bit difference.
inline uint32_t ptsSignedMagnitude(uint32_t a, uint32_t b)
{
    int64_t difference = ptsSignedDifference(a, b);
    return static_cast<uint32_t>(difference < 0 ? -difference : difference);
}

// How far apart a and b lie, whichever comes first.
inline uint32_t ptsDistance(uint32_t a, uint32_t b)
{
    return ptsSignedMagnitude(a, b);
}

// A point of the unwrapped line rounded down to whole milliseconds (towards minus
// infinity, so that points before 0 round the same way as the rest).
inline int64_t ptsWholeMs(int64_t ticks)
{
    int64_t rest = ticks % kTicksPerMs;
    return ticks - (rest < 0 ? rest + kTicksPerMs : rest);
}

// How far apart pts and the reference lie in whole milliseconds. Both are rounded on a
// line unwrapped at the reference (the reference, and the reference plus the signed
// difference), not each on its own: 2^32 is no multiple of 90, so rounding the wrapped
// value would put a distance of whole steps that crosses the wrap a few ticks off.
inline uint32_t ptsWholeMsDistance(uint32_t pts, uint32_t reference)
{
    int64_t start = reference;
    int64_t difference = ptsWholeMs(start + ptsSignedDifference(pts, reference)) - ptsWholeMs(start);
    return static_cast<uint32_t>(difference < 0 ? -difference : difference);
}

// The first audio packet is too early for the first video frame when it would start more
// than half a step before it. Without a video timestamp every packet is too early.
inline bool ptsAudioTooEarly(uint32_t audio, uint32_t video, uint32_t step)
{
    if (video == kNoPts)
        return true;
    int64_t lead = ptsSignedDifference(video, audio);
    return lead > static_cast<int64_t>(step / 2);
}
