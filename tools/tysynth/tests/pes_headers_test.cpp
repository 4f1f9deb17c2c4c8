// The packet headers put in front of pictures and frames.
#include <gtest/gtest.h>

#include "pes_headers.h"
#include "test_support.h"
#include "ty_layout.h"

namespace {

TEST(PesHeaders, PtsBytes)
{
    // The top three bits of this value are 100, so byte 0 is 0x20 | 4 << 1 | 1 = 0x29. Bits 29 to
    // 22 give 0x8D, and bits 21 to 15 are 0x0A, which becomes 0x15 once shifted past its marker
    // bit.
    uint8_t p[5];
    tysynth::encodePts(p, 0x123456789ull);
    const uint8_t expected[5] = {0x29, 0x8D, 0x15, 0xCF, 0x13};
    EXPECT_EQ(0, memcmp(p, expected, 5));
    // The last two values need the 33rd bit, which 32-bit arithmetic would lose.
    for (uint64_t pts : {0ull, 1ull, 0xFFFFFFFFull, 0x100000000ull, 0x1FFFFFFFFull}) {
        tysynth::encodePts(p, pts);
        EXPECT_EQ(tytest::decodePts(p), pts);
        EXPECT_EQ(p[0] & 0xF1, 0x21); // '0010', marker
        EXPECT_EQ(p[2] & 1, 1);
        EXPECT_EQ(p[4] & 1, 1);
    }
}

// Stream id, the packet length (bytes after the length field, frame included), where
// the PTS sits and how long the header is.
TEST(PesHeaders, Layouts)
{
    const size_t frame = 576;
    struct Case {
        const char *name;
        void (*write)(uint8_t *, uint64_t, size_t);
        size_t length;
        uint8_t streamId;
        // Header length less 6, plus the frame: 11 - 6 + 576 = 581 for DTivo Layer II. Video
        // states 0, which leaves its length open.
        size_t packetLength;
        // 6 where the PTS follows the length field at once (MPEG-1), 9 where two flag bytes and a
        // header data length come between.
        size_t ptsAt;
    } cases[] = {
        {"video", [](uint8_t *o, uint64_t pts, size_t) { tysynth::writeVideoPes(o, pts); }, tysynth::kVideoPesLength,
         0xE0, 0, 9},
        {"DTivo Layer II", tysynth::writeMpeg1AudioHeader, tysynth::kDTivoMpegHeaderLength, 0xC0, 5 + frame, 6},
        {"Standalone Layer II", tysynth::writeStandaloneAudioPes, tysynth::kStandalonePesLength, 0xC0, 10 + frame, 9},
        {"DTivo AC-3", tysynth::writeAc3Pes, tysynth::kAc3PesLength, 0xBD, 8 + frame, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[32];
        memset(out, 0xAA, sizeof out);
        c.write(out, 0x1ABCDEF01ull, frame);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 1);
        EXPECT_EQ(out[3], c.streamId);
        EXPECT_EQ(size_t(out[4] << 8 | out[5]), c.packetLength);
        EXPECT_EQ(tytest::decodePts(out + c.ptsAt), 0x1ABCDEF01ull);
        EXPECT_EQ(out[c.length], 0xAA) << "wrote past the header";
        if (c.ptsAt == 9) {
            EXPECT_EQ(out[6] & 0xC0, 0x80); // MPEG-2 PES: '10' marker
            EXPECT_EQ(out[7], 0x80);        // PTS only
            // A 16-byte header gives 7 here: five PTS bytes and two of stuffing.
            EXPECT_EQ(size_t(out[8]), c.length - 9);
            for (size_t i = 14; i < c.length; ++i)
                EXPECT_EQ(out[i], 0xFF) << "stuffing at " << i;
        }
    }
}

} // namespace
