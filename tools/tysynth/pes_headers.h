// The packet headers a recorder puts in front of video pictures and audio frames.
// Timestamps are 33-bit 90 kHz counts; higher bits are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tysynth {

// The five PTS bytes of a PES or MPEG-1 packet header ('0010' marker form).
void encodePts(uint8_t *out, uint64_t pts);

// 16 bytes: MPEG-2 PES header of the video stream with a PTS and two stuffing bytes.
void writeVideoPes(uint8_t *out, uint64_t pts);
// 11 bytes: MPEG-1 packet header of audio stream 0xC0, PTS right behind the length.
void writeMpeg1AudioHeader(uint8_t *out, uint64_t pts, size_t frameLength);
// 16 bytes: MPEG-2 PES header of audio stream 0xC0 with a PTS and two stuffing bytes,
// as a Standalone recorder files it on its own.
void writeStandaloneAudioPes(uint8_t *out, uint64_t pts, size_t frameLength);
// 14 bytes: MPEG-2 PES header of private stream 1 (AC-3) with a PTS.
void writeAc3Pes(uint8_t *out, uint64_t pts, size_t frameLength);

} // namespace tysynth
