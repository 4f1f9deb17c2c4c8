// The tysynth command line: options reach the synthesizer, the manifest says what was
// written, and mistakes are refused.
#include <gtest/gtest.h>

#include "synth.h"
#include "test_support.h"
#include "ty_layout.h"

namespace {

// Each accepted row lists every field the text leaves alone as well as those it sets. The second
// number goes to count in "hole:20:3" and "short-audio:100:3" but to from in "oos:30:2", where
// count keeps its default of 1.
TEST(FaultText, Forms)
{
    struct Case {
        const char *text;
        bool ok;
        tysynth::FaultKind kind;
        uint64_t at, count, from;
    } cases[] = {
        {"dup:7", true, tysynth::FaultKind::Duplicate, 7, 1, 0},
        {"hole:20:3", true, tysynth::FaultKind::Hole, 20, 3, 0},
        {"oos:30:2", true, tysynth::FaultKind::OutOfSequence, 30, 1, 2},
        {"bad-count:4", true, tysynth::FaultKind::BadCount, 4, 1, 0},
        {"bad-count-high:4", true, tysynth::FaultKind::BadCountHigh, 4, 1, 0},
        {"bad-size:4", true, tysynth::FaultKind::BadSize, 4, 1, 0},
        {"short-audio:100:3", true, tysynth::FaultKind::ShortAudio, 100, 3, 0},
        {"dup", false, {}, 0, 0, 0},
        {"dup:", false, {}, 0, 0, 0},
        {"dup:x", false, {}, 0, 0, 0},
        {"dup:3:4", false, {}, 0, 0, 0},
        {"hole:3", false, {}, 0, 0, 0},
        {"hole:3:", false, {}, 0, 0, 0},
        {"hole:-3:1", false, {}, 0, 0, 0},
        {"holes:3:1", false, {}, 0, 0, 0},
        {"bad:3", false, {}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A new Fault for each row, so the defaults show and nothing carries over: "dup:7" expects
        // count 1 although the text gives none.
        tysynth::Fault f;
        ASSERT_EQ(tysynth::parseFault(c.text, &f), c.ok) << c.text;
        if (!c.ok)
            continue;
        // The fields are compared only after a successful parse. Fault::kind has no default, and
        // the refused rows carry an empty placeholder kind that means nothing.
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.at, c.at) << c.text;
        EXPECT_EQ(f.count, c.count) << c.text;
        EXPECT_EQ(f.from, c.from) << c.text;
    }
}

TEST(Cli, WritesTheRecordingAndItsManifest)
{
    tytest::TempDir dir;
    std::string out;
    // The manifest goes to "-", so it lands in the captured output that is searched below. The two
    // faults have different forms, one with a count and one without.
    ASSERT_EQ(tytest::runProgram({TYSYNTH_CLI, "--video", tytest::fixture("video.m2v"), "--audio",
                                  tytest::fixture("audio.ac3"), "-o", dir.file("x.ty"), "--layout", "dtivo",
                                  "--start-pts", "1000000", "--audio-lead", "-200", "--fault", "dup:11", "--fault",
                                  "hole:14:2", "--manifest", "-"},
                                 &out),
              0)
        << out;
    std::vector<uint8_t> ty = tytest::readBytes(dir.file("x.ty"));
    // Checked first because an empty file would also pass the whole-chunk test below, 0 being a
    // multiple of the chunk size.
    ASSERT_FALSE(ty.empty());
    EXPECT_EQ(ty.size() % tysynth::kChunkSize, 0u);
    // The audio lead is given in milliseconds and is negative, so audio starts later: 200 ms is
    // 18000 ticks of 90 kHz, and 1000000 + 18000 = 1018000. The strings match the JSON spacing
    // exactly, so a change to the manifest's formatting fails here too.
    for (const char *expected : {"\"layout\": \"DTivo\"", "\"audio\": \"AC-3\"", "\"startPts\": 1000000",
                                 "\"firstVidPts\": 1000000", "\"audioStartPts\": 1018000",
                                 "\"kind\": \"dup\", \"at\": 11", "\"kind\": \"hole\", \"at\": 14, \"count\": 2"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " not in\n" << out;
    std::string chunks = "\"chunksWritten\": " + std::to_string(ty.size() / tysynth::kChunkSize);
    EXPECT_NE(out.find(chunks), std::string::npos) << out;
}

TEST(Cli, RefusesMistakes)
{
    tytest::TempDir dir;
    const std::string v = tytest::fixture("video.m2v"), a = tytest::fixture("audio.mp2"), o = dir.file("x.ty");
    const std::vector<std::vector<std::string>> cases = {
        {TYSYNTH_CLI},
        {TYSYNTH_CLI, "--video", v, "--audio", a},
        {TYSYNTH_CLI, "--video", v, "--audio", a, "-o", o, "--layout", "series3"},
        {TYSYNTH_CLI, "--video", v, "--audio", a, "-o", o, "--fault", "hole:1"},
        {TYSYNTH_CLI, "--video", v, "--audio", a, "-o", o, "--loops", "0"},
        {TYSYNTH_CLI, "--video", v, "--audio", a, "-o", o, "--start-pts", "ten"},
        {TYSYNTH_CLI, "--video", a, "--audio", a, "-o", o}, // audio given as video
        {TYSYNTH_CLI, "--video", v, "--audio", v, "-o", o},
        {TYSYNTH_CLI, "--video", dir.file("none.m2v"), "--audio", a, "-o", o},
        {TYSYNTH_CLI, "--video", v, "--audio", a, "-o", o, "--fault", "dup:100000"},
        // Only Series 2 recorders put the picture in the sequence-header record.
        {TYSYNTH_CLI, "--video", v, "--audio", a, "-o", o, "--layout", "standalone", "--seq-with-picture"},
    };
    for (const auto &argv : cases) {
        std::string out;
        EXPECT_EQ(tytest::runProgram(argv, &out), 1) << argv.back();
        EXPECT_FALSE(out.empty()) << argv.back();
    }
}

} // namespace
