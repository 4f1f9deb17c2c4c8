// The close path against a running ffmpeg: a stand-in that never ends is killed and reaped,
// the job fails without a muxed file, and no tool starts until muxing resumes. ffprobe is a
// stand-in too, reporting a short video, so that the step gets as far as ffmpeg.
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
        writeFile(dir + "/ffprobe",
                  "#!/bin/sh\nprintf '[STREAM]\\nindex=0\\ncodec_type=video\\nr_frame_rate=30000/1001\\n"
                  "nb_read_packets=10\\n[/STREAM]\\n[PACKET]\\npts_time=0.000000\\n[/PACKET]\\n'\n",
                  0755);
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
    }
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

} // namespace
