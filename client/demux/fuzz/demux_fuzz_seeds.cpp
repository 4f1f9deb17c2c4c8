// Writes the starting inputs of fuzz_demux: one per recorder layout and chunk head, each
// a dozen structured chunks in step, so that the fuzzer starts past the start-up analysis
// with every layout recognised. The bytes follow buildStructured's reading order exactly
// (fuzz_demux.cpp): change one, change the other.
//
// usage: demux_fuzz_seeds DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Record shapes: bits 0-2 pick the type (0 video, 1 audio, 4 closed caption), bits 3-6
// the subtype, bit 7 a size of 16.
constexpr uint8_t kVideo = 0, kAudio = 1, kCaption = 4, kSixteen = 0x80;
uint8_t shape(uint8_t type, unsigned subtype, bool sixteen = false)
{
    return static_cast<uint8_t>(type | (subtype << 3) | (sixteen ? kSixteen : 0));
}

// Stamps (the kind byte modulo 10).
enum Stamp : uint8_t {
    VideoPes = 0,     // 9-byte video PES header with PTS
    DTivoLayerII = 1, // MPEG-1 packet header, Layer II frame at 11
    Ac3 = 2,          // private stream 1 header, AC-3 frame at 14
    PaddedAc3 = 132,  // the same, in a record two bytes longer (top bit set)
    AudioPes = 3,     // MPEG-2 audio PES header
    LayerII = 4,      // a Layer II frame header
    SeqGop = 5,       // sequence and GOP headers
    LeadingPes = 6,   // 16-byte video PES header, then a sequence header (+10 per lead byte)
    Series2Audio = 7, // 16-byte MPEG-2 audio PES header, Layer II frame at 16
    Plain = 9,        // bytes left as they are
};

// The stamped Layer II frame (32 kbit/s, 48 kHz) and AC-3 frame (frmsizecod 0, 48 kHz).
constexpr unsigned kLayerIIFrame = 96, kAc3Frame = 128;
constexpr unsigned kLayerIIStep = 24, kAc3Step = 32; // ms, the PTS step in units of 90 ticks

struct Chunk {
    Bytes records;
    unsigned count = 0;
};

void record(Chunk &c, uint8_t recordShape, unsigned size, uint8_t stamp, uint8_t stepMs)
{
    c.records.push_back(recordShape);
    c.records.push_back(static_cast<uint8_t>(size));
    c.records.push_back(static_cast<uint8_t>(size >> 8));
    if ((recordShape & 7) >= 4 && (recordShape & 7) <= 6)
        c.records.push_back(0); // a body after all
    c.records.push_back(stamp);
    c.records.push_back(stepMs);
    ++c.count;
}

void headerOnly(Chunk &c, uint8_t recordShape)
{
    c.records.insert(c.records.end(), {recordShape, 0, 0, 1});
    ++c.count;
}

enum class Layout { DTivo, Standalone, Series2Apart, Series2Embedded };
enum class Head { Given, Indexed, Older };

struct Seed {
    const char *name;
    Layout layout;
    bool ac3;
    bool pad;
    Head head;
    uint8_t flags; // verbose level and the rest, as fuzz_demux reads its first byte
};

Bytes makeSeed(const Seed &s)
{
    Bytes in{s.flags};
    uint32_t pts = 900000;
    for (int k = 0; k < 12; ++k) {
        Chunk c;
        bool series2 = s.layout == Layout::Series2Apart || s.layout == Layout::Series2Embedded;
        // On the older head a sequence header at record 5 makes byte 1 no count byte.
        if (s.head == Head::Older)
            for (int i = 0; i < 5; ++i)
                headerOnly(c, shape(kCaption, 0));
        if (series2) {
            record(c, shape(kVideo, 7), 40, static_cast<uint8_t>(LeadingPes + 10 * (k % 5)), 0);
        } else {
            record(c, shape(kVideo, 7), 40, SeqGop, 0);
            record(c, shape(kVideo, 6, true), 16, VideoPes, 0);
        }
        record(c, shape(kVideo, 8), 300, Plain, 0);
        headerOnly(c, shape(kCaption, 0));
        for (int a = 0; a < 5; ++a) {
            uint8_t step = s.ac3 ? kAc3Step : kLayerIIStep;
            if (s.ac3) {
                record(c, shape(kAudio, 9), 14 + kAc3Frame, s.pad ? PaddedAc3 : Ac3, step);
            } else if (s.layout == Layout::Standalone || s.layout == Layout::Series2Apart) {
                record(c, shape(kAudio, 3, true), 16, AudioPes, 0);
                record(c, shape(kAudio, 2), kLayerIIFrame, LayerII, step);
            } else if (s.layout == Layout::Series2Embedded) {
                record(c, shape(kAudio, 2), 16 + kLayerIIFrame, Series2Audio, step);
            } else {
                record(c, shape(kAudio, 2), 11 + kLayerIIFrame, DTivoLayerII, step);
            }
        }
        in.push_back(1); // a structured chunk, fed once
        in.push_back(static_cast<uint8_t>(c.count - 1));
        in.push_back(0);
        in.push_back(s.head == Head::Given ? 0 : s.head == Head::Indexed ? 1 : 2);
        in.push_back(0);
        in.push_back(0);
        for (int b = 0; b < 4; ++b)
            in.push_back(static_cast<uint8_t>(pts >> (8 * b)));
        in.insert(in.end(), c.records.begin(), c.records.end());
        in.push_back(0xC0); // nothing sprinkled
        pts += 5 * 90u * (s.ac3 ? kAc3Step : kLayerIIStep);
    }
    return in;
}

const Seed kSeeds[] = {
    {"dtivo-layer2", Layout::DTivo, false, false, Head::Given, 0},
    {"dtivo-ac3-indexed", Layout::DTivo, true, false, Head::Indexed, 0},
    {"dtivo-ac3-pad", Layout::DTivo, true, true, Head::Given, 1},
    {"standalone-layer2", Layout::Standalone, false, false, Head::Indexed, 0},
    {"standalone-older-head", Layout::Standalone, false, false, Head::Older, 0},
    {"dtivo-older-head", Layout::DTivo, false, false, Head::Older, 2},
    {"series2-apart", Layout::Series2Apart, false, false, Head::Indexed, 0},
    {"series2-apart-older-head", Layout::Series2Apart, false, false, Head::Older, 0},
    {"series2-embedded", Layout::Series2Embedded, false, false, Head::Indexed, 1},
    {"series2-embedded-ac3-pad", Layout::Series2Embedded, true, true, Head::Indexed, 3},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demux_fuzz_seeds DIR\n");
        return 2;
    }
    for (const Seed &s : kSeeds) {
        Bytes data = makeSeed(s);
        std::string path = std::string(argv[1]) + "/seed-" + s.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "demux_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
