#include "pes_headers.h"

#include "ty_layout.h"

namespace tysynth {

namespace {

constexpr uint8_t kVideoStream = 0xE0;
constexpr uint8_t kAudioStream = 0xC0;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPesFlags = 0x80;  // '10' marker, nothing else set
constexpr uint8_t kPtsOnly = 0x80;   // PTS_DTS_flags '10'
constexpr size_t kPesFixedBytes = 9; // start code, id, length, two flag bytes, header length
constexpr size_t kPtsBytes = 5;

void startCode(uint8_t *out, uint8_t streamId, size_t packetLength)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
    out[3] = streamId;
    out[4] = static_cast<uint8_t>(packetLength >> 8);
    out[5] = static_cast<uint8_t>(packetLength);
}

// PES header of `total` bytes carrying a PTS; the bytes beyond the PTS are stuffing.
void mpeg2Pes(uint8_t *out, uint8_t streamId, uint64_t pts, size_t total, size_t packetLength)
{
    startCode(out, streamId, packetLength);
    out[6] = kPesFlags;
    out[7] = kPtsOnly;
    out[8] = static_cast<uint8_t>(total - kPesFixedBytes);
    encodePts(out + kPesFixedBytes, pts);
    for (size_t i = kPesFixedBytes + kPtsBytes; i < total; ++i)
        out[i] = 0xFF;
}

} // namespace

void encodePts(uint8_t *out, uint64_t pts)
{
    out[0] = static_cast<uint8_t>(0x20 | ((pts >> 29) & 0x0E) | 1);
    out[1] = static_cast<uint8_t>(pts >> 22);
    out[2] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1);
    out[3] = static_cast<uint8_t>(pts >> 7);
    out[4] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 1);
}

void writeVideoPes(uint8_t *out, uint64_t pts)
{
    // Length 0: the picture that follows is carried by the next records.
    mpeg2Pes(out, kVideoStream, pts, kVideoPesLength, 0);
}

void writeMpeg1AudioHeader(uint8_t *out, uint64_t pts, size_t frameLength)
{
    startCode(out, kAudioStream, kPtsBytes + frameLength);
    encodePts(out + 6, pts);
}

void writeStandaloneAudioPes(uint8_t *out, uint64_t pts, size_t frameLength)
{
    mpeg2Pes(out, kAudioStream, pts, kStandalonePesLength, kStandalonePesLength - 6 + frameLength);
}

void writeAc3Pes(uint8_t *out, uint64_t pts, size_t frameLength)
{
    mpeg2Pes(out, kPrivateStream1, pts, kAc3PesLength, kAc3PesLength - 6 + frameLength);
}

} // namespace tysynth
