// The in-memory backend: windows are plain objects that keep the state of their controls.
// Like Win32, each window belongs to the thread that made it: a message sent to it from
// another thread waits in that thread's queue until its message loop (or a modal loop, or a
// wait for a thread) serves it, and the sender waits for the answer.
#include "memory_backend.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "layouts.h"

namespace {

// One menu item as makeDialog copies it from the layout; uiCheckMenuItem later changes the mark
// here and not in the layout.
struct MenuEntry {
    std::string text;
    bool checked = false;
    bool grayed = false;
};

} // namespace

// Dialogs and controls share this type, and isDialog tells which group of fields applies.
// Backend::windows owns the objects and keeps them after uiDestroyWindow, which clears alive. A
// stale handle can therefore still be tested until memui::reset frees it.
struct UiWindowObject {
    bool isDialog = false;
    bool alive = true; // written on the window's thread under the backend's lock
    std::thread::id thread;
    UiWindowObject *dialog = nullptr; // a control's dialog; a dialog's own address

    // Dialogs.
    int dialogId = 0;
    const DialogLayout *layout = nullptr;
    UiDialogProc proc = nullptr;
    UiWindowObject *owner = nullptr;
    std::vector<UiWindowObject *> controls;
    std::map<int, MenuEntry> menu;
    bool modal = false;
    bool initialised = false; // WM_INITDIALOG has returned
    // Polled by the loop in uiDialogBox. It is set by uiEndDialog, by uiDestroyWindow and when a
    // quit message interrupts the dialog.
    bool ended = false;
    // Stays 0 when the dialog goes away without uiEndDialog, so uiDialogBox then returns 0.
    UiResult endResult = 0;
    // Points at a control of this dialog, or is null until a control takes the focus.
    UiWindowObject *focus = nullptr;
    std::map<unsigned, int> received; // messages handed to the procedure, by number

    // Controls.
    const ControlLayout *control = nullptr;
    // Lookups go through findControl, which takes the first live control with the id, so with
    // duplicates the earlier one in the layout wins.
    int id = 0;
    std::string text; // a dialog's caption
    bool enabled = true;
    bool readOnly = false;
    std::vector<std::string> items;
    // Runs parallel to items, one flag per item. Code that adds or clears items must do the same
    // here, because the indexes are shared.
    std::vector<char> selected;
    // Byte offsets into text, with start not above end. Equal values mean a bare caret. They can
    // go stale when text changes, which is why uiEditReplaceSelection clamps them again.
    size_t selectionStart = 0;
    size_t selectionEnd = 0;
    int extent = 0;
};

namespace {

// Kept apart from UiThreadObject so that a running thread can still report its end after
// uiReleaseThread has deleted the handle. The backend's lock guards done.
struct ThreadState {
    bool done = false;
};

} // namespace

struct UiThreadObject {
    std::thread thread;
    std::shared_ptr<ThreadState> state;
};

namespace {

// These are the Win32 values of WM_KEYDOWN and of the virtual key codes for Tab, Enter and Esc.
constexpr unsigned kKeyDown = 0x0100;
constexpr UiParam kKeyTab = 0x09;
constexpr UiParam kKeyEnter = 0x0d;
constexpr UiParam kKeyEscape = 0x1b;

// A unit of work in the queue. Sent and Call items have a sender blocked in waitForItem; Posted
// and Quit items have none and are handed to a message loop. The server writes result without the
// lock and then sets done under it, so a sender that sees done also sees the result.
struct Item {
    enum Kind { Sent, Posted, Call, Quit } kind;
    UiWindow target = nullptr;
    // The thread that must serve the item; uiWaitThread picks its own work by it.
    std::thread::id thread;
    unsigned message = 0;
    UiParam wParam = 0;
    UiLParam lParam = 0;
    std::function<void()> body;
    bool done = false;
    UiResult result = 0;
};

// The form in which an Item travels inside the opaque bytes of a UiLoopMessage. It must stay
// trivially copyable, since storePosted and loadPosted move it with memcpy.
struct PostedMessage {
    UiWindow target;
    unsigned message;
    UiParam wParam;
    UiLParam lParam;
    int quitCode;
};
static_assert(sizeof(PostedMessage) <= sizeof(UiLoopMessage), "a posted message fits the loop's message");

// The mutex guards the queue, the window list, the recorded calls and the prepared answers. It is
// not recursive, so dialog procedures, call bodies and modal answers have to run with it released:
// they call functions that take it again.
struct Backend {
    std::mutex mutex;
    // One condition serves several kinds of waiter: loops waiting for work, senders waiting for
    // done, waits for a thread and waitForDialog. Hence notify_all after a change, as notify_one
    // could wake a waiter whose condition still fails.
    std::condition_variable changed;
    std::deque<std::shared_ptr<Item>> queue;
    // Creation order, which waitForDialog walks backwards to find the newest dialog.
    std::vector<std::unique_ptr<UiWindowObject>> windows;
    std::vector<memui::Cursor> cursors;
    std::vector<memui::MessageBoxRecord> boxes;
    std::function<void(UiWindow, int)> modalAnswer;
    memui::OpenFileAnswer openAnswer;
    std::vector<memui::OpenFileRequest> openRequests;
    std::set<int> failingDialogs;
    bool failCurrentDirectory = false;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
Backend &backend()
{
    static Backend instance;
    return instance;
}

// Gate for the edit and list functions: null, destroyed windows and dialogs are refused, so those
// functions can touch the control's state without further checks.
bool isControl(UiWindow window)
{
    return window != nullptr && !window->isDialog && window->alive;
}

bool liveWindow(UiWindow window)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    return window != nullptr && window->alive;
}

// Returns null for a null dialog, a control passed as dialog, an unknown id or a destroyed
// control. Callers pass that null straight on to functions such as uiGetText, which accept it.
UiWindowObject *findControl(UiWindow dialog, int id)
{
    if (dialog == nullptr || !dialog->isDialog)
        return nullptr;
    for (UiWindowObject *control : dialog->controls)
        if (control->id == id && control->alive)
            return control;
    return nullptr;
}

// Calls the procedure on the current thread, so the caller must already be on the window's thread
// and must not hold the lock. A destroyed window or a control answers 0. The count goes up before
// the call, so a procedure that looks at it sees the message it is handling. The direct
// kUiInitDialog calls at creation bypass this count.
UiResult dispatchTo(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    if (window == nullptr || !window->alive || !window->isDialog || window->proc == nullptr)
        return 0;
    ++window->received[message];
    return window->proc(window, message, wParam, lParam);
}

// Runs without the lock on the thread that took the item. Posted and Quit items do nothing here,
// as callers filter them out first. Setting done is left to the caller, which does it under the
// lock.
void serve(Item &item)
{
    if (item.kind == Item::Sent)
        item.result = dispatchTo(item.target, item.message, item.wParam, item.lParam);
    else if (item.kind == Item::Call)
        item.body();
}

// Queues an item for another thread and waits until it has been served (or its window went).
UiResult waitForItem(const std::shared_ptr<Item> &item)
{
    Backend &b = backend();
    std::unique_lock<std::mutex> lock(b.mutex);
    // Checking alive and queueing happen under one lock. uiDestroyWindow clears alive and sweeps
    // the queue under the same lock, so an item is either refused here or found by that sweep, and
    // the sender cannot wait forever on a window that has gone.
    if (item->target != nullptr && !item->target->alive)
        return 0;
    b.queue.push_back(item);
    b.changed.notify_all();
    b.changed.wait(lock, [&] { return item->done; });
    return item->result;
}

// Serves sent messages and calls until a posted message or the quit message comes.
std::shared_ptr<Item> takePosted()
{
    Backend &b = backend();
    std::unique_lock<std::mutex> lock(b.mutex);
    for (;;) {
        b.changed.wait(lock, [&] { return !b.queue.empty(); });
        std::shared_ptr<Item> item = b.queue.front();
        b.queue.pop_front();
        // Returned without setting done, because nobody waits for these two kinds.
        if (item->kind == Item::Posted || item->kind == Item::Quit)
            return item;
        // The lock is dropped while the item is served: the procedure may send messages, show a
        // cursor or destroy windows, and each of those locks the mutex itself.
        lock.unlock();
        serve(*item);
        lock.lock();
        item->done = true;
        b.changed.notify_all();
    }
}

// A quit item carries its code in wParam, so uiPostQuit(3) gives a message with both wParam and
// quitCode 3. Clearing the bytes first leaves no old data behind the copied struct.
void storePosted(const Item &item, UiLoopMessage *message)
{
    PostedMessage posted{item.target, item.message, item.wParam, item.lParam,
                         item.kind == Item::Quit ? static_cast<int>(item.wParam) : 0};
    std::memset(message->bytes, 0, sizeof message->bytes);
    std::memcpy(message->bytes, &posted, sizeof posted);
}

// Copying out with memcpy avoids reading the byte buffer through a pointer of another type, which
// alignment and aliasing rules would not allow.
PostedMessage loadPosted(const UiLoopMessage *message)
{
    PostedMessage posted;
    std::memcpy(&posted, message->bytes, sizeof posted);
    return posted;
}

// The test for a control's recipe comes before its style is read, as a dialog has none.
bool takesFocus(const UiWindowObject *control)
{
    return control->alive && control->enabled && control->control != nullptr &&
           (control->control->style & kStyleTabStop) != 0;
}

// A null control clears the focus. For an edit holding "abc" the selection becomes 0 to 3, so the
// next typed character replaces the whole text.
void giveFocus(UiWindow dialog, UiWindowObject *control)
{
    dialog->focus = control;
    // Moving into an edit by the keyboard selects its whole text, as dialogs do.
    if (control != nullptr && control->control->kind == ControlKind::Edit) {
        control->selectionStart = 0;
        control->selectionEnd = control->text.size();
    }
}

// Searches from the control after the focused one and wraps round. With three controls and the
// focus on index 2, start is 3 and the first candidate is 3 % 3 = 0. With no focus it begins at 0.
// The focused control itself comes last, so a sole tab stop keeps the focus and has its text
// selected again. If nothing qualifies, the focus stays as it was.
void moveFocus(UiWindow dialog)
{
    std::vector<UiWindowObject *> &controls = dialog->controls;
    if (controls.empty())
        return;
    size_t start = 0;
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i] == dialog->focus)
            start = i + 1;
    for (size_t n = 0; n < controls.size(); ++n) {
        UiWindowObject *candidate = controls[(start + n) % controls.size()];
        if (takesFocus(candidate)) {
            giveFocus(dialog, candidate);
            return;
        }
    }
}

// Called when the procedure answered kUiInitDialog with non-zero. As in Win32, zero means that the
// procedure has dealt with the focus itself.
void setInitialFocus(UiWindow dialog)
{
    for (UiWindowObject *control : dialog->controls)
        if (takesFocus(control)) {
            giveFocus(dialog, control);
            return;
        }
}

// The control's handle travels in lParam. It is null for menu choices and for Enter or Esc when no
// button stands behind the command.
UiResult sendCommand(UiWindow dialog, int id, unsigned notification, UiWindow control)
{
    return dispatchTo(dialog, kUiCommand, uiCommandParam(id, notification), reinterpret_cast<UiLParam>(control));
}

// Tab moves the focus; Enter presses the focused push button, else the default button (if
// enabled), else sends id 1; Esc sends id 2.
void dialogKey(UiWindow dialog, UiParam key)
{
    if (key == kKeyTab) {
        moveFocus(dialog);
        return;
    }
    if (key == kKeyEscape) {
        sendCommand(dialog, kIdCancel, kUiButtonClicked, nullptr);
        return;
    }
    if (key != kKeyEnter)
        return;
    UiWindowObject *focus = dialog->focus;
    if (focus != nullptr && focus->alive && focus->control->kind == ControlKind::PushButton) {
        sendCommand(dialog, focus->id, kUiButtonClicked, focus);
        return;
    }
    // The first default button in layout order decides. If it is disabled, Enter is swallowed; the
    // plain kIdOk command goes out when the dialog has no live default button.
    for (UiWindowObject *control : dialog->controls)
        if (control->alive && control->control->kind == ControlKind::PushButton &&
            (control->control->style & kStyleDefaultButton) != 0) {
            if (control->enabled)
                sendCommand(dialog, control->id, kUiButtonClicked, control);
            return;
        }
    sendCommand(dialog, kIdOk, kUiButtonClicked, nullptr);
}

// Wakes waitForDialog, which ignores a dialog until this flag is set. It also runs for a dialog
// destroyed during its own kUiInitDialog; waitForDialog rejects that one by its alive flag.
void markInitialised(UiWindow dialog)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    dialog->initialised = true;
    backend().changed.notify_all();
}

// Builds the dialog and its controls without the lock, then publishes them together so that no
// other thread sees a half-built dialog. The raw pointers stay valid after the moves because the
// objects stay put on the heap. The window keeps the addresses of the layout and its control
// recipes, so these must outlive it. No message is sent here; the callers send kUiInitDialog.
UiWindowObject *makeDialog(const DialogLayout &layout, UiDialogProc proc, UiWindow owner, bool modal)
{
    Backend &b = backend();
    auto dialog = std::make_unique<UiWindowObject>();
    UiWindowObject *d = dialog.get();
    d->isDialog = true;
    d->thread = std::this_thread::get_id();
    d->dialog = d;
    d->dialogId = layout.id;
    d->layout = &layout;
    d->proc = proc;
    d->owner = owner;
    d->modal = modal;
    d->text = layout.caption;
    std::vector<std::unique_ptr<UiWindowObject>> made;
    for (int i = 0; i < layout.controlCount; ++i) {
        const ControlLayout &recipe = layout.controls[i];
        auto control = std::make_unique<UiWindowObject>();
        control->thread = d->thread;
        control->dialog = d;
        control->control = &recipe;
        control->id = recipe.id;
        control->text = recipe.text;
        control->readOnly = (recipe.style & kStyleReadOnly) != 0;
        d->controls.push_back(control.get());
        made.push_back(std::move(control));
    }
    if (const MenuLayout *menu = findMenuLayout(layout.menuId))
        for (int i = 0; i < menu->itemCount; ++i) {
            const MenuItemLayout &item = menu->items[i];
            // Items with id 0 are left out, since they could not be told apart by id. If an id is
            // repeated, the later item replaces the earlier one.
            if (item.id != 0)
                d->menu[item.id] =
                    MenuEntry{item.text, (item.flags & kMenuChecked) != 0, (item.flags & kMenuGrayed) != 0};
        }
    std::lock_guard<std::mutex> lock(b.mutex);
    b.windows.push_back(std::move(dialog));
    for (auto &control : made)
        b.windows.push_back(std::move(control));
    b.changed.notify_all();
    return d;
}

bool dialogFails(int dialogId)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    return backend().failingDialogs.count(dialogId) != 0;
}

// Also true for a null or destroyed window. onWindowThread then runs its body on the calling
// thread, where the body's own checks see the missing window, instead of using a null handle or
// waiting for a thread that may have gone.
bool onWindowThreadNow(UiWindow window)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    return window == nullptr || !window->alive || window->dialog->thread == std::this_thread::get_id();
}

} // namespace

// --- dialogs -------------------------------------------------------------------------------

UiWindow uiCreateDialog(UiInstance, int dialogId, UiWindow parent, UiDialogProc proc, UiLParam creation)
{
    // A null return covers an unknown layout, a missing procedure and a failure arranged through
    // failDialogCreation; no window is made in these cases.
    const DialogLayout *layout = findDialogLayout(dialogId);
    if (layout == nullptr || proc == nullptr || dialogFails(dialogId))
        return nullptr;
    UiWindowObject *dialog = makeDialog(*layout, proc, parent, false);
    // The procedure may destroy its dialog while handling kUiInitDialog, so alive is tested again
    // before the focus is set. The handle is returned even then.
    if (proc(dialog, kUiInitDialog, 0, creation) != 0 && dialog->alive)
        setInitialFocus(dialog);
    markInitialised(dialog);
    return dialog;
}

// Runs a whole modal dialog within one call: create, initialise, answer, loop until ended,
// destroy. A dialog that could not be created gives -1, which a procedure could also pass to
// uiEndDialog.
UiResult uiDialogBox(UiInstance, int dialogId, UiWindow owner, UiDialogProc proc, UiLParam creation)
{
    const DialogLayout *layout = findDialogLayout(dialogId);
    if (layout == nullptr || proc == nullptr || dialogFails(dialogId))
        return -1;
    UiWindowObject *dialog = makeDialog(*layout, proc, owner, true);
    if (proc(dialog, kUiInitDialog, 0, creation) != 0 && dialog->alive)
        setInitialFocus(dialog);
    markInitialised(dialog);

    // The answer is copied under the lock and called after it is released, as it will normally
    // click, type or read through functions that lock again.
    std::function<void(UiWindow, int)> answer;
    {
        std::lock_guard<std::mutex> lock(backend().mutex);
        answer = backend().modalAnswer;
    }
    // A procedure that ended its dialog during kUiInitDialog gets no answer. With no answer
    // registered, kUiClose is sent so that the dialog can end itself without anyone operating it.
    if (dialog->alive && !dialog->ended) {
        if (answer)
            answer(dialog, dialogId);
        else
            dispatchTo(dialog, kUiClose, 0, 0);
    }
    // Needed when the answer left the dialog open. Keys for this dialog go to uiIsDialogMessage;
    // other posted messages are dispatched to their own window, so modeless dialogs on the thread
    // keep working.
    while (dialog->alive && !dialog->ended) {
        std::shared_ptr<Item> item = takePosted();
        if (item->kind == Item::Quit) {
            // The quit message ends the modal dialog and goes on to the outer loop.
            std::lock_guard<std::mutex> lock(backend().mutex);
            // Put back at the front, so the outer loop meets the quit before anything queued after
            // it.
            backend().queue.push_front(item);
            dialog->ended = true;
            break;
        }
        UiLoopMessage message;
        storePosted(*item, &message);
        if (!uiIsDialogMessage(dialog, &message))
            uiTranslateAndDispatch(&message);
    }
    // Read before the window is destroyed: the dialog is still alive while it handles kUiDestroy,
    // and a uiEndDialog call there would overwrite the value.
    UiResult result = dialog->endResult;
    uiDestroyWindow(dialog);
    return result;
}

// Marks the dialog and leaves it alive; uiDialogBox destroys it once its loop sees the mark. A
// second call before that replaces the result.
void uiEndDialog(UiWindow dialog, UiResult result)
{
    if (dialog == nullptr || !dialog->isDialog || !dialog->alive)
        return;
    dialog->ended = true;
    dialog->endResult = result;
}

// kUiDestroy goes out first, while the window is alive, because dispatchTo drops messages to dead
// windows and the procedure may still want to read its controls. A second call on a destroyed
// window returns at once, which uiDialogBox relies on when the procedure has already destroyed the
// dialog.
void uiDestroyWindow(UiWindow window)
{
    if (window == nullptr || !window->alive)
        return;
    if (window->isDialog)
        dispatchTo(window, kUiDestroy, 0, 0);
    Backend &b = backend();
    std::lock_guard<std::mutex> lock(b.mutex);
    window->alive = false;
    // Ends the loop of uiDialogBox if this was a modal dialog destroyed by its own procedure.
    window->ended = true;
    for (UiWindowObject *control : window->controls)
        control->alive = false;
    // Senders waiting on this window get their answer now: there is nobody to handle it.
    for (auto it = b.queue.begin(); it != b.queue.end();) {
        Item &item = **it;
        // Posted messages stay in the queue. They do no harm there, because dispatchTo ignores a
        // target that is no longer alive.
        if ((item.kind == Item::Sent || item.kind == Item::Call) && item.target != nullptr &&
            item.target->dialog == window) {
            item.done = true;
            item.result = 0;
            it = b.queue.erase(it);
        } else {
            ++it;
        }
    }
    b.changed.notify_all();
}

UiWindow uiGetControl(UiWindow dialog, int id)
{
    if (dialog == nullptr || !dialog->alive)
        return nullptr;
    return findControl(dialog, id);
}

// On the window's own thread the procedure is called directly; queueing there would block the
// thread on an item that it has to serve itself. From another thread the call blocks until the
// item is served or the dialog is destroyed, which gives 0. Messages to controls give 0 as well,
// since controls have no procedure.
UiResult uiSendMessage(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    if (window == nullptr)
        return 0;
    UiWindow dialog;
    bool sameThread;
    {
        std::lock_guard<std::mutex> lock(backend().mutex);
        if (!window->alive)
            return 0;
        dialog = window->dialog;
        sameThread = dialog->thread == std::this_thread::get_id();
    }
    if (!window->isDialog)
        return 0;
    if (sameThread)
        return dispatchTo(window, message, wParam, lParam);
    auto item = std::make_shared<Item>();
    item->kind = Item::Sent;
    item->target = dialog;
    item->thread = dialog->thread;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    return waitForItem(item);
}

// --- the message loop ----------------------------------------------------------------------

int uiGetMessage(UiLoopMessage *message)
{
    // The message is filled in for the quit case too, with the code in wParam, and the return
    // value 0 tells the loop to stop.
    std::shared_ptr<Item> item = takePosted();
    storePosted(*item, message);
    return item->kind == Item::Quit ? 0 : 1;
}

bool uiIsDialogMessage(UiWindow dialog, UiLoopMessage *message)
{
    // Accepts a key aimed at the dialog or at one of its controls, as a dialog's own dialog field
    // points to itself. True means taken, even for a key that dialogKey ignores, so the caller
    // must not dispatch it again.
    PostedMessage posted = loadPosted(message);
    if (posted.message != kKeyDown || dialog == nullptr || !dialog->alive || posted.target == nullptr ||
        !posted.target->alive || posted.target->dialog != dialog)
        return false;
    dialogKey(dialog, posted.wParam);
    return true;
}

// Messages whose target is a control or null are dropped here; controls change through the
// functions below and not through messages.
void uiTranslateAndDispatch(UiLoopMessage *message)
{
    PostedMessage posted = loadPosted(message);
    if (posted.target != nullptr && posted.target->isDialog)
        dispatchTo(posted.target, posted.message, posted.wParam, posted.lParam);
}

// Joins the back of the queue, so work queued earlier is taken first.
void uiPostQuit(int code)
{
    auto item = std::make_shared<Item>();
    item->kind = Item::Quit;
    item->wParam = static_cast<UiParam>(code);
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().queue.push_back(item);
    backend().changed.notify_all();
}

// --- controls ------------------------------------------------------------------------------

std::string uiGetText(UiWindow control)
{
    // Works for dialogs too, where the text is the caption. A null or destroyed window gives an
    // empty string.
    if (control == nullptr || !control->alive)
        return std::string();
    return control->text;
}

int uiGetTextLength(UiWindow control)
{
    return static_cast<int>(uiGetText(control).size());
}

// Null text empties the control. The selection returns to 0 because the old offsets may lie beyond
// the new text. No message is sent to the dialog.
void uiSetText(UiWindow control, const char *text)
{
    if (control == nullptr || !control->alive)
        return;
    control->text = text != nullptr ? text : "";
    control->selectionStart = control->selectionEnd = 0;
}

void uiEnable(UiWindow control, bool enabled)
{
    if (control != nullptr && control->alive)
        control->enabled = enabled;
}

bool uiIsEnabled(UiWindow control)
{
    return control != nullptr && control->alive && control->enabled;
}

// The flag stops typeText, which plays the user. Program code can still change the text through
// uiSetText and uiEditReplaceSelection.
void uiEditSetReadOnly(UiWindow edit, bool readOnly)
{
    if (isControl(edit))
        edit->readOnly = readOnly;
}

// A negative position means the end of the text, larger ones are cut to it, and swapped ends are
// put in order. With "hello", 0 and -1 select 0 to 5, -1 and -1 put the caret at 5, and 4 and 2
// select 2 to 4.
void uiEditSetSelection(UiWindow edit, int start, int end)
{
    if (!isControl(edit))
        return;
    size_t length = edit->text.size();
    size_t s = start < 0 ? length : std::min(static_cast<size_t>(start), length);
    size_t e = end < 0 ? length : std::min(static_cast<size_t>(end), length);
    edit->selectionStart = std::min(s, e);
    edit->selectionEnd = std::max(s, e);
}

// With "hello" and 1 to 3 selected, inserting "XY" gives "hXYlo" and leaves the caret at 3, ready
// for the next insertion. An empty selection inserts at the caret. The clamping matters because
// std::string::replace throws when the start is past the end.
void uiEditReplaceSelection(UiWindow edit, const char *text)
{
    if (!isControl(edit) || text == nullptr)
        return;
    size_t start = std::min(edit->selectionStart, edit->text.size());
    size_t end = std::min(std::max(edit->selectionEnd, start), edit->text.size());
    edit->text.replace(start, end - start, text);
    edit->selectionStart = edit->selectionEnd = start + std::strlen(text);
}

void uiListReset(UiWindow list)
{
    if (!isControl(list))
        return;
    list->items.clear();
    list->selected.clear();
}

// Returns the new item's index, or -1 if nothing was added. The flag is pushed together with the
// item to keep both vectors the same length.
int uiListAdd(UiWindow list, const char *text)
{
    if (!isControl(list) || text == nullptr)
        return -1;
    list->items.emplace_back(text);
    list->selected.push_back(0);
    return static_cast<int>(list->items.size()) - 1;
}

int uiListCount(UiWindow list)
{
    return isControl(list) ? static_cast<int>(list->items.size()) : 0;
}

// Indexes come out in ascending order, whatever the order of selecting.
std::vector<int> uiListSelection(UiWindow list)
{
    std::vector<int> chosen;
    if (!isControl(list))
        return chosen;
    for (size_t i = 0; i < list->selected.size(); ++i)
        if (list->selected[i])
            chosen.push_back(static_cast<int>(i));
    return chosen;
}

// Adds to the selection and leaves other items as they are. The last index is included, and the
// range is cut to the list: with three items, -2 to 10 selects 0, 1 and 2. A first index above the
// last selects nothing.
void uiListSelectRange(UiWindow list, int first, int last)
{
    if (!isControl(list))
        return;
    int count = static_cast<int>(list->items.size());
    for (int i = std::max(first, 0); i <= last && i < count; ++i)
        list->selected[static_cast<size_t>(i)] = 1;
}

std::string uiListItemText(UiWindow list, int index)
{
    if (!isControl(list) || index < 0 || index >= static_cast<int>(list->items.size()))
        return std::string();
    return list->items[static_cast<size_t>(index)];
}

void uiListSetHorizontalExtent(UiWindow list, int pixels)
{
    if (isControl(list))
        list->extent = pixels;
}

// --- menu, cursor, message boxes, Open dialog -----------------------------------------------

void uiCheckMenuItem(UiWindow window, int id, bool checked)
{
    if (window == nullptr || !window->alive || !window->isDialog)
        return;
    // An id that the menu does not have is ignored, so no entry is created by accident.
    auto it = window->menu.find(id);
    if (it != window->menu.end())
        it->second.checked = checked;
}

void uiEnableMenuItem(UiWindow window, int id, bool enabled)
{
    if (window == nullptr || !window->alive || !window->isDialog)
        return;
    auto it = window->menu.find(id);
    if (it != window->menu.end())
        it->second.grayed = !enabled;
}

void uiShowWaitCursor()
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().cursors.push_back(memui::Cursor::Wait);
}

void uiShowArrowCursor()
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().cursors.push_back(memui::Cursor::Arrow);
}

// Records the box and returns kIdOk at once, without waiting. A null caption is stored as empty
// text plus a flag, so it can be told from a caption that was passed as empty.
int uiMessageBox(UiWindow owner, const char *text, const char *caption, unsigned style)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().boxes.push_back(memui::MessageBoxRecord{owner, text != nullptr ? text : "",
                                                      caption != nullptr ? caption : "", caption == nullptr, style});
    return kIdOk;
}

// Records the request, then plays back the answer set by answerOpenFile. The path is written for
// result 1 and the error for a negative result; otherwise the caller's variables are left alone.
int uiOpenFileDialog(UiWindow owner, const OpenFileLayout &layout, std::string *path, long *error)
{
    memui::OpenFileAnswer answer;
    {
        std::lock_guard<std::mutex> lock(backend().mutex);
        memui::OpenFileRequest request{owner, layout.title, {}};
        for (int i = 0; i < layout.filterCount; ++i)
            request.filters.push_back(std::string(layout.filters[i].name) + "|" + layout.filters[i].pattern);
        backend().openRequests.push_back(request);
        answer = backend().openAnswer;
    }
    // Imitates a file dialog that leaves the process in another directory. The change is
    // process-wide and outlasts this call. If it fails, -1 is returned with error left unset.
    if (!answer.moveTo.empty() && chdir(answer.moveTo.c_str()) != 0)
        return -1;
    if (answer.result == 1 && path != nullptr)
        *path = answer.path.substr(0, static_cast<size_t>(layout.maxPath));
    if (answer.result < 0 && error != nullptr)
        *error = answer.error;
    return answer.result;
}

// --- files, threads, time ------------------------------------------------------------------

const char kUiPathSeparator = '/';

// Returns the length of the path, or -1 with the string untouched. A path that does not fit the
// 4096-byte buffer, including its final zero, also ends in -1, because getcwd then returns null.
int uiCurrentDirectory(std::string *directory)
{
    {
        std::lock_guard<std::mutex> lock(backend().mutex);
        if (backend().failCurrentDirectory)
            return -1;
    }
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return -1;
    *directory = buffer.data();
    return static_cast<int>(directory->size());
}

UiThread uiStartThread(void (*body)(void *), void *argument)
{
    auto *made = new UiThreadObject;
    made->state = std::make_shared<ThreadState>();
    // The thread holds its own reference to the state, so done can be written even when the handle
    // was deleted meanwhile.
    std::shared_ptr<ThreadState> state = made->state;
    made->thread = std::thread([state, body, argument] {
        body(argument);
        std::lock_guard<std::mutex> lock(backend().mutex);
        state->done = true;
        backend().changed.notify_all();
    });
    return made;
}

// Returns 0 once the thread has finished and -1 on timeout. While waiting it serves messages and
// calls meant for the current thread; otherwise a worker that sends to a window here would wait
// for this thread while this thread waits for the worker. Posted and Quit items are left for the
// message loop.
int uiWaitThread(UiThread thread, int timeoutMs)
{
    if (thread == nullptr)
        return 0;
    Backend &b = backend();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(b.mutex);
    for (;;) {
        if (thread->state->done) {
            lock.unlock();
            // The test lets a second wait on the same handle return 0 without joining twice.
            if (thread->thread.joinable())
                thread->thread.join();
            return 0;
        }
        auto it = std::find_if(b.queue.begin(), b.queue.end(), [&](const std::shared_ptr<Item> &item) {
            return (item->kind == Item::Sent || item->kind == Item::Call) && item->thread == self;
        });
        if (it != b.queue.end()) {
            // The copy keeps the item alive after erase has dropped the queue's reference.
            std::shared_ptr<Item> item = *it;
            b.queue.erase(it);
            lock.unlock();
            serve(*item);
            lock.lock();
            item->done = true;
            b.changed.notify_all();
            continue;
        }
        // A wake-up before the deadline goes round again to look at done and the queue. The second
        // test covers a thread that finished just as the time ran out: the next round then joins
        // it and returns 0.
        if (b.changed.wait_until(lock, deadline) == std::cv_status::timeout && !thread->state->done)
            return -1;
    }
}

void uiReleaseThread(UiThread thread)
{
    if (thread == nullptr)
        return;
    bool done;
    {
        std::lock_guard<std::mutex> lock(backend().mutex);
        done = thread->state->done;
    }
    // A std::thread destroyed while joinable terminates the program, so it is joined or detached
    // before the delete. A finished thread is joined; a running one is detached and goes on by
    // itself. The handle must not be used afterwards.
    if (thread->thread.joinable()) {
        if (done)
            thread->thread.join();
        else
            thread->thread.detach();
    }
    delete thread;
}

// --- the tests' side -----------------------------------------------------------------------

namespace memui {

// Frees the window objects, so handles from before become dangling. No thread may be blocked in
// waitForItem at this point: its item would leave the queue without done ever being set.
void reset()
{
    Backend &b = backend();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.queue.clear();
    b.windows.clear();
    b.cursors.clear();
    b.boxes.clear();
    b.modalAnswer = nullptr;
    b.openAnswer = OpenFileAnswer();
    b.openRequests.clear();
    b.failingDialogs.clear();
    b.failCurrentDirectory = false;
}

// Returns the newest live dialog with this id whose kUiInitDialog has been handled, or null after
// the timeout. Waiting for initialised keeps a test from reading controls that the procedure is
// still filling.
UiWindow waitForDialog(int dialogId, int timeoutMs)
{
    Backend &b = backend();
    std::unique_lock<std::mutex> lock(b.mutex);
    UiWindow found = nullptr;
    b.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = b.windows.rbegin(); it != b.windows.rend(); ++it)
            if ((*it)->isDialog && (*it)->alive && (*it)->initialised && (*it)->dialogId == dialogId) {
                found = it->get();
                return true;
            }
        return false;
    });
    return found;
}

bool isAlive(UiWindow window)
{
    return liveWindow(window);
}

// Runs the body on the window's thread and returns when it is finished, so bodies may capture the
// caller's locals by reference. If the window is destroyed before the item is served, the body
// does not run and the caller keeps its starting value.
void onWindowThread(UiWindow window, const std::function<void()> &body)
{
    if (onWindowThreadNow(window)) {
        body();
        return;
    }
    auto item = std::make_shared<Item>();
    item->kind = Item::Call;
    item->target = window->dialog;
    item->thread = window->dialog->thread;
    item->body = body;
    waitForItem(item);
}

// False means that the button is missing, disabled or not a push button, and that no command was
// sent.
bool clickButton(UiWindow dialog, int id)
{
    bool clicked = false;
    onWindowThread(dialog, [&] {
        UiWindowObject *button = findControl(dialog, id);
        if (button == nullptr || !button->enabled || button->control->kind != ControlKind::PushButton)
            return;
        // Focus moves before the command, as with a real click, so the handler already sees the
        // button as focused.
        dialog->focus = button;
        clicked = true;
        sendCommand(dialog, id, kUiButtonClicked, button);
    });
    return clicked;
}

// Grayed or unknown items send nothing. The command has notification 0 and no control, which is
// how the procedure can tell a menu choice from a button.
bool chooseMenu(UiWindow dialog, int id)
{
    bool chosen = false;
    onWindowThread(dialog, [&] {
        if (dialog == nullptr || !dialog->alive)
            return;
        auto it = dialog->menu.find(id);
        if (it == dialog->menu.end() || it->second.grayed)
            return;
        chosen = true;
        sendCommand(dialog, id, 0, nullptr);
    });
    return chosen;
}

void pressKey(UiWindow dialog, Key key)
{
    UiParam code = key == Key::Enter ? kKeyEnter : key == Key::Escape ? kKeyEscape : kKeyTab;
    // On the dialog's own thread a queued key would wait for a loop that this very call is holding
    // up, so the key is handled directly.
    if (onWindowThreadNow(dialog)) {
        if (dialog != nullptr && dialog->alive)
            dialogKey(dialog, code);
        return;
    }
    // Through the queue and the loop's keyboard handling, like a real key.
    UiWindow target = dialog;
    // The focus belongs to the window's thread, so it is read there. Without a focused control the
    // key is aimed at the dialog itself.
    onWindowThread(dialog, [&] {
        if (dialog->focus != nullptr)
            target = dialog->focus;
    });
    {
        auto item = std::make_shared<Item>();
        item->kind = Item::Posted;
        item->target = target;
        item->thread = dialog->thread;
        item->message = kKeyDown;
        item->wParam = code;
        std::lock_guard<std::mutex> lock(backend().mutex);
        backend().queue.push_back(item);
        backend().changed.notify_all();
    }
    // An empty call queued behind the key. The message loop reaches it after it has handled the
    // key, so on return the effects of the key can be checked.
    onWindowThread(dialog, [] {});
}

void closeBox(UiWindow dialog)
{
    onWindowThread(dialog, [&] { dispatchTo(dialog, kUiClose, 0, 0); });
}

// Returns how many characters were taken. Each replaces the current selection, so the first
// overwrites selected text and the rest follow it. In a digits-only edit "a1b2" puts in "12" and
// returns 2. Read-only and disabled edits take nothing.
int typeText(UiWindow dialog, int id, const char *text)
{
    int taken = 0;
    onWindowThread(dialog, [&] {
        UiWindowObject *edit = findControl(dialog, id);
        if (edit == nullptr || edit->control->kind != ControlKind::Edit || edit->readOnly || !edit->enabled)
            return;
        bool digitsOnly = (edit->control->style & kStyleDigitsOnly) != 0;
        for (const char *c = text; *c != '\0'; ++c) {
            // The cast is needed because isdigit is undefined for negative values, which a plain
            // char can have.
            if (digitsOnly && !std::isdigit(static_cast<unsigned char>(*c)))
                continue;
            char one[2] = {*c, '\0'};
            uiEditReplaceSelection(edit, one);
            ++taken;
        }
    });
    return taken;
}

// Sets the text as program code would, so it also works on read-only and disabled controls.
void setText(UiWindow dialog, int id, const char *text)
{
    onWindowThread(dialog, [&] { uiSetText(findControl(dialog, id), text); });
}

// Replaces the whole selection and skips indexes outside the list. The dialog gets a single
// notification however many items were named, and gets it for an empty list of indexes too.
void selectItems(UiWindow dialog, int id, const std::vector<int> &items)
{
    onWindowThread(dialog, [&] {
        UiWindowObject *list = findControl(dialog, id);
        if (list == nullptr || list->control->kind != ControlKind::ListBox)
            return;
        std::fill(list->selected.begin(), list->selected.end(), 0);
        for (int index : items)
            if (index >= 0 && index < static_cast<int>(list->selected.size()))
                list->selected[static_cast<size_t>(index)] = 1;
        if ((list->control->style & kStyleNotify) != 0)
            sendCommand(dialog, id, kUiListSelectionChanged, list);
    });
}

void doubleClickItem(UiWindow dialog, int id, int index)
{
    onWindowThread(dialog, [&] {
        UiWindowObject *list = findControl(dialog, id);
        if (list == nullptr || list->control->kind != ControlKind::ListBox || index < 0 ||
            index >= static_cast<int>(list->items.size()))
            return;
        std::fill(list->selected.begin(), list->selected.end(), 0);
        list->selected[static_cast<size_t>(index)] = 1;
        // The selection change is reported before the double click, so the handler of the second
        // command finds the item already selected. A list without kStyleNotify changes silently.
        if ((list->control->style & kStyleNotify) != 0) {
            sendCommand(dialog, id, kUiListSelectionChanged, list);
            sendCommand(dialog, id, kUiListDoubleClick, list);
        }
    });
}

UiResult sendMessage(UiWindow dialog, unsigned message, UiParam wParam, UiLParam lParam)
{
    return uiSendMessage(dialog, message, wParam, lParam);
}

// This reader and those below fetch their value on the window's thread. A missing control or
// destroyed dialog gives the empty or zero value, not an error.
std::string text(UiWindow dialog, int id)
{
    std::string value;
    onWindowThread(dialog, [&] { value = uiGetText(findControl(dialog, id)); });
    return value;
}

bool enabled(UiWindow dialog, int id)
{
    bool value = false;
    onWindowThread(dialog, [&] { value = uiIsEnabled(findControl(dialog, id)); });
    return value;
}

bool readOnly(UiWindow dialog, int id)
{
    bool value = false;
    onWindowThread(dialog, [&] {
        UiWindowObject *control = findControl(dialog, id);
        value = control != nullptr && control->readOnly;
    });
    return value;
}

std::vector<std::string> items(UiWindow dialog, int id)
{
    std::vector<std::string> value;
    onWindowThread(dialog, [&] {
        if (UiWindowObject *list = findControl(dialog, id))
            value = list->items;
    });
    return value;
}

std::vector<int> selection(UiWindow dialog, int id)
{
    std::vector<int> value;
    onWindowThread(dialog, [&] { value = uiListSelection(findControl(dialog, id)); });
    return value;
}

int horizontalExtent(UiWindow dialog, int id)
{
    int value = 0;
    onWindowThread(dialog, [&] {
        if (UiWindowObject *list = findControl(dialog, id))
            value = list->extent;
    });
    return value;
}

int focusId(UiWindow dialog)
{
    int value = 0;
    onWindowThread(dialog, [&] {
        if (dialog != nullptr && dialog->focus != nullptr)
            value = dialog->focus->id;
    });
    return value;
}

std::string caption(UiWindow dialog)
{
    std::string value;
    onWindowThread(dialog, [&] { value = uiGetText(dialog); });
    return value;
}

// With no such item or no live dialog, the state comes back as constructed, without exists being
// set.
MenuItemState menuItem(UiWindow dialog, int id)
{
    MenuItemState state;
    onWindowThread(dialog, [&] {
        if (dialog == nullptr || !dialog->alive)
            return;
        auto it = dialog->menu.find(id);
        if (it == dialog->menu.end())
            return;
        state.exists = true;
        state.text = it->second.text;
        state.checked = it->second.checked;
        state.grayed = it->second.grayed;
    });
    return state;
}

// Does not ask for a live dialog, so counts, including that of kUiDestroy, can still be read after
// the dialog was destroyed, until reset frees it.
int receivedCount(UiWindow dialog, unsigned message)
{
    int count = 0;
    onWindowThread(dialog, [&] {
        if (dialog != nullptr) {
            auto it = dialog->received.find(message);
            count = it != dialog->received.end() ? it->second : 0;
        }
    });
    return count;
}

// Returns a copy made under the lock, so the caller can examine it while other threads go on
// recording.
std::vector<Cursor> cursorHistory()
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    return backend().cursors;
}

std::vector<MessageBoxRecord> messageBoxes()
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    return backend().boxes;
}

// The answer runs on the dialog's thread inside uiDialogBox and serves each later modal dialog
// until it is replaced or reset. An empty function brings back the kUiClose default.
void onModalDialog(std::function<void(UiWindow, int)> answer)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().modalAnswer = std::move(answer);
}

void answerOpenFile(const OpenFileAnswer &answer)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().openAnswer = answer;
}

std::vector<OpenFileRequest> openFileRequests()
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    return backend().openRequests;
}

// Affects both uiCreateDialog and uiDialogBox for this id, and lasts until reset.
void failDialogCreation(int dialogId)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().failingDialogs.insert(dialogId);
}

void failCurrentDirectory(bool fail)
{
    std::lock_guard<std::mutex> lock(backend().mutex);
    backend().failCurrentDirectory = fail;
}

} // namespace memui
