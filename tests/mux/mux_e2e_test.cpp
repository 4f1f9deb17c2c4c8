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

TEST(MuxOption, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"split", "x.ty", "--mux"}, "quillon-cli split: option --mux needs a value; see quillon-cli help"},
        {{"split", "--mux", "avi", "x.ty"}, "quillon-cli split: the --mux format is mpg, mkv or ts, not 'avi'"},
        {{"get", "--timeout", "5", "--mux=MPG", "1"}, "quillon-cli get: the --mux format is mpg, mkv or ts, not 'MPG'"},
        {{"parts", "--mux", "", "--timeout=5", "1"}, "quillon-cli parts: the --mux format is mpg, mkv or ts, not ''"},
        {{"list", "--mux", "mpg"}, "quillon-cli list: unknown option --mux"},
        {{"delete", "--mux=mpg", "1"}, "quillon-cli delete: unknown option --mux=mpg"},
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
