// Options, Post Process .BAT: the dialog answered each way, its command kept in Quillon.ini,
// and the command run on the worker after a Get with the recording's file, whatever the
// title holds, and stopped by Abort.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "layouts.h"
#include "post_dialog.h"
#include "scripted_server.h"
#include "shell_session.h"
#include "worker.h"

namespace {

constexpr size_t kChunk = 131072;

class PostProcessWindowTest : public ShellTest {
public:
    // Opens the dialog, checks what it shows, answers it; the number of dialogs that opened.
    int answerDialog(const std::string &shown, const std::function<void(UiWindow)> &answer)
    {
        int dialogs = 0;
        memui::onModalDialog([&](UiWindow dialog, int id) {
            ++dialogs;
            EXPECT_EQ(id, kPostProcessDialogId);
            EXPECT_EQ(memui::caption(dialog), "Post Process Command:");
            EXPECT_EQ(memui::text(dialog, kIdPostCommand), shown);
            EXPECT_EQ(memui::focusId(dialog), kIdPostCommand);
            answer(dialog);
        });
        EXPECT_TRUE(memui::chooseMenu(main, kCmdPostProcess));
        EXPECT_EQ(postController, nullptr) << "the controller outlives its dialog";
        return dialogs;
    }
};

TEST_F(PostProcessWindowTest, TheDialogSetsTheCommandOnOkOnlyAndTheIniKeepsIt)
{
    struct Case {
        const char *name;
        std::function<void(UiWindow)> answer;
        std::string command; // after the answer
        std::string logged;  // what the log pane got
    };
    const Case cases[] = {
        {"OK",
         [](UiWindow d) {
             memui::setText(d, kIdPostCommand, "mv \"$@\" /srv/library/");
             memui::clickButton(d, kIdOk);
         },
         "mv \"$@\" /srv/library/", "Post Process command: mv \"$@\" /srv/library/\r\n"},
        {"Cancel",
         [](UiWindow d) {
             memui::setText(d, kIdPostCommand, "other");
             memui::clickButton(d, kIdCancel);
         },
         "mv \"$@\" /srv/library/", ""},
        {"Esc",
         [](UiWindow d) {
             memui::setText(d, kIdPostCommand, "other");
             memui::pressKey(d, memui::Key::Escape);
         },
         "mv \"$@\" /srv/library/", ""},
        {"close box",
         [](UiWindow d) {
             memui::setText(d, kIdPostCommand, "other");
             memui::closeBox(d);
         },
         "mv \"$@\" /srv/library/", ""},
        {"Enter is OK, blanks around are dropped",
         [](UiWindow d) {
             memui::setText(d, kIdPostCommand, "  C:\\Scripts\\post.bat  ");
             memui::pressKey(d, memui::Key::Enter);
         },
         "C:\\Scripts\\post.bat", "Post Process command: C:\\Scripts\\post.bat\r\n"},
    };
    start();
    std::string shown;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = logText();
        EXPECT_EQ(answerDialog(shown, c.answer), 1);
        EXPECT_EQ(postProcessCommand, c.command);
        EXPECT_EQ(logText(), before + c.logged);
        shown = c.command;
    }
    memui::closeBox(main);
    waitForExit();
    EXPECT_NE(readIni().find("\nPOST:C:\\Scripts\\post.bat\n"), std::string::npos) << readIni();

    // Read back at the next start; blanks alone clear it, and no line is written for none.
    prepareNextRun();
    start();
    EXPECT_EQ(postProcessCommand, "C:\\Scripts\\post.bat");
    EXPECT_EQ(answerDialog("C:\\Scripts\\post.bat",
                           [](UiWindow d) {
                               memui::setText(d, kIdPostCommand, " \t ");
                               memui::clickButton(d, kIdOk);
                           }),
              1);
    EXPECT_EQ(postProcessCommand, "");
    EXPECT_NE(logText().find("Post Process command: none\r\n"), std::string::npos);
    memui::closeBox(main);
    waitForExit();
    EXPECT_EQ(readIni().find("POST:"), std::string::npos) << readIni();
}

// One recording of one chunk, whose title would run commands if it reached a shell as text;
// a server without the resume request, so that the end check is a bare close.
class PostAfterGetTest : public PostProcessWindowTest {
public:
    void SetUp() override
    {
        PostProcessWindowTest::SetUp();
        ASSERT_TRUE(server.listening());
    }
    // Sets the command through the dialog, then gets the recording in TyStream mode.
    void getWith(const std::string &command)
    {
        start();
        setText(kIdAddress, "127.0.0.1");
        setText(kIdFolder, dir);
        answerDialog("", [&](UiWindow d) {
            memui::setText(d, kIdPostCommand, command.c_str());
            memui::clickButton(d, kIdOk);
        });
        seedList("<Title>:<It's; touch pwned $(touch pwned) `touch pwned` & 100%><TyStream>:</1001>\n");
        memui::selectItems(main, kIdShowList, {0});
        ASSERT_TRUE(memui::clickButton(main, kIdGet));
    }
    const std::string recording = "It's; touch pwned $(touch pwned) `touch pwned` & 100%.ty";
    ScriptedServer server{[](const std::string &request, int connection) {
        if (request == "TYSTREAM 1001")
            ScriptedServer::sendAll(connection, std::string(kChunk, 'q'));
    }};
};

TEST_F(PostAfterGetTest, TheCommandGetsTheFileAsItsArgumentAndNothingElseRuns)
{
    getWith("printf '[%s]\\n' \"$@\" > args.txt; echo \"$# file\"; exit 5");
    waitForJobsDone(1);
    EXPECT_EQ(readFile(dir + "/args.txt"), "[" + dir + "/" + recording + "]\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned")) << "the title ran as a command";
    EXPECT_NE(logText().find("\tpost: 1 file\r\nPost Process failed (status 5).\r\n"), std::string::npos) << logText();
    EXPECT_EQ(readFile(dir + "/" + recording), std::string(kChunk, 'q')) << "the file stays";
}

TEST_F(PostAfterGetTest, AbortStopsTheCommand)
{
    auto begin = std::chrono::steady_clock::now();
    getWith("echo started; sleep 60");
    ASSERT_TRUE(waitUntil([&] { return logText().find("\tpost: started\r\n") != std::string::npos; }));
    ASSERT_TRUE(memui::chooseMenu(main, kCmdAbort));
    waitForJobsDone(1);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_NE(logText().find("Post Process stopped by Abort.\r\n"), std::string::npos) << logText();
    EXPECT_TRUE(memui::enabled(main, kIdGet));
    EXPECT_EQ(readFile(dir + "/" + recording), std::string(kChunk, 'q'));
}

} // namespace
