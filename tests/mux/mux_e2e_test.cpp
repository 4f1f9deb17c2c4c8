// quillon-cli with --mux, as a user runs it, on recordings the synthesizer packed from
// ffmpeg-made streams with known offsets: split --mux mpg, and a VSplit download from the
// real quillond with --mux mkv. The muxed file is judged by ffprobe and ffmpeg themselves:
// both streams, their start times apart by the packed offset within a frame, every picture of
// the .m2v, and a decode that complains of nothing the .m2v does not. Then the faults: no ffmpeg, an ffmpeg
// that fails, names with spaces and quotes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using quillontest::ProcessResult;
using quillontest::readFile;
using quillontest::runProcess;
using quillontest::Station;
using quillontest::writeFile;

using tysynth::Layout;
using tysynth::SynthOptions;
using tysynth::SynthReport;

const double kFrame = 1001.0 / 30000; // the test streams' frame time

// --- what ffprobe and ffmpeg make of a file ------------------------------------------------

struct Probed {
    std::string type;
    bool haveStart = false;
    double start = 0;
    long long frames = -1;
};

std::vector<Probed> probeStreams(const std::string &path)
{
    ProcessResult r = runProcess({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                  "stream=codec_type,start_time,nb_read_frames", "-of", "compact", "file:" + path});
    std::vector<Probed> streams;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("stream|", 0) != 0)
            continue;
        Probed p;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            size_t eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key == "codec_type")
                p.type = value;
            else if (key == "start_time" && value != "N/A") {
                p.haveStart = true;
                p.start = std::stod(value);
            } else if (key == "nb_read_frames" && value != "N/A")
                p.frames = std::stoll(value);
        }
        streams.push_back(p);
    }
    return streams;
}

const Probed *streamOf(const std::vector<Probed> &streams, const std::string &type)
{
    for (const Probed &p : streams)
        if (p.type == type)
            return &p;
    return nullptr;
}

// Everything ffmpeg says while it decodes the whole file at the error level, with the
// addresses it prints taken out, so that two runs can be compared. One decoding thread, so
// that the complaints come in the order of the file.
std::string decodeComplaints(const std::string &path)
{
    ProcessResult r = runProcess(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", "file:" + path, "-f", "null", "-"}, ".",
        {}, 300);
    static const std::regex address(" @ 0x[0-9a-f]+");
    return std::regex_replace(r.out + r.err, address, "") +
           (r.status == 0 ? "" : "exit status " + std::to_string(r.status));
}

// ffmpeg's program stream reader dates an AC-3 frame by the pack in which its header is
// complete, not by the one in which it starts: when a pack ends within a frame's first
// bytes, that frame gets the next one's time, and the decode says so. The file itself is
// right; what the packs hold is checked here instead: the bytes of the private stream are
// the .m2a, and each pack's time belongs to the frame its first-frame pointer names.
std::string readerDatingComplaintsOnly(const std::string &complaints)
{
    static const std::regex dating("\\[null\\] Application provided invalid, non monotonically increasing dts to "
                                   "muxer in stream 1: [0-9]+ >= [0-9]+\n");
    return std::regex_replace(complaints, dating, "");
}

void expectAc3PacksDatedRight(const std::string &mpg, const std::string &m2a)
{
    const std::string file = readFile(mpg), audio = readFile(m2a);
    // The .m2a's frames: where each starts and its time, as ffprobe reads the raw stream.
    ProcessResult r = runProcess({"/usr/bin/ffprobe", "-v", "error", "-f", "ac3", "-show_entries", "packet=pts,pos",
                                  "-of", "csv=p=0", "file:" + m2a});
    std::map<long long, long long> frameAt; // offset -> pts (90 kHz)
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        size_t comma = line.find(',');
        if (comma != std::string::npos)
            frameAt[std::stoll(line.substr(comma + 1))] = std::stoll(line.substr(0, comma));
    }
    ASSERT_FALSE(frameAt.empty());
    std::string stream;
    long long packs = 0, dated = 0, base = 0;
    bool haveBase = false;
    for (size_t at = file.find(std::string("\0\0\1\xbd", 4)); at != std::string::npos && at + 9 <= file.size();
         at = file.find(std::string("\0\0\1\xbd", 4), at + 4)) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(file[at + i]); };
        size_t length = (byte(4) << 8) | byte(5), header = byte(8);
        ASSERT_LE(at + 6 + length, file.size());
        ASSERT_GE(length, 3 + header + 4);
        size_t payload = at + 9 + header;
        unsigned pointer =
            (static_cast<unsigned char>(file[payload + 2]) << 8) | static_cast<unsigned char>(file[payload + 3]);
        const long long offset = static_cast<long long>(stream.size());
        if (byte(7) & 0x80) {
            long long pts = (static_cast<long long>((byte(9) >> 1) & 7) << 30) | (byte(10) << 22) |
                            ((byte(11) >> 1) << 15) | (byte(12) << 7) | (byte(13) >> 1);
            auto frame = frameAt.find(offset + pointer - 1);
            ASSERT_NE(frame, frameAt.end()) << "pack " << packs << " points at no frame start";
            if (!haveBase) {
                base = pts - frame->second;
                haveBase = true;
            }
            EXPECT_EQ(pts - base, frame->second) << "pack " << packs;
            ++dated;
        }
        stream.append(file, payload + 4, at + 6 + length - payload - 4);
        ++packs;
    }
    EXPECT_GT(dated, 0);
    EXPECT_TRUE(stream == audio) << "the private stream is not the .m2a";
}

// The muxed file as the issue asks for it, against the .m2v it was made of. A decode of the
// muxed file says no more than one of the .m2v itself: nothing, unless a hole cut a picture.
void expectPlayable(const std::string &muxed, const std::string &m2v, int offsetMs, bool dolbyDigital = false)
{
    SCOPED_TRACE(muxed);
    ASSERT_TRUE(fs::exists(muxed));
    std::vector<Probed> streams = probeStreams(muxed);
    const Probed *video = streamOf(streams, "video");
    const Probed *audio = streamOf(streams, "audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(video->haveStart && audio->haveStart);
    EXPECT_NEAR(video->start - audio->start, offsetMs / 1000.0, kFrame)
        << "video starts at " << video->start << ", audio at " << audio->start;
    std::vector<Probed> sourceStreams = probeStreams(m2v);
    const Probed *source = streamOf(sourceStreams, "video");
    ASSERT_NE(source, nullptr);
    EXPECT_GT(source->frames, 0);
    EXPECT_EQ(video->frames, source->frames);
    std::string complaints = decodeComplaints(muxed);
    if (dolbyDigital && muxed.size() > 4 && muxed.compare(muxed.size() - 4, 4, ".mpg") == 0) {
        expectAc3PacksDatedRight(muxed, m2v.substr(0, m2v.size() - 4) + ".m2a");
        complaints = readerDatingComplaintsOnly(complaints);
    }
    EXPECT_EQ(complaints, decodeComplaints(m2v));
}

// --- quillon-cli ----------------------------------------------------------------------------

// quillon-cli as a user runs it; its standard output holds the log lines.
ProcessResult cli(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  const std::string &dir = ".")
{
    std::vector<std::string> argv = {CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, dir, env, 300);
}

// The offset of the A/V report, signed as printed; the log must hold exactly one.
int reportedOffset(const std::string &log)
{
    static const std::regex offset("A/V Sync Offset: (-?\\d+)ms");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(log, m, offset)) << log;
    return m.empty() ? 0 : std::stoi(m[1]);
}

size_t countOf(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

std::string synthesize(const tytest::TempDir &dir, const std::string &name, const SynthOptions &o, const char *audio,
                       SynthReport *report)
{
    std::string ty = dir.file(name), error;
    EXPECT_EQ(tytest::synthesizeFile(o, tytest::sources(audio), ty, report, &error), 0) << error;
    return ty;
}

std::string writeScript(const std::string &path, const std::string &body)
{
    writeFile(path, "#!/bin/sh\n" + body, 0755);
    return path;
}

// A stand-in for an ffmpeg built without an encoder: the real one, but its list of encoders
// lacks that one.
std::string ffmpegWithout(const std::string &path, const std::string &encoder)
{
    return writeScript(path, "case \" $* \" in *' -encoders '*)\n"
                             "  /usr/bin/ffmpeg -hide_banner -encoders | grep -v ' " +
                                 encoder + " '; exit 0;; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
}

// --- split --mux mpg ------------------------------------------------------------------------

struct SplitCase {
    const char *name;
    Layout layout;
    const char *audio;
    int leadMs;
    bool hole;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class MuxedSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MuxedSplit, MakesAPlayableMpgWithThePackedOffset)
{
    const SplitCase &c = GetParam();
    tytest::TempDir dir;
    SynthOptions o;
    o.layout = c.layout;
    o.audioLeadTicks = c.leadMs * 90;
    o.loops = 2;
    if (c.hole)
        o.faults.push_back({tysynth::FaultKind::Hole, 15, 3, 0});
    SynthReport report;
    std::string ty = synthesize(dir, "rec.ty", o, c.audio, &report);
    ProcessResult r = cli({"split", "--mux", "mpg", ty});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    int offset = reportedOffset(r.out);
    if (!c.hole) {
        EXPECT_EQ(offset, tytest::expectedOffsetMs(report));
    }
    EXPECT_NE(r.out.find("Muxed into '" + ty + ".mpg' (offset " + std::to_string(offset) + " ms).\r\n"),
              std::string::npos)
        << r.out;
    // ffmpeg's progress is one status line on standard error, not lines in the log.
    EXPECT_NE(r.err.find("Muxing 'rec.ty.mpg': "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("frame="), std::string::npos);
    // The elementary streams stay.
    EXPECT_GT(fs::file_size(ty + ".m2v"), 0u);
    EXPECT_GT(fs::file_size(ty + ".m2a"), 0u);
    // Only a hole may damage a picture, and then the .m2v holds the same damage.
    if (!c.hole) {
        EXPECT_EQ(decodeComplaints(ty + ".m2v"), "");
    }
    expectPlayable(ty + ".mpg", ty + ".m2v", offset, std::string(c.audio) == "audio.ac3");
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, MuxedSplit,
    ::testing::Values(SplitCase{"AudioEarly", Layout::DTivo, "audio.mp2", 1500, false},
                      SplitCase{"AudioLate", Layout::DTivo, "audio.mp2", -400, false},
                      SplitCase{"StandaloneAudioLate", Layout::Standalone, "audio.mp2", -250, false},
                      SplitCase{"DolbyDigital", Layout::DTivo, "audio.ac3", 700, false},
                      SplitCase{"BridgedHole", Layout::DTivo, "audio.mp2", 0, true}),
    [](const ::testing::TestParamInfo<SplitCase> &param) { return std::string(param.param.name); });

TEST(MuxedSplit, EachContainerAndNamesWithSpacesQuotesAndAProtocolPrefix)
{
    tytest::TempDir dir;
    fs::create_directories(dir.file("a folder with 'spaces'"));
    SynthOptions o;
    o.audioLeadTicks = -300 * 90;
    SynthReport report;
    std::string ty =
        synthesize(dir, "a folder with 'spaces'/it's a \"show\"; $(rm -rf x) *.ty", o, "audio.mp2", &report);
    struct Case {
        const char *format;
        const char *extension;
    };
    const Case cases[] = {{"mpg", ".mpg"}, {"mkv", ".mkv"}, {"ts", ".ts"}};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(c.format);
        ProcessResult r = cli({"split", ty, "--mux", c.format});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // Each split takes the next free name, and its muxed file the same.
        std::string stem = ty + (n == 0 ? "" : "-" + std::to_string(n));
        EXPECT_NE(r.out.find("Muxed into '" + stem + c.extension + "' (offset -"), std::string::npos) << r.out;
        expectPlayable(stem + c.extension, stem + ".m2v", reportedOffset(r.out));
    }
    // A name given relative to here that reads as a protocol: still a file to every tool.
    std::string folder = fs::path(ty).parent_path().string();
    fs::copy_file(ty, folder + "/concat:it's \"on\".ty");
    ProcessResult r = cli({"split", "--mux=mkv", "concat:it's \"on\".ty"}, {}, folder);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Muxed into 'concat:it's \"on\".ty.mkv'"), std::string::npos) << r.out;
    expectPlayable(folder + "/concat:it's \"on\".ty.mkv", folder + "/concat:it's \"on\".ty.m2v", reportedOffset(r.out));
}

// --- split --encode -----------------------------------------------------------------------

// The video of a file, decoded, against the .m2v's pictures made progressive by the same
// deinterlacer, frame by frame in order: the PSNR of each pair (a neighbouring picture of the
// source scores about 26 dB, the encode itself 44 and more).
std::vector<double> framePsnr(const std::string &encoded, const std::string &m2v, const tytest::TempDir &dir)
{
    const std::string stats = dir.file("psnr.txt");
    fs::remove(stats);
    // Each side timed by its frame number alone, so that the pairs are the n-th frames.
    ProcessResult r =
        runProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-threads", "2", "-i", "file:" + encoded, "-fflags",
                    "+genpts", "-f", "mpegvideo", "-i", "file:" + m2v, "-lavfi",
                    "[0:v]settb=1001/30000,setpts=N[a];[1:v]bwdif=mode=send_frame:deint=interlaced,"
                    "settb=1001/30000,setpts=N[b];[a][b]psnr=stats_file=" +
                        stats,
                    "-f", "null", "-"},
                   ".", {}, 300);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<double> psnr;
    std::istringstream lines(readFile(stats));
    static const std::regex average("psnr_avg:([0-9.]+|inf)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, average))
            psnr.push_back(m[1] == "inf" ? 100.0 : std::stod(m[1]));
    }
    return psnr;
}

// What ffprobe says of one stream of a file: its codec, and for video its field order.
std::string probeEntry(const std::string &path, const char *stream, const char *entry)
{
    ProcessResult r = runProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                  std::string("stream=") + entry, "-of", "default=nw=1:nk=1", "file:" + path});
    std::string value = r.out.substr(0, r.out.find('\n'));
    return value;
}

// A tag of the file's own (title, date...), as ffprobe shows it; "" without one.
std::string probeTag(const std::string &path, const std::string &tag)
{
    ProcessResult r = runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format_tags=" + tag, "-of",
                                  "default=nw=1:nk=1", "file:" + path});
    return r.out.substr(0, r.out.find('\n'));
}

struct EncodeCase {
    const char *name;
    const char *audio;
    int leadMs;
    std::vector<std::string> options;
    const char *extension, *videoCodec, *audioCodec;
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class EncodedSplit : public ::testing::TestWithParam<EncodeCase> {};

// An interlaced recording encoded as a media library takes it: progressive, every picture of
// the .m2v in its order, the streams in step as the split reported them, and far smaller.
TEST_P(EncodedSplit, IsProgressiveHoldsEveryFrameInStepAndSmall)
{
    const EncodeCase &c = GetParam();
    tytest::TempDir dir;
    SynthOptions o;
    o.audioLeadTicks = c.leadMs * 90;
    SynthReport report;
    std::string ty = dir.file("rec.ty"), error;
    ASSERT_EQ(tytest::synthesizeFile(o, tytest::sources(c.audio, "video-interlaced.m2v"), ty, &report, &error), 0)
        << error;
    std::vector<std::string> args = {"split"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(ty);
    ProcessResult r = cli(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const int offset = reportedOffset(r.out);
    EXPECT_EQ(offset, tytest::expectedOffsetMs(report));
    const std::string encoded = ty + c.extension, m2v = ty + ".m2v";
    EXPECT_NE(r.out.find("Encoded into '" + encoded + "' (" + c.videoCodec + ", offset " + std::to_string(offset) +
                         " ms).\r\n"),
              std::string::npos)
        << r.out;
    static const std::regex progress("Encoding 'rec\\.ty\\.[a-z0-9]+': [0-9]{2}:[0-9]{2}:[0-9]{2}, frame [0-9]+");
    EXPECT_TRUE(std::regex_search(r.err, progress)) << r.err;
    // The encode is an extra file: the elementary streams stay.
    ASSERT_GT(fs::file_size(m2v), 0u);
    EXPECT_GT(fs::file_size(ty + ".m2a"), 0u);
    ASSERT_EQ(probeEntry(m2v, "v:0", "field_order"), "tt") << "the source must be interlaced";

    SCOPED_TRACE(encoded);
    EXPECT_EQ(probeEntry(encoded, "v:0", "codec_name"), c.videoCodec);
    EXPECT_EQ(probeEntry(encoded, "a:0", "codec_name"), c.audioCodec);
    EXPECT_EQ(probeEntry(encoded, "v:0", "field_order"), "progressive");
    std::vector<Probed> streams = probeStreams(encoded), source = probeStreams(m2v);
    const Probed *video = streamOf(streams, "video"), *audio = streamOf(streams, "audio");
    const Probed *sourceVideo = streamOf(source, "video");
    ASSERT_TRUE(video != nullptr && audio != nullptr && sourceVideo != nullptr);
    EXPECT_EQ(video->frames, sourceVideo->frames);
    std::vector<double> psnr = framePsnr(encoded, m2v, dir);
    ASSERT_EQ(static_cast<long long>(psnr.size()), sourceVideo->frames);
    for (size_t i = 0; i < psnr.size(); ++i)
        EXPECT_GE(psnr[i], 38.0) << "frame " << i << " is not its source's picture";
    // AAC starts with 1024 samples of priming (48 kHz here) before the first that plays.
    const double priming = std::string(c.audioCodec) == "aac" ? 1024.0 / 48000 : 0;
    ASSERT_TRUE(video->haveStart && audio->haveStart);
    EXPECT_NEAR(video->start - audio->start, offset / 1000.0 + priming, kFrame)
        << "video starts at " << video->start << ", audio at " << audio->start;
    EXPECT_EQ(decodeComplaints(encoded), "");
    EXPECT_LT(fs::file_size(encoded) * 3, fs::file_size(m2v));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, EncodedSplit,
    ::testing::Values(
        EncodeCase{"Mp2ToMp4", "audio.mp2", -400, {"--encode", "h264"}, ".mp4", "h264", "aac"},
        EncodeCase{"Ac3ToMkv", "audio.ac3", 700, {"--mux", "mkv", "--encode=h264"}, ".mkv", "h264", "ac3"},
        EncodeCase{"HevcFast",
                   "audio.mp2",
                   250,
                   {"--encode", "hevc", "--preset", "ultrafast", "--crf=28"},
                   ".mp4",
                   "hevc",
                   "aac"}),
    [](const ::testing::TestParamInfo<EncodeCase> &param) { return std::string(param.param.name); });

// --- the faults --------------------------------------------------------------------------

class MuxFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        SynthOptions o;
        o.audioLeadTicks = 200 * 90;
        SynthReport report;
        ty = synthesize(dir, "rec.ty", o, "audio.mp2", &report);
    }
    tytest::TempDir dir;
    std::string ty;
};

TEST_F(MuxFaults, NoFfmpegKeepsTheStreamsAndCountsTheJobDone)
{
    const std::string cases[] = {"QUILLON_FFMPEG=" + dir.file("no such ffmpeg"), "QUILLON_FFPROBE=" + dir.file("none")};
    const char *messages[] = {"ffmpeg was not found; the .m2v and .m2a are kept.\r\n",
                              "ffprobe was not found; the .m2v and .m2a are kept.\r\n"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i]);
        std::string stem = ty + (i == 0 ? "" : "-1");
        ProcessResult r = cli({"split", "--mux", "mpg", ty}, {cases[i]});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(countOf(r.out, messages[i]), 1u) << r.out;
        EXPECT_EQ(r.out.find("Muxed into"), std::string::npos);
        EXPECT_GT(fs::file_size(stem + ".m2v"), 0u);
        EXPECT_GT(fs::file_size(stem + ".m2a"), 0u);
        EXPECT_FALSE(fs::exists(stem + ".mpg"));
    }
}

TEST_F(MuxFaults, AFailingFfmpegIsLoggedWithItsLastLinesAndFailsTheJob)
{
    // A stand-in that talks like ffmpeg, leaves half a file and gives up.
    std::string fake = writeScript(dir.file("ffmpeg"), "for last; do :; done\n"
                                                       "echo 'frame=10'\necho 'progress=continue'\n"
                                                       "printf 'half' > \"${last#file:}\"\n"
                                                       "echo 'first complaint'\necho 'Conversion failed!' >&2\n"
                                                       "exit 1\n");
    ProcessResult r = cli({"split", "--mux", "mpg", ty}, {"QUILLON_FFMPEG=" + fake});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("ERROR: Could not mux into '" + ty +
                         ".mpg': ffmpeg failed (status 1); the .m2v and .m2a "
                         "are kept.\r\n\tffmpeg: first complaint\r\n\tffmpeg: Conversion failed!\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(ty + ".mpg")) << "a half-made file must not stay";
    EXPECT_GT(fs::file_size(ty + ".m2v"), 0u);
    EXPECT_GT(fs::file_size(ty + ".m2a"), 0u);

    // One that claims success but writes no audio: the check finds it out.
    std::string liar = writeScript(dir.file("liar"), "for a; do case \"$a\" in file:*) [ -n \"$v\" ] || v=$a;; esac; "
                                                     "last=$a; done\n"
                                                     "exec /usr/bin/ffmpeg -v error -nostdin -f mpegvideo -i \"$v\" "
                                                     "-c copy -f dvd \"$last\"\n");
    r = cli({"split", "--mux", "mpg", ty}, {"QUILLON_FFMPEG=" + liar});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("ERROR: Could not mux into '" + ty + "-1.mpg': the result has no audio stream"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(ty + "-1.mpg"));
}

TEST_F(MuxFaults, AnExistingFileIsNeverOverwritten)
{
    writeFile(ty + ".mpg", "precious");
    ProcessResult r = cli({"split", "--mux", "mpg", ty});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: Could not mux into '" + ty + ".mpg': a file of that name exists already"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(ty + ".mpg"), "precious");
}

// An ffmpeg that lacks an encoder: the real one, but its list of encoders without that one.
TEST_F(MuxFaults, AnFfmpegWithoutTheEncoderFailsTheEncodeAndKeepsWhatWasMade)
{
    struct Case {
        const char *codec, *encoder;
        const char *message;
    };
    const Case cases[] = {
        {"h264", "libx264", "ERROR: ffmpeg cannot encode h264 (no libx264).\r\n"},
        {"hevc", "libx265", "ERROR: ffmpeg cannot encode hevc (no libx265).\r\n"},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(c.codec);
        std::string fake = ffmpegWithout(dir.file(std::string("ffmpeg-no-") + c.encoder), c.encoder);
        std::string stem = ty + (n == 0 ? "" : "-" + std::to_string(n));
        ProcessResult r = cli({"split", "--encode", c.codec, ty}, {"QUILLON_FFMPEG=" + fake});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(countOf(r.out, c.message), 1u) << r.out;
        EXPECT_NE(r.err.find("could not mux the outputs of"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(stem + ".mp4"));
        EXPECT_GT(fs::file_size(stem + ".m2v"), 0u);
        EXPECT_GT(fs::file_size(stem + ".m2a"), 0u);
    }
    // No ffmpeg at all: the encode asked for did not happen, and the run says so.
    ProcessResult r = cli({"split", "--encode", "h264", ty}, {"QUILLON_FFMPEG=" + dir.file("none")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(countOf(r.out, "ffmpeg was not found; the .m2v and .m2a are kept.\r\n"), 1u) << r.out;
    EXPECT_GT(fs::file_size(ty + "-2.m2v"), 0u);
}

TEST_F(MuxFaults, DropEsRemovesTheStreamsOnlyOnceTheResultPassedItsCheck)
{
    ProcessResult r = cli({"split", "--drop-es", "--mux", "mp4", ty});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Muxed into '" + ty + ".mp4' (offset "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Removed '" + ty + ".m2v' and '" + ty + ".m2a'.\r\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(ty + ".m2v"));
    EXPECT_FALSE(fs::exists(ty + ".m2a"));
    EXPECT_EQ(probeEntry(ty + ".mp4", "v:0", "codec_name"), "mpeg2video") << "a plain mux copies";
    // mp4 has one type for every layer of MPEG-1 audio, which ffprobe names after layer III.
    EXPECT_EQ(probeEntry(ty + ".mp4", "a:0", "codec_name"), "mp3");
    EXPECT_EQ(decodeComplaints(ty + ".mp4"), "");
    fs::remove(ty + ".mp4");

    // A result that fails its check, or no ffmpeg: nothing stands for the streams, they stay.
    std::string liar = writeScript(dir.file("liar"), "for a; do case \"$a\" in file:*) [ -n \"$v\" ] || v=$a;; esac; "
                                                     "last=$a; done\n"
                                                     "exec /usr/bin/ffmpeg -v error -nostdin -f mpegvideo -i \"$v\" "
                                                     "-c copy -f mp4 \"$last\"\n");
    const std::vector<std::string> environments[] = {{"QUILLON_FFMPEG=" + liar},
                                                     {"QUILLON_FFMPEG=" + dir.file("none")}};
    for (size_t n = 0; n < std::size(environments); ++n) {
        std::string stem = ty + (n == 0 ? "" : "-" + std::to_string(n));
        r = cli({"split", "--mux", "mp4", "--drop-es", ty}, environments[n]);
        EXPECT_EQ(r.out.find("Removed"), std::string::npos) << r.out;
        EXPECT_GT(fs::file_size(stem + ".m2v"), 0u);
        EXPECT_GT(fs::file_size(stem + ".m2a"), 0u);
    }
}

TEST(MuxOption, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"split", "x.ty", "--mux"}, "quillon-cli split: option --mux needs a value; see quillon-cli help"},
        {{"split", "--mux", "avi", "x.ty"}, "quillon-cli split: the --mux format is mpg, mkv, ts or mp4, not 'avi'"},
        {{"get", "--timeout", "5", "--mux=MPG", "1"},
         "quillon-cli get: the --mux format is mpg, mkv, ts or mp4, not 'MPG'"},
        {{"parts", "--mux", "", "--timeout=5", "1"},
         "quillon-cli parts: the --mux format is mpg, mkv, ts or mp4, not ''"},
        {{"list", "--mux", "mpg"}, "quillon-cli list: unknown option --mux"},
        {{"delete", "--mux=mpg", "1"}, "quillon-cli delete: unknown option --mux=mpg"},
        {{"split", "--encode", "h263", "x.ty"}, "quillon-cli split: the --encode codec is h264 or hevc, not 'h263'"},
        {{"split", "x.ty", "--encode"}, "quillon-cli split: option --encode needs a value"},
        {{"split", "--encode", "h264", "--crf", "52", "x.ty"},
         "quillon-cli split: the --crf value is a whole number from 0 to 51, not '52'"},
        {{"get", "--encode=hevc", "--crf=-1", "1"},
         "quillon-cli get: the --crf value is a whole number from 0 to 51, not '-1'"},
        {{"parts", "--encode", "h264", "--preset", "placebo", "1"},
         "quillon-cli parts: the --preset is ultrafast, superfast, veryfast, faster, fast, medium, slow, slower or "
         "veryslow, not 'placebo'"},
        {{"sync", "--crf", "20"}, "quillon-cli sync: --crf and --preset need --encode"},
        {{"split", "--preset", "fast", "x.ty"}, "quillon-cli split: --crf and --preset need --encode"},
        {{"split", "--encode", "h264", "--mux", "mpg", "x.ty"},
         "quillon-cli split: --encode makes mp4, mkv or ts, not mpg"},
        {{"get", "--drop-es", "1"}, "quillon-cli get: --drop-es needs --mux or --encode"},
        {{"list", "--encode", "h264"}, "quillon-cli list: unknown option --encode"},
        {{"get", "--encode", "h264", "1"}, "quillon-cli get: --encode needs -m vsplit"},
        {{"parts", "-m", "tystream", "--encode", "hevc", "1", "2"}, "quillon-cli parts: --encode needs -m vsplit"},
    };
    for (const Case &c : cases) {
        ProcessResult r = cli(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// --- a VSplit download with --mux mkv from the real quillond ---------------------------------

class MuxedDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!quillontest::inOwnNetns())
            return;
        station = std::make_unique<Station>();
        if (!station->makeStreams(
                {"early.ty a.mp2 --loops 6 --audio-lead 610", "late.ty a.mp2 --loops 6 --audio-lead -350"}) ||
            !station->makeImage("object 1001 file=early.ty\n"
                                "object 2001 file=late.ty\n"
                                "recording parts=1001 Title=\"It's a \\\"Quoted\\\" Show\" EpisodeTitle=\"Part 1\" "
                                "Date=12/07 Day=Sun FSID=9001 TotalSize=10\n"
                                "recording parts=2001 Title=Late Date=01/15 Day=Wed FSID=9002 TotalSize=10\n") ||
            !station->start())
            return;
    }
    static void TearDownTestSuite() { station.reset(); }
    void SetUp() override
    {
        if (station == nullptr)
            GTEST_SKIP() << "run through tests/netns-run.sh";
        ASSERT_TRUE(station->failure.empty()) << station->failure;
        out = station->path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(out);
    }
    static std::unique_ptr<Station> station;
    std::string out;
};

std::unique_ptr<Station> MuxedDownload::station;

TEST_F(MuxedDownload, GetWithMuxMkvMakesAPlayableFileForEachRecording)
{
    // --mux and --timeout stand anywhere among the other options.
    ProcessResult r =
        cli({"get", "--mux", "mkv", "-a", "127.0.0.1", "--timeout=30", "-d", out, "-m", "vsplit", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    static const std::regex offsets("A/V Sync Offset: (-?\\d+)ms");
    std::vector<int> reported;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), offsets), end; it != end; ++it)
        reported.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(reported.size(), 2u) << r.out;
    EXPECT_GT(reported[0], 0) << "the first recording's audio plays early";
    EXPECT_LT(reported[1], 0) << "the second's plays late";
    const std::string names[] = {out + "/It's a \"Quoted\" Show-Part 1", out + "/Late"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(r.out.find("Muxed into '" + names[i] + ".mkv' (offset " + std::to_string(reported[i]) + " ms)"),
                  std::string::npos)
            << r.out;
        expectPlayable(names[i] + ".mkv", names[i] + ".m2v", reported[i]);
    }
    // Parts take the option too.
    r = cli({"parts", "-a", "127.0.0.1", "-d", out, "-m", "vsplit", "2", "--mux", "ts", "2001", "--timeout", "30"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectPlayable(out + "/Late-1.ts", out + "/Late-1.m2v", reportedOffset(r.out));
}

TEST_F(MuxedDownload, GetWithEncodeTagsTheFileWithWhatTheListingSays)
{
    ProcessResult r =
        cli({"get", "-a", "127.0.0.1", "-d", out, "-m", "vsplit", "--encode", "h264", "--preset", "ultrafast", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string name = out + "/It's a \"Quoted\" Show-Part 1.mp4";
    EXPECT_NE(r.out.find("Encoded into '" + name + "' (h264, offset "), std::string::npos) << r.out;
    EXPECT_EQ(probeTag(name, "title"), "It's a \"Quoted\" Show");
    EXPECT_EQ(probeTag(name, "date"), "12/07");
    EXPECT_EQ(probeEntry(name, "v:0", "codec_name"), "h264");
}

TEST_F(MuxedDownload, AMissingEncoderIsToldOncePerJobAndFailsEveryRecording)
{
    std::string fake = ffmpegWithout(out + "/ffmpeg", "libx264");
    ProcessResult r = cli({"get", "-a", "127.0.0.1", "-d", out, "-m", "vsplit", "--encode", "h264", "1", "2"},
                          {"QUILLON_FFMPEG=" + fake});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(countOf(r.out, "ERROR: ffmpeg cannot encode h264 (no libx264).\r\n"), 1u) << r.out;
    EXPECT_EQ(r.out.find("Encoded into"), std::string::npos) << r.out;
    for (const std::string &name : {out + "/It's a \"Quoted\" Show-Part 1", out + "/Late"}) {
        EXPECT_GT(fs::file_size(name + ".m2v"), 0u) << name;
        EXPECT_GT(fs::file_size(name + ".m2a"), 0u) << name;
        EXPECT_FALSE(fs::exists(name + ".mp4")) << name;
    }
}

// A library that keeps only the playable file: the muxed file of an earlier recording of
// the same name stays, and the new one takes the next free name, by get and by sync alike.
TEST_F(MuxedDownload, AnEarlierMuxedFileOfTheNameTakesTheNextName)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"get", {"get", "-a", "127.0.0.1", "--timeout=30", "-m", "vsplit", "--mux", "mkv", "2"}},
        {"sync", {"sync", "-a", "127.0.0.1", "--timeout=30", "--mux", "mkv"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = out + "/" + c.name;
        fs::create_directories(folder);
        writeFile(folder + "/Late.mkv", "kept from before");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-d", folder});
        ProcessResult r = cli(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(readFile(folder + "/Late.mkv"), "kept from before");
        EXPECT_FALSE(fs::exists(folder + "/Late.m2v"));
        // A sync splits the other recording first; its log of Late starts with the archived .ty.
        size_t late = r.out.find("/Late.ty'");
        expectPlayable(folder + "/Late-1.mkv", folder + "/Late-1.m2v",
                       reportedOffset(late == std::string::npos ? r.out : r.out.substr(late)));
    }
}

TEST_F(MuxedDownload, NoFfmpegIsToldOncePerJobAndAFailingOneFailsIt)
{
    ProcessResult r = cli({"get", "-a", "127.0.0.1", "-d", out, "-m", "vsplit", "--mux", "mkv", "1", "2"},
                          {"QUILLON_FFMPEG=" + out + "/missing"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countOf(r.out, "ffmpeg was not found; the .m2v and .m2a are kept.\r\n"), 1u) << r.out;
    EXPECT_TRUE(fs::exists(out + "/Late.m2v"));
    EXPECT_FALSE(fs::exists(out + "/Late.mkv"));

    std::string fake = writeScript(out + "/ffmpeg", "echo 'muxer said no'\nexit 1\n");
    r = cli({"get", "-a", "127.0.0.1", "-d", out, "-m", "vsplit", "--mux", "mkv", "2"}, {"QUILLON_FFMPEG=" + fake});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ERROR: Could not mux into '" + out + "/Late-1.mkv': ffmpeg failed (status 1)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\tffmpeg: muxer said no\r\n"), std::string::npos);
    EXPECT_GT(fs::file_size(out + "/Late-1.m2v"), 0u);

    // TyStream mode has nothing to mux: the option changes nothing.
    r = cli({"get", "-a", "127.0.0.1", "-d", out, "--mux", "mkv", "2"}, {"QUILLON_FFMPEG=" + fake});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(out + "/Late.ty"));
    EXPECT_EQ(r.out.find("mux"), std::string::npos) << r.out;
}

} // namespace
