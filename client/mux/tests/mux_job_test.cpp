// The close path against a running ffmpeg: a stand-in that never ends is killed and reaped,
// the job fails without a muxed file, and no tool starts until muxing resumes. A tool that
// falls silent is ended the same way once its silence lasts too long. ffprobe is a stand-in
// too, reporting a short video, so that the step gets as far as ffmpeg. Then an encode judged
// against what its stand-in ffmpeg says it wrote.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "log_sink.h"
#include "mux_job.h"
#include "split_outputs.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quillontest::readFile;
using quillontest::writeFile;

class RecordingSink : public LogSink {
public:
    void logText(const char *text) override { log += text; }
    void statusText(const char *) override {}
    std::string log;
};

class StoppedMux : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        writeFile(dir + "/ffprobe", ffprobeScript, 0755);
        writeFile(dir + "/ffmpeg", "#!/bin/sh\necho $$ > '" + dir + "/pid'\nexec sleep 60\n", 0755);
        setenv("QUILLON_FFMPEG", (dir + "/ffmpeg").c_str(), 1);
        setenv("QUILLON_FFPROBE", (dir + "/ffprobe").c_str(), 1);
        writeFile(dir + "/rec.m2v", "pictures");
        writeFile(dir + "/rec.m2a", "sound");
        outputs.videoName = dir + "/rec.m2v";
        outputs.audioName = dir + "/rec.m2a";
        outputs.offsetMs = 120;
        outputs.made = true;
        session.format = kMuxMpg;
    }
    void TearDown() override
    {
        resumeMuxing();
        unsetenv("QUILLON_FFMPEG");
        unsetenv("QUILLON_FFPROBE");
        unsetenv(kToolSilenceVariable);
    }
    const std::string ffprobeScript =
        "#!/bin/sh\nprintf '[STREAM]\\nindex=0\\ncodec_type=video\\nr_frame_rate=30000/1001\\n"
        "nb_read_packets=10\\n[/STREAM]\\n[PACKET]\\npts_time=0.000000\\n[/PACKET]\\n'\n";
    quillontest::TempDir temp{"quillon-mux"};
    std::string dir = temp.path();
    SplitOutputs outputs;
    MuxSession session;
    RecordingSink sink;
};

TEST_F(StoppedMux, TheCloseEndsARunningFfmpegAndStartsNoOther)
{
    const std::string pidFile = dir + "/pid";
    std::thread closer([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readFile(pidFile).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stopMuxing();
    });
    auto begin = std::chrono::steady_clock::now();
    int result = muxSplitOutputs(outputs, session, &sink);
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(sink.log, "ERROR: Could not mux into '" + dir +
                            "/rec.mpg': stopped, the program is closing; the .m2v and .m2a are kept.\r\n");
    pid_t pid = static_cast<pid_t>(std::atoi(readFile(pidFile).c_str()));
    ASSERT_GT(pid, 0);
    // Killed and reaped: no such process is left, not even a zombie.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(fs::exists(dir + "/rec.mpg"));
    EXPECT_EQ(readFile(dir + "/rec.m2v"), "pictures");

    // Until muxing resumes, nothing is started at all.
    fs::remove(pidFile);
    sink.log.clear();
    EXPECT_EQ(muxSplitOutputs(outputs, session, &sink), -1);
    EXPECT_NE(sink.log.find("stopped, the program is closing"), std::string::npos) << sink.log;
    EXPECT_FALSE(fs::exists(pidFile));
}

TEST_F(StoppedMux, AToolSilentForTooLongIsEndedAndTheMuxFails)
{
    // The stand-in's own id, and a start of the muxed file where ffmpeg would write it.
    const std::string begin = "#!/bin/sh\necho $$ > '" + dir + "/pid'\nfor last; do :; done\n";
    const std::string startOutput = "printf partial > \"${last#file:}\"\n";
    const std::string progress = "for i in 1 2 3 4 5 6 7 8; do echo progress=continue; sleep 0.2; done\n";
    struct Case {
        const char *name;
        const char *tool; // the stand-in replaced
        std::string script;
        std::string cause;
        bool killed; // the stand-in was ended, not left to end by itself
    };
    const Case cases[] = {
        {"ffmpeg says nothing", "ffmpeg", begin + startOutput + "exec sleep 60\n",
         "ffmpeg gave no output for 1 s and was stopped", true},
        {"ffmpeg closes its output and goes on", "ffmpeg", begin + startOutput + "exec sleep 60 >/dev/null 2>&1\n",
         "ffmpeg gave no output for 1 s and was stopped", true},
        {"ffprobe says nothing", "ffprobe", begin + "exec sleep 60\n", "ffprobe gave no output for 1 s and was stopped",
         true},
        // Its progress keeps it going past the bound: only silence counts.
        {"ffmpeg reports progress for longer than the bound", "ffmpeg", begin + startOutput + progress + "exit 3\n",
         "ffmpeg failed (status 3)", false},
    };
    setenv(kToolSilenceVariable, "1", 1);
    const std::string pidFile = dir + "/pid";
    for (const Case &c : cases) {
        writeFile(dir + "/ffprobe", ffprobeScript, 0755);
        writeFile(dir + "/" + c.tool, c.script, 0755);
        fs::remove(pidFile);
        sink.log.clear();
        EXPECT_EQ(muxSplitOutputs(outputs, session, &sink), -1) << c.name;
        EXPECT_EQ(sink.log,
                  "ERROR: Could not mux into '" + dir + "/rec.mpg': " + c.cause + "; the .m2v and .m2a are kept.\r\n")
            << c.name;
        pid_t pid = static_cast<pid_t>(std::atoi(readFile(pidFile).c_str()));
        ASSERT_GT(pid, 0) << c.name;
        if (c.killed) {
            // Ended and reaped: no such process is left, not even a zombie.
            EXPECT_EQ(kill(pid, 0), -1) << c.name;
            EXPECT_EQ(errno, ESRCH) << c.name;
        }
        EXPECT_FALSE(fs::exists(dir + "/rec.mpg")) << c.name;
        EXPECT_EQ(readFile(dir + "/rec.m2v"), "pictures") << c.name;
    }
}


// An encode judged by what ffmpeg says it wrote, with stand-ins for both tools: the file that
// passed is named in the session (for the step after it) and the streams dropped only then.
class EncodeStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        setenv("QUILLON_FFMPEG", (dir + "/ffmpeg").c_str(), 1);
        setenv("QUILLON_FFPROBE", (dir + "/ffprobe").c_str(), 1);
        outputs.videoName = dir + "/rec.m2v";
        outputs.audioName = dir + "/rec.m2a";
        outputs.offsetMs = 120;
        outputs.made = true;
    }
    void TearDown() override
    {
        unsetenv("QUILLON_FFMPEG");
        unsetenv("QUILLON_FFPROBE");
    }
    // ffmpeg: its encoder list, or an output file and a last progress block saying `frames`.
    void tools(const std::string &frames, const std::string &audioStart)
    {
        writeFile(dir + "/ffmpeg",
                  "#!/bin/sh\ncase \" $* \" in *' -encoders '*) echo ' V....D libx264   libx264 H.264'; exit 0;; esac\n"
                  "for last; do :; done\nprintf encoded > \"${last#file:}\"\n"
                  "printf 'frame=" +
                      frames + "\\nprogress=end\\n'\n",
                  0755);
        writeFile(dir + "/ffprobe",
                  "#!/bin/sh\nprintf '[STREAM]\\nindex=0\\ncodec_type=video\\nr_frame_rate=30000/1001\\n"
                  "start_time=0.500000\\nnb_read_packets=10\\n[/STREAM]\\n[STREAM]\\nindex=1\\ncodec_type=audio\\n"
                  "sample_rate=48000\\nstart_time=" +
                      audioStart + "\\nnb_read_packets=20\\n[/STREAM]\\n[PACKET]\\npts_time=0.500000\\n[/PACKET]\\n'\n",
                  0755);
    }
    quillontest::TempDir temp{"quillon-encode"};
    std::string dir = temp.path();
    SplitOutputs outputs;
    RecordingSink sink;
};

TEST_F(EncodeStep, TheFileThatPassedIsNamedAndOnlyThenAreTheStreamsDropped)
{
    struct Case {
        const char *name;
        std::string frames, audioStart;
        bool passes;
        const char *cause;
    };
    // The audio starts 120 ms before the first picture, and 1024 samples more for AAC's priming.
    const Case cases[] = {
        {"every frame there", "10", "0.358667", true, ""},
        {"ffmpeg wrote more than the file holds", "11", "0.358667", false, "it holds 10 pictures, ffmpeg wrote 11"},
        {"no last progress block", "x", "0.358667", false, "ffmpeg did not say how many frames it wrote"},
        {"the priming missed", "10", "0.300000", false, "the streams start"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/rec.m2v", "pictures");
        writeFile(dir + "/rec.m2a", "sound");
        fs::remove(dir + "/rec.mp4");
        tools(c.frames, c.audioStart);
        MuxSession session;
        session.format = kMuxMp4;
        session.encode.codec = kEncodeH264;
        session.dropElementary = true;
        session.made = "left from before";
        sink.log.clear();
        EXPECT_EQ(muxSplitOutputs(outputs, session, &sink), c.passes ? 0 : -1) << sink.log;
        if (c.passes) {
            EXPECT_EQ(session.made, dir + "/rec.mp4");
            EXPECT_EQ(sink.log, "Encoded into '" + dir + "/rec.mp4' (h264, offset 120 ms).\r\nRemoved '" + dir +
                                    "/rec.m2v' and '" + dir + "/rec.m2a'.\r\n");
            EXPECT_FALSE(fs::exists(dir + "/rec.m2v"));
            EXPECT_FALSE(fs::exists(dir + "/rec.m2a"));
        } else {
            EXPECT_EQ(session.made, "");
            EXPECT_EQ(sink.log.rfind("ERROR: Could not encode into '" + dir + "/rec.mp4': " + c.cause, 0), 0u)
                << sink.log;
            EXPECT_FALSE(fs::exists(dir + "/rec.mp4"));
            EXPECT_EQ(readFile(dir + "/rec.m2v"), "pictures");
            EXPECT_EQ(readFile(dir + "/rec.m2a"), "sound");
        }
    }
}

} // namespace
