// Recordings whose timestamps cross the 32-bit wrap of the 90 kHz clock, split by
// quillon-cli as a real process. The low 32 bits wrap every 13 h 15 min wherever the
// recorder's clock stands, so a recording split across the wrap must come out exactly as
// the same recording made where its clock stood clear of it: the same bytes, the same
// A/V offset, the same chunks kept and dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using tysynth::Fault;
using tysynth::FaultKind;
using tysynth::Layout;
using tysynth::SynthOptions;
using tysynth::SynthReport;
using tytest::sourceFrames;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kCircle = 1ull << 32;
constexpr uint64_t kPtsModulus = 1ull << 33;
// The same recording away from the wrap starts this much earlier: about half the circle,
// and a whole number of milliseconds, so that no timestamp changes its fraction of one.
constexpr uint64_t kAway = 90ull * 23860929;

struct Split {
    int status = -1;
    std::string log; // what quillon-cli printed
    Bytes m2v, m2a;
};

Split synthesizeAndSplit(const tytest::TempDir &dir, const std::string &name, const SynthOptions &options,
                         const tytest::SourceSet &set, SynthReport *report)
{
    Split s;
    std::string ty = dir.file(name + ".ty"), error;
    EXPECT_EQ(tytest::synthesizeFile(options, set, ty, report, &error), 0) << error;
    s.status = tytest::runProgram({QUILLON_CLI, "split", ty}, &s.log);
    s.m2v = tytest::readBytes(ty + ".m2v");
    s.m2a = tytest::readBytes(ty + ".m2a");
    return s;
}

// The log without the lines that name the file, the clock or absolute times: what is left
// is every verdict on every chunk, and the A/V report.
std::string verdicts(const std::string &log)
{
    static const char *const dropped[] = {"Processing file", "First Video PTS", "DiffTime", "Done with",
                                          "looping total"};
    std::istringstream in(log);
    std::string line, kept;
    while (std::getline(in, line)) {
        bool skip = false;
        for (const char *d : dropped)
            skip = skip || line.find(d) != std::string::npos;
        if (!skip)
            kept += line + "\n";
    }
    return kept;
}

std::string avReport(const std::string &log)
{
    size_t at = log.find("A/V Sync Offset: ");
    return at == std::string::npos ? std::string() : log.substr(at, log.find("\r\n", at) - at);
}

// ---------------------------------------------------------------------------------------
// A wrap in the middle of the recording

// A fault placed by its distance from the chunk in which the timestamps wrap.
struct FaultNearTheWrap {
    FaultKind kind;
    int64_t at;
    uint64_t count;
    int64_t from;
};

struct MiddleCase {
    const char *name;
    Layout layout;
    const char *audio;
    int64_t leadTicks; // audio starts this much before the video
    std::vector<FaultNearTheWrap> faults;
};

void PrintTo(const MiddleCase &c, std::ostream *os)
{
    *os << c.name;
}

class WrapInTheMiddle : public ::testing::TestWithParam<MiddleCase> {};

TEST_P(WrapInTheMiddle, SplitsAsTheSameRecordingClearOfTheWrap)
{
    const MiddleCase &c = GetParam();
    const tytest::SourceSet &set = tytest::sources(c.audio);
    ASSERT_FALSE(set.video.empty());
    tytest::TempDir dir;

    SynthOptions o;
    o.layout = c.layout;
    o.audioLeadTicks = c.leadTicks;
    o.wrapInMiddle = true;
    SynthReport probe;
    {
        // Where the wrap falls; the faults are placed around it.
        std::string error;
        ASSERT_EQ(tytest::synthesizeFile(o, set, dir.file("probe.ty"), &probe, &error), 0) << error;
        ASSERT_GT(probe.wrapChunk, 2);
    }
    for (const FaultNearTheWrap &near : c.faults) {
        Fault f;
        f.kind = near.kind;
        f.at = static_cast<uint64_t>(probe.wrapChunk + near.at);
        f.count = near.count;
        f.from = static_cast<uint64_t>(probe.wrapChunk + near.from);
        o.faults.push_back(f);
    }
    SynthReport across;
    Split wrapped = synthesizeAndSplit(dir, "across", o, set, &across);
    ASSERT_EQ(across.wrapChunk, probe.wrapChunk);

    o.wrapInMiddle = false;
    o.startPts = (across.startPts + kPtsModulus - kAway) % kPtsModulus;
    SynthReport clear;
    Split plain = synthesizeAndSplit(dir, "clear", o, set, &clear);
    ASSERT_EQ(clear.wrapChunk, -1) << "the recording away from the wrap still crosses it";

    ASSERT_EQ(wrapped.status, 0) << wrapped.log;
    ASSERT_EQ(plain.status, 0) << plain.log;
    ASSERT_FALSE(plain.m2v.empty());
    ASSERT_FALSE(plain.m2a.empty());
    EXPECT_TRUE(wrapped.m2v == plain.m2v) << ".m2v of " << wrapped.m2v.size() << " bytes, not " << plain.m2v.size();
    EXPECT_TRUE(wrapped.m2a == plain.m2a) << ".m2a of " << wrapped.m2a.size() << " bytes, not " << plain.m2a.size();
    EXPECT_FALSE(avReport(plain.log).empty()) << plain.log;
    EXPECT_EQ(avReport(wrapped.log), avReport(plain.log));
    EXPECT_EQ(verdicts(wrapped.log), verdicts(plain.log));
    if (c.faults.empty()) {
        // Nothing was dropped: the video is every video body from the first sequence
        // header on.
        EXPECT_EQ(wrapped.log.find("Not in sequence"), std::string::npos) << wrapped.log;
        EXPECT_EQ(wrapped.log.find("OOB"), std::string::npos) << wrapped.log;
        tytest::ParsedStream parsed = tytest::parseStream(tytest::readChunks(dir.file("across.ty")));
        EXPECT_TRUE(wrapped.m2v ==
                    Bytes(parsed.video.begin() + static_cast<long>(across.firstSeqVideoOffset), parsed.video.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, WrapInTheMiddle,
    ::testing::Values(
        MiddleCase{"DTivoLayerII", Layout::DTivo, "audio.mp2", 0, {}},
        MiddleCase{"StandaloneLayerII", Layout::Standalone, "audio.mp2", 0, {}},
        MiddleCase{"DTivoAc3", Layout::DTivo, "audio.ac3", 0, {}},
        MiddleCase{"DTivoAudioLate", Layout::DTivo, "audio.mp2", -36000, {}},
        MiddleCase{"StandaloneAudioEarly", Layout::Standalone, "audio.mp2", 45000, {}},
        MiddleCase{"DTivoAc3AudioEarly", Layout::DTivo, "audio.ac3", 20000, {}},
        // A hole that begins at or just before the chunk where the wrap falls
        // is bridged from one side of the wrap to the other.
        MiddleCase{"DTivoHoleAtTheWrap", Layout::DTivo, "audio.mp2", 0, {{FaultKind::Hole, 0, 2, 0}}},
        MiddleCase{"StandaloneHoleAtTheWrap", Layout::Standalone, "audio.mp2", 0, {{FaultKind::Hole, 0, 3, 0}}},
        MiddleCase{"DTivoAc3HoleAtTheWrap", Layout::DTivo, "audio.ac3", 0, {{FaultKind::Hole, -1, 2, 0}}},
        MiddleCase{"DTivoDuplicateAtTheWrap", Layout::DTivo, "audio.mp2", 0, {{FaultKind::Duplicate, 0, 1, 0}}},
        // A chunk from before the wrap turns up after it.
        MiddleCase{"DTivoOutOfSequenceAcrossTheWrap",
                   Layout::DTivo,
                   "audio.mp2",
                   0,
                   {{FaultKind::OutOfSequence, 2, 1, -2}}},
        MiddleCase{"DTivoAc3OutOfSequenceAcrossTheWrap",
                   Layout::DTivo,
                   "audio.ac3",
                   0,
                   {{FaultKind::OutOfSequence, 3, 1, -3}}}),
    [](const ::testing::TestParamInfo<MiddleCase> &param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------
// First audio just before the wrap, first video just after it

struct StartCase {
    const char *name;
    Layout layout;
    const char *audio;
};

void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class WrapAtTheStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(WrapAtTheStart, FirstAudioIsJudgedTooEarlyAsClearOfTheWrap)
{
    const StartCase &c = GetParam();
    const tytest::SourceSet &set = tytest::sources(c.audio);
    ASSERT_FALSE(set.video.empty());
    tytest::TempDir dir;

    SynthOptions o;
    o.layout = c.layout;
    o.startPts = 0;
    SynthReport probe;
    {
        std::string error;
        ASSERT_EQ(tytest::synthesizeFile(o, set, dir.file("probe.ty"), &probe, &error), 0) << error;
    }
    const uint64_t step = probe.audioTicksNum / probe.audioTicksDen;
    const uint64_t half = step / 2;
    // Leads of the audio over the first picture: half a step is still in time, one tick
    // more is not, and longer leads put several packets before the wrap, and some after it
    // that are still too early.
    struct Lead {
        int64_t ticks;
        int64_t firstWritten; // the first frame written, -1: whichever the timestamps give
    };
    const Lead leads[] = {{static_cast<int64_t>(half), 0},
                          {static_cast<int64_t>(half + 1), 1},
                          {static_cast<int64_t>(step + 700), 1},
                          {9000, -1},
                          {100000, -1}};
    for (const Lead &l : leads) {
        const int64_t lead = l.ticks;
        SCOPED_TRACE("audio " + std::to_string(lead) + " ticks ahead of the video");
        o.audioLeadTicks = lead;
        // The first picture half the lead after the wrap, so the first audio is half the
        // lead before it.
        o.startPts = (kCircle + static_cast<uint64_t>(lead / 2) + kPtsModulus - probe.firstVidPts) % kPtsModulus;
        SynthReport across;
        Split wrapped = synthesizeAndSplit(dir, "across" + std::to_string(lead), o, set, &across);
        ASSERT_TRUE(across.haveFirstVidPts);
        ASSERT_GE(across.firstVidPts, kCircle);
        ASSERT_LT(across.audioStartPts, kCircle);
        ASSERT_LT(across.firstVidPts - across.audioStartPts, kCircle / 2);

        o.startPts = (o.startPts + kPtsModulus - kAway) % kPtsModulus;
        SynthReport clear;
        Split plain = synthesizeAndSplit(dir, "clear" + std::to_string(lead), o, set, &clear);
        ASSERT_EQ(clear.wrapChunk, -1);

        // The first frame written: the first that starts no more than half a step before
        // the first picture.
        uint64_t first = 0;
        while (first < across.audioFrames && across.firstVidPts > across.audioFramePts(first) + half)
            ++first;
        ASSERT_LT(first, across.audioFrames);
        if (l.firstWritten >= 0) {
            ASSERT_EQ(first, static_cast<uint64_t>(l.firstWritten));
        }
        int64_t offsetTicks =
            static_cast<int64_t>(across.firstVidPts) - static_cast<int64_t>(across.audioFramePts(first));
        std::string ms = std::to_string((offsetTicks < 0 ? -offsetTicks : offsetTicks) / 90);
        std::string expectedReport = offsetTicks > 0 ? "A/V Sync Offset: " + ms + "ms (i.e. plays " + ms + "ms early!)"
                                                     : "A/V Sync Offset: -" + ms + "ms (i.e. plays " + ms + "ms late!)";

        ASSERT_EQ(wrapped.status, 0) << wrapped.log;
        ASSERT_EQ(plain.status, 0) << plain.log;
        EXPECT_TRUE(plain.m2a == sourceFrames(set, first, clear.audioFrames)) << ".m2a of " << plain.m2a.size();
        EXPECT_TRUE(wrapped.m2a == plain.m2a) << ".m2a of " << wrapped.m2a.size() << " bytes, not " << plain.m2a.size();
        EXPECT_TRUE(wrapped.m2v == plain.m2v) << ".m2v of " << wrapped.m2v.size() << " bytes, not " << plain.m2v.size();
        EXPECT_EQ(avReport(plain.log), expectedReport);
        EXPECT_EQ(avReport(wrapped.log), expectedReport);
        EXPECT_EQ(verdicts(wrapped.log), verdicts(plain.log));
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, WrapAtTheStart,
                         ::testing::Values(StartCase{"DTivoLayerII", Layout::DTivo, "audio.mp2"},
                                           StartCase{"StandaloneLayerII", Layout::Standalone, "audio.mp2"},
                                           StartCase{"DTivoAc3", Layout::DTivo, "audio.ac3"}),
                         [](const ::testing::TestParamInfo<StartCase> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
