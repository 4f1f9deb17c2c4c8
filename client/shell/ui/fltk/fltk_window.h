// What the FLTK backend's files share: the handle object behind every UiWindow, the window
// class of our dialogs, and the calls between the files. The window's thread is the one that
// first made a dialog; every widget lives there.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>

#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "layouts.h"
#include "ui.h"

class Fl_Widget;
class Fl_Menu_Bar;
class DialogWindow;

// A menu of one dialog: the FLTK item arrays of the bar (and of the right-hand bar, for
// popups the layout puts at the right end), and the check state the program has set.
struct MenuState {
    std::vector<Fl_Menu_Item> leftItems;
    std::vector<Fl_Menu_Item> rightItems;
    std::deque<std::string> labels; // the items' texts; a deque keeps them in place
    std::map<int, Fl_Menu_Item *> byId;
    std::map<int, bool> checked; // what the program has checked; FLTK's own flips are undone
    Fl_Menu_Bar *left = nullptr;
    Fl_Menu_Bar *right = nullptr;
};

// Pixels of one dialog unit, from the dialog's font: horizontal units are a quarter of the
// average character width, vertical ones an eighth of the character height.
struct BaseUnits {
    int x = 0;
    int y = 0;
};

struct UiWindowObject {
    std::atomic<bool> alive{true}; // read by senders on other threads
    bool isDialog = false;
    UiWindowObject *dialog = nullptr; // a control's dialog; a dialog's own address
    Fl_Widget *widget = nullptr;
    int id = 0;
    const ControlLayout *control = nullptr;
    std::string text; // a label's or button's own text (FLTK labels are escaped)

    // Dialogs.
    const DialogLayout *layout = nullptr;
    DialogWindow *window = nullptr;
    UiDialogProc proc = nullptr;
    bool ended = false;
    UiResult endResult = 0;
    std::vector<UiWindowObject *> controls; // in layout order
    MenuState menu;
    BaseUnits units;
    int clientTop = 0; // the menu bar's height

    // List boxes.
    int extent = 0;                 // what the program asked for; FLTK scrolls by itself
    std::vector<int> lastSelection; // to tell a selection change from a click
};

// The dialogs' window: Enter and Esc as a dialog's keyboard handling has them, the close box
// as a close message to the dialog's procedure.
class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(int w, int h, UiWindowObject *owner);
    int handle(int event) override;

    UiWindowObject *object;
};

namespace fltkui {

// Opens the display and takes the current thread as the window's thread, once.
void start();
bool onWindowThread();

// Hands a message to a dialog's procedure on the window's thread; 0 once the dialog is gone.
UiResult dispatch(UiWindowObject *dialog, unsigned message, UiParam wParam, UiLParam lParam);
UiResult sendCommand(UiWindowObject *dialog, int id, unsigned notification, UiWindowObject *control);

// Serves messages that other threads are waiting on; called by every loop of the window's thread.
void serveSentMessages();
// Answers, with 0, every sender still waiting on this dialog.
void releaseSenders(UiWindowObject *dialog);
bool quitPosted();

// Builds the dialog's controls and menu from its layout.
void buildDialog(UiWindowObject *dialog, const DialogLayout &layout);
void buildMenu(UiWindowObject *dialog, const MenuLayout &menu, int width);
int menuBarHeight();
// Dialog units to pixels.
int pixelsX(const UiWindowObject *dialog, int units);
int pixelsY(const UiWindowObject *dialog, int units);
BaseUnits baseUnitsOf(const DialogLayout &layout);
int dialogFont(const DialogLayout &layout);
int dialogFontSize(const DialogLayout &layout);

// The keyboard focus on the dialog's first control that takes it; an edit there gets its whole
// text selected, as a dialog does.
void setInitialFocus(UiWindowObject *dialog);

// Writes the dialog's geometry, or a control's new state, where QUILLON_LAYOUT_REPORT names,
// when it is set.
void reportLayout(const UiWindowObject *dialog);
void reportEnabled(const UiWindowObject *control, bool enabled);

UiWindowObject *newObject();

// Shows a window and gives it the keyboard.
void showWithFocus(Fl_Window *window);

} // namespace fltkui
