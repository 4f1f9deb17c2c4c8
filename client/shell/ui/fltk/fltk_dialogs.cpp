// Dialogs built from the layouts: the window, its controls at their dialog-unit positions, the
// dialog's keyboard handling, modeless and modal dialogs and their end.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>

#include "fltk_widgets.h"
#include "fltk_window.h"

namespace {

std::thread::id windowThread;
bool started = false;

// Every handle ever given out; a handle outlives its window, so none is freed before the end.
std::vector<std::unique_ptr<UiWindowObject>> &objects()
{
    static std::vector<std::unique_ptr<UiWindowObject>> all;
    return all;
}

// A dialog's font at the screen's usual 96 dots per inch, as the layouts were drawn for.
constexpr int kLayoutDpi = 96;
constexpr int kPointsPerInch = 72;

bool fixedPitchName(const char *name)
{
    for (const char *fixed : {"Courier", "Mono", "Console", "Fixedsys", "Terminal"})
        if (name != nullptr && std::strstr(name, fixed) != nullptr)
            return true;
    return false;
}

void pressedButton(Fl_Widget *, void *data)
{
    auto *control = static_cast<UiWindowObject *>(data);
    if (control->alive)
        fltkui::sendCommand(control->dialog, control->id, kUiButtonClicked, control);
}

std::vector<int> selectedLines(const ListBox *list)
{
    std::vector<int> chosen;
    for (int line = 1; line <= list->size(); ++line)
        if (list->selected(line))
            chosen.push_back(line - 1);
    return chosen;
}

// FLTK calls this on every click and key in the list; the dialog hears of a changed
// selection and of a double click, as a list box that notifies tells it.
void listActivity(Fl_Widget *widget, void *data)
{
    auto *control = static_cast<UiWindowObject *>(data);
    if (!control->alive)
        return;
    auto *list = static_cast<ListBox *>(widget);
    std::vector<int> now = selectedLines(list);
    bool notify = (control->control->style & kStyleNotify) != 0;
    if (now != control->lastSelection) {
        control->lastSelection = now;
        if (notify)
            fltkui::sendCommand(control->dialog, control->id, kUiListSelectionChanged, control);
    }
    // FLTK reports a double click once, when the second click's button comes up.
    if (notify && control->alive && Fl::event() == FL_RELEASE && Fl::event_button() == FL_LEFT_MOUSE &&
        Fl::event_clicks() > 0 && list->value() > 0)
        fltkui::sendCommand(control->dialog, control->id, kUiListDoubleClick, control);
}

void closeBox(Fl_Widget *widget, void *)
{
    UiWindowObject *dialog = static_cast<DialogWindow *>(widget)->object;
    if (dialog == nullptr || !dialog->alive)
        return;
    // A dialog that does not take the close message is cancelled, as the system's dialog
    // handling does it.
    if (fltkui::dispatch(dialog, kUiClose, 0, 0) == 0)
        fltkui::sendCommand(dialog, kIdCancel, kUiButtonClicked, nullptr);
}

// Enter presses the focused push button, else the default button (nothing when it is
// disabled), else sends id 1.
void pressEnter(UiWindowObject *dialog)
{
    Fl_Widget *focus = Fl::focus();
    for (UiWindowObject *control : dialog->controls)
        if (control->alive && control->widget == focus && control->control->kind == ControlKind::PushButton) {
            if (focus->active())
                fltkui::sendCommand(dialog, control->id, kUiButtonClicked, control);
            return;
        }
    for (UiWindowObject *control : dialog->controls)
        if (control->alive && control->control->kind == ControlKind::PushButton &&
            (control->control->style & kStyleDefaultButton) != 0) {
            if (control->widget->active())
                fltkui::sendCommand(dialog, control->id, kUiButtonClicked, control);
            return;
        }
    fltkui::sendCommand(dialog, kIdOk, kUiButtonClicked, nullptr);
}

Fl_Widget *makeControl(UiWindowObject *dialog, UiWindowObject *control, int x, int y, int w, int h)
{
    const ControlLayout &recipe = *control->control;
    Fl_Font font = fltkui::dialogFont(*dialog->layout);
    Fl_Fontsize size = fltkui::dialogFontSize(*dialog->layout);
    Fl_Boxtype frame = (recipe.style & kStyleBorder) != 0 ? FL_DOWN_BOX : FL_FLAT_BOX;
    bool readOnly = (recipe.style & kStyleReadOnly) != 0;
    switch (recipe.kind) {
    case ControlKind::Label: {
        auto *label = new Fl_Box(x, y, w, h);
        label->copy_label(plainLabel(recipe.text).c_str());
        label->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        label->labelfont(font);
        label->labelsize(size);
        return label;
    }
    case ControlKind::Edit:
        if ((recipe.style & kStyleMultiLine) != 0) {
            auto *edit = new MultiLineEdit(x, y, w, h);
            edit->box(frame);
            edit->textfont(font);
            edit->textsize(size);
            edit->setReadOnly(readOnly);
            edit->setText(recipe.text);
            return edit;
        } else {
            auto *edit = new LineEdit(x, y, w, h, (recipe.style & kStyleDigitsOnly) != 0);
            edit->box(frame);
            edit->textfont(font);
            edit->textsize(size);
            edit->setReadOnly(readOnly);
            edit->value(recipe.text);
            return edit;
        }
    case ControlKind::ListBox: {
        auto *list = new ListBox(x, y, w, h, (recipe.style & kStyleExtendedSel) != 0);
        list->box(frame);
        list->textfont(font);
        list->textsize(size);
        unsigned char bars = 0;
        if ((recipe.style & kStyleVScroll) != 0)
            bars |= Fl_Browser_::VERTICAL;
        if ((recipe.style & kStyleHScroll) != 0)
            bars |= Fl_Browser_::HORIZONTAL;
        if ((recipe.style & kStyleKeepScrollBars) != 0)
            bars |= Fl_Browser_::ALWAYS_ON;
        list->has_scrollbar(bars);
        list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
        list->callback(listActivity, control);
        return list;
    }
    case ControlKind::PushButton: {
        Fl_Button *button =
            (recipe.style & kStyleDefaultButton) != 0 ? new DefaultButton(x, y, w, h) : new Fl_Button(x, y, w, h);
        button->copy_label(plainLabel(recipe.text).c_str());
        button->labelfont(font);
        button->labelsize(size);
        button->callback(pressedButton, control);
        return button;
    }
    }
    return nullptr;
}

UiWindowObject *makeDialog(const DialogLayout &layout, UiDialogProc proc)
{
    UiWindowObject *dialog = fltkui::newObject();
    dialog->isDialog = true;
    dialog->dialog = dialog;
    dialog->id = layout.id;
    dialog->layout = &layout;
    dialog->proc = proc;
    dialog->units = fltkui::baseUnitsOf(layout);
    dialog->clientTop = findMenuLayout(layout.menuId) != nullptr ? fltkui::menuBarHeight() : 0;
    int width = fltkui::pixelsX(dialog, layout.cx);
    int height = dialog->clientTop + fltkui::pixelsY(dialog, layout.cy);
    dialog->window = new DialogWindow(width, height, dialog);
    dialog->widget = dialog->window;
    dialog->window->copy_label(layout.caption);
    fltkui::buildDialog(dialog, layout);
    return dialog;
}

// Centred dialogs sit in the middle of the screen; the others at the owner's client area.
void placeDialog(UiWindowObject *dialog, UiWindowObject *owner)
{
    DialogWindow *window = dialog->window;
    if ((dialog->layout->style & kDialogCentred) != 0) {
        int x, y, w, h;
        Fl::screen_work_area(x, y, w, h, 0);
        window->position(x + (w - window->w()) / 2, y + (h - window->h()) / 2);
    } else if (owner != nullptr && owner->alive && owner->isDialog) {
        window->position(owner->window->x(), owner->window->y() + owner->clientTop);
    }
}

// The dialog is shown with the keyboard focus on its first control that takes it, unless its
// procedure said otherwise when it initialised.
void showDialog(UiWindowObject *dialog, bool focusFirst)
{
    fltkui::showWithFocus(dialog->window);
    if (focusFirst && dialog->alive)
        fltkui::setInitialFocus(dialog);
    fltkui::reportLayout(dialog);
}

bool userInput(int event)
{
    switch (event) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOUSEWHEEL:
    case FL_KEYBOARD:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_PASTE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
    case FL_CLOSE:
        return true;
    default:
        return false;
    }
}

// While a modal window is up, the others take no input, as an owner disabled by its dialog;
// menus that the modal window pops up (they grab the input) still do. A click or a key meant
// for the owner brings the modal window forward with the keyboard instead.
int dispatchEvent(int event, Fl_Window *window)
{
    Fl_Window *modal = Fl::modal();
    if (modal != nullptr && window != nullptr && window != modal && Fl::grab() == nullptr && userInput(event)) {
        if (event == FL_PUSH || event == FL_KEYBOARD)
            fltkui::showWithFocus(modal);
        return 0;
    }
    return Fl::handle_(event, window);
}

} // namespace

namespace fltkui {

void showWithFocus(Fl_Window *window)
{
    window->show();
    // A new dialog has the keyboard, as on Windows; without a window manager nobody else
    // would give it.
    window->wait_for_expose();
    if (fl_xid(window) != 0)
        XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
}

} // namespace fltkui

DialogWindow::DialogWindow(int w, int h, UiWindowObject *owner) : Fl_Double_Window(w, h), object(owner)
{
    callback(closeBox);
}

int DialogWindow::handle(int event)
{
    int taken = Fl_Double_Window::handle(event);
    if (taken != 0 || (event != FL_KEYBOARD && event != FL_SHORTCUT) || object == nullptr || !object->alive)
        return taken;
    int key = Fl::event_key();
    if (key == FL_Escape) {
        fltkui::sendCommand(object, kIdCancel, kUiButtonClicked, nullptr);
        return 1;
    }
    if (key == FL_Enter || key == FL_KP_Enter) {
        pressEnter(object);
        return 1;
    }
    return 0;
}

namespace fltkui {

void start()
{
    if (started)
        return;
    started = true;
    windowThread = std::this_thread::get_id();
    // Lets other threads wake the window's thread (Fl::awake).
    Fl::lock();
    Fl::event_dispatch(dispatchEvent);
    Fl::scheme("gtk+");
    fl_open_display();
}

bool onWindowThread()
{
    return started && std::this_thread::get_id() == windowThread;
}

UiWindowObject *newObject()
{
    objects().push_back(std::make_unique<UiWindowObject>());
    return objects().back().get();
}

UiResult dispatch(UiWindowObject *dialog, unsigned message, UiParam wParam, UiLParam lParam)
{
    if (dialog == nullptr || !dialog->alive || !dialog->isDialog || dialog->proc == nullptr)
        return 0;
    return dialog->proc(dialog, message, wParam, lParam);
}

UiResult sendCommand(UiWindowObject *dialog, int id, unsigned notification, UiWindowObject *control)
{
    return dispatch(dialog, kUiCommand, uiCommandParam(id, notification), reinterpret_cast<UiLParam>(control));
}

int dialogFont(const DialogLayout &layout)
{
    return fixedPitchName(layout.fontName) ? FL_COURIER : FL_HELVETICA;
}

int dialogFontSize(const DialogLayout &layout)
{
    return (layout.fontPoints * kLayoutDpi + kPointsPerInch / 2) / kPointsPerInch;
}

BaseUnits baseUnitsOf(const DialogLayout &layout)
{
    // The average width of the letters, rounded as the system's dialog manager rounds it.
    fl_font(dialogFont(layout), dialogFontSize(layout));
    int letters = static_cast<int>(fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 0.5);
    BaseUnits units;
    units.x = (letters / 26 + 1) / 2;
    units.y = fl_height();
    return units;
}

int pixelsX(const UiWindowObject *dialog, int units)
{
    return (units * dialog->units.x + 2) / 4;
}

int pixelsY(const UiWindowObject *dialog, int units)
{
    return (units * dialog->units.y + 4) / 8;
}

void buildDialog(UiWindowObject *dialog, const DialogLayout &layout)
{
    DialogWindow *window = dialog->window;
    window->begin();
    if (const MenuLayout *menu = findMenuLayout(layout.menuId))
        buildMenu(dialog, *menu, window->w());
    for (int i = 0; i < layout.controlCount; ++i) {
        UiWindowObject *control = newObject();
        control->dialog = dialog;
        control->control = &layout.controls[i];
        control->id = layout.controls[i].id;
        control->text = layout.controls[i].text;
        const ControlLayout &recipe = layout.controls[i];
        Fl_Widget *widget =
            makeControl(dialog, control, pixelsX(dialog, recipe.x), dialog->clientTop + pixelsY(dialog, recipe.y),
                        pixelsX(dialog, recipe.cx), pixelsY(dialog, recipe.cy));
        control->widget = widget;
        if ((recipe.style & kStyleTabStop) == 0)
            widget->clear_visible_focus();
        dialog->controls.push_back(control);
    }
    window->end();
}

void setInitialFocus(UiWindowObject *dialog)
{
    for (UiWindowObject *control : dialog->controls) {
        Fl_Widget *widget = control->widget;
        if (!control->alive || widget == nullptr || (control->control->style & kStyleTabStop) == 0 || !widget->active())
            continue;
        if (widget->take_focus() == 0)
            continue;
        if (auto *edit = dynamic_cast<LineEdit *>(widget))
            edit->position(edit->size(), 0);
        return;
    }
}

} // namespace fltkui

// --- the layer's dialog calls --------------------------------------------------------------

UiWindow uiCreateDialog(UiInstance, int dialogId, UiWindow parent, UiDialogProc proc, UiLParam creation)
{
    const DialogLayout *layout = findDialogLayout(dialogId);
    if (layout == nullptr || proc == nullptr)
        return nullptr;
    fltkui::start();
    UiWindowObject *dialog = makeDialog(*layout, proc);
    bool focusFirst = proc(dialog, kUiInitDialog, 0, creation) != 0;
    if (!dialog->alive)
        return nullptr;
    placeDialog(dialog, parent);
    showDialog(dialog, focusFirst);
    return dialog;
}

UiResult uiDialogBox(UiInstance, int dialogId, UiWindow owner, UiDialogProc proc, UiLParam creation)
{
    const DialogLayout *layout = findDialogLayout(dialogId);
    if (layout == nullptr || proc == nullptr)
        return -1;
    fltkui::start();
    UiWindowObject *dialog = makeDialog(*layout, proc);
    bool focusFirst = proc(dialog, kUiInitDialog, 0, creation) != 0;
    if (dialog->alive && !dialog->ended) {
        placeDialog(dialog, owner);
        dialog->window->set_modal();
        showDialog(dialog, focusFirst);
    }
    while (dialog->alive && !dialog->ended) {
        // The program's end ends a modal dialog too; the outer loop sees it next.
        if (fltkui::quitPosted())
            break;
        Fl::wait(1e20);
        fltkui::serveSentMessages();
    }
    UiResult result = dialog->endResult;
    uiDestroyWindow(dialog);
    return result;
}

void uiEndDialog(UiWindow dialog, UiResult result)
{
    if (dialog == nullptr || !dialog->isDialog || !dialog->alive)
        return;
    dialog->ended = true;
    dialog->endResult = result;
}

void uiDestroyWindow(UiWindow window)
{
    if (window == nullptr || !window->alive)
        return;
    if (!window->isDialog) {
        window->alive = false;
        if (window->widget != nullptr) {
            window->widget->hide();
            Fl::delete_widget(window->widget);
            window->widget = nullptr;
        }
        return;
    }
    fltkui::dispatch(window, kUiDestroy, 0, 0);
    if (!window->alive)
        return;
    window->ended = true;
    fltkui::releaseSenders(window);
    for (UiWindowObject *control : window->controls) {
        control->alive = false;
        control->widget = nullptr;
    }
    window->window->object = nullptr;
    window->window->hide();
    // Gone from the screen now, even if the window's thread blocks next.
    Fl::flush();
    // Deleted once the callback in hand (a Close button's, say) has returned.
    Fl::delete_widget(window->window);
    window->window = nullptr;
    window->widget = nullptr;
}

UiWindow uiGetControl(UiWindow dialog, int id)
{
    if (dialog == nullptr || !dialog->alive || !dialog->isDialog)
        return nullptr;
    for (UiWindowObject *control : dialog->controls)
        if (control->id == id && control->alive)
            return control;
    return nullptr;
}
