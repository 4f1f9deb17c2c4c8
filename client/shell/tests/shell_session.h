// A test fixture that runs the whole program (programEntry) on a window thread of its own,
// over the memory backend, in a fresh current directory; the test acts as the user.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui.h"

class ShellTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Starts the program and waits for its main window.
    void start();
    // Closes the window with the close box, waits for the program's end, forgets every
    // setting that lives in memory, and starts the program again.
    void restart();
    // After the program's end: forgets the settings in memory so that start() begins anew.
    void prepareNextRun();
    // Waits for programEntry to return (the window must be on its way out).
    void waitForExit();
    bool programEnded() const { return ended_.load(); }
    int exitCode() const { return exitCode_; }

    // The start directory's "Quillon.ini".
    std::string iniPath() const;
    void writeIni(const std::string &content) const;
    std::string readIni() const;

    std::string logText() const;
    std::string text(int id) const { return memui::text(main, id); }
    void setText(int id, const std::string &value) const { memui::setText(main, id, value.c_str()); }
    // Waits until the window has had count job-done messages in all.
    void waitForJobsDone(int count, int timeoutMs = 30000) const;
    // Fills the table and the list from a listing text, as a refresh would.
    void seedList(const std::string &listing) const;

    std::string dir; // the start directory
    // The user's home for the run, holding a Videos folder: the folder field's default.
    std::string home;
    std::string videos;
    UiWindow main = nullptr;

private:
    void resetSettings();
    std::unique_ptr<quillontest::TempDir> temp_;
    std::unique_ptr<quillontest::TempDir> home_;
    std::string oldHome_;
    bool hadHome_ = false;
    std::string oldDirectory_;
    std::thread program_;
    std::atomic<bool> ended_{false};
    int exitCode_ = -1;
};

using quillontest::readFile;
using quillontest::waitUntil;
using quillontest::writeFile;
