// Messages between threads: another thread's send is handled on the window's thread, in
// order, while the sender waits, in whichever loop the window's thread runs; a send to a
// window that is gone (or goes while the sender waits) returns 0 without reaching it.

// Before FLTK's headers: those of X11 define names that GoogleTest uses.
#include "fltk_test_support.h"

#include <FL/Fl.H>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "layouts.h"

namespace {

constexpr unsigned kText = kUiUser;
constexpr unsigned kCount = kUiUser + 1;
constexpr unsigned kEnd = kUiUser + 4;

class MessagesTest : public FltkTest {
protected:
    void TearDown() override
    {
        if (sender.joinable())
            sender.join();
        FltkTest::TearDown();
    }
    std::thread sender;
};

TEST_F(MessagesTest, SendsFromAnotherThreadAreHandledOnTheWindowsThreadInOrderWhileTheSenderWaits)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    std::thread::id windowThread = std::this_thread::get_id();
    std::vector<std::string> texts;
    bool allOnWindowThread = true;
    record.onMessage = [&](UiWindow, unsigned message, UiParam, UiLParam lParam) -> UiResult {
        allOnWindowThread = allOnWindowThread && std::this_thread::get_id() == windowThread;
        if (message == kText) {
            texts.emplace_back(reinterpret_cast<const char *>(lParam));
            return static_cast<UiResult>(texts.size());
        }
        return 0;
    };
    std::atomic<bool> done{false};
    std::vector<UiResult> results;
    sender = std::thread([&] {
        for (int i = 0; i < 200; ++i) {
            // The text lives on the sender's stack and is gone right after the send.
            char text[32];
            std::snprintf(text, sizeof text, "line %d", i);
            results.push_back(uiSendMessage(main, kText, 0, reinterpret_cast<UiLParam>(text)));
            std::memset(text, 'x', sizeof text - 1);
        }
        done = true;
        Fl::awake();
    });
    UiLoopMessage message;
    while (!done)
        ASSERT_EQ(uiGetMessage(&message), 1);
    sender.join();
    ASSERT_EQ(texts.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(texts[static_cast<size_t>(i)], "line " + std::to_string(i));
        EXPECT_EQ(results[static_cast<size_t>(i)], i + 1);
    }
    EXPECT_TRUE(allOnWindowThread);
}

TEST_F(MessagesTest, AModalDialogKeepsServingSendsAndItsOwnerTakesNoInput)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    std::atomic<int> handled{0};
    std::vector<int> mainCommands;
    record.onInit = [&](UiWindow dialog) {
        if (dialog->id == kNumberDialogId)
            sender = std::thread([&, main] {
                for (int i = 0; i < 50; ++i)
                    uiSendMessage(main, kCount, 0, 0);
            });
    };
    record.onMessage = [&](UiWindow, unsigned message, UiParam, UiLParam) -> UiResult {
        if (message == kCount)
            ++handled;
        return 0;
    };
    record.onCommand = [&](UiWindow dialog, int id, unsigned) {
        if (dialog->id == kMainDialogId)
            mainCommands.push_back(id);
        // OK ends the dialog once every send has been served inside its loop.
        else if (id == kIdOk && handled == 50)
            uiEndDialog(dialog, 7);
    };
    // Another process plays the user while this thread is inside the modal loop: a click on
    // the owner's Clear button, then Enter on the dialog until it has gone.
    const Fl_Widget *clear = uiGetControl(main, kIdClear)->widget;
    std::string script = "xdotool search --sync --name 'Enter a Positive Integer:' >/dev/null && xdotool mousemove "
                         "--window " +
                         xidOf(main) + " " + std::to_string(clear->x() + 10) + " " + std::to_string(clear->y() + 10) +
                         " click 1 && for i in $(seq 100); do w=$(xdotool search --onlyvisible --name "
                         "'Enter a Positive Integer:') || exit 0; xdotool mousemove --window $w 5 5 key Return; "
                         "sleep 0.1; done";
    pid_t user = fork();
    if (user == 0) {
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    UiResult ended = uiDialogBox(nullptr, kNumberDialogId, main, recordingProc, 0);
    waitpid(user, nullptr, 0);
    EXPECT_EQ(ended, 7);
    EXPECT_EQ(handled, 50);
    EXPECT_TRUE(mainCommands.empty()) << "the owner took a click";
}

TEST_F(MessagesTest, ASendToAGoneWindowReturnsZeroAtOnceAndAWaitingSenderIsReleased)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    std::atomic<bool> sent{false};
    UiResult result = -1;
    record.onMessage = [](UiWindow, unsigned, UiParam, UiLParam) -> UiResult { return 99; };
    sender = std::thread([&] {
        result = uiSendMessage(main, kEnd, 0, 0);
        sent = true;
    });
    // The window's thread does not serve the send before the window goes: it waits, or it
    // finds the window gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uiDestroyWindow(main);
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(record.messages.empty());
    EXPECT_EQ(uiSendMessage(main, kEnd, 0, 0), 0);
    std::thread late([&] { result = uiSendMessage(main, kEnd, 0, 0); });
    late.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(record.messages.empty());
}

TEST_F(MessagesTest, WaitingForAThreadServesItsSends)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    record.onMessage = [](UiWindow, unsigned, UiParam, UiLParam) -> UiResult { return 5; };
    static UiWindow target;
    static UiResult got;
    target = main;
    got = 0;
    UiThread thread = uiStartThread([](void *) { got = uiSendMessage(target, kCount, 0, 0); }, nullptr);
    ASSERT_NE(thread, nullptr);
    int waited = -1;
    for (int i = 0; i < 100 && waited != 0; ++i)
        waited = uiWaitThread(thread, 50);
    uiReleaseThread(thread);
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(got, 5);
}

TEST_F(MessagesTest, TheQuitMessageEndsTheLoopAndAModalDialogOnTheWay)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    record.onInit = [](UiWindow dialog) {
        if (dialog->id == kNumberDialogId)
            uiPostQuit(0);
    };
    EXPECT_EQ(uiDialogBox(nullptr, kNumberDialogId, main, recordingProc, 0), 0);
    UiLoopMessage message;
    EXPECT_EQ(uiGetMessage(&message), 0);
}

} // namespace
