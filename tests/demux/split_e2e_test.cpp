// quillon-cli split, run as a real process on recordings the synthesizer made from
// ffmpeg-encoded streams. The expected outputs are the sources themselves: the .m2v is
// the source video from its first sequence header on, the .m2a the source audio from
// the first frame that is not too early for the first picture, and the A/V offset is
// what the timestamps written make of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "test_support.h"

namespace {

using tysynth::AudioCodec;
using tysynth::Fault;
using tysynth::Layout;
using tysynth::SynthOptions;
using tysynth::SynthReport;
using tytest::expectedOffsetMs;
using tytest::firstAudioFrame;
using tytest::sourceFrames;
using tytest::sources;
using Bytes = std::vector<uint8_t>;

struct Split {
    int status = -1;
    std::string log; // the log pane: quillon-cli's standard output
    std::string txt; // the .txt file, when asked for
    Bytes m2v, m2a;
    bool haveOffset = false;
    int offsetMs = 0; // negative: audio plays late
};

// The final A/V report of a log pane, when it has one.
void readOffset(Split *s)
{
    std::smatch m;
    static const std::regex offset("A/V Sync Offset: (-?)(\\d+)ms \\(i\\.e\\. plays (\\d+)ms (early|late)!\\)");
    if (std::regex_search(s->log, m, offset)) {
        s->haveOffset = true;
        s->offsetMs = std::stoi(m[2]) * (m[1] == "-" ? -1 : 1);
        EXPECT_EQ(m[2], m[3]);
        EXPECT_EQ(m[4] == "late", m[1] == "-");
    }
}

// Synthesizes a recording into dir and splits it with the given extra options.
Split synthesizeAndSplit(const tytest::TempDir &dir, const SynthOptions &options, const tytest::SourceSet &set,
                         SynthReport *report, const std::vector<std::string> &splitOptions = {})
{
    Split s;
    std::string ty = dir.file("rec.ty"), error;
    EXPECT_EQ(tytest::synthesizeFile(options, set, ty, report, &error), 0) << error;
    std::vector<std::string> argv = {QUILLON_CLI, "split"};
    argv.insert(argv.end(), splitOptions.begin(), splitOptions.end());
    argv.push_back(ty);
    std::string out;
    s.status = tytest::runProgram(argv, &out);
    // Status lines (standard error) are interleaved; keep the log text.
    s.log = out;
    s.m2v = tytest::readBytes(ty + ".m2v");
    s.m2a = tytest::readBytes(ty + ".m2a");
    Bytes txt = tytest::readBytes(ty + ".txt");
    s.txt.assign(txt.begin(), txt.end());
    readOffset(&s);
    return s;
}

Bytes sourceVideo(const tytest::SourceSet &set, const SynthReport &r)
{
    // The packed video is the source from the first packed unit on, looped.
    Bytes packed;
    size_t from = r.firstPictureSourceOffset;
    while (packed.size() < r.videoBytes) {
        size_t take = std::min<size_t>(set.video.size() - from, r.videoBytes - packed.size());
        packed.insert(packed.end(), set.video.begin() + from, set.video.begin() + from + take);
        from = 0;
    }
    return Bytes(packed.begin() + r.firstSeqVideoOffset, packed.end());
}

void expectContains(const std::string &text, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line;
}

// ---------------------------------------------------------------------------------------
// Clean recordings.

struct CleanCase {
    const char *name;
    Layout layout;
    const char *audio;
    int leadMs;
    size_t startPicture;
    unsigned loops;
    bool partHeader = false;
};

void PrintTo(const CleanCase &c, std::ostream *os)
{
    *os << c.name;
}

class CleanSplit : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanSplit, OutputsAreTheSources)
{
    const CleanCase &c = GetParam();
    const tytest::SourceSet &set = sources(c.audio);
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    o.audioLeadTicks = c.leadMs * 90;
    o.startPicture = c.startPicture;
    o.loops = c.loops;
    o.partHeader = c.partHeader;
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r);
    ASSERT_EQ(s.status, 0) << s.log;

    EXPECT_TRUE(s.m2v == sourceVideo(set, r)) << ".m2v of " << s.m2v.size() << " bytes differs from the source";
    uint64_t first = firstAudioFrame(r);
    if (c.leadMs > 100) {
        EXPECT_GT(first, 0u) << "some audio should be too early";
    }
    EXPECT_TRUE(s.m2a == sourceFrames(set, first, r.audioFrames))
        << ".m2a of " << s.m2a.size() << " bytes differs from source frames " << first << " to " << r.audioFrames;
    ASSERT_TRUE(s.haveOffset) << s.log;
    EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));

    const bool ac3 = r.codec == AudioCodec::Ac3;
    expectContains(
        s.log,
        {
            c.layout == Layout::DTivo ? "Detected Tivo Type: DTivo\r\n" : "Detected Tivo Type: Standalone\r\n",
            ac3 ? "Detected Audio Stream Type: Dolby Digital 5.1\r\n" : "Detected Audio Stream Type: MPEG Layer II\r\n",
            ac3 ? "Final standardAudioDiff = 2880 or 00:00:00.032\r\n"
                : "Final standardAudioDiff = 2160 or 00:00:00.024\r\n",
            ac3 ? "Final standardFrameLength = 768\r\n" : "Final standardFrameLength = 576\r\n",
            "Processing file: '",
            "Done with '",
        });
    // A clean recording has nothing to report on the way.
    EXPECT_EQ(s.log.find("Not in sequence"), std::string::npos);
    EXPECT_EQ(s.log.find("Error."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CleanSplit,
    ::testing::Values(CleanCase{"DTivoLayerII", Layout::DTivo, "audio.mp2", 0, 0, 1},
                      CleanCase{"StandaloneLayerII", Layout::Standalone, "audio.mp2", 0, 0, 1},
                      CleanCase{"DTivoAc3", Layout::DTivo, "audio.ac3", 0, 0, 1},
                      CleanCase{"DTivoAudioWellBeforeVideo", Layout::DTivo, "audio.mp2", 1500, 0, 1},
                      CleanCase{"StandaloneAudioWellBeforeVideo", Layout::Standalone, "audio.mp2", 1500, 0, 1},
                      CleanCase{"DTivoAc3AudioBeforeVideo", Layout::DTivo, "audio.ac3", 700, 0, 1},
                      CleanCase{"DTivoAudioAfterVideo", Layout::DTivo, "audio.mp2", -400, 0, 1},
                      CleanCase{"DTivoStartInsideAGop", Layout::DTivo, "audio.mp2", 0, 20, 1},
                      CleanCase{"StandaloneLooped", Layout::Standalone, "audio.mp2", 0, 0, 3},
                      CleanCase{"DTivoWithPartHeader", Layout::DTivo, "audio.ac3", 0, 0, 1, true}),
    [](const ::testing::TestParamInfo<CleanCase> &param) { return std::string(param.param.name); });

// The low 32 bits of the PTS wrap in the middle of the recording (every 13.25 hours of
// the 33-bit clock): nothing may be lost at the wrap.
TEST(CleanSplit, PtsWrapInTheMiddle)
{
    for (Layout layout : {Layout::DTivo, Layout::Standalone}) {
        SCOPED_TRACE(layout == Layout::DTivo ? "DTivo" : "Standalone");
        const tytest::SourceSet &set = sources("audio.mp2");
        tytest::TempDir dir;
        SynthOptions o;
        o.layout = layout;
        o.wrapInMiddle = true;
        SynthReport r;
        Split s = synthesizeAndSplit(dir, o, set, &r);
        ASSERT_EQ(s.status, 0);
        ASSERT_GT(r.wrapChunk, 10);
        EXPECT_TRUE(s.m2v == sourceVideo(set, r)) << ".m2v is " << s.m2v.size() << " bytes";
        EXPECT_TRUE(s.m2a == sourceFrames(set, firstAudioFrame(r), r.audioFrames)) << ".m2a is " << s.m2a.size();
        EXPECT_EQ(s.log.find("Not in sequence"), std::string::npos);
        EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));
    }
}

// A Standalone recorder never carries AC-3: such a stream is given up, with both outputs
// left empty and the report made from nothing, and the split counts as failed.
TEST(CleanSplit, StandaloneWithAc3IsAbandoned)
{
    const tytest::SourceSet &set = sources("audio.ac3");
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = Layout::Standalone;
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r);
    ASSERT_EQ(s.status, 1);
    expectContains(s.log, {"Detected Tivo Type: Standalone\r\n",
                           "Aborting... The is no chance of a DD5.1 in standalone mode...\r\n",
                           "A/V Sync Offset: -0ms (i.e. plays 0ms late!)\r\n"});
    EXPECT_TRUE(s.m2v.empty());
    EXPECT_TRUE(s.m2a.empty());
}

// ---------------------------------------------------------------------------------------
// Every recorder generation: the Series 2 layouts with either audio form (and with the
// picture in the sequence-header record), the older chunk head, AC-3 records with pad
// bytes, and streams with and without caption and XDS records. Split at verbose level 1
// with a .txt, where any trouble on the way is told; none of them is stepped.

struct GenerationCase {
    const char *name;
    Layout layout;
    const char *audio;
    tysynth::ChunkHead head;
    bool ac3Pad;
    bool otherRecords;
    int leadMs;
    std::vector<std::string> messages; // in the .txt
    bool seqWithPicture = false;
};

void PrintTo(const GenerationCase &c, std::ostream *os)
{
    *os << c.name;
}

class Generations : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(Generations, OutputsAreTheSources)
{
    const GenerationCase &c = GetParam();
    const tytest::SourceSet &set = sources(c.audio);
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    o.chunkHead = c.head;
    o.ac3Pad = c.ac3Pad;
    o.otherRecords = c.otherRecords;
    o.audioLeadTicks = c.leadMs * 90;
    o.seqWithPicture = c.seqWithPicture;
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r, {"-v", "1", "-t"});
    ASSERT_EQ(s.status, 0) << s.log;

    EXPECT_TRUE(s.m2v == sourceVideo(set, r)) << ".m2v of " << s.m2v.size() << " bytes differs from the source";
    uint64_t first = firstAudioFrame(r);
    if (c.leadMs > 100) {
        EXPECT_GT(first, 0u) << "some audio should be too early";
    }
    EXPECT_TRUE(s.m2a == sourceFrames(set, first, r.audioFrames))
        << ".m2a of " << s.m2a.size() << " bytes differs from source frames " << first << " to " << r.audioFrames;
    ASSERT_TRUE(s.haveOffset) << s.log;
    EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));
    expectContains(s.txt, c.messages);
    for (const char *trouble : {"Woah", "Error.", "ERROR", "Not in sequence", "Bad Chunk", "bad chunk", "Keeping step"})
        EXPECT_EQ(s.txt.find(trouble), std::string::npos) << trouble;
    EXPECT_EQ(s.log.find("Kept audio and video in step"), std::string::npos) << "a recording without breaks is stepped";
}

const char kSeries2Apart[] = "Detected Stream Layout: Series 2, audio PES header in a record of its own\r\n";
const char kSeries2Embedded[] = "Detected Stream Layout: Series 2, audio PES header in front of the frame\r\n";

// The recorder kind the log pane names for a layout, and the layout line that follows.
std::string kindLines(Layout layout)
{
    switch (layout) {
    case Layout::DTivo:
        return "Detected Tivo Type: DTivo\r\n";
    case Layout::Standalone:
        return "Detected Tivo Type: Standalone\r\n";
    case Layout::Series2Standalone:
        return std::string("Detected Tivo Type: Standalone\r\n") + kSeries2Apart;
    case Layout::Series2Embedded:
        return std::string("Detected Tivo Type: DTivo\r\n") + kSeries2Embedded;
    }
    return "";
}
const char kOlderHead[] = "Detected Chunk Head: older, one-byte record count\r\n";
const char kLayerII[] = "Detected Audio Stream Type: MPEG Layer II\r\n";
const char kDolby[] = "Detected Audio Stream Type: Dolby Digital 5.1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Recordings, Generations,
    ::testing::Values(
        // The first two layouts report nothing new.
        GenerationCase{"DTivoLayerII",
                       Layout::DTivo,
                       "audio.mp2",
                       tysynth::ChunkHead::Plain,
                       false,
                       true,
                       0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kLayerII}},
        GenerationCase{"StandaloneLayerIIIndexedHead",
                       Layout::Standalone,
                       "audio.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       0,
                       {std::string("Detected Tivo Type: Standalone\r\n") + kLayerII}},
        GenerationCase{"Series2StandaloneLayerII",
                       Layout::Series2Standalone,
                       "audio.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       0,
                       {std::string("Detected Tivo Type: Standalone\r\n") + kSeries2Apart + kLayerII,
                        "Final standardAudioSize = 592\r\n"}},
        GenerationCase{"Series2EmbeddedLayerII",
                       Layout::Series2Embedded,
                       "audio.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kSeries2Embedded + kLayerII,
                        "Final standardAudioSize = 592\r\n"}},
        GenerationCase{"Series2EmbeddedLayerII32kHz",
                       Layout::Series2Embedded,
                       "audio32k.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       0,
                       {kSeries2Embedded, "Final standardFrameLength = 864\r\n",
                        "Final standardAudioDiff = 3240 or 00:00:00.036\r\n"}},
        GenerationCase{"Series2StandaloneLayerII32kHz",
                       Layout::Series2Standalone,
                       "audio32k.mp2",
                       tysynth::ChunkHead::Plain,
                       false,
                       true,
                       0,
                       {kSeries2Apart, "Final standardFrameLength = 864\r\n"}},
        // As some Series 2 recorders file a group: sequence header, GOP header and picture
        // in one record.
        GenerationCase{"Series2StandaloneLayerII32kHzPictureInSeqRecord",
                       Layout::Series2Standalone,
                       "audio32k.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       0,
                       {kSeries2Apart, "Final standardFrameLength = 864\r\n"},
                       true},
        GenerationCase{"Series2EmbeddedLayerII32kHzPictureInSeqRecord",
                       Layout::Series2Embedded,
                       "audio32k.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       0,
                       {kSeries2Embedded, "Final standardFrameLength = 864\r\n"},
                       true},
        GenerationCase{"Series2StandaloneLayerIIPictureInSeqRecordOlderHead",
                       Layout::Series2Standalone,
                       "audio.mp2",
                       tysynth::ChunkHead::Older,
                       false,
                       false,
                       300,
                       {std::string(kSeries2Apart) + kOlderHead},
                       true},
        GenerationCase{"Series2EmbeddedAc3PaddedPictureInSeqRecord",
                       Layout::Series2Embedded,
                       "audio.ac3",
                       tysynth::ChunkHead::Plain,
                       true,
                       true,
                       0,
                       {std::string(kSeries2Embedded) + kDolby},
                       true},
        GenerationCase{"Series2EmbeddedAc3",
                       Layout::Series2Embedded,
                       "audio.ac3",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       0,
                       {std::string(kSeries2Embedded) + kDolby}},
        GenerationCase{"Series2EmbeddedAc3Padded",
                       Layout::Series2Embedded,
                       "audio.ac3",
                       tysynth::ChunkHead::Indexed,
                       true,
                       true,
                       0,
                       {kSeries2Embedded, "Final standardFrameLength = 768\r\n"}},
        GenerationCase{"DTivoAc3Padded",
                       Layout::DTivo,
                       "audio.ac3",
                       tysynth::ChunkHead::Plain,
                       true,
                       true,
                       0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kDolby, "Final standardAudioSize = 784\r\n"}},
        GenerationCase{"DTivoAc3PaddedAudioBeforeVideo",
                       Layout::DTivo,
                       "audio.ac3",
                       tysynth::ChunkHead::Plain,
                       true,
                       true,
                       700,
                       {kDolby}},
        GenerationCase{"StandaloneOlderHead",
                       Layout::Standalone,
                       "audio.mp2",
                       tysynth::ChunkHead::Older,
                       false,
                       true,
                       0,
                       {std::string("Detected Tivo Type: Standalone\r\n") + kOlderHead + kLayerII}},
        GenerationCase{"DTivoOlderHead",
                       Layout::DTivo,
                       "audio.mp2",
                       tysynth::ChunkHead::Older,
                       false,
                       true,
                       0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kOlderHead + kLayerII}},
        GenerationCase{"Series2StandaloneOlderHead",
                       Layout::Series2Standalone,
                       "audio.mp2",
                       tysynth::ChunkHead::Older,
                       false,
                       true,
                       0,
                       {std::string(kSeries2Apart) + kOlderHead}},
        GenerationCase{"Series2EmbeddedWithoutOtherRecords",
                       Layout::Series2Embedded,
                       "audio.mp2",
                       tysynth::ChunkHead::Plain,
                       false,
                       false,
                       0,
                       {kSeries2Embedded}},
        GenerationCase{"DTivoWithoutOtherRecords",
                       Layout::DTivo,
                       "audio.mp2",
                       tysynth::ChunkHead::Plain,
                       false,
                       false,
                       0,
                       {kLayerII}},
        GenerationCase{"Series2StandaloneAudioWellBeforeVideo",
                       Layout::Series2Standalone,
                       "audio.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       1500,
                       {kSeries2Apart, "Dumping a 'too early' audio packet.\r\n"}},
        GenerationCase{"Series2EmbeddedAudioBeforeVideo",
                       Layout::Series2Embedded,
                       "audio.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       900,
                       {kSeries2Embedded}},
        GenerationCase{"Series2EmbeddedAudioAfterVideo",
                       Layout::Series2Embedded,
                       "audio.mp2",
                       tysynth::ChunkHead::Indexed,
                       false,
                       true,
                       -400,
                       {kSeries2Embedded}}),
    [](const ::testing::TestParamInfo<GenerationCase> &param) { return std::string(param.param.name); });

// At verbose level 0 the log pane (quillon-cli's standard output) tells the layout found,
// in order with the other start-up lines; the DTivo and Standalone layouts add no line.
TEST(LayoutInTheLog, EachLayoutIsToldInTheLogPane)
{
    struct Case {
        const char *name;
        Layout layout;
        tysynth::ChunkHead head;
        std::string lines;
        bool newLines;
    } cases[] = {
        {"DTivo", Layout::DTivo, tysynth::ChunkHead::Indexed, std::string("Detected Tivo Type: DTivo\r\n") + kLayerII,
         false},
        {"Standalone", Layout::Standalone, tysynth::ChunkHead::Plain,
         std::string("Detected Tivo Type: Standalone\r\n") + kLayerII, false},
        {"Series2Apart", Layout::Series2Standalone, tysynth::ChunkHead::Indexed,
         std::string("Detected Tivo Type: Standalone\r\n") + kSeries2Apart + kLayerII, true},
        {"Series2EmbeddedOlderHead", Layout::Series2Embedded, tysynth::ChunkHead::Older,
         std::string("Detected Tivo Type: DTivo\r\n") + kSeries2Embedded + kOlderHead + kLayerII, true},
    };
    const tytest::SourceSet &set = sources("audio.mp2");
    for (const Case &c : cases) {
        tytest::TempDir dir;
        SynthOptions o;
        o.layout = c.layout;
        o.chunkHead = c.head;
        SynthReport r;
        Split s = synthesizeAndSplit(dir, o, set, &r);
        ASSERT_EQ(s.status, 0) << c.name << "\n" << s.log;
        EXPECT_NE(s.log.find(c.lines), std::string::npos) << c.name << "\n" << s.log;
        EXPECT_EQ(s.log.find("Detected Stream Layout") != std::string::npos, c.newLines) << c.name;
        EXPECT_EQ(s.log.find("Detected Chunk Head") != std::string::npos, c.head == tysynth::ChunkHead::Older)
            << c.name;
        EXPECT_TRUE(s.m2v == sourceVideo(set, r)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// Duplicate, bad and out-of-sequence chunks are dropped whole: the outputs are those of
// the clean recording. Run at verbose level 1 with a .txt, where the reasons are told.

struct DroppedCase {
    const char *name;
    Layout layout;
    const char *audio;
    std::vector<const char *> faults;
    std::vector<std::string> messages; // in the .txt
    unsigned loops = 1;
};

void PrintTo(const DroppedCase &c, std::ostream *os)
{
    *os << c.name;
}

class DroppedChunks : public ::testing::TestWithParam<DroppedCase> {};

const char kDuplicate[] = "**** We got a duplicate CHUNK. (";
const char kMainPumpBad[] = "Main Pump: Bad Chunk! Skipping!\r\n";
const char kStartupBad[] =
    "Startup: Found a bad chunk in the first Analysis-10. Skipping until there are 10 good ones.\r\n";
const char kNotInSequence[] = "Nope... Not in sequence... Skipping it...\r\n\r\n";

TEST_P(DroppedChunks, LeaveTheOutputsAsTheyWere)
{
    const DroppedCase &c = GetParam();
    const tytest::SourceSet &set = sources(c.audio);
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    o.loops = c.loops;
    for (const char *faultText : c.faults) {
        Fault f;
        ASSERT_TRUE(tysynth::parseFault(faultText, &f)) << faultText;
        o.faults.push_back(f);
    }
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r, {"-v", "1", "-t"});
    ASSERT_EQ(s.status, 0);
    // A copy from less than five seconds away (on Dolby Digital: 260 steps) in whole
    // audio steps would pass as a hole bridged; the cases take theirs from further.
    const uint64_t farEnough = r.codec == AudioCodec::Ac3 ? 260 * 2880 + 1 : 450000;
    for (const auto &f : r.faults) {
        if (f.fault.kind == tysynth::FaultKind::OutOfSequence) {
            ASSERT_GE(f.audioPtsDistance, farEnough) << "the copied chunk lies too close";
        }
    }

    EXPECT_TRUE(s.m2v == sourceVideo(set, r)) << ".m2v is " << s.m2v.size() << " bytes";
    EXPECT_TRUE(s.m2a == sourceFrames(set, firstAudioFrame(r), r.audioFrames)) << ".m2a is " << s.m2a.size();
    EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));
    expectContains(s.txt, c.messages);
    // The final report is shown in the log pane at every verbose level.
    EXPECT_NE(s.log.find("A/V Sync Offset: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DroppedChunks,
    ::testing::Values(
        DroppedCase{"Duplicate", Layout::DTivo, "audio.mp2", {"dup:12"}, {kDuplicate}},
        DroppedCase{"DuplicateDuringAnalysis", Layout::Standalone, "audio.mp2", {"dup:3"}, {kDuplicate}},
        DroppedCase{"ZeroCount", Layout::DTivo, "audio.mp2", {"bad-count:14"}, {kMainPumpBad}},
        DroppedCase{"HighCountDuringAnalysis", Layout::DTivo, "audio.ac3", {"bad-count-high:4"}, {kStartupBad}},
        DroppedCase{"SizesPastTheEnd",
                    Layout::Standalone,
                    "audio.mp2",
                    {"bad-size:20"},
                    {kMainPumpBad, "checkNumRecs: The size is wrong at "}},
        DroppedCase{"OutOfSequence",
                    Layout::DTivo,
                    "audio.mp2",
                    {"oos:28:2"},
                    {"Found an OOB packet... ", kNotInSequence}},
        DroppedCase{"OutOfSequenceAc3", Layout::DTivo, "audio.ac3", {"oos:50:1"}, {kNotInSequence}, 2},
        DroppedCase{"Series2OutOfSequence",
                    Layout::Series2Embedded,
                    "audio.mp2",
                    {"oos:28:2"},
                    {"Found an OOB packet... The Video Diff is: ", kNotInSequence}},
        DroppedCase{"Series2AllTogether",
                    Layout::Series2Standalone,
                    "audio.mp2",
                    {"dup:2", "bad-size:6", "dup:12", "bad-count:15", "oos:27:2"},
                    {kDuplicate, kStartupBad, kMainPumpBad, kNotInSequence}},
        DroppedCase{"AllTogether",
                    Layout::Standalone,
                    "audio.mp2",
                    {"dup:2", "bad-size:6", "dup:12", "bad-count:15", "oos:27:2", "bad-count-high:24"},
                    {kDuplicate, kStartupBad, kMainPumpBad, kNotInSequence}}),
    [](const ::testing::TestParamInfo<DroppedCase> &param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------
// Holes: chunks missing from the recording.

// Per-frame checksums of a decoded video stream, in display order.
std::vector<std::string> frameSums(const std::string &path)
{
    std::string out;
    tytest::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "framemd5", "-"}, &out);
    std::vector<std::string> sums;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t comma = line.rfind(',');
        if (line.rfind("0, ", 0) == 0 && comma != std::string::npos && line.size() - comma == 34)
            sums.push_back(line.substr(comma + 2));
    }
    return sums;
}

size_t commonPrefix(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

size_t commonSuffix(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

// Decoded audio as 16-bit samples, all channels interleaved.
std::vector<int16_t> decodeAudio(const std::string &path)
{
    tytest::TempDir dir;
    std::string pcm = dir.file("pcm");
    tytest::runProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-i", path, "-f", "s16le", pcm});
    Bytes raw = tytest::readBytes(pcm);
    std::vector<int16_t> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return samples;
}

// The decoders work in floating point and carry state from frame to frame, so the same
// frames decode a little apart after a cut: samples agree within 1/1000 of full scale
// (a frame out of place differs by far more).
bool samplesAgree(const int16_t *a, const int16_t *b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (std::abs(a[i] - b[i]) > 32)
            return false;
    return true;
}

struct HoleCase {
    const char *name;
    Layout layout;
    const char *audio;
    uint64_t at, count;
    // The chunk before the hole ends inside an audio packet, whose rest the hole takes.
    bool cutBeforeHole;
    std::vector<std::string> messages; // in the .txt
};

void PrintTo(const HoleCase &c, std::ostream *os)
{
    *os << c.name;
}

class Holes : public ::testing::TestWithParam<HoleCase> {};

void expectHoleBridged(const Split &s, const tytest::SourceSet &set, const SynthReport &r,
                       const tysynth::FaultReport &hole, const tytest::TempDir &dir);

// A hole under five seconds is bridged: the chunks after it are kept, the video is the
// source without the bytes the hole took, the audio is the source's frames before and
// after the hole with at most the frames the hole cut, made whole, between them; both
// outputs decode to their full length with damage only at the hole.
TEST_P(Holes, ShortHoleIsBridged)
{
    const HoleCase &c = GetParam();
    const tytest::SourceSet &set = sources(c.audio);
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    if (c.cutBeforeHole)
        o.cutAudioAt.push_back(c.at - 1);
    o.faults.push_back({tysynth::FaultKind::Hole, c.at, c.count, 0});
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r, {"-v", "1", "-t"});
    ASSERT_EQ(s.status, 0);
    const tysynth::FaultReport &hole = r.faults[0];
    {
        bool cut = false;
        for (const auto &a : tytest::parseStream(tytest::readChunks(dir.file("rec.ty"))).audio)
            if (a.firstChunk == c.at - 1 && a.lastChunk != a.firstChunk)
                cut = true;
        ASSERT_EQ(cut, c.cutBeforeHole) << "the chunk before the hole should end as the case says";
    }

    expectContains(s.txt, c.messages);
    expectHoleBridged(s, set, r, hole, dir);
}

// The outputs of a recording with a hole that was bridged: the video is the source without
// the bytes the hole took, the audio the source's frames before and after the hole with
// at most the frames the hole cut, made whole, between them; both decode to their full
// length with damage only at the hole.
void expectHoleBridged(const Split &s, const tytest::SourceSet &set, const SynthReport &r,
                       const tysynth::FaultReport &hole, const tytest::TempDir &dir)
{
    Bytes video = sourceVideo(set, r);
    Bytes expectedVideo(video.begin(), video.begin() + hole.videoFrom);
    expectedVideo.insert(expectedVideo.end(), video.begin() + hole.videoTo, video.end());
    EXPECT_TRUE(s.m2v == expectedVideo) << ".m2v is " << s.m2v.size() << " bytes, expected " << expectedVideo.size();

    const uint64_t first = firstAudioFrame(r);
    const size_t frameLength = set.sources.audioInfo.frames[0].length;
    Bytes before = sourceFrames(set, first, hole.audioFrameFrom);
    // Keeping step may add frames at the hole, or drop whole frames soon after it, once
    // both outputs have shown where they stand: the source's frames run on unbroken from
    // a few frames after the hole.
    const uint64_t settling = 12;
    uint64_t skipped = 0;
    Bytes after;
    for (; skipped <= settling; ++skipped) {
        after = sourceFrames(set, hole.audioFrameTo + skipped, r.audioFrames);
        if (s.m2a.size() >= after.size() && std::equal(after.begin(), after.end(), s.m2a.end() - after.size()))
            break;
    }
    ASSERT_GE(s.m2a.size(), before.size() + after.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), s.m2a.begin())) << "audio before the hole differs";
    EXPECT_TRUE(std::equal(after.begin(), after.end(), s.m2a.end() - after.size())) << "audio after the hole differs";
    size_t between = s.m2a.size() - before.size() - after.size();
    EXPECT_EQ(between % frameLength, 0u) << between << " bytes at the hole are no whole frames";
    EXPECT_LE(between, (4 + skipped) * frameLength);

    // Video decoded: the pictures before the hole and those from the first GOP after it
    // are the source's own, and everything in between still decodes to a picture.
    const auto &units = set.sources.videoInfo.units;
    size_t picturesBefore = 0, picturesAfter = 0;
    for (const auto &u : units) {
        if (u.kind != tysynth::VideoUnitKind::Picture)
            continue;
        if (u.offset + u.length <= hole.videoFrom)
            ++picturesBefore;
        if (u.offset >= hole.videoTo)
            ++picturesAfter;
    }
    static const std::vector<std::string> sourcePictures = frameSums(tytest::fixture("video.m2v"));
    std::vector<std::string> pictures = frameSums(dir.file("rec.ty.m2v"));
    const size_t gop = 15, reordered = 2;
    EXPECT_GE(pictures.size(), picturesBefore + picturesAfter);
    EXPECT_GE(commonPrefix(pictures, sourcePictures) + reordered + 1, picturesBefore);
    EXPECT_GE(commonSuffix(pictures, sourcePictures) + gop + reordered, picturesAfter);

    // Audio decoded: every frame of the .m2a decodes, and the sound before and after the
    // hole is the source's.
    std::string expectedPath = dir.file(std::string("expected.") + (r.codec == AudioCodec::Ac3 ? "ac3" : "mp2"));
    ASSERT_TRUE(quillontest::writeFile(expectedPath, sourceFrames(set, first, r.audioFrames)));
    std::vector<int16_t> want = decodeAudio(expectedPath), got = decodeAudio(dir.file("rec.ty.m2a"));
    const size_t perFrame = 2 * set.sources.audioInfo.samplesPerFrame;
    const size_t beforeFrames = before.size() / frameLength, afterFrames = after.size() / frameLength;
    EXPECT_EQ(got.size(), s.m2a.size() / frameLength * perFrame) << "not every frame decodes";
    ASSERT_GE(got.size(), (beforeFrames + afterFrames) * perFrame);
    EXPECT_TRUE(samplesAgree(got.data(), want.data(), (beforeFrames - 1) * perFrame)) << "sound before the hole";
    EXPECT_TRUE(samplesAgree(got.data() + got.size() - (afterFrames - 1) * perFrame,
                             want.data() + want.size() - (afterFrames - 1) * perFrame, (afterFrames - 1) * perFrame))
        << "sound after the hole";
}

const char kOob[] = "Found an OOB packet... ";
const char kRightRange[] = "It is in the right range. Let's see if it lines up.\r\n";
const char kBridged[] = "It is in sequence. Starting back up after the 'hole'...\r\n";
// Dolby Digital: a whole number of steps to the chunk's highest audio PTS is taken first.
const char kDdError[] = "Caught the DD error with the end audio PTS...\r\n";

INSTANTIATE_TEST_SUITE_P(
    Recordings, Holes,
    ::testing::Values(
        HoleCase{"DTivoLayerII", Layout::DTivo, "audio.mp2", 15, 3, false, {kOob, kRightRange, kBridged}},
        HoleCase{"DTivoLayerIICutBefore", Layout::DTivo, "audio.mp2", 15, 3, true, {kOob, kBridged}},
        HoleCase{"StandaloneLayerII", Layout::Standalone, "audio.mp2", 15, 4, false, {kOob, kBridged}},
        HoleCase{"StandaloneLayerIICutBefore", Layout::Standalone, "audio.mp2", 15, 4, true, {kBridged}},
        HoleCase{"DTivoAc3", Layout::DTivo, "audio.ac3", 17, 2, false, {kOob, kDdError}},
        HoleCase{"DTivoAc3CutBefore", Layout::DTivo, "audio.ac3", 15, 2, true, {kDdError}},
        HoleCase{"Series2EmbeddedLayerII",
                 Layout::Series2Embedded,
                 "audio.mp2",
                 15,
                 3,
                 false,
                 {kOob, kRightRange, kBridged}},
        HoleCase{"Series2StandaloneLayerIICutBefore", Layout::Series2Standalone, "audio.mp2", 15, 4, true, {kBridged}}),
    [](const ::testing::TestParamInfo<HoleCase> &param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------
// New timelines: timestamps that jump for good, by five seconds or more, or backwards. Ten
// chunks in sequence with each other are taken for the stream's new timeline; fewer, at
// the end of the stream, are not appended.

const char kPickedUp[] = "Picked up a new timeline after a jump of ";

enum class Expect {
    Bridged,   // as a hole bridged (the report's first fault is the hole)
    Clean,     // the outputs of the recording without the fault
    CleanTail, // the clean outputs, after what the stray chunk put before them
};

struct TimelineCase {
    const char *name;
    Layout layout;
    const char *audio;
    std::vector<const char *> faults;
    Expect expect;
    std::vector<std::string> messages; // in the log pane
    int droppedChunks = 0;             // "Not in sequence" lines
    unsigned loops = 1;
    int leadMs = 0;
    tysynth::ChunkHead head = tysynth::ChunkHead::Plain;
};

void PrintTo(const TimelineCase &c, std::ostream *os)
{
    *os << c.name;
}

class Timelines : public ::testing::TestWithParam<TimelineCase> {};

// Error lines ffmpeg prints while decoding the whole file.
std::string decodeErrors(const std::string &path)
{
    std::string out;
    tytest::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, &out);
    return out;
}

int countOf(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

bool endsWith(const Bytes &data, const Bytes &tail)
{
    return data.size() >= tail.size() && std::equal(tail.begin(), tail.end(), data.end() - tail.size());
}

TEST_P(Timelines, KeepEveryChunkOfTheRecording)
{
    const TimelineCase &c = GetParam();
    const tytest::SourceSet &set = sources(c.audio);
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    o.loops = c.loops;
    o.audioLeadTicks = c.leadMs * 90;
    o.chunkHead = c.head;
    for (const char *faultText : c.faults) {
        Fault f;
        ASSERT_TRUE(tysynth::parseFault(faultText, &f)) << faultText;
        o.faults.push_back(f);
    }
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r);
    ASSERT_EQ(s.status, 0);
    expectContains(s.log, c.messages);
    EXPECT_EQ(countOf(s.log, kNotInSequence), c.droppedChunks);

    const Bytes video = sourceVideo(set, r), audio = sourceFrames(set, firstAudioFrame(r), r.audioFrames);
    switch (c.expect) {
    case Expect::Bridged: {
        const tysynth::FaultReport &hole = r.faults[0];
        ASSERT_EQ(hole.fault.kind, tysynth::FaultKind::Hole);
        expectHoleBridged(s, set, r, hole, dir);
        break;
    }
    case Expect::Clean:
        EXPECT_TRUE(s.m2v == video) << ".m2v is " << s.m2v.size() << " bytes, the clean split's " << video.size();
        EXPECT_TRUE(s.m2a == audio) << ".m2a is " << s.m2a.size() << " bytes, the clean split's " << audio.size();
        EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));
        EXPECT_EQ(decodeErrors(dir.file("rec.ty.m2v")), "");
        EXPECT_EQ(decodeErrors(dir.file("rec.ty.m2a")), "");
        break;
    case Expect::CleanTail: {
        EXPECT_TRUE(endsWith(s.m2v, video)) << ".m2v of " << s.m2v.size() << " bytes";
        EXPECT_TRUE(endsWith(s.m2a, audio)) << ".m2a of " << s.m2a.size() << " bytes";
        // The stray chunk adds at most what it holds.
        EXPECT_LE(s.m2v.size() - video.size(), tysynth::kChunkSize);
        EXPECT_LE(s.m2a.size() - audio.size(), tysynth::kChunkSize);
        EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));
        // Every picture of the recording decodes as the source's after the stray ones.
        static const std::vector<std::string> sourcePictures = frameSums(tytest::fixture("video.m2v"));
        std::vector<std::string> pictures = frameSums(dir.file("rec.ty.m2v"));
        EXPECT_GE(commonSuffix(pictures, sourcePictures), r.pictures - 15);
        EXPECT_EQ(decodeErrors(dir.file("rec.ty.m2a")), "");
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Timelines,
    ::testing::Values(
        // A signal loss of ten seconds: 40 chunks missing. The jump logged is ten seconds give or
        // take a picture, as the encoder sized the chunks; the outputs are what is checked exactly.
        TimelineCase{"TenSecondHole",
                     Layout::DTivo,
                     "audio.mp2",
                     {"hole:20:40"},
                     Expect::Bridged,
                     {"Is it in sequence??? It is OFF by exactly ", std::string(kPickedUp) + "00:00:"},
                     0,
                     4},
        TimelineCase{"LongHoleOfTwentySixChunks",
                     Layout::DTivo,
                     "audio.mp2",
                     {"hole:20:26"},
                     Expect::Bridged,
                     {kPickedUp},
                     0,
                     2},
        // Three minutes: a few chunks missing and the clock run on.
        TimelineCase{"ThreeMinuteHole",
                     Layout::DTivo,
                     "audio.mp2",
                     {"hole:20:3", "long-hole:23:177000"},
                     Expect::Bridged,
                     {std::string(kPickedUp) + "00:02:5"},
                     0,
                     2},
        TimelineCase{"StandaloneThreeMinuteHole",
                     Layout::Standalone,
                     "audio.mp2",
                     {"hole:15:4", "long-hole:19:177000"},
                     Expect::Bridged,
                     {std::string(kPickedUp) + "00:02:5"}},
        TimelineCase{"Ac3ThreeMinuteHole",
                     Layout::DTivo,
                     "audio.ac3",
                     {"hole:15:2", "long-hole:17:178000"},
                     Expect::Bridged,
                     {std::string(kPickedUp) + "00:02:5"}},
        // The clock jumps but nothing is missing: the outputs are the clean ones.
        TimelineCase{"ClockJumpsThreeMinutes",
                     Layout::DTivo,
                     "audio.mp2",
                     {"long-hole:20:180000"},
                     Expect::Clean,
                     {std::string(kPickedUp) + "00:03:00.", "(10 chunks held).\r\n"}},
        TimelineCase{"AudioOnlyJump",
                     Layout::DTivo,
                     "audio.mp2",
                     {"audio-jump:20:10000"},
                     Expect::Clean,
                     {std::string(kPickedUp) + "00:00:10.0"}},
        TimelineCase{"StandaloneAudioOnlyJump",
                     Layout::Standalone,
                     "audio.mp2",
                     {"audio-jump:12:10000"},
                     Expect::Clean,
                     {std::string(kPickedUp) + "00:00:10.0"}},
        // Dolby Digital: the video in sequence keeps each chunk, the audio reference
        // staying put, so nothing is held.
        TimelineCase{"Ac3AudioOnlyJump",
                     Layout::DTivo,
                     "audio.ac3",
                     {"audio-jump:20:10000"},
                     Expect::Clean,
                     {"In checking dolby errors we need more than 1 audio packet!\r\n"}},
        TimelineCase{"BackwardJump",
                     Layout::DTivo,
                     "audio.mp2",
                     {"back-jump:20:10000"},
                     Expect::Clean,
                     {std::string(kPickedUp) + "-00:00:09.9"}},
        TimelineCase{"StandaloneBackwardJump",
                     Layout::Standalone,
                     "audio.mp2",
                     {"back-jump:14:10000"},
                     Expect::Clean,
                     {std::string(kPickedUp) + "-00:00:09.9"}},
        // Two jumps, forward and then back.
        TimelineCase{"JumpThereAndBack",
                     Layout::DTivo,
                     "audio.mp2",
                     {"long-hole:12:60000", "back-jump:30:60000"},
                     Expect::Clean,
                     {std::string(kPickedUp) + "00:01:00.", std::string(kPickedUp) + "-00:00:59.9"},
                     0,
                     2},
        // A stray chunk from 90 s on sets the references; the recording after it is kept.
        TimelineCase{"StrayFirstChunk",
                     Layout::DTivo,
                     "audio.mp2",
                     {"stray:0:90000"},
                     Expect::CleanTail,
                     {std::string(kPickedUp) + "-00:01:30."},
                     0,
                     1,
                     500},
        TimelineCase{"StandaloneStrayFirstChunk",
                     Layout::Standalone,
                     "audio.mp2",
                     {"stray:0:90000"},
                     Expect::CleanTail,
                     {kPickedUp},
                     0,
                     1,
                     500},
        // Chunks of another timeline at the end are not appended, nor is a run of nine.
        TimelineCase{"StaleTailOfSix", Layout::DTivo, "audio.mp2", {"stale-tail:6:3600000"}, Expect::Clean, {}, 6},
        TimelineCase{"StaleTailOfNine", Layout::DTivo, "audio.mp2", {"stale-tail:9:0"}, Expect::Clean, {}, 9},
        TimelineCase{"StandaloneStaleTailOfNine",
                     Layout::Standalone,
                     "audio.mp2",
                     {"stale-tail:9:600000"},
                     Expect::Clean,
                     {},
                     9},
        // The Series 2 layouts and the older chunk head take up a new timeline the same way.
        TimelineCase{"Series2EmbeddedTenSecondHole",
                     Layout::Series2Embedded,
                     "audio.mp2",
                     {"hole:20:40"},
                     Expect::Bridged,
                     {kSeries2Embedded, std::string(kPickedUp) + "00:00:"},
                     0,
                     4},
        TimelineCase{"Series2StandaloneBackwardJump",
                     Layout::Series2Standalone,
                     "audio.mp2",
                     {"back-jump:14:10000"},
                     Expect::Clean,
                     {kSeries2Apart, std::string(kPickedUp) + "-00:00:09.9"},
                     0,
                     1,
                     0,
                     tysynth::ChunkHead::Indexed},
        TimelineCase{"Series2EmbeddedOlderHeadAudioOnlyJump",
                     Layout::Series2Embedded,
                     "audio.mp2",
                     {"audio-jump:20:10000"},
                     Expect::Clean,
                     {std::string(kPickedUp) + "00:00:10.0"},
                     0,
                     1,
                     0,
                     tysynth::ChunkHead::Older},
        TimelineCase{"Series2EmbeddedStrayFirstChunk",
                     Layout::Series2Embedded,
                     "audio.mp2",
                     {"stray:0:90000"},
                     Expect::CleanTail,
                     {std::string(kPickedUp) + "-00:01:30."},
                     0,
                     1,
                     500},
        TimelineCase{"Series2StandaloneStaleTailOfNine",
                     Layout::Series2Standalone,
                     "audio.mp2",
                     {"stale-tail:9:600000"},
                     Expect::Clean,
                     {kSeries2Apart},
                     9}),
    [](const ::testing::TestParamInfo<TimelineCase> &param) { return std::string(param.param.name); });

// A stray chunk amid the recording is still dropped on its own, as before: the chunk after
// it fits the references again.
TEST(Timelines, StrayChunkAmidTheRecordingIsDropped)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    tytest::TempDir dir;
    SynthOptions o;
    o.faults.push_back({tysynth::FaultKind::Stray, 18, 1, 0, 90000});
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r);
    ASSERT_EQ(s.status, 0);
    EXPECT_TRUE(s.m2v == sourceVideo(set, r));
    EXPECT_TRUE(s.m2a == sourceFrames(set, firstAudioFrame(r), r.audioFrames));
    EXPECT_EQ(countOf(s.log, kNotInSequence), 1);
    EXPECT_EQ(s.log.find(kPickedUp), std::string::npos);
}

// The first video PES header, or the first audio, comes after the first ten chunks: the
// analysis waits for it, and the outputs are those of any clean recording.
struct LateCase {
    const char *name;
    Layout layout;
    int leadMs;
    size_t chunksWithout; // leading chunks without that kind of record
    bool videoLate;       // the video comes late (else the audio)
    tysynth::ChunkHead head = tysynth::ChunkHead::Plain;
};

void PrintTo(const LateCase &c, std::ostream *os)
{
    *os << c.name;
}

class LateHeaders : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateHeaders, AreWaitedFor)
{
    const LateCase &c = GetParam();
    const tytest::SourceSet &set = sources("audio.mp2");
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    // Late enough that a minute of audio before it does not wrap below zero.
    o.startPts = 100 * 90000;
    o.audioLeadTicks = c.leadMs * 90;
    o.chunkHead = c.head;
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r);
    ASSERT_EQ(s.status, 0);
    tytest::ParsedStream p = tytest::parseStream(tytest::readChunks(dir.file("rec.ty")));
    ASSERT_GT(p.chunkPts.size(), c.chunksWithout);
    for (size_t k = 0; k < c.chunksWithout; ++k)
        ASSERT_FALSE(c.videoLate ? p.chunkPts[k].haveVideo : p.chunkPts[k].haveAudio) << "chunk " << k;

    EXPECT_TRUE(s.m2v == sourceVideo(set, r)) << ".m2v is " << s.m2v.size() << " bytes";
    const Bytes audio = sourceFrames(set, firstAudioFrame(r), r.audioFrames);
    EXPECT_FALSE(audio.empty());
    EXPECT_TRUE(s.m2a == audio) << ".m2a is " << s.m2a.size() << " bytes, expected " << audio.size();
    EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));
    EXPECT_EQ(decodeErrors(dir.file("rec.ty.m2a")), "");
    expectContains(s.log, {kindLines(c.layout), "Final standardAudioDiff = 2160 or 00:00:00.024\r\n",
                           "Final standardFrameLength = 576\r\n"});
    EXPECT_EQ(s.log.find("Not in sequence"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, LateHeaders,
    ::testing::Values(LateCase{"DTivoAudioAMinuteBeforeVideo", Layout::DTivo, 65000, 12, true},
                      LateCase{"StandaloneAudioAMinuteBeforeVideo", Layout::Standalone, 65000, 12, true},
                      LateCase{"StandaloneVideoFourSecondsBeforeAudio", Layout::Standalone, -4000, 10, false},
                      LateCase{"Series2EmbeddedAudioAMinuteBeforeVideo", Layout::Series2Embedded, 65000, 12, true,
                               tysynth::ChunkHead::Indexed},
                      LateCase{"Series2StandaloneOlderHeadAudioAMinuteBeforeVideo", Layout::Series2Standalone, 65000,
                               12, true, tysynth::ChunkHead::Older},
                      LateCase{"Series2StandaloneVideoFourSecondsBeforeAudio", Layout::Series2Standalone, -4000, 10,
                               false}),
    [](const ::testing::TestParamInfo<LateCase> &param) { return std::string(param.param.name); });

// A recording too short for the analysis is split with the chunks it has.
TEST(ShortRecordings, NineChunksAreSplit)
{
    for (Layout layout : {Layout::DTivo, Layout::Standalone, Layout::Series2Standalone, Layout::Series2Embedded}) {
        SCOPED_TRACE(kindLines(layout));
        const tytest::SourceSet &set = sources("audio.mp2");
        tytest::TempDir dir;
        SynthOptions o;
        o.layout = layout;
        o.audioLeadTicks = 300 * 90; // an offset to report
        SynthReport r;
        std::string whole = dir.file("whole.ty"), error;
        ASSERT_EQ(tytest::synthesizeFile(o, set, whole, &r, &error), 0) << error;
        Bytes data = tytest::readBytes(whole);
        ASSERT_GT(data.size(), 9 * tysynth::kChunkSize);
        std::string ty = dir.file("nine.ty");
        ASSERT_TRUE(quillontest::writeFile(ty, Bytes(data.begin(), data.begin() + 9 * tysynth::kChunkSize)));
        Split s;
        ASSERT_EQ(tytest::runProgram({QUILLON_CLI, "split", ty}, &s.log), 0);
        const std::string &log = s.log;
        Bytes m2v = tytest::readBytes(ty + ".m2v"), m2a = tytest::readBytes(ty + ".m2a");
        const Bytes video = sourceVideo(set, r), audio = sourceFrames(set, firstAudioFrame(r), r.audioFrames);
        EXPECT_GT(m2v.size(), 7 * tysynth::kChunkSize);
        EXPECT_GT(m2a.size(), 0u);
        EXPECT_TRUE(m2v.size() <= video.size() && std::equal(m2v.begin(), m2v.end(), video.begin()));
        EXPECT_TRUE(m2a.size() <= audio.size() && std::equal(m2a.begin(), m2a.end(), audio.begin()));
        expectContains(log, {kindLines(layout), "Final standardFrameLength = 576\r\n"});
        // The report is made from what was written.
        readOffset(&s);
        ASSERT_TRUE(s.haveOffset) << log;
        EXPECT_EQ(s.offsetMs, expectedOffsetMs(r));
        // The video is a prefix of the clean split's, its last picture cut where the
        // recording ends; the audio is whole frames.
        EXPECT_EQ(decodeErrors(ty + ".m2a"), "");
    }
}

// ---------------------------------------------------------------------------------------
// Short audio frames are padded with zero bytes to the standard frame length.

struct ShortCase {
    const char *name;
    Layout layout;
    const char *audio;
    uint64_t frame, cut;
};

void PrintTo(const ShortCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShortAudio : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortAudio, IsPaddedToAWholeFrame)
{
    const ShortCase &c = GetParam();
    const tytest::SourceSet &set = sources(c.audio);
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    o.faults.push_back({tysynth::FaultKind::ShortAudio, c.frame, c.cut, 0});
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r, {"-v", "1", "-t"});
    ASSERT_EQ(s.status, 0);
    uint64_t first = firstAudioFrame(r);
    ASSERT_LT(first, c.frame);
    Bytes expected = sourceFrames(set, first, r.audioFrames);
    const size_t frameLength = set.sources.audioInfo.frames[0].length;
    size_t end = (c.frame + 1 - first) * frameLength;
    std::fill(expected.begin() + static_cast<long>(end - c.cut), expected.begin() + static_cast<long>(end), 0);
    EXPECT_TRUE(s.m2a == expected) << ".m2a is " << s.m2a.size() << " bytes, expected " << expected.size();
    EXPECT_TRUE(s.m2v == sourceVideo(set, r));
    expectContains(s.txt, {"\r\nWoah.... This is a DTivo audio error packet.\r\nWe have written " +
                               std::to_string(frameLength - c.cut) + " bytes and we needed to write " +
                               std::to_string(frameLength) + " bytes...\r\n",
                           "Write out " + std::to_string(c.cut) + " padding 0's\r\n"});
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, ShortAudio,
    ::testing::Values(ShortCase{"DTivoLayerII", Layout::DTivo, "audio.mp2", 100, 3},
                      ShortCase{"StandaloneLayerII", Layout::Standalone, "audio.mp2", 120, 4},
                      ShortCase{"DTivoAc3", Layout::DTivo, "audio.ac3", 90, 2},
                      ShortCase{"DTivoLayerIIMuchShorter", Layout::DTivo, "audio.mp2", 100, 40},
                      ShortCase{"StandaloneLayerIIMuchShorter", Layout::Standalone, "audio.mp2", 100, 40}),
    [](const ::testing::TestParamInfo<ShortCase> &param) { return std::string(param.param.name); });

} // namespace
