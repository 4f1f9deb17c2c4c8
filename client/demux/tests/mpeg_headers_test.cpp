// The header decoders and the bit reader, on hand-made headers and on frames that
// ffmpeg produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "chunk_builder.h"
#include "mpeg_headers.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The decoders write to standard output and not to a sink, so the tests catch their text with
// gtest's capture. Only one capture can be open at a time: each must be fetched before the next
// begins.
class HeaderTest : public ::testing::Test {
protected:
    OptionsReset options;
};

TEST_F(HeaderTest, BitReaderWalksTheCursor)
{
    const unsigned char data[] = {0xA5, 0x3C, 0xFF, 0x00, 0x81};
    BitReader bits(data);
    // A count of zero or less must return 0 and leave the cursor where it is, or each later read
    // would start at the wrong bit.
    EXPECT_EQ(bits.get(0), 0u);
    EXPECT_EQ(bits.get(-3), 0u);
    EXPECT_EQ(bits.byteIndex(), 0u);
    EXPECT_EQ(bits.bitIndex(), 0);
    EXPECT_EQ(bits.get(3), 0x5u);  // 101
    EXPECT_EQ(bits.get(7), 0x14u); // the last 5 bits of A5 and the first 2 of 3C
    // 3 + 7 = 10 bits have been read, which is one whole byte and 2 bits.
    EXPECT_EQ(bits.byteIndex(), 1u);
    EXPECT_EQ(bits.bitIndex(), 2);
    BitReader fromOne(data, 1);
    // This read fills all 32 bits of the result in one call, starting at byte 1. The cursor may
    // end one past the last byte, here at index 5.
    EXPECT_EQ(fromOne.get(32), 0x3CFF0081u);
    EXPECT_EQ(fromOne.byteIndex(), 5u);
    EXPECT_EQ(fromOne.bitIndex(), 0);
}

struct PesCase {
    const char *name;
    Bytes header;
    uint32_t expected;
    const char *printed; // what reaches standard output at level 0
};

TEST_F(HeaderTest, PesHeaderCases)
{
    // The five bytes from 0x29 on carry the PTS in groups of 3, 15 and 15 bits, each followed by a
    // marker bit: 4, 0x468A and 0x6789. Joined they make the 33-bit value 0x123456789, and the
    // 32-bit result drops the top bit, leaving 0x23456789.
    const Bytes withPts = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x29, 0x8D, 0x15, 0xCF, 0x13};
    Bytes withDts = withPts;
    // Only the flags byte changes and no DTS bytes are added, so the warning must come from the
    // flags alone, with the PTS still read from the same place.
    withDts[7] = 0xC0;
    Bytes noPts = withPts;
    noPts[7] = 0x00;
    Bytes onlyDtsFlag = withPts;
    onlyDtsFlag[7] = 0x40;
    Bytes padding = withPts;
    // Padding gives 1 and not 0, so a caller that tests for zero does not take it for a packet
    // without a PTS.
    padding[3] = 0xBE;
    Bytes unknown = withPts;
    unknown[3] = 0xE1;
    Bytes audio = withPts;
    audio[3] = 0xC0;
    Bytes privateStream = withPts;
    privateStream[3] = 0xBD;
    const PesCase cases[] = {
        {"PTS only", withPts, 0x23456789u, ""},
        {"PTS and DTS", withDts, 0x23456789u, "Warning... Got a PTS w/DTS timestamp...\n"},
        {"no PTS", noPts, 0, ""},
        {"flags 01", onlyDtsFlag, 0, ""},
        {"padding stream", padding, 1, ""},
        {"unknown stream", unknown, 0, "Unknown PES packet. Fix it dear Fennix...\n"},
        {"audio stream", audio, 0x23456789u, ""},
        {"private stream 1", privateStream, 0x23456789u, ""},
    };
    for (const PesCase &c : cases) {
        // The capture is fetched before the checks, so that a failing check prints its message to
        // the real output and not into the captured text.
        CaptureStdout();
        uint32_t pts = parsePesHeader(c.header.data(), demuxOptions.verboseLevel);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(pts, c.expected) << c.name;
        EXPECT_EQ(out, c.printed) << c.name;
    }
    // Our own builder agrees with the decoder over the whole 33-bit range.
    for (uint64_t v : {0ull, 1ull, 90ull, 0xFFFFFFFFull, 0x100000000ull, 0x1FFFFFFFFull, 0x155555555ull}) {
        // Just the low 32 bits come back: 0x100000000 gives 0 and 0x1FFFFFFFF gives 0xFFFFFFFF.
        // 0x155555555 sets every other bit, so a group shifted by one place would show.
        Bytes h = pesHeader(0xE0, v);
        EXPECT_EQ(parsePesHeader(h.data(), demuxOptions.verboseLevel), static_cast<uint32_t>(v)) << v;
        Bytes m = mpeg1AudioHeader(v);
        EXPECT_EQ(parseMpeg1Pts(m.data(), demuxOptions.verboseLevel), static_cast<uint32_t>(v)) << v;
    }
}

TEST_F(HeaderTest, PesHeaderLevelThreeLines)
{
    const Bytes withPts = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x29, 0x8D, 0x15, 0xCF, 0x13};
    // At level 3 the three groups are printed before they are shifted into place, and the clock
    // after it has lost bit 32.
    demuxOptions.verboseLevel = 3;
    CaptureStdout();
    parsePesHeader(withPts.data(), demuxOptions.verboseLevel);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "\tPTS [32..30] =\t\t\t\t0x   4 (4)\n"
                   "\tPTS [29..15] =\t\t\t\t0x468A (18058)\n"
                   "\tPTS [14..0] =\t\t\t\t0x6789 (26505)\n"
                   "\tsysClock =\t\t0x23456789 (591751049)\n");
    // Level 2 is not level 3: nothing.
    demuxOptions.verboseLevel = 2;
    CaptureStdout();
    parsePesHeader(withPts.data(), demuxOptions.verboseLevel);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(HeaderTest, Mpeg1PtsIgnoresTheStreamId)
{
    // The PTS begins at byte 6 here, straight after the length, and not at byte 9 as in the PES
    // headers above. 0x12 stands where the stream id belongs.
    Bytes packet = {0x00, 0x00, 0x01, 0x12, 0x34, 0x56, 0x29, 0x8D, 0x15, 0xCF, 0x13};
    EXPECT_EQ(parseMpeg1Pts(packet.data(), demuxOptions.verboseLevel), 0x23456789u);
    demuxOptions.verboseLevel = 3;
    CaptureStdout();
    parseMpeg1Pts(packet.data(), demuxOptions.verboseLevel);
    EXPECT_EQ(GetCapturedStdout(), "[1 - 4 : 468a : 6789] = Full: 591751049\n");
}

TEST_F(HeaderTest, Layer2FrameLengths)
{
    // The third byte holds the bit-rate index in its top four bits, then two bits of sample rate
    // and one of padding. 0xA4 is index 10 and rate 1, so 144 * 192000 / 48000 = 576. 0xE2 gives
    // 1253.88, cut to 1253, plus 1 for the padding. A reserved rate gives 0 even when padded,
    // while free format counts as 0 plus its padding byte.
    struct Case {
        const char *name;
        Bytes header;
        unsigned expected;
    } cases[] = {
        {"192k 48 kHz", {0xFF, 0xFD, 0xA4, 0x00}, 576},
        {"384k 44.1 kHz padded", {0xFF, 0xFD, 0xE2, 0x00}, 1254},
        {"32k 32 kHz", {0xFF, 0xFC, 0x18, 0x00}, 144},
        {"reserved rate", {0xFF, 0xFD, 0xAC, 0x00}, 0},
        {"reserved rate padded", {0xFF, 0xFD, 0xAE, 0x00}, 0},
        {"free format padded", {0xFF, 0xFD, 0x06, 0x00}, 1},
        {"forbidden bit-rate index", {0xFF, 0xFD, 0xF4, 0x00}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseLayer2Header(c.header.data(), demuxOptions.verboseLevel), c.expected) << c.name;
}

TEST_F(HeaderTest, Layer2LevelThreeFields)
{
    const Bytes header = {0xFF, 0xFD, 0xE2, 0x6D};
    demuxOptions.verboseLevel = 3;
    CaptureStdout();
    parseLayer2Header(header.data(), demuxOptions.verboseLevel);
    EXPECT_EQ(GetCapturedStdout(), "Layer II audio Header:\n"
                                   "\tVersion\t\t== Mpeg-1 (1)\n"
                                   "\tLayer\t\t== 2\n"
                                   "\tError Protection== 1\n"
                                   "\tBit Rate idx\t== 14 ==> 384\n"
                                   "\tFreq\t\t== 0 ==> 44100\n"
                                   "\tPadding\t\t== 1\n"
                                   "\tExtrension\t== 0\n"
                                   "\tMode\t\t== 1\n"
                                   "\tMode Ext\t== 2\n"
                                   "\tCopyright\t== 1\n"
                                   "\tOriginal\t== 1\n"
                                   "\tEmphasis\t== 1\n"
                                   "Frame Length = 1254\n");
}

// The readers the split uses on every frame must give the decoders' values exactly:
// every Layer II third byte, and PES headers of every stream id and flag the decoder
// tells apart, with random timestamp bytes (marker bits included).
TEST_F(HeaderTest, QuietReadersAgreeWithTheDecoders)
{
    for (unsigned b2 = 0; b2 < 256; ++b2) {
        for (unsigned char second : {0xFD, 0xFC}) {
            const unsigned char header[4] = {0xFF, second, static_cast<unsigned char>(b2), 0x44};
            EXPECT_EQ(layer2FrameBytes(header), parseLayer2Header(header, 0)) << "third byte " << b2;
        }
    }
    std::mt19937 random(22);
    const unsigned char streamIds[] = {0xE0, 0xC0, 0xBD, 0xBE, 0xE1, 0x00};
    for (int i = 0; i < 2000; ++i) {
        unsigned char header[kPesHeaderBytes] = {0x00, 0x00, 0x01, streamIds[i % 6]};
        for (size_t k = 4; k < sizeof header; ++k)
            header[k] = static_cast<unsigned char>(random());
        CaptureStdout(); // the decoder's warnings
        uint32_t pes = parsePesHeader(header, 0);
        uint32_t mpeg1 = parseMpeg1Pts(header, 0);
        GetCapturedStdout();
        EXPECT_EQ(pesPts(header), pes) << "case " << i;
        EXPECT_EQ(mpeg1Pts(header), mpeg1) << "case " << i;
    }
}

TEST_F(HeaderTest, Ac3FrameLengths)
{
    // The top two bits of the code byte choose the sample rate and the low six the frame size,
    // counted in 16-bit words: 0x41 is rate 1 with code 1, 70 words, so 140 bytes. Size codes run
    // from 0 to 37; a larger one gives 0, and so does sample rate code 3, as in 0xDC.
    struct Case {
        const char *name;
        unsigned char code;
        unsigned expected;
    } cases[] = {
        {"48 kHz code 28", 0x1C, 1536},   {"44.1 kHz code 1", 0x41, 140}, {"32 kHz code 0", 0x80, 192},
        {"44.1 kHz code 37", 0x65, 2788}, {"32 kHz code 37", 0xA5, 3840}, {"reserved fscod", 0xDC, 0},
        {"48 kHz code 38", 0x26, 0},      {"44.1 kHz code 39", 0x67, 0},  {"32 kHz code 38", 0xA6, 0},
        {"48 kHz code 63", 0x3F, 0},
    };
    for (const auto &c : cases) {
        Bytes frame = ac3Frame(8, c.code);
        EXPECT_EQ(parseAc3Header(frame.data(), demuxOptions.verboseLevel), c.expected) << c.name;
    }
    demuxOptions.verboseLevel = 3;
    Bytes frame = ac3Frame(8, 0x41);
    CaptureStdout();
    parseAc3Header(frame.data(), demuxOptions.verboseLevel);
    EXPECT_EQ(GetCapturedStdout(), "\nDolby Digital 5.1 audio Header:\n"
                                   "\tsample rate code\t== 44.1 (1)\n"
                                   "\tframe size code\t\t== 0x1 1\n"
                                   "Frame Length = 140 && wordCount = 70\n");
}

// Steps through an elementary stream frame by frame with the decoder's lengths: a wrong
// table entry or formula lands off a sync word, or off the end of the file.
template <typename Decoder>
void walkFrames(const std::string &path, unsigned char sync0, unsigned char sync1Mask, unsigned char sync1,
                size_t headerBytes, Decoder decode, std::vector<unsigned> *lengths)
{
    Bytes data = readBytes(path);
    // A failed ASSERT leaves only this helper, which must return void for that reason, and the
    // calling test runs on. The callers therefore check that lengths is not empty before they use
    // it.
    ASSERT_FALSE(data.empty()) << path;
    size_t pos = 0;
    while (pos < data.size()) {
        // The whole header must lie inside the data before the sync bytes are looked at and the
        // decoder reads on from them.
        ASSERT_LE(pos + headerBytes, data.size()) << path << " at " << pos;
        ASSERT_EQ(data[pos], sync0) << path << " at " << pos;
        ASSERT_EQ(data[pos + 1] & sync1Mask, sync1) << path << " at " << pos;
        unsigned length = decode(data.data() + pos, 0);
        // A length of 0 would leave pos where it is and the loop would never end.
        ASSERT_GT(length, 0u) << path << " at " << pos;
        lengths->push_back(length);
        pos += length;
    }
    // If the last length is too large, pos jumps past the end and the loop stops without a
    // complaint; this check is what catches it.
    EXPECT_EQ(pos, data.size()) << path;
}

std::string fixture(const char *name)
{
    return std::string(QUILLON_DEMUX_FIXTURES) + "/" + name;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro: inside a helper
// function it would leave just the helper, and the test would go on to look for files that are not
// there.
#define SKIP_WITHOUT_FIXTURES()                                                                                        \
    if (std::string(QUILLON_DEMUX_FIXTURES).empty())                                                                   \
    GTEST_SKIP() << "ffmpeg was not found when the build was configured"

TEST_F(HeaderTest, RealLayer2StreamsStepFrameToFrame)
{
    SKIP_WITHOUT_FIXTURES();
    // At 44.1 kHz the exact length is 144 * 192000 / 44100 = 626.94 bytes, so the stream mixes
    // frames of 626 with padded ones of 627. The other two rates divide evenly and allow one
    // length each.
    struct Case {
        const char *file;
        std::vector<unsigned> allowed; // the frame lengths this rate and bit rate give
    } cases[] = {
        {"tone48k192.mp2", {576}},
        {"tone44k192.mp2", {626, 627}}, // padding alternates
        {"tone32k64.mp2", {288}},
    };
    for (const Case &c : cases) {
        std::vector<unsigned> lengths;
        // The mask 0xFE leaves out the lowest bit of the second byte, the protection bit, so 0xFC
        // and 0xFD both pass as a sync.
        walkFrames(fixture(c.file), 0xFF, 0xFE, 0xFC, kLayer2HeaderBytes, parseLayer2Header, &lengths);
        ASSERT_FALSE(lengths.empty()) << c.file;
        for (unsigned length : lengths)
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), length), c.allowed.end())
                << c.file << ": " << length;
    }
}

TEST_F(HeaderTest, RealAc3StreamsStepFrameToFrame)
{
    SKIP_WITHOUT_FIXTURES();
    // An AC-3 frame holds 1536 samples, which at 192 kbit/s and 44.1 kHz come to 835.9 bytes.
    // Frames are made of whole 16-bit words, so the real lengths are 834 and 836.
    struct Case {
        const char *file;
        std::vector<unsigned> allowed;
    } cases[] = {
        {"tone48k384.ac3", {1536}},
        {"tone44k192.ac3", {834, 836}}, // frmsizecod 20 and 21 alternate at 44.1 kHz
        {"tone32k96.ac3", {576}},
    };
    for (const Case &c : cases) {
        std::vector<unsigned> lengths;
        walkFrames(fixture(c.file), 0x0B, 0xFF, 0x77, kAc3HeaderBytes, parseAc3Header, &lengths);
        ASSERT_FALSE(lengths.empty()) << c.file;
        for (unsigned length : lengths)
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), length), c.allowed.end())
                << c.file << ": " << length;
    }
}

TEST_F(HeaderTest, SequenceAndGopHeaderPrintouts)
{
    // Two 12-bit sizes share the three bytes after the start code: 2D 01 E0 splits into 0x2D0 and
    // 0x1E0. In 0x91 the high half is the aspect code and the low half the frame rate code.
    Bytes seq = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x91};
    CaptureStdout();
    parseSeqHeader(seq.data());
    EXPECT_EQ(GetCapturedStdout(), "\n\tSequence Code = 0x1B3\n"
                                   "\tHorz size = 0x2D0 (720)\n"
                                   "\tVert size = 0x1E0 (480)\n"
                                   "\tAspect Ratio = 0x9 == Reserved\n"
                                   "\tFrame Rate = 0x1 == 23.976\n");
    // drop 1, 01:02:03, picture 4, closed, not broken.
    Bytes gop = {0x00, 0x00, 0x01, 0xB8, 0x84, 0x28, 0x62, 0x40};
    // parseGopHeader takes no level and has to print even at level 0. The four bytes read 1 00001
    // 000010 1 000011 000100 1 0 in bits; the single 1 between minutes and seconds is a marker
    // that must be skipped and is not printed.
    demuxOptions.verboseLevel = 0;
    CaptureStdout();
    parseGopHeader(gop.data());
    EXPECT_EQ(GetCapturedStdout(), "GOP Code = 0x1B8\n"
                                   "Drop Frame Flag = 0x1 (1)\n"
                                   "Hours = 0x1 (1)\n"
                                   "Minutes = 0x2 (2)\n"
                                   "Seconds = 0x3 (3)\n"
                                   "Pictures = 0x4 (4)\n"
                                   "Closed_GOP = 0x1 (1)\n"
                                   "Broken Link = 0x0 (0)\n");
}

TEST_F(HeaderTest, RealVideoSequenceHeader)
{
    SKIP_WITHOUT_FIXTURES();
    Bytes video = readBytes(fixture("testsrc352x240.m2v"));
    // The decoder is handed the first byte of the file, so the stream has to open with its
    // sequence header. Eight bytes cover the start code, both sizes and the two codes printed.
    ASSERT_GE(video.size(), 8u);
    CaptureStdout();
    parseSeqHeader(video.data());
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("\tHorz size = 0x160 (352)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tVert size = 0xF0 (240)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tFrame Rate = 0x4 == 29.97\n"), std::string::npos) << out;
}

} // namespace
