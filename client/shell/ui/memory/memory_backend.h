// The in-memory backend's side for tests: find the windows, act as the user would (clicks,
// menu choices, keys, typing, selections, the close box), answer modal dialogs and the Open
// dialog, and read back what the controls hold. Every function may be called from any
// thread; it runs on the window's thread and returns once that thread has handled it
// (inside a modal-dialog answer, which already runs there, it acts at once).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui.h"

namespace memui {

// Forgets every window and record; call with no window alive.
void reset();

// The newest live dialog made from dialogId, waiting up to timeoutMs for it; nullptr if none.
UiWindow waitForDialog(int dialogId, int timeoutMs = 5000);
bool isAlive(UiWindow window);
// Runs body on the window's thread.
void onWindowThread(UiWindow window, const std::function<void()> &body);

// --- the user's actions --------------------------------------------------------------------
// A click on a push button; nothing happens when it is disabled. False if nothing happened.
bool clickButton(UiWindow dialog, int id);
// A menu choice; nothing happens when the item is grayed or missing.
bool chooseMenu(UiWindow dialog, int id);
enum class Key { Enter, Escape, Tab };
// A key on the control that has the focus, through the dialog's keyboard handling.
void pressKey(UiWindow dialog, Key key);
// The close box (or the system menu's Close).
void closeBox(UiWindow dialog);
// Types text at the caret of an edit, replacing its selection; characters the field refuses
// are dropped, and nothing goes into a read-only or disabled field. Characters taken.
int typeText(UiWindow dialog, int id, const char *text);
// Replaces a field's text as another program's WM_SETTEXT would (no filtering).
void setText(UiWindow dialog, int id, const char *text);
// The user's selection in a list box, replacing the current one.
void selectItems(UiWindow dialog, int id, const std::vector<int> &items);
void doubleClickItem(UiWindow dialog, int id, int index);
// A message to the dialog's procedure as another program's SendMessage would send it.
UiResult sendMessage(UiWindow dialog, unsigned message, UiParam wParam, UiLParam lParam);

// --- what the window shows -----------------------------------------------------------------
std::string text(UiWindow dialog, int id);
bool enabled(UiWindow dialog, int id);
bool readOnly(UiWindow dialog, int id);
std::vector<std::string> items(UiWindow dialog, int id);
std::vector<int> selection(UiWindow dialog, int id);
int horizontalExtent(UiWindow dialog, int id);
// The id of the control with the keyboard focus, 0 when none.
int focusId(UiWindow dialog);
std::string caption(UiWindow dialog);

struct MenuItemState {
    bool exists = false;
    std::string text;
    bool checked = false;
    bool grayed = false;
};
MenuItemState menuItem(UiWindow dialog, int id);

// How many messages of this number the dialog's procedure has been handed.
int receivedCount(UiWindow dialog, unsigned message);

enum class Cursor { Arrow, Wait };
// Every cursor change since reset, in order.
std::vector<Cursor> cursorHistory();

struct MessageBoxRecord {
    UiWindow owner;
    std::string text;
    std::string caption; // empty for the system's default
    bool defaultCaption;
    unsigned style;
};
std::vector<MessageBoxRecord> messageBoxes();

// --- answers -------------------------------------------------------------------------------
// Runs on the window's thread each time a modal dialog has initialised; it answers the dialog
// by acting on it. A dialog still open after it waits for actions from other threads.
// Without an answer, modal dialogs are closed with the close box.
void onModalDialog(std::function<void(UiWindow dialog, int dialogId)> answer);

struct OpenFileAnswer {
    int result = 0;     // 1 chosen, 0 cancelled, -1 failed
    std::string path;   // for 1
    long error = 0;     // for -1
    std::string moveTo; // when not empty, the current directory moves here, as it may on Windows
};
void answerOpenFile(const OpenFileAnswer &answer);
struct OpenFileRequest {
    UiWindow owner;
    std::string title;
    std::vector<std::string> filters; // "name|pattern"
};
std::vector<OpenFileRequest> openFileRequests();

// Dialogs of this id fail to be created.
void failDialogCreation(int dialogId);
// uiCurrentDirectory fails while this is set.
void failCurrentDirectory(bool fail);

} // namespace memui
