/*
 * Drives real dialogs with X events and records what their procedure receives. The input helpers
 * all go through xdotool, which runs the tool as a child process while pumpUntil keeps FLTK and
 * the messages from other threads served on this thread. What the dialogs then send lands in the
 * global record through recordingProc, where the tests read it. The fixture clears that record
 * around each test.
 */
#include "fltk_test_support.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/x.H>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>

Record record;

std::ostream &operator<<(std::ostream &out, const Command &command)
{
    return out << "{" << command.id << ", " << command.notification << "}";
}

// Commands and other messages are recorded before their hook runs, so a hook already finds its own
// message in the record. Close and destroy are only counted, and no hook sees them.
UiResult recordingProc(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    switch (message) {
    case kUiInitDialog:
        if (record.onInit)
            record.onInit(window);
        return record.initResult;
    case kUiCommand:
        record.commands.push_back(Command{uiCommandId(wParam), uiCommandNotification(wParam)});
        if (record.onCommand)
            record.onCommand(window, uiCommandId(wParam), uiCommandNotification(wParam));
        return 1;
    case kUiClose:
        ++record.closes;
        return 1;
    case kUiDestroy:
        ++record.destroys;
        return 1;
    default:
        record.messages.push_back(message);
        return record.onMessage ? record.onMessage(window, message, wParam, lParam) : 0;
    }
}

bool pumpUntil(const std::function<bool()> &condition, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // Past the deadline the condition gets one last look, since the latest wait may have
        // fulfilled it.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        Fl::wait(0.01);
        fltkui::serveSentMessages();
    }
    return true;
}

void settle(int milliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        Fl::wait(0.01);
        fltkui::serveSentMessages();
    }
}

bool xdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string program = "/usr/bin/xdotool";
    argv.push_back(program.data());
    // The arguments are copied because execv wants writable strings. argv points into the copies,
    // so they must stay unchanged until the fork.
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // If execv fails, the child leaves at once without running the test program's exit
        // handlers, and status 127 makes this function return false.
        _exit(127);
    }
    if (pid < 0)
        return false;
    int status = 0;
    // Polling with WNOHANG keeps the windows answering while the tool runs; a blocking wait would
    // stall them. pumpUntil stops at the first true result, so the child is not waited for again
    // once reaped.
    bool ended = pumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    // What the X server sent back reaches us now.
    settle(60);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string xidOf(UiWindow dialog)
{
    return std::to_string(static_cast<unsigned long>(fl_xid(dialog->window)));
}

bool click(UiWindow dialog, int id, int clicks)
{
    int x = dialog->window->w() / 2;
    int y = dialog->window->h() / 2;
    // Widget positions are relative to the window, as xdotool's are with --window. Without such a
    // control the middle of the dialog stands.
    if (UiWindow control = uiGetControl(dialog, id)) {
        x = control->widget->x() + control->widget->w() / 2;
        y = control->widget->y() + control->widget->h() / 2;
    }
    return xdotool({"mousemove", "--window", xidOf(dialog), std::to_string(x), std::to_string(y), "click", "--repeat",
                    std::to_string(clicks), "--delay", "80", "1"});
}

bool keys(UiWindow dialog, const std::vector<std::string> &names)
{
    std::vector<std::string> args = {"mousemove", "--window", xidOf(dialog), "2", "2", "key", "--delay", "30"};
    args.insert(args.end(), names.begin(), names.end());
    return xdotool(args);
}

bool type(UiWindow dialog, const std::string &text)
{
    return xdotool({"mousemove", "--window", xidOf(dialog), "2", "2", "type", "--delay", "30", text});
}

int focusedId(UiWindow dialog)
{
    for (UiWindowObject *control : dialog->controls)
        if (control->alive && control->widget != nullptr && control->widget == Fl::focus())
            return control->id;
    return 0;
}

void FltkTest::SetUp()
{
    record = Record();
}

void FltkTest::TearDown()
{
    for (UiWindow window : opened)
        uiDestroyWindow(window);
    settle(30);
    // Cleared last, because destroying the windows above can still add to the record.
    record = Record();
}

UiWindow FltkTest::open(int dialogId, UiLParam creation)
{
    UiWindow dialog = uiCreateDialog(nullptr, dialogId, nullptr, recordingProc, creation);
    if (dialog != nullptr)
        opened.push_back(dialog);
    settle(50);
    return dialog;
}
