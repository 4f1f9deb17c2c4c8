// An independent reader of ty streams, ffmpeg's ty demuxer, reads what we write: the
// video comes out byte for byte, and so does the audio wherever no record of it was
// cut at a chunk end (ffmpeg does not join those).
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using tysynth::Layout;

struct Case {
    const char *name;
    Layout layout;
    const char *audio;
    bool split;
    tysynth::ChunkHead head = tysynth::ChunkHead::Plain;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class FfmpegReads : public ::testing::TestWithParam<Case> {};

TEST_P(FfmpegReads, BothStreams)
{
    const Case &c = GetParam();
    const tytest::SourceSet *set = tytest::sourceSet(c.audio);
    ASSERT_TRUE(set);
    tytest::TempDir dir;
    std::string ty = dir.file("rec.ty");
    tysynth::SynthOptions o;
    o.layout = c.layout;
    o.splitAudio = c.split;
    o.chunkHead = c.head;
    tysynth::SynthReport r;
    std::string error;
    ASSERT_EQ(tytest::synthesizeFile(o, *set, ty, &r, &error), 0) << error;

    bool ac3 = r.codec == tysynth::AudioCodec::Ac3;
    std::string m2v = dir.file("v.m2v"), audio = dir.file(ac3 ? "a.ac3" : "a.mp2"), log;
    ASSERT_EQ(tytest::runProgram({"ffmpeg", "-nostdin", "-v",  "error", "-f",   "ty", "-i",
                                  ty,       "-map",     "0:v", "-c",    "copy", "-f", "mpeg2video",
                                  m2v,      "-map",     "0:a", "-c",    "copy", "-f", ac3 ? "ac3" : "mp2",
                                  audio},
                                 &log),
              0)
        << log;
    EXPECT_TRUE(tytest::readBytes(m2v) == set->video) << "video differs";

    std::string probe;
    ASSERT_EQ(tytest::runProgram({"ffprobe", "-v", "error", "-f", "ty", "-show_entries",
                                  "stream=codec_name,sample_rate", "-of", "csv=p=0", ty},
                                 &probe),
              0);
    EXPECT_NE(probe.find("mpeg2video"), std::string::npos) << probe;
    EXPECT_NE(probe.find(ac3 ? "ac3,48000" : "mp2,48000"), std::string::npos) << probe;

    // The frames ffmpeg gives back, in order, are the source's, except those whose
    // record was cut.
    tytest::ParsedStream parsed = tytest::parseStream(tytest::readChunks(ty));
    std::vector<uint8_t> got = tytest::readBytes(audio);
    const auto &frames = set->sources.audioInfo.frames;
    size_t pos = 0, found = 0;
    for (size_t i = 0; i < parsed.audio.size(); ++i) {
        const auto &f = frames[i % frames.size()];
        const uint8_t *want = set->audio.data() + f.offset;
        bool cut = parsed.audio[i].firstChunk != parsed.audio[i].lastChunk;
        if (pos + f.length <= got.size() && std::equal(want, want + f.length, got.begin() + pos)) {
            pos += f.length;
            ++found;
            continue;
        }
        ASSERT_TRUE(cut) << "frame " << i << " is missing from ffmpeg's audio";
        // Skip whatever ffmpeg made of the cut frame: up to the next whole frame. A frame's
        // first bytes alone name no place: frames of a steady tone begin alike.
        const auto &next = frames[(i + 1) % frames.size()];
        auto at = std::search(got.begin() + pos, got.end(), set->audio.begin() + next.offset,
                              set->audio.begin() + next.offset + next.length);
        pos = static_cast<size_t>(at - got.begin());
    }
    // A Standalone header record and its frame may sit in two chunks: ffmpeg joins those.
    const bool frameInRecord = c.layout == Layout::DTivo || c.layout == Layout::Series2Embedded;
    EXPECT_EQ(found, parsed.audio.size() - (frameInRecord ? parsed.splitPackets : 0));
    if (!c.split) {
        EXPECT_EQ(got.size(), pos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FfmpegReads,
    ::testing::Values(
        Case{"DTivoLayerII", Layout::DTivo, "audio.mp2", false},
        Case{"DTivoLayerIICut", Layout::DTivo, "audio.mp2", true}, Case{"DTivoAc3", Layout::DTivo, "audio.ac3", false},
        Case{"DTivoAc3Cut", Layout::DTivo, "audio.ac3", true},
        Case{"StandaloneLayerII", Layout::Standalone, "audio.mp2", true},
        Case{"Series2StandaloneLayerII", Layout::Series2Standalone, "audio.mp2", true, tysynth::ChunkHead::Indexed},
        Case{"Series2EmbeddedLayerII", Layout::Series2Embedded, "audio.mp2", false, tysynth::ChunkHead::Indexed},
        Case{"Series2EmbeddedLayerIICut", Layout::Series2Embedded, "audio.mp2", true, tysynth::ChunkHead::Indexed},
        Case{"Series2EmbeddedAc3", Layout::Series2Embedded, "audio.ac3", false, tysynth::ChunkHead::Indexed},
        Case{"StandaloneOlderHead", Layout::Standalone, "audio.mp2", true, tysynth::ChunkHead::Older},
        Case{"DTivoOlderHead", Layout::DTivo, "audio.mp2", false, tysynth::ChunkHead::Older}),
    [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

// With the part header first, ffprobe knows the file for a ty stream by itself.
TEST(FfmpegReads, PartHeaderMakesTheFormatKnown)
{
    const tytest::SourceSet *set = tytest::sourceSet("audio.mp2");
    ASSERT_TRUE(set);
    tytest::TempDir dir;
    for (bool header : {false, true}) {
        tysynth::SynthOptions o;
        o.partHeader = header;
        tysynth::SynthReport r;
        std::string error, probe;
        ASSERT_EQ(tytest::synthesizeFile(o, *set, dir.file("rec.ty"), &r, &error), 0) << error;
        ASSERT_EQ(tytest::runProgram({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                                      dir.file("rec.ty")},
                                     &probe),
                  0);
        EXPECT_EQ(probe == "ty\n", header) << probe;
    }
}

} // namespace

namespace {

// Two pad bytes after each AC-3 frame: ffmpeg's decoder makes the same sound of the
// stream with them as without (its stream copy keeps them, so only the sound compares).
TEST(FfmpegReads, Ac3PadBytesDecodeAsTheFramesAlone)
{
    const tytest::SourceSet *set = tytest::sourceSet("audio.ac3");
    ASSERT_TRUE(set);
    tytest::TempDir dir;
    std::vector<uint8_t> pcm[2];
    for (int padded = 0; padded < 2; ++padded) {
        tysynth::SynthOptions o;
        o.ac3Pad = padded != 0;
        o.splitAudio = false;
        tysynth::SynthReport r;
        std::string error, log, ty = dir.file("rec.ty"), out = dir.file("pcm");
        ASSERT_EQ(tytest::synthesizeFile(o, *set, ty, &r, &error), 0) << error;
        ASSERT_EQ(tytest::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "ty", "-i", ty, "-map", "0:a",
                                      "-f", "s16le", out},
                                     &log),
                  0)
            << log;
        EXPECT_EQ(log, "") << "ffmpeg complains";
        pcm[padded] = tytest::readBytes(out);
    }
    EXPECT_FALSE(pcm[0].empty());
    EXPECT_TRUE(pcm[0] == pcm[1]) << pcm[0].size() << " against " << pcm[1].size() << " bytes of sound";
}

} // namespace
