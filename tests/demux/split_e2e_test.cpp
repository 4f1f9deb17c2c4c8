// quillon-cli split, run as a real process on recordings the synthesizer made from
// ffmpeg-encoded streams. The expected outputs are the sources themselves: the .m2v is
// the source video from its first sequence header on, the .m2a the source audio from
// the first frame that is not too early for the first picture, and the A/V offset is
// what the timestamps written make of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <regex>
#include <sstream>

#include "test_support.h"

namespace {

using tysynth::AudioCodec;
using tysynth::Fault;
using tysynth::Layout;
using tysynth::SynthOptions;
using tysynth::SynthReport;
using Bytes = std::vector<uint8_t>;

struct Split {
    int status = -1;
    std::string log;  // the log pane: quillon-cli's standard output
    std::string txt;  // the .txt file, when asked for
    Bytes m2v, m2a;
    bool haveOffset = false;
    int offsetMs = 0;  // negative: audio plays late
};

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
    s.m2v = tytest::readFile(ty + ".m2v");
    s.m2a = tytest::readFile(ty + ".m2a");
    Bytes txt = tytest::readFile(ty + ".txt");
    s.txt.assign(txt.begin(), txt.end());
    std::smatch m;
    static const std::regex offset("A/V Sync Offset: (-?)(\\d+)ms \\(i\\.e\\. plays (\\d+)ms (early|late)!\\)");
    if (std::regex_search(s.log, m, offset)) {
        s.haveOffset = true;
        s.offsetMs = std::stoi(m[2]) * (m[1] == "-" ? -1 : 1);
        EXPECT_EQ(m[2], m[3]);
        EXPECT_EQ(m[4] == "late", m[1] == "-");
    }
    return s;
}

const tytest::SourceSet &sources(const char *audio)
{
    const tytest::SourceSet *set = tytest::sourceSet(audio);
    if (!set) ADD_FAILURE() << "the test streams are missing (see tests/fixtures/make-sources.sh)";
    static tytest::SourceSet empty;
    return set ? *set : empty;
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

Bytes sourceFrames(const tytest::SourceSet &set, uint64_t from, uint64_t to)
{
    Bytes out;
    const auto &frames = set.sources.audioInfo.frames;
    for (uint64_t i = from; i < to; ++i) {
        const auto &f = frames[i % frames.size()];
        out.insert(out.end(), set.audio.begin() + f.offset, set.audio.begin() + f.offset + f.length);
    }
    return out;
}

uint32_t audioStep(const SynthReport &r) { return static_cast<uint32_t>(r.audioTicksNum / r.audioTicksDen); }

// The first audio frame written: the first not too early for the first video PTS, by the
// low 32 bits of both.
uint64_t firstAudioFrame(const SynthReport &r)
{
    const uint32_t video = static_cast<uint32_t>(r.firstVidPts), step = audioStep(r);
    for (uint64_t i = 0; i < r.audioFrames; ++i) {
        uint32_t audio = static_cast<uint32_t>(r.audioFramePts(i));
        bool tooEarly = audio + step < video || (audio < video && video - audio > step / 2);
        if (!tooEarly) return i;
    }
    return r.audioFrames;
}

int expectedOffsetMs(const SynthReport &r)
{
    uint32_t video = static_cast<uint32_t>(r.firstVidPts);
    uint32_t audio = static_cast<uint32_t>(r.audioFramePts(firstAudioFrame(r)));
    if (video > audio) return static_cast<int>((video - audio) / 90);
    int64_t d = static_cast<int32_t>(video - audio);
    return -static_cast<int>((d < 0 ? -d : d) / 90);
}

void expectContains(const std::string &text, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line;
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

void PrintTo(const CleanCase &c, std::ostream *os) { *os << c.name; }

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
    expectContains(s.log, {
        c.layout == Layout::DTivo ? "Detected Tivo Type: DTivo\r\n" : "Detected Tivo Type: Standalone\r\n",
        ac3 ? "Detected Audio Stream Type: Dolby Digital 5.1\r\n" : "Detected Audio Stream Type: MPEG Layer II\r\n",
        ac3 ? "Final standardAudioDiff = 2880 or 00:00:00.032\r\n" : "Final standardAudioDiff = 2160 or 00:00:00.024\r\n",
        ac3 ? "Final standardFrameLength = 768\r\n" : "Final standardFrameLength = 576\r\n",
        "Processing file: '", "Done with '",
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
// left empty and the report made from nothing.
TEST(CleanSplit, StandaloneWithAc3IsAbandoned)
{
    const tytest::SourceSet &set = sources("audio.ac3");
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = Layout::Standalone;
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r);
    ASSERT_EQ(s.status, 0);
    expectContains(s.log, {"Detected Tivo Type: Standalone\r\n",
                           "Aborting... The is no chance of a DD5.1 in standalone mode...\r\n",
                           "A/V Sync Offset: -0ms (i.e. plays 0ms late!)\r\n"});
    EXPECT_TRUE(s.m2v.empty());
    EXPECT_TRUE(s.m2a.empty());
}

// ---------------------------------------------------------------------------------------
// Every recorder generation: the Series 2 layouts with either audio form, the older chunk
// head, AC-3 records with pad bytes, and streams with and without caption and XDS
// records. Split at verbose level 1 with a .txt, where any trouble on the way is told.

struct GenerationCase {
    const char *name;
    Layout layout;
    const char *audio;
    tysynth::ChunkHead head;
    bool ac3Pad;
    bool otherRecords;
    int leadMs;
    std::vector<std::string> messages;  // in the .txt
};

void PrintTo(const GenerationCase &c, std::ostream *os) { *os << c.name; }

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
    for (const char *trouble : {"Woah", "Error.", "ERROR", "Not in sequence", "Bad Chunk", "bad chunk"})
        EXPECT_EQ(s.txt.find(trouble), std::string::npos) << trouble;
}

const char kSeries2Apart[] = "Detected Stream Layout: Series 2, audio PES header in a record of its own\r\n";
const char kSeries2Embedded[] = "Detected Stream Layout: Series 2, audio PES header in front of the frame\r\n";
const char kOlderHead[] = "Detected Chunk Head: older, one-byte record count\r\n";
const char kLayerII[] = "Detected Audio Stream Type: MPEG Layer II\r\n";
const char kDolby[] = "Detected Audio Stream Type: Dolby Digital 5.1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Recordings, Generations,
    ::testing::Values(
        // The first two layouts report nothing new.
        GenerationCase{"DTivoLayerII", Layout::DTivo, "audio.mp2", tysynth::ChunkHead::Plain, false, true, 0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kLayerII}},
        GenerationCase{"StandaloneLayerIIIndexedHead", Layout::Standalone, "audio.mp2", tysynth::ChunkHead::Indexed,
                       false, true, 0, {std::string("Detected Tivo Type: Standalone\r\n") + kLayerII}},
        GenerationCase{"Series2StandaloneLayerII", Layout::Series2Standalone, "audio.mp2",
                       tysynth::ChunkHead::Indexed, false, true, 0,
                       {std::string("Detected Tivo Type: Standalone\r\n") + kSeries2Apart + kLayerII,
                        "Final standardAudioSize = 592\r\n"}},
        GenerationCase{"Series2EmbeddedLayerII", Layout::Series2Embedded, "audio.mp2", tysynth::ChunkHead::Indexed,
                       false, true, 0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kSeries2Embedded + kLayerII,
                        "Final standardAudioSize = 592\r\n"}},
        GenerationCase{"Series2EmbeddedLayerII32kHz", Layout::Series2Embedded, "audio32k.mp2",
                       tysynth::ChunkHead::Indexed, false, true, 0,
                       {kSeries2Embedded, "Final standardFrameLength = 864\r\n",
                        "Final standardAudioDiff = 3240 or 00:00:00.036\r\n"}},
        GenerationCase{"Series2StandaloneLayerII32kHz", Layout::Series2Standalone, "audio32k.mp2",
                       tysynth::ChunkHead::Plain, false, true, 0,
                       {kSeries2Apart, "Final standardFrameLength = 864\r\n"}},
        GenerationCase{"Series2EmbeddedAc3", Layout::Series2Embedded, "audio.ac3", tysynth::ChunkHead::Indexed,
                       false, true, 0, {std::string(kSeries2Embedded) + kDolby}},
        GenerationCase{"Series2EmbeddedAc3Padded", Layout::Series2Embedded, "audio.ac3", tysynth::ChunkHead::Indexed,
                       true, true, 0, {kSeries2Embedded, "Final standardFrameLength = 768\r\n"}},
        GenerationCase{"DTivoAc3Padded", Layout::DTivo, "audio.ac3", tysynth::ChunkHead::Plain, true, true, 0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kDolby, "Final standardAudioSize = 784\r\n"}},
        GenerationCase{"DTivoAc3PaddedAudioBeforeVideo", Layout::DTivo, "audio.ac3", tysynth::ChunkHead::Plain, true,
                       true, 700, {kDolby}},
        GenerationCase{"StandaloneOlderHead", Layout::Standalone, "audio.mp2", tysynth::ChunkHead::Older, false, true,
                       0, {std::string("Detected Tivo Type: Standalone\r\n") + kOlderHead + kLayerII}},
        GenerationCase{"DTivoOlderHead", Layout::DTivo, "audio.mp2", tysynth::ChunkHead::Older, false, true, 0,
                       {std::string("Detected Tivo Type: DTivo\r\n") + kOlderHead + kLayerII}},
        GenerationCase{"Series2StandaloneOlderHead", Layout::Series2Standalone, "audio.mp2",
                       tysynth::ChunkHead::Older, false, true, 0, {std::string(kSeries2Apart) + kOlderHead}},
        GenerationCase{"Series2EmbeddedWithoutOtherRecords", Layout::Series2Embedded, "audio.mp2",
                       tysynth::ChunkHead::Plain, false, false, 0, {kSeries2Embedded}},
        GenerationCase{"DTivoWithoutOtherRecords", Layout::DTivo, "audio.mp2", tysynth::ChunkHead::Plain, false,
                       false, 0, {kLayerII}},
        GenerationCase{"Series2StandaloneAudioWellBeforeVideo", Layout::Series2Standalone, "audio.mp2",
                       tysynth::ChunkHead::Indexed, false, true, 1500,
                       {kSeries2Apart, "Dumping a 'too early' audio packet.\r\n"}},
        GenerationCase{"Series2EmbeddedAudioBeforeVideo", Layout::Series2Embedded, "audio.mp2",
                       tysynth::ChunkHead::Indexed, false, true, 900, {kSeries2Embedded}},
        GenerationCase{"Series2EmbeddedAudioAfterVideo", Layout::Series2Embedded, "audio.mp2",
                       tysynth::ChunkHead::Indexed, false, true, -400, {kSeries2Embedded}}),
    [](const ::testing::TestParamInfo<GenerationCase> &param) { return std::string(param.param.name); });

// At verbose level 0 the log pane (quillon-cli's standard output) tells the layout found,
// in order with the other start-up lines; the Parts' two layouts add no line.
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
    std::vector<std::string> messages;  // in the .txt
    unsigned loops = 1;
};

void PrintTo(const DroppedCase &c, std::ostream *os) { *os << c.name; }

class DroppedChunks : public ::testing::TestWithParam<DroppedCase> {};

const char kDuplicate[] = "**** We got a duplicate CHUNK. (";
const char kMainPumpBad[] = "Main Pump: Bad Chunk! Skipping!\r\n";
const char kStartupBad[] = "Startup: Found a bad chunk in the first Analysis-10. Skipping until there are 10 good ones.\r\n";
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
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

size_t commonSuffix(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

// Decoded audio as 16-bit samples, all channels interleaved.
std::vector<int16_t> decodeAudio(const std::string &path)
{
    tytest::TempDir dir;
    std::string pcm = dir.file("pcm");
    tytest::runProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-i", path, "-f", "s16le", pcm});
    Bytes raw = tytest::readFile(pcm);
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
        if (std::abs(a[i] - b[i]) > 32) return false;
    return true;
}

bool writeBytes(const std::string &path, const Bytes &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

struct HoleCase {
    const char *name;
    Layout layout;
    const char *audio;
    uint64_t at, count;
    // The chunk before the hole ends inside an audio packet, whose rest the hole takes.
    bool cutBeforeHole;
    std::vector<std::string> messages;  // in the .txt
};

void PrintTo(const HoleCase &c, std::ostream *os) { *os << c.name; }

class Holes : public ::testing::TestWithParam<HoleCase> {};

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
    if (c.cutBeforeHole) o.cutAudioAt.push_back(c.at - 1);
    o.faults.push_back({tysynth::FaultKind::Hole, c.at, c.count, 0});
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r, {"-v", "1", "-t"});
    ASSERT_EQ(s.status, 0);
    const tysynth::FaultReport &hole = r.faults[0];
    {
        bool cut = false;
        for (const auto &a : tytest::parseStream(tytest::readChunks(dir.file("rec.ty"))).audio)
            if (a.firstChunk == c.at - 1 && a.lastChunk != a.firstChunk) cut = true;
        ASSERT_EQ(cut, c.cutBeforeHole) << "the chunk before the hole should end as the case says";
    }

    Bytes video = sourceVideo(set, r);
    Bytes expectedVideo(video.begin(), video.begin() + hole.videoFrom);
    expectedVideo.insert(expectedVideo.end(), video.begin() + hole.videoTo, video.end());
    EXPECT_TRUE(s.m2v == expectedVideo) << ".m2v is " << s.m2v.size() << " bytes, expected " << expectedVideo.size();
    expectContains(s.txt, c.messages);

    const uint64_t first = firstAudioFrame(r);
    const size_t frameLength = set.sources.audioInfo.frames[0].length;
    Bytes before = sourceFrames(set, first, hole.audioFrameFrom);
    Bytes after = sourceFrames(set, hole.audioFrameTo, r.audioFrames);
    ASSERT_GE(s.m2a.size(), before.size() + after.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), s.m2a.begin())) << "audio before the hole differs";
    EXPECT_TRUE(std::equal(after.begin(), after.end(), s.m2a.end() - after.size())) << "audio after the hole differs";
    size_t between = s.m2a.size() - before.size() - after.size();
    EXPECT_EQ(between % frameLength, 0u) << between << " bytes at the hole are no whole frames";
    EXPECT_LE(between, 2 * frameLength);

    // Video decoded: the pictures before the hole and those from the first GOP after it
    // are the source's own, and everything in between still decodes to a picture.
    const auto &units = set.sources.videoInfo.units;
    size_t picturesBefore = 0, picturesAfter = 0;
    for (const auto &u : units) {
        if (u.kind != tysynth::VideoUnitKind::Picture) continue;
        if (u.offset + u.length <= hole.videoFrom) ++picturesBefore;
        if (u.offset >= hole.videoTo) ++picturesAfter;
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
    ASSERT_TRUE(writeBytes(expectedPath, sourceFrames(set, first, r.audioFrames)));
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
        HoleCase{"Series2EmbeddedLayerII", Layout::Series2Embedded, "audio.mp2", 15, 3, false,
                 {kOob, kRightRange, kBridged}},
        HoleCase{"Series2StandaloneLayerIICutBefore", Layout::Series2Standalone, "audio.mp2", 15, 4, true,
                 {kBridged}}),
    [](const ::testing::TestParamInfo<HoleCase> &param) { return std::string(param.param.name); });

// Five seconds or more cannot be bridged: everything after such a hole is dropped, and
// the outputs end where the hole begins.
TEST(Holes, LongHoleEndsTheOutputs)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    tytest::TempDir dir;
    SynthOptions o;
    o.loops = 2;
    o.faults.push_back({tysynth::FaultKind::Hole, 20, 26, 0});
    SynthReport r;
    Split s = synthesizeAndSplit(dir, o, set, &r);
    ASSERT_EQ(s.status, 0);
    const tysynth::FaultReport &hole = r.faults[0];
    ASSERT_GT(r.audioFramePts(hole.audioFrameTo) - r.audioFramePts(hole.audioFrameFrom), 450000u);

    Bytes video = sourceVideo(set, r);
    EXPECT_TRUE(s.m2v == Bytes(video.begin(), video.begin() + hole.videoFrom)) << ".m2v is " << s.m2v.size();
    Bytes before = sourceFrames(set, firstAudioFrame(r), hole.audioFrameFrom);
    ASSERT_GE(s.m2a.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), s.m2a.begin()));
    EXPECT_LE(s.m2a.size(), before.size() + set.sources.audioInfo.frames[0].length);
    expectContains(s.log, {"Is it in sequence??? It is OFF by exactly ", kNotInSequence});
    EXPECT_EQ(s.log.find("Starting back up after the 'hole'"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Short audio frames are padded with zero bytes to the standard frame length.

struct ShortCase {
    const char *name;
    Layout layout;
    const char *audio;
    uint64_t frame, cut;
};

void PrintTo(const ShortCase &c, std::ostream *os) { *os << c.name; }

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

}  // namespace
