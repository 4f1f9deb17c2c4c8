// The Win32 backend: real dialogs and menus built from the layouts, real controls driven by
// their window messages, the common Open dialog, and the system's events and threads.
#include <windows.h>

#include <commdlg.h>

#include <string>
#include <vector>

#include "dialog_template.h"
#include "layouts.h"
#include "ui.h"

// Message numbers and notification codes pass between the shell and the system without conversion,
// so they have to be equal.
static_assert(kUiDestroy == WM_DESTROY && kUiClose == WM_CLOSE && kUiInitDialog == WM_INITDIALOG &&
                  kUiCommand == WM_COMMAND && kUiUser == WM_USER,
              "the layer's message numbers are the system's");
static_assert(kUiButtonClicked == BN_CLICKED && kUiListSelectionChanged == LBN_SELCHANGE &&
                  kUiListDoubleClick == LBN_DBLCLK,
              "the layer's notification codes are the system's");
// uiGetMessage lets the system write a MSG straight into the loop message's bytes.
static_assert(sizeof(MSG) <= sizeof(UiLoopMessage), "a message fits the loop's message");
static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL, "Enter and Esc send the system's ids");

namespace {

// A UiWindow is the window handle itself under another type. It is never dereferenced, and null
// stays null both ways.
HWND hwndOf(UiWindow window)
{
    return reinterpret_cast<HWND>(window);
}
UiWindow windowOf(HWND hwnd)
{
    return reinterpret_cast<UiWindow>(hwnd);
}

// What a dialog's procedure needs before WM_INITDIALOG has given it its own data.
struct DialogStart {
    // These values live on the stack of the function creating the dialog. dialogThunk reads them
    // during WM_INITDIALOG, which arrives before that function returns.
    UiDialogProc proc;
    UiLParam creation;
    const DialogLayout *layout;
};

// The layout's menu, with the window sized so that the client area keeps the layout's size.
void attachMenu(HWND hwnd, const DialogLayout &layout)
{
    const MenuLayout *menuLayout = findMenuLayout(layout.menuId);
    if (menuLayout == nullptr)
        return;
    HMENU menu = buildMenu(*menuLayout);
    if (menu == nullptr || !SetMenu(hwnd, menu))
        return;
    // The layout size is in dialog units, which MapDialogRect turns into pixels for the dialog's
    // font. AdjustWindowRectEx then grows the rectangle by frame, caption and one menu row, moving
    // left and top below zero. That is why the size is taken as differences: -3, -42, 303, 203
    // gives 306 by 245.
    RECT rect = {0, 0, layout.cx, layout.cy};
    MapDialogRect(hwnd, &rect);
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
    AdjustWindowRectEx(&rect, style, TRUE, exStyle);
    SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The one window procedure behind each dialog here. It keeps the shell's procedure in the window's
// DWLP_USER slot and forwards messages to it, replacing lParam at WM_INITDIALOG with the caller's
// creation value.
INT_PTR CALLBACK dialogThunk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        const DialogStart *start = reinterpret_cast<const DialogStart *>(lParam);
        // Stored before the menu is attached, because SetMenu and SetWindowPos send messages that
        // come back through this function. The shell's procedure can therefore see some messages
        // ahead of kUiInitDialog.
        SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(start->proc));
        // Attached before the procedure runs, so that its initialisation can already check menu
        // items.
        attachMenu(hwnd, *start->layout);
        return start->proc(windowOf(hwnd), message, wParam, start->creation);
    }
    auto proc = reinterpret_cast<UiDialogProc>(GetWindowLongPtrA(hwnd, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the slot is still zero; FALSE
    // leaves them to the default handling.
    if (proc == nullptr)
        return FALSE;
    return proc(windowOf(hwnd), message, wParam, lParam);
}

// Only a view: words must stay alive and unchanged while the system reads the template.
const DLGTEMPLATE *templateOf(const std::vector<WORD> &words)
{
    return reinterpret_cast<const DLGTEMPLATE *>(words.data());
}

bool isMultiLineEdit(HWND hwnd)
{
    // The class is tested as well as the style, since the ES_MULTILINE bit means something else in
    // other classes. A longer class name is cut to 15 characters and still cannot match.
    char name[16] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return lstrcmpiA(name, "Edit") == 0 && (GetWindowLongPtrA(hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
}

// Allocated by uiStartThread and freed by the new thread, or by uiStartThread itself when no
// thread was created.
struct ThreadStart {
    void (*body)(void *);
    void *argument;
};

DWORD WINAPI threadThunk(LPVOID parameter)
{
    // Copied and freed before the body runs, so the allocation does not depend on how or when the
    // body ends.
    ThreadStart start = *static_cast<ThreadStart *>(parameter);
    delete static_cast<ThreadStart *>(parameter);
    start.body(start.argument);
    return 0;
}

} // namespace

// --- dialogs -------------------------------------------------------------------------------

UiWindow uiCreateDialog(UiInstance instance, int dialogId, UiWindow parent, UiDialogProc proc, UiLParam creation)
{
    const DialogLayout *layout = findDialogLayout(dialogId);
    if (layout == nullptr || proc == nullptr)
        return nullptr;
    // The template and start data can be locals, because the system has finished with both when
    // the creation call returns.
    std::vector<WORD> words = buildDialogTemplate(*layout, true);
    DialogStart start = {proc, creation, layout};
    HWND hwnd = CreateDialogIndirectParamA(reinterpret_cast<HINSTANCE>(instance), templateOf(words), hwndOf(parent),
                                           dialogThunk, reinterpret_cast<LPARAM>(&start));
    return windowOf(hwnd);
}

UiResult uiDialogBox(UiInstance instance, int dialogId, UiWindow owner, UiDialogProc proc, UiLParam creation)
{
    const DialogLayout *layout = findDialogLayout(dialogId);
    if (layout == nullptr || proc == nullptr)
        return -1;
    std::vector<WORD> words = buildDialogTemplate(*layout, false);
    DialogStart start = {proc, creation, layout};
    // Runs the system's own modal loop and returns only after uiEndDialog. A dialog ended with -1
    // looks the same to the caller as one that could not run.
    return DialogBoxIndirectParamA(reinterpret_cast<HINSTANCE>(instance), templateOf(words), hwndOf(owner), dialogThunk,
                                   reinterpret_cast<LPARAM>(&start));
}

void uiEndDialog(UiWindow dialog, UiResult result)
{
    // For modal dialogs only; a modeless one is removed with uiDestroyWindow.
    EndDialog(hwndOf(dialog), result);
}

void uiDestroyWindow(UiWindow window)
{
    // Windows lets only the thread that created a window destroy it.
    DestroyWindow(hwndOf(window));
}

UiWindow uiGetControl(UiWindow dialog, int id)
{
    // An unknown id also gives nullptr, which the control functions below accept and ignore, so
    // lookups can be passed on unchecked.
    if (dialog == nullptr)
        return nullptr;
    return windowOf(GetDlgItem(hwndOf(dialog), id));
}

UiResult uiSendMessage(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    // A result of 0 can mean a window that is gone or a message answered with 0; callers cannot
    // tell them apart.
    if (window == nullptr || !IsWindow(hwndOf(window)))
        return 0;
    return SendMessageA(hwndOf(window), message, wParam, lParam);
}

// --- the message loop ----------------------------------------------------------------------

int uiGetMessage(UiLoopMessage *message)
{
    // The null window filter takes messages for all of this thread's windows. GetMessage reports
    // success as any nonzero value, so -1 has to be tested first.
    BOOL got = GetMessageA(reinterpret_cast<MSG *>(message->bytes), nullptr, 0, 0);
    return got == -1 ? -1 : got != 0 ? 1 : 0;
}

bool uiIsDialogMessage(UiWindow dialog, UiLoopMessage *message)
{
    MSG *msg = reinterpret_cast<MSG *>(message->bytes);
    HWND hwnd = hwndOf(dialog);
    // A multi-line edit closes its dialog on Esc by itself; in our dialogs Esc is Cancel
    // (id 2) everywhere, whichever control has the focus.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_ESCAPE && msg->hwnd != nullptr &&
        IsChild(hwnd, msg->hwnd) && isMultiLineEdit(msg->hwnd)) {
        // VK_ESCAPE has the same value as the escape character, so the test above matches both
        // messages. Only the key press sends Cancel; the character is swallowed, so one stroke
        // gives one command. The send is synchronous, and the dialog may be gone when this
        // returns.
        if (msg->message == WM_KEYDOWN)
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    // When this is true the message has already been processed and must not be dispatched again.
    return IsDialogMessageA(hwnd, msg) != 0;
}

void uiTranslateAndDispatch(UiLoopMessage *message)
{
    MSG *msg = reinterpret_cast<MSG *>(message->bytes);
    // Posts the character message for a key press to the queue, where a later uiGetMessage picks
    // it up.
    TranslateMessage(msg);
    DispatchMessageA(msg);
}

void uiPostQuit(int code)
{
    PostQuitMessage(code);
}

// --- controls ------------------------------------------------------------------------------

std::string uiGetText(UiWindow control)
{
    HWND hwnd = hwndOf(control);
    if (hwnd == nullptr)
        return std::string();
    // One extra byte holds the terminator, and the string is then cut to what was really copied:
    // "abc" needs a buffer of 4 and ends with size 3. The reported length may be larger than the
    // text.
    int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    int got = GetWindowTextA(hwnd, &text[0], static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

int uiGetTextLength(UiWindow control)
{
    // May exceed the real length, so use it as an upper bound.
    return control != nullptr ? GetWindowTextLengthA(hwndOf(control)) : 0;
}

void uiSetText(UiWindow control, const char *text)
{
    // A null text clears the control.
    if (control != nullptr)
        SetWindowTextA(hwndOf(control), text != nullptr ? text : "");
}

void uiEnable(UiWindow control, bool enabled)
{
    if (control != nullptr)
        EnableWindow(hwndOf(control), enabled ? TRUE : FALSE);
}

bool uiIsEnabled(UiWindow control)
{
    return control != nullptr && IsWindowEnabled(hwndOf(control)) != 0;
}

void uiEditSetReadOnly(UiWindow edit, bool readOnly)
{
    if (edit != nullptr)
        SendMessageA(hwndOf(edit), EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
}

void uiEditSetSelection(UiWindow edit, int start, int end)
{
    // The system reads 0 and -1 as the whole text, and a start of -1 as no selection. The caret is
    // not scrolled into view.
    if (edit != nullptr)
        SendMessageA(hwndOf(edit), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void uiEditReplaceSelection(UiWindow edit, const char *text)
{
    // With nothing selected the text goes in at the caret. FALSE means the edit control cannot
    // undo the change. Unlike in uiSetText, a null text changes nothing.
    if (edit != nullptr && text != nullptr)
        SendMessageA(hwndOf(edit), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

void uiListReset(UiWindow list)
{
    if (list != nullptr)
        SendMessageA(hwndOf(list), LB_RESETCONTENT, 0, 0);
}

int uiListAdd(UiWindow list, const char *text)
{
    if (list == nullptr || text == nullptr)
        return -1;
    // The system has two negative codes, for an error and for lack of space; both become -1. The
    // templates never ask for a sorted list, so a new item lands at the end.
    LRESULT index = SendMessageA(hwndOf(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    return index < 0 ? -1 : static_cast<int>(index);
}

int uiListCount(UiWindow list)
{
    if (list == nullptr)
        return 0;
    LRESULT count = SendMessageA(hwndOf(list), LB_GETCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

std::vector<int> uiListSelection(UiWindow list)
{
    std::vector<int> chosen;
    if (list == nullptr)
        return chosen;
    // Works for multiple-selection lists only; a single-selection list answers with an error,
    // which ends here as an empty result.
    LRESULT count = SendMessageA(hwndOf(list), LB_GETSELCOUNT, 0, 0);
    if (count <= 0)
        return chosen;
    chosen.resize(static_cast<size_t>(count));
    LRESULT got =
        SendMessageA(hwndOf(list), LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(chosen.data()));
    // Keeps only the positions actually delivered; an error leaves the result empty.
    chosen.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return chosen;
}

void uiListSelectRange(UiWindow list, int first, int last)
{
    // Needs a multiple-selection list. A first greater than last makes the system deselect the
    // range instead.
    if (list != nullptr)
        SendMessageA(hwndOf(list), LB_SELITEMRANGEEX, static_cast<WPARAM>(first), static_cast<LPARAM>(last));
}

std::string uiListItemText(UiWindow list, int index)
{
    if (list == nullptr)
        return std::string();
    LRESULT length = SendMessageA(hwndOf(list), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return std::string();
    // LB_GETTEXT takes no buffer size, so the buffer must hold the whole item and its terminator
    // beforehand. An index outside the list has already returned an empty string above.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT got =
        SendMessageA(hwndOf(list), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

void uiListSetHorizontalExtent(UiWindow list, int pixels)
{
    // The width over which the list can scroll; a scroll bar appears only if the list was created
    // with kStyleHScroll.
    if (list != nullptr)
        SendMessageA(hwndOf(list), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(pixels), 0);
}

// --- menu, cursor, message boxes, Open dialog -----------------------------------------------

void uiCheckMenuItem(UiWindow window, int id, bool checked)
{
    // MF_BYCOMMAND searches the popups as well as the bar, so the id alone is enough.
    if (window != nullptr)
        CheckMenuItem(GetMenu(hwndOf(window)), static_cast<UINT>(id),
                      MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void uiEnableMenuItem(UiWindow window, int id, bool enabled)
{
    if (window != nullptr)
        EnableMenuItem(GetMenu(hwndOf(window)), static_cast<UINT>(id),
                       MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void uiShowWaitCursor()
{
    // Lasts only until the window under the mouse sets its own cursor, usually at the next mouse
    // move. System cursors are shared and need no release.
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void uiShowArrowCursor()
{
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

int uiMessageBox(UiWindow owner, const char *text, const char *caption, unsigned style)
{
    UINT flags = MB_OK;
    if (style & kUiBoxWarning)
        flags |= MB_ICONWARNING;
    if (style & kUiBoxTaskModal)
        flags |= MB_TASKMODAL;
    // Runs its own message loop until the user answers, so the calling thread's window procedures
    // can be entered again meanwhile.
    return MessageBoxA(hwndOf(owner), text, caption, flags);
}

int uiOpenFileDialog(UiWindow owner, const OpenFileLayout &layout, std::string *path, long *error)
{
    // The system wants name and pattern pairs, each ended by a zero, with one more zero closing
    // the list: Text, 0, *.txt, 0, 0. The zeros are appended as characters because a string
    // literal would stop at them.
    std::string filter;
    for (int i = 0; i < layout.filterCount; ++i) {
        filter += layout.filters[i].name;
        filter += '\0';
        filter += layout.filters[i].pattern;
        filter += '\0';
    }
    filter += '\0';
    // The leading zero tells the dialog to start with no file name; the extra byte leaves room for
    // the terminator, which nMaxFile counts.
    std::vector<char> file(static_cast<size_t>(layout.maxPath) + 1, '\0');
    OPENFILENAMEA request = {};
    request.lStructSize = sizeof request;
    request.hwndOwner = hwndOf(owner);
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(file.size());
    request.lpstrTitle = layout.title;
    // Without OFN_NOCHANGEDIR the dialog may move the process's current directory, so a caller
    // needing the old one must read it beforehand.
    request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (GetOpenFileNameA(&request)) {
        *path = file.data();
        return 1;
    }
    // The dialog returns zero both on cancel and on failure; only an extended code of 0 means the
    // user cancelled.
    DWORD code = CommDlgExtendedError();
    if (code == 0)
        return 0;
    if (error != nullptr)
        *error = static_cast<long>(code);
    return -1;
}

// --- files, threads, time ------------------------------------------------------------------

const char kUiPathSeparator = '\\';

int uiCurrentDirectory(std::string *directory)
{
    char buffer[1024];
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    // When the buffer is too small the call returns the size it needs, which is above 1024, so
    // that case fails here too. On success the result is the path's length, not 0.
    if (length == 0 || length >= sizeof buffer)
        return -1;
    directory->assign(buffer, length);
    return static_cast<int>(length);
}

UiEvent uiCreateEvent()
{
    // The first FALSE makes the event reset itself when a wait succeeds, so two sets before a wait
    // release only one. The second makes it start unsignalled.
    return reinterpret_cast<UiEvent>(CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

void uiSetEvent(UiEvent event)
{
    if (event != nullptr)
        SetEvent(reinterpret_cast<HANDLE>(event));
}

int uiWaitEvent(UiEvent event)
{
    if (event == nullptr)
        return -1;
    // Blocks without serving sent messages, so a thread that owns windows would hold up its
    // senders here; uiWaitThread does serve them.
    return WaitForSingleObject(reinterpret_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0 ? 0 : -1;
}

void uiCloseEvent(UiEvent event)
{
    // No thread may still be waiting on the event, as closing a handle during a wait has undefined
    // results.
    if (event != nullptr)
        CloseHandle(reinterpret_cast<HANDLE>(event));
}

UiThread uiStartThread(void (*body)(void *), void *argument)
{
    // On the heap because the new thread may read it after this function has returned. Once
    // CreateThread succeeds, the thread owns it.
    auto *start = new ThreadStart{body, argument};
    HANDLE thread = CreateThread(nullptr, 0, threadThunk, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return nullptr;
    }
    return reinterpret_cast<UiThread>(thread);
}

int uiWaitThread(UiThread thread, int timeoutMs)
{
    // A null handle, as a failed start returns, counts as a thread that has ended.
    if (thread == nullptr)
        return 0;
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    // Unsigned arithmetic carries the deadline across the tick counter's wrap: at 0xFFFFFF00 with
    // 1000 ms it becomes 0x2E8, and at tick 0x100 488 ms are left. Beyond the deadline the signed
    // difference is negative and left becomes 0. Recomputing it each round keeps served messages
    // from stretching the time-out.
    DWORD deadline = GetTickCount() + static_cast<DWORD>(timeoutMs);
    for (;;) {
        DWORD now = GetTickCount();
        DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        DWORD woke = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0)
            return 0;
        // The second value means that a sent message is pending; a time-out or a failed wait ends
        // with -1.
        if (woke != WAIT_OBJECT_0 + 1)
            return -1;
        // Serves the messages other threads are waiting on, and nothing else.
        MSG msg;
        // The peek itself delivers the pending sent messages to their window procedures. Posted
        // messages stay queued for the main loop, and the wait resumes with the time that remains.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void uiReleaseThread(UiThread thread)
{
    if (thread != nullptr)
        CloseHandle(reinterpret_cast<HANDLE>(thread));
}

void uiSleep(int milliseconds)
{
    // Must not be negative: -1 converts to INFINITE and the thread would never wake.
    Sleep(static_cast<DWORD>(milliseconds));
}
