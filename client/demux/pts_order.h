// Every place where two 90 kHz timestamps are ordered or measured against each other.
// Timestamps are the low 32 bits of the MPEG PTS; keeping the comparisons here means a
// change in how they are ordered touches this file alone.
#pragma once

#include <cstdint>

constexpr uint32_t kTicksPerMs = 90;

// a comes before b.
inline bool ptsBefore(uint32_t a, uint32_t b) { return a < b; }

// How far apart a and b lie, whichever comes first.
inline uint32_t ptsDistance(uint32_t a, uint32_t b) { return ptsBefore(a, b) ? b - a : a - b; }

// A timestamp rounded down to whole milliseconds.
inline uint32_t ptsWholeMs(uint32_t pts) { return pts - pts % kTicksPerMs; }

// The first audio packet is too early for the first video frame when it would start more
// than half a step before it.
inline bool ptsAudioTooEarly(uint32_t audio, uint32_t video, uint32_t step)
{
    return ptsBefore(audio + step, video) || (ptsBefore(audio, video) && video - audio > step / 2);
}

// The size of a - b read as a signed 32-bit difference.
inline uint32_t ptsSignedMagnitude(uint32_t a, uint32_t b)
{
    int64_t difference = static_cast<int32_t>(a - b);
    return static_cast<uint32_t>(difference < 0 ? -difference : difference);
}
