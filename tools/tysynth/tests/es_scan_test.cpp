// The elementary-stream scanners against what ffprobe finds in the same files, and on
// broken input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "audio_es.h"
#include "test_support.h"
#include "video_es.h"

namespace {

using tysynth::AudioCodec;
using tysynth::AudioEsInfo;
using tysynth::VideoEsInfo;
using tysynth::VideoUnitKind;

// Blank lines are dropped so that the number of strings equals the number of rows ffprobe printed,
// which the tests compare with their own counts.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

TEST(VideoScan, UnitsTileTheStreamAndGiveFfprobesDisplayOrder)
{
    std::vector<uint8_t> video = tytest::readBytes(tytest::fixture("video.m2v"));
    ASSERT_FALSE(video.empty());
    VideoEsInfo info;
    ASSERT_TRUE(tysynth::scanVideoEs(video.data(), video.size(), &info));
    // The tiling loop starts at offset 0, so it needs a stream with nothing before its first start
    // code.
    EXPECT_EQ(info.leadingBytes, 0u);
    EXPECT_EQ(info.frameRateCode, 4); // 29.97
    EXPECT_TRUE(info.hasBPictures);

    size_t pos = 0;
    // Indexed by display position, holding the picture's position in coding order; -1 marks a slot
    // no picture has claimed. Pictures coded I P B B and shown I B B P would give 0, 2, 3, 1.
    std::vector<int64_t> codedByDisplay(info.pictureCount, -1);
    int64_t coded = 0;
    for (const auto &u : info.units) {
        // Each unit must begin where the one before ended. Together with the final check of pos
        // against the file size, this proves there are no gaps, overlaps or lost tail.
        ASSERT_EQ(u.offset, pos);
        // Four bytes are the prefix 00 00 01 and the code byte, so this must hold before p[3] is
        // read.
        ASSERT_GE(u.length, 4u);
        const uint8_t *p = video.data() + u.offset;
        ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 1);
        uint8_t expected = u.kind == VideoUnitKind::Sequence ? 0xB3 : u.kind == VideoUnitKind::Gop ? 0xB8 : 0x00;
        EXPECT_EQ(p[3], expected);
        if (u.kind == VideoUnitKind::Picture) {
            // Both bounds are assertions because displayIndex is used as a subscript straight
            // after; going on with a bad one would write outside the vector.
            ASSERT_GE(u.displayIndex, 0);
            ASSERT_LT(u.displayIndex, static_cast<int64_t>(info.pictureCount));
            EXPECT_EQ(codedByDisplay[u.displayIndex], -1) << "two pictures show at " << u.displayIndex;
            codedByDisplay[u.displayIndex] = coded++;
        }
        pos += u.length;
    }
    EXPECT_EQ(pos, video.size());

    // ffprobe lists frames in display order with their position in coding order.
    std::string out;
    ASSERT_EQ(tytest::runProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "frame=coded_picture_number", "-of", "csv=p=0", tytest::fixture("video.m2v")},
                                 &out),
              0);
    std::vector<std::string> probe = lines(out);
    // Equal counts keep the loop below inside codedByDisplay. A slot still at -1 fails there,
    // since ffprobe's picture numbers start at 0.
    ASSERT_EQ(probe.size(), info.pictureCount);
    for (size_t d = 0; d < probe.size(); ++d)
        ASSERT_EQ(std::atoll(probe[d].c_str()), codedByDisplay[d]) << "display position " << d;
}

class AudioScan : public ::testing::TestWithParam<const char *> {};

TEST_P(AudioScan, FramesAreFfprobesPackets)
{
    std::string path = tytest::fixture(GetParam());
    std::vector<uint8_t> audio = tytest::readBytes(path);
    ASSERT_FALSE(audio.empty());
    AudioEsInfo info;
    // No codec is passed in, so the scanner has to tell Layer II from AC-3 by the bytes. The same
    // body therefore serves both fixtures.
    ASSERT_TRUE(tysynth::scanAudioEs(audio.data(), audio.size(), &info));
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.skippedBytes, 0u);

    std::string out;
    ASSERT_EQ(tytest::runProgram({"ffprobe", "-v", "error", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path},
                                 &out),
              0);
    std::vector<std::string> probe = lines(out);
    ASSERT_EQ(probe.size(), info.frames.size());
    for (size_t i = 0; i < probe.size(); ++i) {
        // ffprobe prints "size,pos" whatever order they are asked in.
        std::ostringstream mine;
        // Written in ffprobe's own form, so one string comparison checks a frame's length and its
        // offset together.
        mine << info.frames[i].length << "," << info.frames[i].offset;
        ASSERT_EQ(probe[i], mine.str()) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AudioScan, ::testing::Values("audio.mp2", "audio.ac3"));

// A length of 0 means the header is refused. Layer II lengths are 144 * bit rate / sample rate,
// rounded down, plus the padding byte: 144 * 192000 / 48000 = 576, and 144 * 384000 / 44100 gives
// 1253 + 1 = 1254.
TEST(AudioScan, HeaderLengths)
{
    struct Case {
        // Six bytes reach as far as bsid in an AC-3 header. The Layer II rows give four and the
        // rest are zero.
        uint8_t bytes[6];
        bool ac3;
        size_t length;
        unsigned rate;
    } cases[] = {
        {{0xFF, 0xFD, 0xA4, 0x00}, false, 576, 48000},  // 192 kbit/s, 48 kHz
        {{0xFF, 0xFC, 0xA4, 0x00}, false, 576, 48000},  // the same with a CRC
        {{0xFF, 0xFD, 0xE2, 0x00}, false, 1254, 44100}, // 384 kbit/s, 44.1 kHz, padded
        {{0xFF, 0xFD, 0xAC, 0x00}, false, 0, 0},        // reserved sample rate
        {{0xFF, 0xFD, 0xF4, 0x00}, false, 0, 0},        // forbidden bit rate
        {{0xFF, 0xFD, 0x04, 0x00}, false, 0, 0},        // free format: no length to go by
        {{0xFF, 0xFB, 0xA4, 0x00}, false, 0, 0},        // Layer III
        {{0x0B, 0x77, 0, 0, 0x1C, 0x40}, true, 1536, 48000},
        {{0x0B, 0x77, 0, 0, 0x41, 0x40}, true, 140, 44100},
        {{0x0B, 0x77, 0, 0, 0x80, 0x40}, true, 192, 32000},
        {{0x0B, 0x77, 0, 0, 0xC0, 0x40}, true, 0, 0}, // reserved fscod
        {{0x0B, 0x77, 0, 0, 0x26, 0x40}, true, 0, 0}, // frmsizecod 38
        {{0x0B, 0x77, 0, 0, 0x1C, 0x80}, true, 0, 0}, // bsid 16: Enhanced AC-3
    };
    for (const Case &c : cases) {
        unsigned rate = 0;
        size_t length = c.ac3 ? tysynth::ac3FrameLength(c.bytes, &rate) : tysynth::layer2FrameLength(c.bytes, &rate);
        EXPECT_EQ(length, c.length) << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2]) << " " << int(c.bytes[4]);
        // The rate is compared only for accepted headers; the 0 in refused rows is a filler, not a
        // promise about what the function leaves in rate.
        if (c.length) {
            EXPECT_EQ(rate, c.rate);
        }
    }
}

// Garbage between frames and a cut last frame are passed over and counted.
TEST(AudioScan, SkipsGarbageAndACutFrame)
{
    std::vector<uint8_t> audio = tytest::readBytes(tytest::fixture("audio.mp2"));
    // The slices below take two whole 576-byte frames and the first 100 bytes of a third, so the
    // fixture must hold at least that much.
    ASSERT_GE(audio.size(), 3 * 576u);
    std::vector<uint8_t> damaged(audio.begin(), audio.begin() + 576);
    // The garbage includes an FF followed by 00, so a scanner that stops at any FF without
    // checking the next byte is caught.
    damaged.insert(damaged.end(), {0x12, 0x34, 0xFF, 0x00, 0x56});
    damaged.insert(damaged.end(), audio.begin() + 576, audio.begin() + 2 * 576);
    damaged.insert(damaged.end(), audio.begin() + 2 * 576, audio.begin() + 2 * 576 + 100);
    AudioEsInfo info;
    ASSERT_TRUE(tysynth::scanAudioEs(damaged.data(), damaged.size(), &info));
    ASSERT_EQ(info.frames.size(), 2u);
    // The second frame starts after the first and the five garbage bytes, at 581. The skipped
    // total is those 5 plus the 100 bytes of the cut frame, 105.
    EXPECT_EQ(info.frames[1].offset, 576u + 5);
    EXPECT_EQ(info.skippedBytes, 5u + 100);
}

// Whatever the bytes, the scanners stay inside them (the sanitizer build checks) and
// give a sound answer. Each input sits in a buffer of exactly its own size.
TEST(Scanners, BrokenInput)
{
    // Only one input may be 13 bytes long, because the last check of the loop picks the valid
    // stream by its size. The row with rate code 0 has an extra final byte, making it 14; keep new
    // inputs off that length.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0x00},
        {0x00, 0x00, 0x01},
        {0x00, 0x00, 0x01, 0xB3},
        {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0},
        {0x00, 0x00, 0x01, 0x00, 0x00},
        {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x14, 0x00, 0x00, 0x01, 0x00, 0x00},
        {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F}, // rate code 0
        {0xFF, 0xFD},
        {0xFF, 0xFD, 0xA4},
        {0x0B, 0x77, 0x00, 0x00, 0x1C},
        {0xFF, 0xFD, 0xA4, 0x00, 0x00}, // a whole header, a cut frame
    };
    for (const auto &in : inputs) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.size() ? in.size() : 1]);
        std::copy(in.begin(), in.end(), exact.get());
        VideoEsInfo v;
        bool videoOk = tysynth::scanVideoEs(exact.get(), in.size(), &v);
        AudioEsInfo a;
        bool audioOk = tysynth::scanAudioEs(exact.get(), in.size(), &a);
        // No input holds a complete audio frame: the Layer II header used here calls for 576 bytes
        // and the longest input has 14.
        EXPECT_FALSE(audioOk) << "input of " << in.size() << " bytes";
        // The sum must hold even when scanVideoEs returns false: leadingBytes and the units still
        // account for every input byte, and for an empty input both add up to 0.
        size_t tiled = v.leadingBytes;
        for (const auto &u : v.units)
            tiled += u.length;
        EXPECT_EQ(tiled, in.size());
        // Only the complete sequence header with a usable frame rate and a picture passes.
        EXPECT_EQ(videoOk, in.size() == 13) << "input of " << in.size() << " bytes";
    }
}

} // namespace
