// The shell's platform layer: dialogs built from the layouts, their controls, the menu,
// cursors, message boxes, the Open dialog, the message loop with dialog keyboard handling,
// synchronous messages between threads, and the thread, event and sleep of the worker.
// Backends: win32/ (the real window) and memory/ (tests). The shell includes only this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OpenFileLayout;

// A dialog or one of its controls. Stays a valid value after the window is gone; every
// operation on a window that no longer exists does nothing (and returns 0 / empty).
struct UiWindowObject;
using UiWindow = UiWindowObject *;
// What the program entry is handed to load its dialogs with.
struct UiInstanceObject;
using UiInstance = UiInstanceObject *;

using UiParam = std::uintptr_t; // first message parameter
using UiLParam = std::intptr_t; // second message parameter
using UiResult = std::intptr_t;

// Message numbers are the platform's own, so that a message sent from outside means the
// same to every backend.
enum : unsigned {
    kUiDestroy = 0x0002,
    kUiClose = 0x0010,
    kUiInitDialog = 0x0110,
    kUiCommand = 0x0111,
    kUiUser = 0x0400,
};

// Notification codes carried in the high word of a command's first parameter.
enum : unsigned {
    kUiButtonClicked = 0,
    kUiListSelectionChanged = 1,
    kUiListDoubleClick = 2,
};

inline UiParam uiCommandParam(int id, unsigned notification)
{
    return (static_cast<UiParam>(notification & 0xffff) << 16) | (static_cast<UiParam>(id) & 0xffff);
}
inline int uiCommandId(UiParam param)
{
    return static_cast<int>(param & 0xffff);
}
inline unsigned uiCommandNotification(UiParam param)
{
    return static_cast<unsigned>((param >> 16) & 0xffff);
}

// A dialog procedure: nonzero when it handled the message (kUiInitDialog: TRUE).
using UiDialogProc = UiResult (*)(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam);

// --- dialogs -------------------------------------------------------------------------------
// A modeless dialog from the layout dialogId, created visible; creation reaches the procedure
// as the lParam of kUiInitDialog. nullptr when it cannot be created.
UiWindow uiCreateDialog(UiInstance instance, int dialogId, UiWindow parent, UiDialogProc proc, UiLParam creation);
// A modal dialog over owner: returns the value given to uiEndDialog, -1 when it cannot run.
UiResult uiDialogBox(UiInstance instance, int dialogId, UiWindow owner, UiDialogProc proc, UiLParam creation);
// Ends a modal dialog once its procedure returns.
void uiEndDialog(UiWindow dialog, UiResult result);
// Sends kUiDestroy to the procedure and removes the window and its controls.
void uiDestroyWindow(UiWindow window);
UiWindow uiGetControl(UiWindow dialog, int id);

// Synchronous from any thread: returns when the window's thread has handled the message,
// at once (0) when the window no longer exists.
UiResult uiSendMessage(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam);

// --- the message loop ----------------------------------------------------------------------
struct UiLoopMessage {
    alignas(8) unsigned char bytes[64];
};
// Waits for the next message of this thread, serving synchronous ones meanwhile.
// 1 for a message, 0 for the quit message, -1 on failure.
int uiGetMessage(UiLoopMessage *message);
// The dialog's own keyboard handling (Tab, Enter, Esc); true when it took the message.
bool uiIsDialogMessage(UiWindow dialog, UiLoopMessage *message);
void uiTranslateAndDispatch(UiLoopMessage *message);
void uiPostQuit(int code);

// --- controls ------------------------------------------------------------------------------
std::string uiGetText(UiWindow control);
int uiGetTextLength(UiWindow control);
void uiSetText(UiWindow control, const char *text);
void uiEnable(UiWindow control, bool enabled);
bool uiIsEnabled(UiWindow control);

void uiEditSetReadOnly(UiWindow edit, bool readOnly);
// Character positions; the caret goes to end.
void uiEditSetSelection(UiWindow edit, int start, int end);
void uiEditReplaceSelection(UiWindow edit, const char *text);

void uiListReset(UiWindow list);
// Index of the new item, -1 on failure.
int uiListAdd(UiWindow list, const char *text);
int uiListCount(UiWindow list);
// Selected positions, ascending.
std::vector<int> uiListSelection(UiWindow list);
// Selects the items first..last (last may lie past the end).
void uiListSelectRange(UiWindow list, int first, int last);
std::string uiListItemText(UiWindow list, int index);
void uiListSetHorizontalExtent(UiWindow list, int pixels);

// --- menu, cursor, message boxes, Open dialog -----------------------------------------------
void uiCheckMenuItem(UiWindow window, int id, bool checked);
// Grays a menu item (it can no longer be chosen) or makes it choosable again.
void uiEnableMenuItem(UiWindow window, int id, bool enabled);

void uiShowWaitCursor();
void uiShowArrowCursor();

enum : unsigned {
    kUiBoxWarning = 1,   // warning icon
    kUiBoxTaskModal = 2, // blocks every window of the program
};
// A nullptr caption gives the system's default one.
int uiMessageBox(UiWindow owner, const char *text, const char *caption, unsigned style);

// 1 with the full path of an existing file, 0 when the user cancelled, -1 when the dialog
// failed (error receives its extended error code).
int uiOpenFileDialog(UiWindow owner, const OpenFileLayout &layout, std::string *path, long *error);

// --- files, threads, time ------------------------------------------------------------------
// The process's current directory, or -1.
int uiCurrentDirectory(std::string *directory);
// What joins a folder and a file name on this platform.
extern const char kUiPathSeparator;

struct UiEventObject;
using UiEvent = UiEventObject *;
// Auto-reset, not signalled. nullptr on failure.
UiEvent uiCreateEvent();
void uiSetEvent(UiEvent event);
// Waits with no time-out; 0 once signalled, -1 on failure.
int uiWaitEvent(UiEvent event);
void uiCloseEvent(UiEvent event);

struct UiThreadObject;
using UiThread = UiThreadObject *;
// Runs body(argument) on a new thread with the default stack size. nullptr on failure.
UiThread uiStartThread(void (*body)(void *), void *argument);
// 0 once the thread has ended, -1 when it still runs after timeoutMs. Serves the calling
// thread's synchronous messages while it waits, so a thread sending to it is not stuck.
int uiWaitThread(UiThread thread, int timeoutMs);
// Forgets the handle; the thread itself runs on if it has not ended.
void uiReleaseThread(UiThread thread);

void uiSleep(int milliseconds);
