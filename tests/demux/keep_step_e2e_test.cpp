// Audio and video in step through holes: quillon-cli split on recordings of a minute of
// unique pictures and noise audio, with up to forty holes. Every picture and audio frame
// of the outputs is mapped back to its source by its bytes; a player shows the k-th
// picture at k frame periods and plays the j-th audio frame at j audio periods, so where
// each output stands against its source is known at every moment, and the two are
// compared second by second against where they stood at the start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string_view>
#include <unordered_map>

#include "test_support.h"

namespace {

using tysynth::Layout;
using Bytes = std::vector<uint8_t>;

// The longer sources, scanned once per process.
const tytest::SourceSet &stepSources(const std::string &audioName)
{
    static std::unordered_map<std::string, std::unique_ptr<tytest::SourceSet>> cache;
    auto &slot = cache[audioName];
    if (!slot) {
        slot = std::make_unique<tytest::SourceSet>();
        slot->video = tytest::readBytes(std::string(STEP_SOURCES) + "/video.m2v");
        slot->audio = tytest::readBytes(std::string(STEP_SOURCES) + "/" + audioName);
        std::string error;
        EXPECT_EQ(tysynth::prepareSources(slot->video.data(), slot->video.size(), slot->audio.data(),
                                          slot->audio.size(), &slot->sources, &error),
                  0)
            << error << " (see tests/demux/make-step-sources.sh)";
    }
    return *slot;
}

struct ByteKey {
    const uint8_t *data;
    size_t length;
    bool operator==(const ByteKey &o) const { return length == o.length && std::memcmp(data, o.data, length) == 0; }
};
struct ByteKeyHash {
    size_t operator()(const ByteKey &k) const
    {
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char *>(k.data), k.length));
    }
};
using Index = std::unordered_map<ByteKey, int64_t, ByteKeyHash>;

// The pictures of a video elementary stream: each from its start code to the next start
// code of a picture, sequence header, GOP header or sequence end.
std::vector<ByteKey> pictures(const Bytes &v)
{
    std::vector<ByteKey> out;
    size_t open = SIZE_MAX;
    for (size_t p = 0; p + 3 < v.size(); ++p) {
        if (v[p] != 0 || v[p + 1] != 0 || v[p + 2] != 1)
            continue;
        uint8_t code = v[p + 3];
        if (code != 0x00 && code != 0xB3 && code != 0xB8 && code != 0xB7)
            continue;
        if (open != SIZE_MAX)
            out.push_back({v.data() + open, p - open});
        open = code == 0x00 ? p : SIZE_MAX;
    }
    if (open != SIZE_MAX)
        out.push_back({v.data() + open, v.size() - open});
    return out;
}

// What the outputs are made of, frame by frame: for output picture k its source picture's
// place in decoding order, for output audio frame j its source frame; -1 where the output
// frame is no source frame (a picture cut at a hole, a frame made up or padded).
struct Mapped {
    std::vector<int64_t> picture, frame;
    int64_t repeats = 0; // audio frames equal to the one before them
};

Mapped mapOutputs(const tytest::SourceSet &set, const Bytes &m2v, const Bytes &m2a, size_t frameLength)
{
    Index sourcePictures, sourceFrames;
    int64_t coded = 0;
    for (const auto &u : set.sources.videoInfo.units)
        if (u.kind == tysynth::VideoUnitKind::Picture)
            sourcePictures[{set.video.data() + u.offset, u.length}] = coded++;
    int64_t i = 0;
    for (const auto &f : set.sources.audioInfo.frames)
        sourceFrames[{set.audio.data() + f.offset, f.length}] = i++;

    Mapped m;
    for (const ByteKey &p : pictures(m2v)) {
        auto it = sourcePictures.find(p);
        m.picture.push_back(it == sourcePictures.end() ? -1 : it->second);
    }
    for (size_t at = 0; at + frameLength <= m2a.size(); at += frameLength) {
        ByteKey key{m2a.data() + at, frameLength};
        auto it = sourceFrames.find(key);
        int64_t source = it == sourceFrames.end() ? -1 : it->second;
        if (source >= 0 && !m.frame.empty() && m.frame.back() == source) {
            ++m.repeats;
            source = -1; // a copy put in to keep step plays where the copy stands
        }
        m.frame.push_back(source);
    }
    return m;
}

// How far the audio stands ahead of the video, in ticks, at each output second where
// both outputs are settled (no break within a fifth of a second either side), minus the
// same at the start. Output picture k plays at k * T, output frame j at j * A; a source
// picture c decodes at c * T, a source frame i plays at i * A.
struct Drift {
    double worstTicks = 0; // largest magnitude, with its sign (positive: audio ahead)
    double endTicks = 0;
    int seconds = 0, unsettled = 0;
};

Drift measureDrift(const Mapped &m, double T, double A)
{
    auto settled = [](const std::vector<int64_t> &src, double period, double from, double to, int64_t *lead) {
        int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(from / period)));
        int64_t hi = std::min<int64_t>(static_cast<int64_t>(src.size()) - 1, static_cast<int64_t>(to / period));
        bool have = false;
        for (int64_t n = lo; n <= hi; ++n) {
            if (src[n] < 0)
                continue;
            int64_t l = src[n] - n;
            if (have && l != *lead)
                return false;
            have = true;
            *lead = l;
        }
        return have;
    };
    Drift d;
    const double duration = std::min(m.picture.size() * T, m.frame.size() * A);
    const double window = 0.2 * 90000;
    bool haveStart = false;
    double start = 0;
    for (double s = 0; s + window < duration; s += 90000) {
        bool found = false;
        for (double t = s; t < s + 90000 && t + window < duration; t += 0.05 * 90000) {
            int64_t video = 0, audio = 0;
            if (!settled(m.picture, T, t - window, t + window, &video) ||
                !settled(m.frame, A, t - window, t + window, &audio))
                continue;
            double ahead = audio * A - video * T;
            if (!haveStart) {
                haveStart = true;
                start = ahead;
            }
            ahead -= start;
            if (std::fabs(ahead) > std::fabs(d.worstTicks))
                d.worstTicks = ahead;
            d.endTicks = ahead;
            found = true;
            break;
        }
        ++d.seconds;
        if (!found)
            ++d.unsettled;
    }
    return d;
}

// Holes of the sizes given (used in turn), the first at chunk `at`, each `gap` chunks of
// recording after the one before.
std::vector<std::string> holes(int count, std::vector<int> sizes, int at, int gap)
{
    std::vector<std::string> faults;
    for (int n = 0; n < count; ++n) {
        int size = sizes[static_cast<size_t>(n) % sizes.size()];
        faults.push_back("hole:" + std::to_string(at) + ":" + std::to_string(size));
        at += size + gap + n % 3; // not all at the same distance
    }
    return faults;
}

struct StepCase {
    const char *name;
    Layout layout;
    const char *audio;
    std::vector<std::string> faults;
    bool seqWithPicture;
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeepStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(KeepStep, AudioStaysWithTheVideo)
{
    const StepCase &c = GetParam();
    const tytest::SourceSet &set = stepSources(c.audio);
    ASSERT_FALSE(set.sources.audioInfo.frames.empty());
    tytest::TempDir dir;
    tysynth::SynthOptions o;
    o.layout = c.layout;
    o.seqWithPicture = c.seqWithPicture;
    for (const std::string &text : c.faults) {
        tysynth::Fault f;
        ASSERT_TRUE(tysynth::parseFault(text.c_str(), &f)) << text;
        o.faults.push_back(f);
    }
    tysynth::SynthReport r;
    std::string ty = dir.file("rec.ty"), error;
    ASSERT_EQ(tytest::synthesizeFile(o, set, ty, &r, &error), 0) << error;

    std::string log;
    int status = tytest::runProgram({QUILLON_CLI, "split", "--mux", "mkv", ty}, &log);
    ASSERT_EQ(status, 0) << log;
    // The muxed file passed its check (both streams, start times apart by the offset).
    EXPECT_NE(log.find("Muxed into '" + ty + ".mkv' (offset "), std::string::npos) << log;

    Bytes m2v = tytest::readBytes(ty + ".m2v"), m2a = tytest::readBytes(ty + ".m2a");
    const size_t frameLength = set.sources.audioInfo.frames[0].length;
    EXPECT_EQ(m2a.size() % frameLength, 0u) << "the .m2a is no whole number of frames";
    Mapped m = mapOutputs(set, m2v, m2a, frameLength);
    const double T = static_cast<double>(r.videoTicksNum) / r.videoTicksDen;
    const double A = static_cast<double>(r.audioTicksNum) / r.audioTicksDen;
    Drift d = measureDrift(m, T, A);
    int64_t unmapped = 0;
    for (int64_t f : m.frame)
        unmapped += f < 0;
    std::printf("[ figures  ] %s: worst %+.1f ms, at the end %+.1f ms (audio ahead); %d of %d seconds settled; "
                "%lld audio frames not from the source (%lld repeats)\n",
                c.name, d.worstTicks / 90, d.endTicks / 90, d.seconds - d.unsettled, d.seconds,
                static_cast<long long>(unmapped), static_cast<long long>(m.repeats));
    EXPECT_LE(d.unsettled, d.seconds / 4) << "too few seconds to judge";

    std::string decode;
    tytest::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", ty + ".m2a", "-f", "null", "-"}, &decode);
    EXPECT_EQ(decode, "") << "the .m2a does not decode cleanly";

    // Within one audio frame everywhere (the aim is half of one).
    EXPECT_LE(std::fabs(d.worstTicks), A) << "the audio drifted " << d.worstTicks / 90 << " ms from the video";
    std::smatch kept;
    static const std::regex summary("Kept audio and video in step at (\\d+) breaks: (\\d+) audio frames added, "
                                    "(\\d+) dropped\\.\r\n");
    if (std::regex_search(log, kept, summary))
        std::printf("[ figures  ] %s: %s corrections, %s frames added, %s dropped\n", c.name, kept[1].str().c_str(),
                    kept[2].str().c_str(), kept[3].str().c_str());
    if (c.faults.empty()) {
        EXPECT_EQ(log.find("Kept audio and video in step"), std::string::npos)
            << "a recording without breaks is stepped";
        EXPECT_EQ(unmapped, 0);
    }
}

const std::vector<int> kOne = {1}, kTwo = {2}, kOneToThree = {1, 3, 2}, kLong = {13, 7, 13, 10, 4};

std::vector<StepCase> cases()
{
    struct Shape {
        const char *name;
        std::vector<std::string> faults;
    };
    std::vector<std::string> jump = {"hole:24:3", "long-hole:27:60000"};
    for (const std::string &h : holes(12, kOneToThree, 60, 5))
        jump.push_back(h);
    const Shape shapes[] = {
        {"NoHole", {}},
        {"OneHole", holes(1, {3}, 15, 0)},
        {"StormOfForty", holes(40, kOne, 12, 3)},
        {"FortyOfTwo", holes(40, kTwo, 12, 2)},
        {"TwentyOfOneToThree", holes(20, kOneToThree, 12, 4)},
        {"LongHoles", holes(5, kLong, 14, 12)},
        {"NewTimelineAndHoles", jump},
    };
    struct Kind {
        const char *name;
        Layout layout;
        const char *audio;
        bool seqWithPicture;
    };
    // Series 2 as its recorders file a group: sequence header, GOP header and picture in
    // one record, with 32 kHz Layer II or AC-3.
    const Kind kinds[] = {{"DTivoLayerII", Layout::DTivo, "audio.mp2", false},
                          {"DTivoAc3", Layout::DTivo, "audio.ac3", false},
                          {"StandaloneLayerII", Layout::Standalone, "audio.mp2", false},
                          {"Series2StandaloneLayerII32k", Layout::Series2Standalone, "audio32k.mp2", true},
                          {"Series2EmbeddedLayerII32k", Layout::Series2Embedded, "audio32k.mp2", true},
                          {"Series2EmbeddedAc3", Layout::Series2Embedded, "audio.ac3", true}};
    std::vector<StepCase> out;
    static std::vector<std::string> names;
    names.reserve(std::size(shapes) * std::size(kinds));
    for (const Kind &k : kinds)
        for (const Shape &s : shapes) {
            names.push_back(std::string(k.name) + s.name);
            out.push_back({names.back().c_str(), k.layout, k.audio, s.faults, k.seqWithPicture});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Recordings, KeepStep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<StepCase> &param) { return std::string(param.param.name); });

} // namespace

namespace {

// The master chunk a recording saved in parts opens with is passed over as a known chunk
// of no media, not reported as damage, and the outputs are those without it.
TEST(MasterChunk, IsSkippedWithoutADamageNote)
{
    const tytest::SourceSet &set = stepSources("audio.mp2");
    tytest::TempDir dir;
    std::string plain = dir.file("plain.ty"), parted = dir.file("parted.ty"), error;
    tysynth::SynthOptions o;
    tysynth::SynthReport r;
    ASSERT_EQ(tytest::synthesizeFile(o, set, plain, &r, &error), 0) << error;
    o.partHeader = true;
    ASSERT_EQ(tytest::synthesizeFile(o, set, parted, &r, &error), 0) << error;
    for (const std::string &ty : {plain, parted})
        ASSERT_EQ(tytest::runProgram({QUILLON_CLI, "split", "-v", "1", "-t", ty}), 0);
    Bytes txt = tytest::readBytes(parted + ".txt");
    std::string log(txt.begin(), txt.end());
    EXPECT_NE(log.find("Skipping a master chunk (no media in it).\r\n"), std::string::npos);
    EXPECT_EQ(log.find("bad chunk"), std::string::npos);
    EXPECT_EQ(log.find("Bad Chunk"), std::string::npos);
    EXPECT_TRUE(tytest::readBytes(plain + ".m2v") == tytest::readBytes(parted + ".m2v"));
    EXPECT_TRUE(tytest::readBytes(plain + ".m2a") == tytest::readBytes(parted + ".m2a"));
}

} // namespace
