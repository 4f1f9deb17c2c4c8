// What the muxing step asks of the tools and how it judges their answer: argument vectors,
// the delays, the check, the Win32 command line, the formats and the search for the tools.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "encode_settings.h"
#include "mux_format.h"
#include "mux_plan.h"
#include "support/temp_dir.h"
#include "tool_search.h"

namespace {

using Args = std::vector<std::string>;

// Index of the first entry equal to word at or after from; -1 without one.
int indexOf(const Args &args, const std::string &word, size_t from = 0)
{
    // The search starts at from, which must not exceed the size, but the index returned counts
    // from the beginning of args.
    auto it = std::find(args.begin() + static_cast<long>(from), args.end(), word);
    return it == args.end() ? -1 : static_cast<int>(it - args.begin());
}

TEST(MuxArguments, EachFileIsOneEntryThatCannotPassForAnOption)
{
    // Names with a leading dash, spaces, quotes and shell characters. Each must be found as one
    // whole entry, unescaped, with only "file:" put before it.
    MuxInputs in;
    in.video = "-rec \"quoted\" $(x); name.m2v";
    in.audio = "dir with space/-rec.m2a";
    Args args = muxArguments("/usr/bin/ffmpeg", in, kMuxMpg, "-rec.mpg");
    EXPECT_EQ(args.front(), "/usr/bin/ffmpeg");
    EXPECT_NE(indexOf(args, "file:-rec \"quoted\" $(x); name.m2v"), -1);
    EXPECT_NE(indexOf(args, "file:dir with space/-rec.m2a"), -1);
    EXPECT_EQ(args.back(), "file:-rec.mpg");
    // Never an existing file overwritten, never a question on a terminal.
    EXPECT_NE(indexOf(args, "-n"), -1);
    EXPECT_NE(indexOf(args, "-nostdin"), -1);
    for (const std::string &arg : args)
        EXPECT_NE(arg, "-y");
}

TEST(MuxArguments, StreamCopyIntoTheChosenContainerWithTheDelayBeforeItsInput)
{
    struct Case {
        const char *name;
        MuxFormat format;
        bool dolby;
        double videoDelay, audioDelay;
        const char *container, *audioFormat;
    };
    // Between them the cases cover the three containers, both audio formats, and a delay on the
    // video, on the audio and on neither.
    const Case cases[] = {
        {"mpg, video later", kMuxMpg, false, 0.5, 0, "dvd", "mp3"},
        {"mkv, audio later", kMuxMkv, true, 0, 0.4334, "matroska", "ac3"},
        {"ts, in step", kMuxTs, false, 0, 0, "mpegts", "mp3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MuxInputs in;
        in.video = "v.m2v";
        in.audio = "a.m2a";
        in.dolbyDigital = c.dolby;
        in.videoDelay = c.videoDelay;
        in.audioDelay = c.audioDelay;
        Args args = muxArguments("ffmpeg", in, c.format, "out");
        // The entries are checked by their distance from the file names, as in "-f", "mp3", "-i",
        // "file:a.m2a". The assertions on the order come first because they keep the indexes below
        // within the vector.
        int video = indexOf(args, "file:v.m2v"), audio = indexOf(args, "file:a.m2a");
        ASSERT_GT(video, 0);
        ASSERT_GT(audio, video);
        EXPECT_EQ(args[static_cast<size_t>(video - 1)], "-i");
        EXPECT_EQ(args[static_cast<size_t>(audio - 1)], "-i");
        EXPECT_EQ(args[static_cast<size_t>(audio - 2)], c.audioFormat);
        int copy = indexOf(args, "-c");
        ASSERT_GT(copy, audio);
        EXPECT_EQ(args[static_cast<size_t>(copy + 1)], "copy");
        // The output is the last entry and its container stands right before it, which sets this
        // -f apart from those of the two inputs.
        EXPECT_EQ(args[args.size() - 2], c.container);
        // -itsoffset belongs to the input that follows it: before the video's -i, or
        // between the two inputs for the audio.
        int first = indexOf(args, "-itsoffset");
        int count = static_cast<int>(std::count(args.begin(), args.end(), "-itsoffset"));
        // Each comparison adds 1 when true, so a single delay expects one -itsoffset and streams
        // in step expect none.
        EXPECT_EQ(count, (c.videoDelay > 0) + (c.audioDelay > 0));
        if (c.videoDelay > 0) {
            ASSERT_NE(first, -1);
            EXPECT_LT(first, video);
            EXPECT_DOUBLE_EQ(std::atof(args[static_cast<size_t>(first + 1)].c_str()), c.videoDelay);
        }
        if (c.audioDelay > 0) {
            ASSERT_GT(first, video);
            EXPECT_LT(first, audio);
            // The six decimals written hold these delays in full: "0.433400" reads back as 0.4334.
            EXPECT_DOUBLE_EQ(std::atof(args[static_cast<size_t>(first + 1)].c_str()), c.audioDelay);
        }
    }
}

// The value that follows an option, or "" when the option is not there.
std::string valueOf(const Args &args, const std::string &option)
{
    int at = indexOf(args, option);
    return at < 0 || static_cast<size_t>(at + 1) >= args.size() ? "" : args[static_cast<size_t>(at + 1)];
}

TEST(MuxArguments, AnEncodeDeinterlacesOneFrameOutPerFrameInAndTreatsEachAudioKindItsWay)
{
    struct Case {
        const char *name;
        EncodeCodec codec;
        int crf;
        const char *preset;
        MuxFormat format;
        bool dolby;
        const char *encoder, *wantCrf, *wantPreset, *audioCodec, *hevcTag;
    };
    const Case cases[] = {
        {"h264 defaults, MP2", kEncodeH264, -1, "", kMuxMp4, false, "libx264", "20", "medium", "aac", ""},
        {"h264 chosen, AC-3", kEncodeH264, 0, "veryslow", kMuxMkv, true, "libx264", "0", "veryslow", "copy", ""},
        {"hevc defaults in mp4", kEncodeHevc, -1, "", kMuxMp4, false, "libx265", "24", "medium", "aac", "hvc1"},
        {"hevc in ts, AC-3", kEncodeHevc, 51, "ultrafast", kMuxTs, true, "libx265", "51", "ultrafast", "copy", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MuxInputs in;
        in.video = "v.m2v";
        in.audio = "a.m2a";
        in.dolbyDigital = c.dolby;
        in.encode.codec = c.codec;
        in.encode.crf = c.crf;
        in.encode.preset = c.preset;
        Args args = muxArguments("ffmpeg", in, c.format, "out");
        EXPECT_EQ(indexOf(args, "-c"), -1) << "nothing is copied as a whole";
        EXPECT_EQ(valueOf(args, "-c:v"), c.encoder);
        EXPECT_EQ(valueOf(args, "-crf"), c.wantCrf);
        EXPECT_EQ(valueOf(args, "-preset"), c.wantPreset);
        EXPECT_EQ(valueOf(args, "-vf"), "bwdif=mode=send_frame:parity=auto:deint=interlaced");
        EXPECT_EQ(valueOf(args, "-fps_mode"), "passthrough");
        EXPECT_EQ(valueOf(args, "-c:a"), c.audioCodec);
        EXPECT_EQ(valueOf(args, "-b:a"), c.dolby ? "" : "192k");
        EXPECT_EQ(valueOf(args, "-tag:v"), c.hevcTag);
        // Options for the output stand after both inputs.
        EXPECT_GT(indexOf(args, "-c:v"), indexOf(args, "file:a.m2a"));
        EXPECT_EQ(args[args.size() - 2], muxContainerName(c.format));
    }
}

TEST(MuxArguments, TagsGoIntoTheContainersThatKeepThem)
{
    MuxInputs in;
    in.video = "v.m2v";
    in.audio = "a.m2a";
    in.title = "It's \"on\"; $(x)";
    in.description = "";
    in.date = "12/07";
    struct Case {
        MuxFormat format;
        bool tags;
    };
    for (const Case &c : {Case{kMuxMkv, true}, Case{kMuxMp4, true}, Case{kMuxMpg, false}, Case{kMuxTs, false}}) {
        SCOPED_TRACE(muxContainerName(c.format));
        Args args = muxArguments("ffmpeg", in, c.format, "out");
        EXPECT_EQ(indexOf(args, "title=It's \"on\"; $(x)") != -1, c.tags);
        EXPECT_EQ(indexOf(args, "date=12/07") != -1, c.tags);
        // An empty field makes no tag.
        EXPECT_EQ(std::count(args.begin(), args.end(), "-metadata"), c.tags ? 2 : 0);
    }
}

TEST(EncoderList, FindsTheEncoderAsTheNameOfALineOnly)
{
    struct Case {
        const char *line;
        bool names;
    };
    const Case cases[] = {
        {" V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)", true},
        {" V....D libx264rgb           libx264 H.264 RGB (codec h264)", false},
        {" V....D h264_v4l2m2m         V4L2 mem2mem H.264 encoder wrapper (codec h264)", false},
        {" V..... = Video", false},
        {"libx264", false},
        {"", false},
        {"      ", false},
        {" V....D libx264", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encoderListNames(c.line, "libx264"), c.names) << "'" << c.line << "'";
    EXPECT_TRUE(encoderListNames(" V....D libx265              libx265 H.265 / HEVC (codec hevc)", "libx265"));
}

TEST(EncodeSettings, CodecsPresetsAndDefaults)
{
    EncodeCodec codec = kEncodeNone;
    EXPECT_TRUE(parseEncodeCodec("h264", &codec));
    EXPECT_EQ(codec, kEncodeH264);
    EXPECT_TRUE(parseEncodeCodec("hevc", &codec));
    EXPECT_EQ(codec, kEncodeHevc);
    for (const char *bad : {"H264", "x264", "h265", "", "h264 "})
        EXPECT_FALSE(parseEncodeCodec(bad, &codec)) << bad;
    EXPECT_FALSE(parseEncodeCodec(nullptr, &codec));
    EXPECT_EQ(defaultCrf(kEncodeH264), 20);
    EXPECT_EQ(defaultCrf(kEncodeHevc), 24);
    EXPECT_STREQ(encoderName(kEncodeHevc), "libx265");
    for (const char *preset :
         {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"})
        EXPECT_TRUE(isEncodePreset(preset)) << preset;
    for (const char *bad : {"placebo", "Medium", "", "fastest"})
        EXPECT_FALSE(isEncodePreset(bad)) << bad;
    EXPECT_EQ(encodePresetList(), "ultrafast, superfast, veryfast, faster, fast, medium, slow, slower or veryslow");
}

TEST(MuxDelays, OnlyTheInputThatMustStartLaterIsHeldBack)
{
    struct Case {
        int offsetMs;
        double firstPicture;
        double video, audio;
    };
    // The first picture of a stream with B pictures shows one frame after its decode.
    const double frame = 1001.0 / 30000;
    // With 20 ms and a frame of 0.033367 s the shift is 0.02 - 0.033367 = -0.013367, so the audio
    // waits although the offset is positive.
    const Case cases[] = {
        {500, 0, 0.5, 0},  // audio early: the video waits
        {-400, 0, 0, 0.4}, // audio late: the audio waits
        {500, frame, 0.5 - frame, 0},
        {-400, frame, 0, 0.4 + frame},
        {20, frame, 0, frame - 0.02}, // the picture's own delay outweighs a small lead
        {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Neither delay can come out negative, so -1 shows up an output that was not written.
        double video = -1, audio = -1;
        muxDelays(c.offsetMs, c.firstPicture, &video, &audio);
        EXPECT_NEAR(video, c.video, 1e-9) << c.offsetMs << " ms, " << c.firstPicture;
        EXPECT_NEAR(audio, c.audio, 1e-9) << c.offsetMs << " ms, " << c.firstPicture;
        // What the container then shows: the picture offsetMs after the audio.
        EXPECT_NEAR((video + c.firstPicture) - audio, c.offsetMs / 1000.0, 1e-9);
    }
}

// Builds a stream as the parser would report it, with its start known. Only a video gets a rate,
// 30000/1001; other types keep the default. A count of -1 stands for packets not counted.
ProbedStream stream(const char *type, double start, long long packets)
{
    ProbedStream s;
    s.codecType = type;
    s.haveStart = true;
    s.startTime = start;
    s.packets = packets;
    if (std::string(type) == "video") {
        s.rateNum = 30000;
        s.rateDen = 1001;
    }
    return s;
}

TEST(CheckMuxResult, BothStreamsTheOffsetAndTheLength)
{
    const double frame = 1001.0 / 30000;
    MuxExpectation expected;
    expected.startGap = -0.4;
    expected.videoSeconds = 240 * frame;
    expected.rateNum = 30000;
    expected.rateDen = 1001;
    struct Case {
        const char *name;
        std::vector<ProbedStream> streams;
        bool haveDuration;
        double duration;
        bool ok;
        const char *cause;
    };
    const Case cases[] = {
        {"good", {stream("video", 0.5334, 240), stream("audio", 0.9334, 317)}, true, 8.0, true, ""},
        {"a data stream besides",
         {stream("data", 0.5, -1), stream("video", 0.5334, 240), stream("audio", 0.9334, 317)},
         true,
         8.0,
         true,
         ""},
        {"within a frame",
         {stream("video", 0.5334 + 0.9 * frame, 240), stream("audio", 0.9334, 317)},
         true,
         8.0,
         true,
         ""},
        {"two frames off",
         {stream("video", 0.5334 + 2 * frame, 240), stream("audio", 0.9334, 317)},
         true,
         8.0,
         false,
         "start"},
        {"wrong sign", {stream("video", 0.9334, 240), stream("audio", 0.5334, 317)}, true, 8.0, false, "start"},
        {"no audio", {stream("video", 0.5, 240)}, true, 8.0, false, "no audio"},
        {"no video", {stream("audio", 0.5, 317)}, true, 8.0, false, "no video"},
        {"pictures missing", {stream("video", 0.5334, 200), stream("audio", 0.9334, 317)}, true, 8.0, false, "lasts"},
        {"file too short", {stream("video", 0.5334, 240), stream("audio", 0.9334, 317)}, true, 6.5, false, "lasts"},
        {"length unknown", {stream("video", 0.5334, 240), stream("audio", 0.9334, 317)}, false, 0, true, ""},
        {"pictures not counted",
         {stream("video", 0.5334, -1), stream("audio", 0.9334, 317)},
         true,
         8.0,
         false,
         "counted"},
    };
    for (const Case &c : cases) {
        ProbeReport result, none;
        result.streams = c.streams;
        result.haveDuration = c.haveDuration;
        result.duration = c.duration;
        std::string why;
        EXPECT_EQ(checkMuxResult(result, none, expected, &why) == 0, c.ok) << c.name << ": " << why;
        EXPECT_NE(why.find(c.cause), std::string::npos) << c.name << ": " << why;
    }
    // An encode: every frame ffmpeg wrote is there, and AAC's priming moves the audio's start
    // earlier by 1024 samples (21.3 ms at 48 kHz, 32 ms at 32 kHz).
    struct EncodeCase {
        const char *name;
        long long packets, written;
        double audioStart;
        int sampleRate;
        bool primed, ok;
        const char *cause;
    };
    const EncodeCase encodeCases[] = {
        {"all written", 240, 240, 0.9334, 48000, false, true, ""},
        {"one lost", 239, 240, 0.9334, 48000, false, false, "239 pictures, ffmpeg wrote 240"},
        {"primed at 48 kHz", 240, 240, 0.9334 - 1024.0 / 48000, 48000, true, true, ""},
        {"primed at 32 kHz", 240, 240, 0.9334 - 1024.0 / 32000, 32000, true, true, ""},
        {"a frame and a half past the priming", 240, 240, 0.9334 - 1024.0 / 32000 - 1.5 * frame, 32000, true, false,
         "start"},
    };
    for (const EncodeCase &c : encodeCases) {
        ProbeReport result, none;
        result.streams = {stream("video", 0.5334, c.packets), stream("audio", c.audioStart, 317)};
        result.streams[1].sampleRate = c.sampleRate;
        MuxExpectation encoded = expected;
        encoded.framesWritten = c.written;
        encoded.aacPrimed = c.primed;
        std::string why;
        EXPECT_EQ(checkMuxResult(result, none, encoded, &why) == 0, c.ok) << c.name << ": " << why;
        EXPECT_NE(why.find(c.cause), std::string::npos) << c.name << ": " << why;
    }

    // The first video packet, when the container times it, is the picture the offset means.
    ProbeReport result, firstVideo;
    result.streams = {stream("video", 0.5334 - 2 * frame, 240), stream("audio", 0.9334, 317)};
    firstVideo.haveFirstPacket = true;
    firstVideo.firstPacketPts = 0.5334;
    std::string why;
    EXPECT_EQ(checkMuxResult(result, firstVideo, expected, &why), 0) << why;
}

// Arguments with a space, a tab or a quote, and empty ones, are put in quotes. Backslashes are
// doubled only before a quote, including the closing one: a folder name ending in one backslash
// ends in two, and two before an inner quote become four, with a fifth for the quote itself.
// Elsewhere, as in a\b, they stay as they are.
TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments)
{
    struct Case {
        Args argv;
        std::string line;
    };
    const Case cases[] = {
        {{"C:\\ffmpeg\\ffmpeg.exe", "-i", "file:a.m2v"}, "C:\\ffmpeg\\ffmpeg.exe -i file:a.m2v"},
        {{"x", "file:D:\\My Shows\\a b.m2v"}, "x \"file:D:\\My Shows\\a b.m2v\""},
        {{"x", "say \"hi\""}, "x \"say \\\"hi\\\"\""},
        {{"x", "C:\\dir with space\\"}, "x \"C:\\dir with space\\\\\""},
        {{"x", "a\\\\\"b"}, "x \"a\\\\\\\\\\\"b\""},
        {{"x", "a\\b"}, "x a\\b"},
        {{"x", ""}, "x \"\""},
        {{"x", "tab\there"}, "x \"tab\there\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(windowsCommandLine(c.argv), c.line);
}

TEST(MuxFormat, NamesExtensionsAndContainers)
{
    struct Case {
        const char *word;
        bool ok;
        MuxFormat format;
        const char *extension;
    };
    const Case cases[] = {{"mpg", true, kMuxMpg, ".mpg"}, {"mkv", true, kMuxMkv, ".mkv"}, {"ts", true, kMuxTs, ".ts"},
                          {"mp4", true, kMuxMp4, ".mp4"}, {"MPG", false, kMuxNone, ""},   {"", false, kMuxNone, ""},
                          {"mpg ", false, kMuxNone, ""}};
    for (const Case &c : cases) {
        MuxFormat f = kMuxNone;
        EXPECT_EQ(parseMuxFormat(c.word, &f), c.ok) << c.word;
        EXPECT_EQ(f, c.format) << c.word;
        EXPECT_STREQ(muxExtension(f), c.extension);
    }
    EXPECT_FALSE(parseMuxFormat(nullptr, nullptr));
}

// Lays out the folders that a search may visit, all without a tool at first. In "dir" the name
// ffmpeg is taken by a folder, so a search that only asks whether the name exists would stop
// there. The member temp is declared before dir because dir is initialized from it.
class ToolSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        for (const char *d : {"beside", "path1", "path2", "chosen", "dir/ffmpeg"})
            std::filesystem::create_directories(dir + "/" + d);
    }
    // Writes a stub named ffmpeg into the folder and returns its path. The temporary stream is
    // closed before chmod runs. A second call for the same folder sets the mode again, which is
    // how the stub in path1 becomes runnable later in the test.
    std::string tool(const std::string &folder, bool runnable = true)
    {
        std::string path = dir + "/" + folder + "/ffmpeg";
        std::ofstream(path) << "#!/bin/sh\n";
        chmod(path.c_str(), runnable ? 0755 : 0644);
        return path;
    }
    quillontest::TempDir temp{"quillon-toolsearch"};
    std::string dir = temp.path();
};

// The steps build on one another: each tool added stands in a place searched earlier than those
// before it, and must win over them. Reordering the steps would change the expected results.
TEST_F(ToolSearch, VariableThenBesideTheProgramThenThePath)
{
    std::string path = dir + "/path1:" + dir + "/path2";
    // No tool exists yet, and an empty string is the answer for not found.
    EXPECT_EQ(findToolIn("ffmpeg", nullptr, dir + "/beside", path.c_str()), "");
    std::string second = tool("path2");
    EXPECT_EQ(findToolIn("ffmpeg", nullptr, dir + "/beside", path.c_str()), second);
    // Not runnable, or a folder of that name: passed over.
    tool("path1", false);
    EXPECT_EQ(findToolIn("ffmpeg", nullptr, dir + "/beside", path.c_str()), second);
    // This path starts with the folder holding a folder named ffmpeg, then has an empty entry,
    // then path1 with its stub that cannot be run. The program's own folder is empty too. The
    // search must get past all of them to path2.
    std::string withFolder = dir + "/dir::" + path;
    EXPECT_EQ(findToolIn("ffmpeg", nullptr, "", withFolder.c_str()), second);
    std::string first = tool("path1");
    EXPECT_EQ(findToolIn("ffmpeg", nullptr, dir + "/beside", path.c_str()), first);
    std::string beside = tool("beside");
    EXPECT_EQ(findToolIn("ffmpeg", nullptr, dir + "/beside", path.c_str()), beside);
    EXPECT_EQ(findToolIn("ffmpeg", "", dir + "/beside", path.c_str()), beside) << "an empty variable is unset";
    std::string chosen = tool("chosen");
    EXPECT_EQ(findToolIn("ffmpeg", chosen.c_str(), dir + "/beside", path.c_str()), chosen);
    // The user's choice, missing: not found, though others exist.
    std::string missing = dir + "/nowhere/ffmpeg";
    EXPECT_EQ(findToolIn("ffmpeg", missing.c_str(), dir + "/beside", path.c_str()), "");
    EXPECT_EQ(findToolIn("ffmpeg", (dir + "/chosen").c_str(), dir + "/beside", path.c_str()), "")
        << "a folder is no program";
}

} // namespace
