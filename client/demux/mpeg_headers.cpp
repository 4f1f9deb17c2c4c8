#include "mpeg_headers.h"

#include <cstdio>

namespace {

const unsigned char kBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// kbit/s by bitrate_index (Layer II, ID = 1); index 15 is forbidden and has no entry.
const unsigned kLayer2BitRates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// Hz by sampling_frequency (ID = 1); the reserved code maps to 0.
const unsigned kMpegSampleRates[4] = {44100, 48000, 32000, 0};

// 16-bit words per AC-3 frame by frmsizecod, columns 32 kHz, 44.1 kHz, 48 kHz.
const unsigned short kAc3FrameWords[40][3] = {
    {96, 69, 64},       {96, 70, 64},       {120, 87, 80},      {120, 88, 80},      {144, 104, 96},
    {144, 105, 96},     {168, 121, 112},    {168, 122, 112},    {192, 139, 128},    {192, 140, 128},
    {240, 174, 160},    {240, 175, 160},    {288, 208, 192},    {288, 209, 192},    {336, 243, 224},
    {336, 244, 224},    {384, 278, 256},    {384, 279, 256},    {480, 348, 320},    {480, 349, 320},
    {576, 417, 384},    {576, 418, 384},    {672, 487, 448},    {672, 488, 448},    {768, 557, 512},
    {768, 558, 512},    {960, 696, 640},    {960, 697, 640},    {1152, 835, 768},   {1152, 836, 768},
    {1344, 975, 896},   {1344, 976, 896},   {1536, 1114, 1024}, {1536, 1115, 1024}, {1728, 1253, 1152},
    {1728, 1254, 1152}, {1920, 1393, 1280}, {1920, 1394, 1280}, {0, 0, 0},          {0, 0, 0},
};
// Indexed by fscod, which runs 48, 44.1, 32 kHz: the reverse of the columns in kAc3FrameWords.
const char *const kAc3RateLabels[4] = {"48", "44.1", "32", "Reserved"};

// Indexed by a 4-bit field, so 16 entries cover each possible code without a range check. The
// labels carry their own newline because the formats in parseSeqHeader end without one.
const char *const kAspectLabels[16] = {
    "Forbidden\n", "Square\n",   "4:3\n",      "16:9\n",     "21:1-2 (Who knows the docs weren't clear...)\n",
    "Reserved\n",  "Reserved\n", "Reserved\n", "Reserved\n", "Reserved\n",
    "Reserved\n",  "Reserved\n", "Reserved\n", "Reserved\n", "Reserved\n",
    "Reserved\n",
};
const char *const kFrameRateLabels[16] = {
    "Forbidden\n", "23.976\n",   "24\n",       "25\n",       "29.97\n",    "30\n",       "50\n",       "59.94\n",
    "60\n",        "Reserved\n", "Reserved\n", "Reserved\n", "Reserved\n", "Reserved\n", "Reserved\n", "Reserved\n",
};

// The 33-bit PTS fields after the 4 leading bits, as both PES forms lay them out.
struct PtsParts {
    uint32_t high; // PTS[32..30]
    uint32_t mid;  // PTS[29..15]
    uint32_t low;  // PTS[14..0]
    // Bit 32 falls out of the 32-bit value.
    uint32_t value() const { return (high << 30) | (mid << 15) | low; }
};

// PTS[32..30] in bits 3..1 of the first byte, [29..15] and [14..0] in the next two
// pairs, each pair ending in a marker bit.
PtsParts ptsParts(const unsigned char *p)
{
    return {static_cast<uint32_t>(p[0] >> 1 & 7), static_cast<uint32_t>(p[1]) << 7 | p[2] >> 1,
            static_cast<uint32_t>(p[3]) << 7 | p[4] >> 1};
}

} // namespace

// Shifts bits in from the top of each byte downwards: get(4) at the start of 0xB3 gives binary
// 1011 = 11 and leaves the bit index at 4. More than 32 bits would push the first ones out of the
// result. The reader knows no length, so the caller's data must cover the request.
uint32_t BitReader::get(int n)
{
    if (n <= 0)
        return 0;
    uint32_t result = 0;
    size_t byte = byteIndex_;
    int bit = bitIndex_;
    for (int i = 0; i < n; ++i) {
        result = result * 2 + ((data_[byte] & kBitMask[bit]) ? 1 : 0);
        // The cursor may come to rest one byte past the header, but that byte is loaded only if
        // another bit is wanted.
        if (++bit == 8) {
            bit = 0;
            ++byte;
        }
    }
    byteIndex_ = byte;
    bitIndex_ = bit;
    return result;
}

uint32_t parsePesHeader(const unsigned char *data, int verboseLevel)
{
    BitReader bits(data);
    bits.get(24);
    uint32_t streamId = bits.get(8);
    bits.get(16);
    if (streamId == 0xBE)
        return 1;
    if (streamId != 0xC0 && streamId != 0xE0 && streamId != 0xBD) {
        std::printf("Unknown PES packet. Fix it dear Fennix...\n");
        return 0;
    }
    bits.get(2);
    bits.get(2);
    bits.get(4);
    uint32_t ptsDtsFlags = bits.get(2);
    bits.get(6);
    bits.get(8);

    if (ptsDtsFlags == 2) {
        PtsParts p = ptsParts(data + 9);
        uint32_t pts = p.value();
        if (verboseLevel == 3) {
            std::printf("\tPTS [32..30] =\t\t\t\t0x%4X (%d)\n", p.high, static_cast<int>(p.high));
            std::printf("\tPTS [29..15] =\t\t\t\t0x%4X (%d)\n", p.mid, static_cast<int>(p.mid));
            std::printf("\tPTS [14..0] =\t\t\t\t0x%4X (%d)\n", p.low, static_cast<int>(p.low));
            std::printf("\tsysClock =\t\t0x%X (%d)\n", pts, static_cast<int>(pts));
        }
        bits.get(1);
        return pts;
    }
    if (ptsDtsFlags == 3) {
        std::printf("Warning... Got a PTS w/DTS timestamp...\n");
        PtsParts p = ptsParts(data + 9);
        uint32_t pts = p.value();
        if (verboseLevel == 3) {
            std::printf("\tPTS [32..30] =\t\t\t0x%4X (%d)\n", p.high, static_cast<int>(p.high));
            std::printf("\tPTS [29..15] =\t\t\t0x%4X (%d)\n", p.mid, static_cast<int>(p.mid));
            std::printf("\tPTS [14..0] =\t\t\t0x%4X (%d)\n", p.low, static_cast<int>(p.low));
            std::printf("\tptsClock =\t\t\t0x%X (%d)\n", pts, static_cast<int>(pts));
        }
        bits.get(1);
        return pts;
    }
    return 0;
}

uint32_t parseMpeg1Pts(const unsigned char *data, int verboseLevel)
{
    uint32_t pts = mpeg1Pts(data);
    if (verboseLevel == 3) {
        PtsParts p = ptsParts(data + 6);
        std::printf("[%d - %x : %x : %x] = Full: %d\n", static_cast<int>((p.high >> 2) & 1), p.high, p.mid, p.low,
                    static_cast<int>(pts));
    }
    return pts;
}

unsigned parseLayer2Header(const unsigned char *data, int verboseLevel)
{
    bool trace = verboseLevel == 3;
    if (trace)
        std::printf("Layer II audio Header:\n");
    BitReader bits(data);
    bits.get(12);
    unsigned id = bits.get(1);
    if (trace)
        std::printf("\tVersion\t\t== %s (%d)\n", id ? "Mpeg-1" : "Mpeg-2", static_cast<int>(id));
    unsigned layer = bits.get(2);
    if (trace)
        std::printf("\tLayer\t\t== %d\n", static_cast<int>(layer));
    unsigned protection = bits.get(1);
    if (trace)
        std::printf("\tError Protection== %d\n", static_cast<int>(protection));
    unsigned rateIndex = bits.get(4);
    // Index 15 is forbidden; treat it like the reserved sample rate: no usable length.
    unsigned kbits = rateIndex < 15 ? kLayer2BitRates[rateIndex] : 0;
    if (trace)
        std::printf("\tBit Rate idx\t== %d ==> %d\n", static_cast<int>(rateIndex), static_cast<int>(kbits));
    unsigned freqCode = bits.get(2);
    unsigned hz = kMpegSampleRates[freqCode];
    if (trace)
        std::printf("\tFreq\t\t== %d ==> %d\n", static_cast<int>(freqCode), static_cast<int>(hz));
    unsigned padding = bits.get(1);
    if (trace)
        std::printf("\tPadding\t\t== %d\n", static_cast<int>(padding));
    unsigned privateBit = bits.get(1);
    if (trace)
        std::printf("\tExtrension\t== %d\n", static_cast<int>(privateBit));
    unsigned mode = bits.get(2);
    if (trace)
        std::printf("\tMode\t\t== %d\n", static_cast<int>(mode));
    unsigned modeExt = bits.get(2);
    if (trace)
        std::printf("\tMode Ext\t== %d\n", static_cast<int>(modeExt));
    unsigned copyright = bits.get(1);
    if (trace)
        std::printf("\tCopyright\t== %d\n", static_cast<int>(copyright));
    unsigned original = bits.get(1);
    if (trace)
        std::printf("\tOriginal\t== %d\n", static_cast<int>(original));
    unsigned emphasis = bits.get(2);
    if (trace)
        std::printf("\tEmphasis\t== %d\n", static_cast<int>(emphasis));
    std::fflush(stdout);

    unsigned length = layer2FrameBytes(data);
    if (trace)
        std::printf("Frame Length = %d\n", static_cast<int>(length));
    return length;
}

// The bit reads here feed only the trace; the returned length comes from ac3FrameBytes, so both
// entry points agree.
unsigned parseAc3Header(const unsigned char *data, int verboseLevel)
{
    bool trace = verboseLevel == 3;
    if (trace)
        std::printf("\nDolby Digital 5.1 audio Header:\n");
    BitReader bits(data);
    // Passes the sync word and then the first CRC to reach byte 4, which holds both size codes.
    bits.get(16);
    bits.get(16);
    unsigned fscod = bits.get(2);
    if (trace)
        std::printf("\tsample rate code\t== %s (%d)\n", kAc3RateLabels[fscod], static_cast<int>(fscod));
    unsigned frmsizecod = bits.get(6);
    if (trace)
        std::printf("\tframe size code\t\t== 0x%X %d\n", frmsizecod, static_cast<int>(frmsizecod));

    unsigned length = ac3FrameBytes(data);
    if (trace)
        std::printf("Frame Length = %d && wordCount = %d\n", static_cast<int>(length), static_cast<int>(length / 2));
    return length;
}

// Byte 4 holds fscod in its top 2 bits and frmsizecod in the low 6. For 0x1C they are 0 and 28:
// row 28, column 2 - 0 gives 768 words, hence 1536 bytes. The range tests must precede the lookup,
// as fscod 3 has no column.
unsigned ac3FrameBytes(const unsigned char *data)
{
    unsigned fscod = data[4] >> 6;
    unsigned frmsizecod = data[4] & 0x3F;
    // Codes 40..63 lie beyond the table: like 38 and 39 they name no frame size.
    return fscod < 3 && frmsizecod < 40 ? 2u * kAc3FrameWords[frmsizecod][2 - fscod] : 0;
}

uint32_t pesPts(const unsigned char *data)
{
    unsigned streamId = data[3];
    if (streamId == 0xBE)
        return 1;
    if (streamId != 0xC0 && streamId != 0xE0 && streamId != 0xBD)
        return 0;
    return (data[7] >> 6) >= 2 ? ptsParts(data + 9).value() : 0;
}

uint32_t mpeg1Pts(const unsigned char *data)
{
    return ptsParts(data + 6).value();
}

unsigned layer2FrameBytes(const unsigned char *data)
{
    unsigned rateIndex = data[2] >> 4;
    unsigned hz = kMpegSampleRates[(data[2] >> 2) & 3];
    if (hz == 0 || rateIndex == 15)
        return 0;
    return kLayer2BitRates[rateIndex] * 144000u / hz + ((data[2] >> 1) & 1);
}

void parseSeqHeader(const unsigned char *data)
{
    BitReader bits(data);
    uint32_t code = bits.get(32);
    std::printf("\n\tSequence Code = 0x%X\n", code);
    // The two 12-bit sizes share a byte: 0x2D 0x01 0xE0 splits into 0x2D0 (720) and 0x1E0 (480).
    uint32_t horz = bits.get(12);
    std::printf("\tHorz size = 0x%X (%d)\n", horz, static_cast<int>(horz));
    uint32_t vert = bits.get(12);
    std::printf("\tVert size = 0x%X (%d)\n", vert, static_cast<int>(vert));
    uint32_t aspect = bits.get(4);
    std::printf("\tAspect Ratio = 0x%X == %s", aspect, kAspectLabels[aspect]);
    uint32_t rate = bits.get(4);
    std::printf("\tFrame Rate = 0x%X == %s", rate, kFrameRateLabels[rate]);
}

// Prints the start code, then the 25-bit time code and the two link flags; 59 bits in all, ending
// inside the eighth byte.
void parseGopHeader(const unsigned char *data)
{
    BitReader bits(data);
    uint32_t code = bits.get(32);
    std::printf("GOP Code = 0x%X\n", code);
    uint32_t v = bits.get(1);
    std::printf("Drop Frame Flag = 0x%X (%d)\n", v, static_cast<int>(v));
    v = bits.get(5);
    std::printf("Hours = 0x%X (%d)\n", v, static_cast<int>(v));
    v = bits.get(6);
    std::printf("Minutes = 0x%X (%d)\n", v, static_cast<int>(v));
    // A marker bit sits between minutes and seconds; without this skip the fields after it would
    // be read one bit early.
    bits.get(1);
    v = bits.get(6);
    std::printf("Seconds = 0x%X (%d)\n", v, static_cast<int>(v));
    v = bits.get(6);
    std::printf("Pictures = 0x%X (%d)\n", v, static_cast<int>(v));
    v = bits.get(1);
    std::printf("Closed_GOP = 0x%X (%d)\n", v, static_cast<int>(v));
    v = bits.get(1);
    std::printf("Broken Link = 0x%X (%d)\n", v, static_cast<int>(v));
}

namespace {

constexpr double kTicksPerSecond = 90000;
constexpr unsigned kLayer2FrameSamples = 1152;
constexpr unsigned kAc3FrameSamples = 1536;
constexpr unsigned kAc3SampleRates[4] = {48000, 44100, 32000, 0};

} // namespace

double layer2FrameTicks(const unsigned char *data)
{
    unsigned hz = kMpegSampleRates[(data[2] >> 2) & 3];
    return hz == 0 ? 0 : kLayer2FrameSamples * kTicksPerSecond / hz;
}

double ac3FrameTicks(const unsigned char *data)
{
    unsigned hz = kAc3SampleRates[data[4] >> 6];
    return hz == 0 ? 0 : kAc3FrameSamples * kTicksPerSecond / hz;
}

double videoFrameTicks(unsigned frameRateCode)
{
    // Frames per second as num / den for codes 1 to 8.
    static const unsigned kRates[9][2] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                          {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
    if (frameRateCode == 0 || frameRateCode > 8)
        return 0;
    return kTicksPerSecond * kRates[frameRateCode][1] / kRates[frameRateCode][0];
}
