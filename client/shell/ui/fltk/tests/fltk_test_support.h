// What the FLTK backend's tests share: a dialog procedure that records what it is handed, and
// the user's hand on the real windows: X events from xdotool while this thread, the window's
// thread, keeps FLTK running.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fltk_window.h"
#include "ui.h"

struct Command {
    int id;
    unsigned notification;
    bool operator==(const Command &other) const { return id == other.id && notification == other.notification; }
};
std::ostream &operator<<(std::ostream &out, const Command &command);

struct Record {
    std::vector<Command> commands;
    std::vector<unsigned> messages; // every message but init, command, close and destroy
    int closes = 0;
    int destroys = 0;
    UiResult initResult = 1;
    // Optional reactions.
    std::function<void(UiWindow, int, unsigned)> onCommand;
    std::function<UiResult(UiWindow, unsigned, UiParam, UiLParam)> onMessage;
    std::function<void(UiWindow)> onInit;
};

// The one record the procedure writes to; cleared by the fixture.
extern Record record;
UiResult recordingProc(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam);

// Runs FLTK until condition holds or timeoutMs has passed; the condition's last value.
bool pumpUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
// Runs FLTK for a while, so that what the X server has for us arrives.
void settle(int milliseconds = 150);

// Runs xdotool with these arguments while FLTK keeps running; true when it succeeded.
bool xdotool(const std::vector<std::string> &args);
std::string xidOf(UiWindow dialog);
// Puts the pointer on the control (or in the middle of the dialog) and clicks.
bool click(UiWindow dialog, int id, int clicks = 1);
// Puts the pointer over the dialog (so that the keys go to it) and presses the keys, each an
// xdotool key name.
bool keys(UiWindow dialog, const std::vector<std::string> &names);
bool type(UiWindow dialog, const std::string &text);

// The control of the dialog with the keyboard focus, 0 when none.
int focusedId(UiWindow dialog);

// Every test starts with the record cleared and ends with its windows gone.
class FltkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A modeless dialog from the layout, with the recording procedure, shown and mapped.
    UiWindow open(int dialogId, UiLParam creation = 0);

    std::vector<UiWindow> opened;
};
