#include "shell_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "demux_options.h"
#include "download.h"
#include "mux_format.h"
#include "layouts.h"
#include "main_dialog.h"
#include "program_entry.h"
#include "show_list.h"
#include "show_record.h"
#include "window_sink.h"
#include "worker.h"

void ShellTest::SetUp()
{
    std::vector<char> buffer(4096);
    ASSERT_NE(getcwd(buffer.data(), buffer.size()), nullptr);
    oldDirectory_ = buffer.data();
    temp_ = std::make_unique<quillontest::TempDir>("quillon-shell");
    dir = temp_->path();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // A home of the test's own, without user-dirs.dirs: the default is its Videos folder.
    home_ = std::make_unique<quillontest::TempDir>("quillon-home");
    home = home_->path();
    videos = home + "/Videos";
    ASSERT_EQ(mkdir(videos.c_str(), 0755), 0);
    const char *oldHome = std::getenv("HOME");
    hadHome_ = oldHome != nullptr;
    oldHome_ = hadHome_ ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    resetSettings();
}

void ShellTest::resetSettings()
{
    memui::reset();
    demuxOptions.verboseLevel = 0;
    demuxOptions.makeTxtFiles = false;
    demuxOptions.initialJump = 0;
    demuxOptions.lengthLimit = 0;
    downloadMode = TyStream;
    muxFormat = kMuxNone;
    encodeH264 = false;
    postProcessCommand.clear();
    showTable.clear();
    workerJob.records.clear();
}

void ShellTest::TearDown()
{
    if (program_.joinable()) {
        if (memui::isAlive(main))
            memui::closeBox(main);
        program_.join();
    }
    memui::reset();
    ASSERT_EQ(chdir(oldDirectory_.c_str()), 0);
    temp_.reset();
    if (hadHome_)
        setenv("HOME", oldHome_.c_str(), 1);
    else
        unsetenv("HOME");
    home_.reset();
}

void ShellTest::start()
{
    program_ = std::thread([this] {
        exitCode_ = programEntry(nullptr);
        // Set after exitCode_, so a test that sees programEnded() return true can read the exit
        // code.
        ended_ = true;
    });
    main = memui::waitForDialog(kMainDialogId);
    ASSERT_NE(main, nullptr) << "the main window did not appear";
}

void ShellTest::restart()
{
    memui::closeBox(main);
    waitForExit();
    prepareNextRun();
    start();
}

void ShellTest::prepareNextRun()
{
    ended_ = false;
    resetSettings();
}

void ShellTest::waitForExit()
{
    if (program_.joinable())
        program_.join();
}

std::string ShellTest::iniPath() const
{
    return dir + "/Quillon.ini";
}

void ShellTest::writeIni(const std::string &content) const
{
    writeFile(iniPath(), content);
}

std::string ShellTest::readIni() const
{
    return readFile(iniPath());
}

std::string ShellTest::logText() const
{
    return memui::text(main, kIdLogPane);
}

void ShellTest::waitForJobsDone(int count, int timeoutMs) const
{
    // The count runs over the window's whole life: a test that starts a second job waits for 2,
    // not 1.
    ASSERT_TRUE(waitUntil([&] { return memui::receivedCount(main, kMsgJobDone) >= count; }, timeoutMs))
        << "the job did not end; log:\n"
        << logText();
}

void ShellTest::seedList(const std::string &listing) const
{
    // Parsing fills showTable, a global of the running program, so it is done on the window thread
    // rather than on the test's.
    memui::onWindowThread(main, [&] { parseShowList(listing.data(), listing.size(), showTable, mainWindowPort); });
}
