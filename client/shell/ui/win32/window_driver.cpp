// Drives a running Quillon window from outside, the way a user's clicks reach it: it finds
// the window by its caption and sends it ordinary window messages. One step per run:
//   wait                         until the window exists
//   fill ADDRESS                 sets the address, presses Refresh, prints the list lines
//   get tystream|vsplit FOLDER N...  selects items N (from 0), presses Get, waits for the job
//   parse PATH                   presses Parse File, answers the Open dialog, waits for the job
//   start-parse PATH             the same, without waiting for the job
//   post SHOWN COMMAND           opens Options > Post Process, checks that its field shows
//                                SHOWN, types COMMAND, presses OK
//   abort TEXT                   once the log pane holds TEXT, chooses Abort and waits for the job's end
//   keys                         presses Enter and Esc on a field and on the log pane
//   command ID                   sends the command ID (a menu item)
//   select N                     selects item N only
//   redraw                       repaints the window, frame and all
//   rect                         prints the window's place on the screen as WxH+X+Y
//   log                          prints the log pane
//   about VERSION                opens Help > About, checks its version line, presses OK
//   close                        presses Close and waits until the window has gone
// and, with no window, as a program for the Post Process command to run:
//   args FILE ARG...             appends each ARG as it arrived, one a line, to FILE
//   sleep SECONDS FILE           sleeps, then writes FILE (which a stopped run never does)
// Exit status 0 when the step did what it should, 1 otherwise (with a line on stderr).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kCaption[] = "Vide Rureda Devur #5";
const char kOpenTitle[] = "File To Pelmark Process:";
const char kAboutTitle[] = "About Quillon";
const char kPostTitle[] = "Post Process Command:";
constexpr int kIdShowList = 1000, kIdRefresh = 1001, kIdGet = 1002, kIdClose = 1003, kIdLogPane = 1005,
              kIdAddress = 1010, kIdFolder = 1014, kIdParseFile = 1015;
constexpr int kCmdGetNew = 40004, kCmdVSplitMode = 40023, kCmdTyStreamMode = 40024, kCmdAbout = 40017,
              kCmdAbort = 40005, kCmdPostProcess = 40033;
constexpr int kIdAboutVersion = 1002, kIdPostCommand = 1005;

int fail(const char *what)
{
    std::fprintf(stderr, "window driver: %s\n", what);
    return 1;
}

// The top window of that title once it shows within seconds; nullptr when it does not.
HWND findWindow(const char *title, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        HWND window = FindWindowA(nullptr, title);
        if (window != nullptr)
            return window;
        Sleep(100);
    }
    return nullptr;
}

std::string toUtf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring toWide(const std::string &text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    return out;
}

// Another process's texts come back as UTF-16: the W forms throughout.
std::string windowText(HWND control)
{
    LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return toUtf8(text);
}

void setWindowText(HWND control, const std::string &text)
{
    std::wstring wide = toWide(text);
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::vector<std::string> listLines(HWND list)
{
    std::vector<std::string> lines;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
        LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<size_t>(got > 0 ? got : 0));
        lines.push_back(toUtf8(text));
    }
    return lines;
}

void command(HWND window, int id)
{
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

bool waitFor(bool (*condition)(HWND), HWND window, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition(window))
            return true;
        Sleep(50);
    }
    return false;
}

bool windowGone(HWND window)
{
    return IsWindow(window) == 0;
}

bool getEnabled(HWND window)
{
    return IsWindowEnabled(GetDlgItem(window, kIdGet)) != 0;
}

void selectOnly(HWND window, const std::vector<int> &items)
{
    HWND list = GetDlgItem(window, kIdShowList);
    SendMessageW(list, LB_SETSEL, FALSE, -1);
    for (int item : items)
        SendMessageW(list, LB_SETSEL, TRUE, item);
}

int stepFill(HWND window, const char *address)
{
    setWindowText(GetDlgItem(window, kIdAddress), address);
    command(window, kIdRefresh);
    std::vector<std::string> lines = listLines(GetDlgItem(window, kIdShowList));
    for (const std::string &line : lines)
        std::printf("LINE: %s\n", line.c_str());
    return lines.empty() ? fail("the list stayed empty") : 0;
}

int stepGet(HWND window, const char *mode, const char *folder, const std::vector<int> &items)
{
    command(window, std::strcmp(mode, "vsplit") == 0 ? kCmdVSplitMode : kCmdTyStreamMode);
    setWindowText(GetDlgItem(window, kIdFolder), folder);
    selectOnly(window, items);
    command(window, kIdGet);
    // The command returns once the job is handed over; the controls come back at its end.
    if (getEnabled(window))
        return fail("Get did not start a job");
    if (!waitFor(getEnabled, window, 300))
        return fail("the Get job did not end");
    return 0;
}

// Get New into folder, in the mode the window is in.
int stepGetNew(HWND window, const char *folder)
{
    setWindowText(GetDlgItem(window, kIdFolder), folder);
    command(window, kCmdGetNew);
    if (getEnabled(window))
        return fail("Get New did not start a job");
    if (!waitFor(getEnabled, window, 300))
        return fail("the Get New job did not end");
    return 0;
}

// The file name field of the Open dialog: an edit, or the edit inside a combo box.
HWND fileNameField(HWND dialog)
{
    const int ids[] = {0x047c, 0x0480};
    for (int id : ids) {
        HWND control = GetDlgItem(dialog, id);
        if (control == nullptr)
            continue;
        HWND inner = FindWindowExA(control, nullptr, "Edit", nullptr);
        return inner != nullptr ? inner : control;
    }
    return nullptr;
}

int stepParse(HWND window, const char *path, bool wait)
{
    // Posted: the command's handler stays in the modal Open dialog until it is answered.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdParseFile, BN_CLICKED), 0);
    HWND openDialog = findWindow(kOpenTitle, 30);
    if (openDialog == nullptr)
        return fail("the Open dialog did not appear");
    HWND field = fileNameField(openDialog);
    if (field == nullptr)
        return fail("the Open dialog has no file name field");
    setWindowText(field, path);
    PostMessageW(openDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!waitFor(windowGone, openDialog, 30))
        return fail("the Open dialog did not close");
    if (!wait)
        return 0;
    std::string done = std::string("Done with '") + path + "'";
    for (int i = 0; i < 300 * 20; ++i) {
        if (windowText(GetDlgItem(window, kIdLogPane)).find(done) != std::string::npos && getEnabled(window))
            return 0;
        Sleep(50);
    }
    return fail("the Process File job did not end");
}

int stepKeys(HWND window)
{
    std::string logBefore = windowText(GetDlgItem(window, kIdLogPane));
    for (int id : {kIdAddress, kIdLogPane}) {
        HWND control = GetDlgItem(window, id);
        for (WPARAM key : {static_cast<WPARAM>(VK_RETURN), static_cast<WPARAM>(VK_ESCAPE)}) {
            PostMessageW(control, WM_KEYDOWN, key, 1);
            PostMessageW(control, WM_KEYUP, key, 0xc0000001);
        }
    }
    // A sent message is handled after the posted ones have been taken from the queue.
    Sleep(500);
    SendMessageW(window, WM_NULL, 0, 0);
    if (!IsWindow(window) || FindWindowA(nullptr, kCaption) != window)
        return fail("Enter or Esc closed the window");
    if (windowText(GetDlgItem(window, kIdLogPane)) != logBefore)
        return fail("Enter or Esc ran a command");
    return 0;
}

int stepAbout(HWND window, const char *version)
{
    // Posted: the command's handler stays in the modal dialog until it ends.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCmdAbout, 0), 0);
    HWND aboutDialog = findWindow(kAboutTitle, 30);
    if (aboutDialog == nullptr)
        return fail("the About dialog did not appear");
    std::string shown = windowText(GetDlgItem(aboutDialog, kIdAboutVersion));
    if (shown != std::string("Version ") + version) {
        std::fprintf(stderr, "window driver: About says '%s'\n", shown.c_str());
        return 1;
    }
    PostMessageW(aboutDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return waitFor(windowGone, aboutDialog, 30) ? 0 : fail("the About dialog did not close");
}

int stepPost(HWND window, const char *shown, const char *text)
{
    // Posted: the command's handler stays in the modal dialog until it ends.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCmdPostProcess, 0), 0);
    HWND dialog = findWindow(kPostTitle, 30);
    if (dialog == nullptr)
        return fail("the Post Process dialog did not appear");
    HWND field = GetDlgItem(dialog, kIdPostCommand);
    std::string before = windowText(field);
    if (before != shown) {
        std::fprintf(stderr, "window driver: the Post Process dialog shows '%s'\n", before.c_str());
        return 1;
    }
    setWindowText(field, text);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!waitFor(windowGone, dialog, 30))
        return fail("the Post Process dialog did not close");
    std::string logged = std::string("Post Process command: ") + text;
    for (int i = 0; i < 30 * 20; ++i) {
        if (windowText(GetDlgItem(window, kIdLogPane)).find(logged) != std::string::npos)
            return 0;
        Sleep(50);
    }
    return fail("the log pane does not show the new command");
}

int stepAbort(HWND window, const char *text)
{
    bool seen = false;
    for (int i = 0; i < 120 * 20 && !seen; ++i) {
        seen = windowText(GetDlgItem(window, kIdLogPane)).find(text) != std::string::npos;
        if (!seen)
            Sleep(50);
    }
    if (!seen)
        return fail("the log pane never showed the text to abort at");
    command(window, kCmdAbort);
    return waitFor(getEnabled, window, 30) ? 0 : fail("the job did not end after Abort");
}

// The command's own end of the test: its arguments, one a line, as its C runtime split them.
int stepArgs(int argc, char **argv)
{
    std::FILE *file = std::fopen(argv[2], "ab");
    if (file == nullptr)
        return fail("cannot open the arguments file");
    for (int i = 3; i < argc; ++i)
        std::fprintf(file, "%s\r\n", argv[i]);
    return std::fclose(file) == 0 ? 0 : fail("cannot write the arguments file");
}

int stepSleep(const char *seconds, const char *path)
{
    Sleep(static_cast<DWORD>(std::atoi(seconds)) * 1000);
    std::FILE *file = std::fopen(path, "wb");
    return file != nullptr && std::fclose(file) == 0 ? 0 : fail("cannot write the file");
}

int stepClose(HWND window)
{
    if (!IsWindowEnabled(GetDlgItem(window, kIdClose)))
        return fail("the Close button is disabled");
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdClose, BN_CLICKED), 0);
    return waitFor(windowGone, window, 60) ? 0 : fail("the window did not close");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return fail("no step given");
    std::string step = argv[1];
    if (step == "args" && argc >= 3)
        return stepArgs(argc, argv);
    if (step == "sleep" && argc == 4)
        return stepSleep(argv[2], argv[3]);
    HWND window = findWindow(kCaption, step == "wait" ? 120 : 10);
    if (window == nullptr)
        return fail("no window with the caption");
    if (step == "wait")
        return 0;
    if (step == "fill" && argc == 3)
        return stepFill(window, argv[2]);
    if (step == "get" && argc >= 5) {
        std::vector<int> items;
        for (int i = 4; i < argc; ++i)
            items.push_back(std::atoi(argv[i]));
        return stepGet(window, argv[2], argv[3], items);
    }
    if (step == "getnew" && argc == 3)
        return stepGetNew(window, argv[2]);
    if (step == "parse" && argc == 3)
        return stepParse(window, argv[2], true);
    if (step == "start-parse" && argc == 3)
        return stepParse(window, argv[2], false);
    if (step == "post" && argc == 4)
        return stepPost(window, argv[2], argv[3]);
    if (step == "abort" && argc == 3)
        return stepAbort(window, argv[2]);
    if (step == "keys")
        return stepKeys(window);
    if (step == "command" && argc == 3) {
        command(window, std::atoi(argv[2]));
        return 0;
    }
    if (step == "select" && argc == 3) {
        selectOnly(window, {std::atoi(argv[2])});
        return 0;
    }
    if (step == "redraw") {
        RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return 0;
    }
    if (step == "rect") {
        RECT r;
        GetWindowRect(window, &r);
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if (step == "log") {
        std::printf("%s\n", windowText(GetDlgItem(window, kIdLogPane)).c_str());
        return 0;
    }
    if (step == "about" && argc == 3)
        return stepAbout(window, argv[2]);
    if (step == "close")
        return stepClose(window);
    return fail("unknown step or wrong arguments");
}
