// Decoders of the MPEG structures met inside ty records. Each takes a pointer to the
// start code or sync word and reads a fixed number of bytes from there (the k...Bytes
// constants); callers make sure those bytes are present. Field printouts go to
// standard output, gated by the verbose level the caller passes.
#pragma once

#include <cstddef>
#include <cstdint>

// A bit reader over one header; each decode has its own, so decoders share no state.
class BitReader {
public:
    explicit BitReader(const unsigned char *data, size_t byteIndex = 0, int bitIndex = 0)
        : data_(data), byteIndex_(byteIndex), bitIndex_(bitIndex)
    {
    }
    // n bits at the cursor, first bit most significant; 0 (and no move) when n <= 0.
    uint32_t get(int n);
    size_t byteIndex() const { return byteIndex_; }
    int bitIndex() const { return bitIndex_; } // 0 names the most significant bit

private:
    const unsigned char *data_;
    size_t byteIndex_;
    int bitIndex_;
};

// Milliseconds per 90 kHz tick.
constexpr double kMsPerTick = 1.0 / 90;
constexpr uint32_t kNoPts = 0xFFFFFFFFu;

// Most bytes each decoder reads from its pointer.
constexpr size_t kPesHeaderBytes = 14;
constexpr size_t kMpeg1PtsBytes = 11;
constexpr size_t kLayer2HeaderBytes = 4;
constexpr size_t kAc3HeaderBytes = 5;
constexpr size_t kSeqHeaderBytes = 8;
constexpr size_t kGopHeaderBytes = 8;

// MPEG-2 PES header: its PTS (low 32 bits); 1 for the padding stream; 0 without a PTS
// or for a stream id other than C0, E0, BD.
uint32_t parsePesHeader(const unsigned char *data, int verboseLevel);
// MPEG-1 packet whose PTS follows the length directly (bytes 6..10).
uint32_t parseMpeg1Pts(const unsigned char *data, int verboseLevel);
// Layer II frame length in bytes; 0 for the reserved sample rate or bit-rate index 15.
unsigned parseLayer2Header(const unsigned char *data, int verboseLevel);
// AC-3 frame length in bytes; 0 for the reserved fscod and frmsizecod 38 and above.
unsigned parseAc3Header(const unsigned char *data, int verboseLevel);
// The same length, read without printing anything (for checks beside the main path).
unsigned ac3FrameBytes(const unsigned char *data);
// The values of parsePesHeader, parseMpeg1Pts and parseLayer2Header, read straight from
// the bytes without printing: the per-frame bookkeeping of the split calls these on
// every picture and audio frame.
uint32_t pesPts(const unsigned char *data);
uint32_t mpeg1Pts(const unsigned char *data);
unsigned layer2FrameBytes(const unsigned char *data);
// Printouts only (at every level).
void parseSeqHeader(const unsigned char *data);
void parseGopHeader(const unsigned char *data);

// Audio frame durations in 90 kHz ticks, from the header at the sync word (5 bytes
// read); 0 for a reserved sample rate.
double layer2FrameTicks(const unsigned char *data);
double ac3FrameTicks(const unsigned char *data);
// Picture period in 90 kHz ticks of a sequence header's frame_rate_code; 0 for the
// forbidden and reserved codes.
double videoFrameTicks(unsigned frameRateCode);
