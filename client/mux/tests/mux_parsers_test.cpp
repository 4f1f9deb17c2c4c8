// The readers of the tools' output: lines, ffmpeg's progress, ffprobe's report. Each stays
// inside its buffers and makes nothing up, whatever the tool prints.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ffmpeg_progress.h"
#include "ffprobe_output.h"
#include "tool_output.h"

namespace {

// Feeds the bytes in pieces of the given size, the last one possibly shorter, and collects the
// lines in order. The size must be above zero, or the loop would never advance. The call to finish
// brings out a last line that has no line end.
std::vector<std::string> splitAll(const std::string &bytes, size_t piece)
{
    std::vector<std::string> lines;
    LineSplitter splitter([&](const std::string &line) { lines.push_back(line); });
    for (size_t at = 0; at < bytes.size(); at += piece)
        splitter.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    splitter.finish();
    return lines;
}

TEST(LineSplitter, CutsAtEveryLineEndWhateverTheReadSizes)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Longer than the limit by 500, so the expected line is exactly kMaxToolLine long and the 500
    // left over must not turn up as a line of their own.
    const std::string longLine(kMaxToolLine + 500, 'x');
    const Case cases[] = {
        {"lf", "a=1\nb=2\n", {"a=1", "b=2"}},
        {"crlf", "a=1\r\nb=2\r\n", {"a=1", "b=2"}},
        {"bare cr, as a status line", "frame=1\rframe=2\r", {"frame=1", "frame=2"}},
        {"last line without an end", "a\nb", {"a", "b"}},
        {"empty lines dropped", "\n\n\r\na\n\n", {"a"}},
        {"overlong line cut, its rest dropped", longLine + "\nnext\n", {std::string(kMaxToolLine, 'x'), "next"}},
        {"zero bytes kept inside a line", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"nothing", "", {}},
    };
    // Pieces of 1 and 3 bytes both part a CR from its LF: in the crlf case the third piece of 3 is
    // "=2\r" and the LF comes alone in the fourth. That must not yield an extra line.
    for (const Case &c : cases)
        for (size_t piece : {size_t(1), size_t(3), size_t(4096)})
            EXPECT_EQ(splitAll(c.bytes, piece), c.lines) << c.name << ", pieces of " << piece;
}

// One block of "-progress pipe:1" as ffmpeg 5.1 writes it while it copies.
const char kProgressBlock[] = "frame=240\nfps=0.00\nstream_0_0_q=-1.0\nbitrate=4208.5kbits/s\ntotal_size=4212736\n"
                              "out_time_us=8008000\nout_time_ms=8008000\nout_time=00:00:08.008000\ndup_frames=0\n"
                              "drop_frames=0\nspeed= 154x\nprogress=end\n";

// Two blocks followed by two error messages, cut into reads of 7 bytes. Only the line that closes
// a block makes line() return true, hence 2 for the whole output. The second block's values
// replace the first's, and the time is kept to the millisecond: 00:00:08.008000 becomes
// 00:00:08.008.
TEST(FfmpegProgress, OneStatusPerBlockAndTheMessagesKeptApart)
{
    FfmpegProgress progress;
    int statuses = 0;
    std::string output = std::string("frame=1\nout_time=00:00:00.000000\nprogress=continue\n") + kProgressBlock +
                         "[mpeg @ 0x55d] buffer underflow st=1 bufi=1 size=1\n"
                         "file:x.mpg: No space left on device\n";
    for (const std::string &line : splitAll(output, 7))
        statuses += progress.line(line) ? 1 : 0;
    EXPECT_EQ(statuses, 2);
    EXPECT_TRUE(progress.ended());
    EXPECT_EQ(progress.outTime(), "00:00:08.008");
    EXPECT_EQ(progress.frame(), "240");
    // "speed= 154x" is padded after its '=': a progress line still, not a message.
    EXPECT_EQ(progress.lastLines(), (std::deque<std::string>{"[mpeg @ 0x55d] buffer underflow st=1 bufi=1 size=1",
                                                             "file:x.mpg: No space left on device"}));
}

TEST(FfmpegProgress, KeepsOnlyTheLastMessagesAndShortValues)
{
    FfmpegProgress progress;
    // More messages than are kept; the newest must be the one at the back.
    for (int i = 0; i < 100; ++i)
        progress.line("message number " + std::to_string(i));
    ASSERT_EQ(progress.lastLines().size(), kKeptToolLines);
    EXPECT_EQ(progress.lastLines().back(), "message number 99");
    // A value of 5000 characters must be cut to the limit, not stored whole. The frame must fill
    // the limit exactly, while the time need only stay within it.
    progress.line("frame=" + std::string(5000, '9'));
    progress.line("out_time=" + std::string(5000, '1'));
    EXPECT_EQ(progress.frame().size(), kMaxProgressValue);
    EXPECT_LE(progress.outTime().size(), kMaxProgressValue);
}

TEST(FfmpegProgress, WhatCountsAsAProgressLine)
{
    struct Case {
        const char *line;
        bool progress;
    };
    // A key is needed before the '=', with no capital and no space in it. Spaces are accepted
    // straight after the '=', but not between words of the value, which keeps messages such as
    // "[mpeg @ 0x1] a=b" out of the progress.
    const Case cases[] = {
        {"frame=12", true},        {"out_time=N/A", true},      {"stream_0_0_q=-1.0", true},
        {"progress=end", true},    {"=value", false},           {"Frame=1", false},
        {"no equals sign", false}, {"key with space=1", false}, {"x=1 and more words", false},
        {"speed= 154x", true},     {"speed=  ", true},          {"[mpeg @ 0x1] a=b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isProgressLine(c.line), c.progress) << c.line;
}

// Runs a whole report through the splitter and the parser, as one tool's output would go. The
// report is returned by value, so it outlives the local parser.
ProbeReport parse(const std::string &output)
{
    ProbeParser parser;
    for (const std::string &line : splitAll(output, 4096))
        parser.line(line);
    return parser.report();
}

// ffprobe 5.1 on a muxed .ts: the program section lists the streams again, nested.
const char kTsReport[] =
    "[PROGRAM]\nprogram_id=1\n[STREAM]\nindex=0\ncodec_type=video\nr_frame_rate=30000/1001\n"
    "start_time=1.433367\nnb_read_packets=240\n[SIDE_DATA]\nside_data_type=CPB properties\n"
    "[/SIDE_DATA]\n[/STREAM]\n[/PROGRAM]\n"
    "[STREAM]\nindex=0\ncodec_type=video\nr_frame_rate=30000/1001\nstart_time=1.433367\n"
    "nb_read_packets=240\n[SIDE_DATA]\nindex=7\n[/SIDE_DATA]\n[/STREAM]\n"
    "[STREAM]\nindex=1\ncodec_type=audio\nr_frame_rate=0/0\nsample_rate=48000\n"
    "start_time=1.833400\nnb_read_packets=317\n[/STREAM]\n[FORMAT]\nduration=8.008000\n[/FORMAT]\n";

TEST(ProbeParser, ReadsStreamsFormatAndFirstPacket)
{
    ProbeReport r = parse(kTsReport);
    ASSERT_EQ(r.streams.size(), 2u);
    const ProbedStream *video = r.first("video");
    const ProbedStream *audio = r.first("audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->index, 0); // not the side data's "index=7"
    EXPECT_EQ(video->rateNum, 30000);
    EXPECT_EQ(video->rateDen, 1001);
    EXPECT_TRUE(video->haveStart);
    EXPECT_DOUBLE_EQ(video->startTime, 1.433367);
    EXPECT_EQ(video->packets, 240);
    EXPECT_EQ(audio->rateNum, 0) << "0/0 is no rate";
    EXPECT_DOUBLE_EQ(audio->startTime, 1.8334);
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(video->sampleRate, 0);
    EXPECT_TRUE(r.haveDuration);
    EXPECT_DOUBLE_EQ(r.duration, 8.008);
    EXPECT_FALSE(r.haveFirstPacket);

    ProbeReport p = parse("[PACKET]\npts_time=N/A\n[/PACKET]\n[PACKET]\npts_time=0.533367\n[/PACKET]\n"
                          "[PACKET]\npts_time=0.6\n[/PACKET]\n");
    EXPECT_TRUE(p.haveFirstPacket);
    EXPECT_DOUBLE_EQ(p.firstPacketPts, 0.533367);
}

TEST(ProbeParser, UnknownAndBrokenValuesAreNotUsed)
{
    ProbeReport r = parse("[STREAM]\nindex=0\ncodec_type=video\nstart_time=N/A\nnb_read_packets=N/A\n"
                          "r_frame_rate=30000/0\nsample_rate=-48000\n[/STREAM]\n[FORMAT]\nduration=1e400\n[/FORMAT]\n"
                          "Input #0: something ffprobe said\nstart_time=5\n[/STREAM]\n[/FORMAT]\n");
    ASSERT_EQ(r.streams.size(), 1u);
    EXPECT_FALSE(r.streams[0].haveStart);
    EXPECT_EQ(r.streams[0].packets, -1);
    EXPECT_EQ(r.streams[0].rateNum, 0);
    EXPECT_EQ(r.streams[0].sampleRate, 0);
    EXPECT_FALSE(r.haveDuration);
}

TEST(ProbeParser, SecondsAcceptOnlyPlainDecimals)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // Accepted are an optional leading minus, digits and at most one point, with at least one
    // digit. The C library's strtod would also take "1e3", "inf", "nan", "0x10" and " 1", so these
    // guard against relying on it alone. The number of 35 digits is well formed but refused for
    // its size.
    const Case cases[] = {
        {"0.533367", true, 0.533367},
        {"12", true, 12},
        {"-0.5", true, -0.5},
        {"N/A", false, 0},
        {"", false, 0},
        {"1e3", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"1.2.3", false, 0},
        {"1-2", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {" 1", false, 0},
        {"99999999999999999999999999999999999", false, 0},
    };
    for (const Case &c : cases) {
        double v = 0;
        EXPECT_EQ(parseSeconds(c.text, &v), c.ok) << c.text;
        // For a refused text only the return value is checked, not what became of v.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ProbeParser, AFileClaimingCountlessStreamsKeepsABoundedNumber)
{
    std::string output;
    for (int i = 0; i < 10000; ++i)
        output += "[STREAM]\nindex=" + std::to_string(i) + "\ncodec_type=audio\n[/STREAM]\n";
    // Sections nested deeper than the parser follows, and ends without beginnings.
    output += std::string(50, '\n') + "[/A]\n[/B]\n" + std::string("[A]\n[B]\n[C]\n[D]\n[E]\n[F]\nindex=1\n");
    // The count must equal the limit: the streams past it are dropped, and neither the unmatched
    // ends nor the six sections left open may add one.
    ProbeReport r = parse(output);
    EXPECT_EQ(r.streams.size(), kMaxProbedStreams);
}

// Random bytes, and random mixes of the tools' own words, through every reader.
TEST(ToolOutput, AnyBytesAreSafe)
{
    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back on the next run.
    std::mt19937 random(17);
    const std::vector<std::string> words = {
        "[STREAM]", "[/STREAM]", "[FORMAT]", "[PACKET]", "[/PACKET]",    "index=", "start_time=", "r_frame_rate=",
        "/",        "=",         "\n",       "\r",       "progress=end", "frame=", "9",           ".",
        "-",        "[",         "]",        "N/A"};
    // Even rounds use raw bytes; odd rounds string the tools' own words together, which gets past
    // the first checks and deeper into the parsers.
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        size_t length = random() % 4000;
        for (size_t i = 0; i < length; ++i) {
            if (round % 2 == 0)
                bytes += static_cast<char>(random() & 0xff);
            else
                bytes += words[random() % words.size()];
        }
        ProbeParser parser;
        FfmpegProgress progress;
        // Both parsers get every line, whichever tool it resembles. The callback holds them by
        // reference, so they are declared before the splitter and outlive it.
        LineSplitter splitter([&](const std::string &line) {
            parser.line(line);
            progress.line(line);
        });
        splitter.feed(bytes.data(), bytes.size());
        splitter.finish();
        // Only the bounds are asserted, since random input has no expected content; otherwise a
        // round passes by running to its end.
        EXPECT_LE(parser.report().streams.size(), kMaxProbedStreams);
        EXPECT_LE(progress.lastLines().size(), kKeptToolLines);
    }
}

} // namespace
