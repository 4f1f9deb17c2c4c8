/*
 * Fits FLTK's edits, list and buttons to the text and keys the shell counts on. The multi-line
 * edit holds its text twice, the program's version with CRs and the buffer's without. Program
 * calls change both under ownChange_; typing changes the buffer first, and bufferChanged then
 * rebuilds the program's version. Selections are stored as program positions and pass through
 * displayPosition on their way to FLTK.
 */
#include "fltk_widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The display's copy of a text: the same characters without CRs.
std::string withoutCarriageReturns(const char *text)
{
    std::string shown;
    for (const char *c = text; *c != '\0'; ++c)
        if (*c != '\r')
            shown += *c;
    return shown;
}

// A character the user can see: not a control character.
bool printable(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7f;
}

} // namespace

// --- LineEdit ------------------------------------------------------------------------------

LineEdit::LineEdit(int x, int y, int w, int h, bool digitsOnly) : Fl_Input(x, y, w, h), digitsOnly_(digitsOnly) {}

// The check runs before Fl_Input sees the event, and one bad character refuses all of it: pasting
// "12a" inserts nothing, not "12". Control characters pass, so Backspace still works.
int LineEdit::handle(int event)
{
    if (digitsOnly_ && !readonly() && (event == FL_KEYBOARD || event == FL_PASTE)) {
        // A key with Ctrl, Alt or Meta held is a command, not typing. Text pasted by such a key
        // arrives as FL_PASTE and is checked then.
        bool command = event == FL_KEYBOARD && (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) != 0;
        const char *text = Fl::event_text();
        int length = Fl::event_length();
        if (!command && text != nullptr)
            for (int i = 0; i < length; ++i)
                if (printable(text[i]) && (text[i] < '0' || text[i] > '9')) {
                    fl_beep();
                    return 1; // taken, and refused
                }
    }
    return Fl_Input::handle(event);
}

void LineEdit::setReadOnly(bool readOnly)
{
    readonly(readOnly ? 1 : 0);
    color(readOnly ? FL_BACKGROUND_COLOR : FL_BACKGROUND2_COLOR);
    redraw();
}

// --- MultiLineEdit -------------------------------------------------------------------------

MultiLineEdit::MultiLineEdit(int x, int y, int w, int h) : Fl_Text_Editor(x, y, w, h), buffer_(new Fl_Text_Buffer)
{
    buffer(buffer_);
    buffer_->add_modify_callback(bufferChanged, this);
}

MultiLineEdit::~MultiLineEdit()
{
    // The display lets go of the buffer before the buffer goes.
    buffer_->remove_modify_callback(bufferChanged, this);
    buffer(nullptr);
    delete buffer_;
}

int MultiLineEdit::handle(int event)
{
    // Read-only, it is a display: the caret moves and text can be selected and copied.
    return readOnly_ ? Fl_Text_Display::handle(event) : Fl_Text_Editor::handle(event);
}

void MultiLineEdit::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    color(readOnly ? FL_BACKGROUND_COLOR : FL_BACKGROUND2_COLOR);
    redraw();
}

// Each CR before the position is one character the display lacks. In "a\r\nb" position 3 becomes
// 2, while 1 and 2, on either side of the CR, both become 1.
int MultiLineEdit::displayPosition(size_t position) const
{
    position = std::min(position, text_.size());
    size_t returns = static_cast<size_t>(std::count(text_.begin(), text_.begin() + static_cast<long>(position), '\r'));
    return static_cast<int>(position - returns);
}

void MultiLineEdit::setText(const char *text)
{
    text_ = text != nullptr ? text : "";
    // The buffer calls bufferChanged from inside text(). Without the flag, that would rebuild
    // text_ from the copy without CRs and turn a lone LF into CR LF.
    ownChange_ = true;
    buffer_->text(withoutCarriageReturns(text_.c_str()).c_str());
    ownChange_ = false;
    selectionStart_ = selectionEnd_ = 0;
    insert_position(0);
}

void MultiLineEdit::setSelection(int start, int end)
{
    size_t length = text_.size();
    // A negative bound means the end, so (-1, -1) puts the caret after the last character.
    size_t s = start < 0 ? length : std::min(static_cast<size_t>(start), length);
    size_t e = end < 0 ? length : std::min(static_cast<size_t>(end), length);
    selectionStart_ = std::min(s, e);
    selectionEnd_ = std::max(s, e);
    if (selectionStart_ == selectionEnd_)
        buffer_->unselect();
    else
        buffer_->select(displayPosition(selectionStart_), displayPosition(selectionEnd_));
    insert_position(displayPosition(selectionEnd_));
}

void MultiLineEdit::replaceSelection(const char *text)
{
    if (text == nullptr)
        return;
    size_t start = std::min(selectionStart_, text_.size());
    size_t end = std::min(std::max(selectionEnd_, start), text_.size());
    // Both display positions must be worked out before text_ changes, while it still matches the
    // buffer. In "Ready...\r\nGot", 8 to 10 becomes 8 to 9.
    int shownStart = displayPosition(start);
    int shownEnd = displayPosition(end);
    text_.replace(start, end - start, text);
    ownChange_ = true;
    buffer_->unselect();
    buffer_->replace(shownStart, shownEnd, withoutCarriageReturns(text).c_str());
    ownChange_ = false;
    selectionStart_ = selectionEnd_ = start + std::strlen(text);
    insert_position(displayPosition(selectionEnd_));
    show_insert_position();
}

void MultiLineEdit::bufferChanged(int, int inserted, int deleted, int, const char *, void *self)
{
    auto *edit = static_cast<MultiLineEdit *>(self);
    // Selecting and unselecting also end up here, with nothing inserted or deleted. Going on would
    // overwrite the selection that setSelection has just stored.
    if (edit->ownChange_ || (inserted == 0 && deleted == 0))
        return;
    // The user typed: the program's text follows, with its own line ends.
    char *shown = edit->buffer_->text();
    edit->text_.clear();
    for (const char *c = shown; *c != '\0'; ++c) {
        if (*c == '\n')
            edit->text_ += '\r';
        edit->text_ += *c;
    }
    free(shown);
    edit->selectionStart_ = edit->selectionEnd_ = edit->text_.size();
}

// --- ListBox -------------------------------------------------------------------------------

namespace {

// FLTK reads formatting from an item's leading '@'s; this one says "none from here on".
constexpr char kPlainItem[] = "@.";
constexpr size_t kPlainItemLength = sizeof kPlainItem - 1;

} // namespace

ListBox::ListBox(int x, int y, int w, int h, bool extended) : Fl_Browser(x, y, w, h)
{
    type(extended ? FL_MULTI_BROWSER : FL_HOLD_BROWSER);
}

int ListBox::addItem(const char *text)
{
    add((std::string(kPlainItem) + text).c_str());
    return size() - 1;
}

std::string ListBox::itemText(int index) const
{
    // FLTK counts lines from 1. An index outside the list, such as -1, gives null and reads back
    // as an empty string.
    const char *item = text(index + 1);
    if (item == nullptr)
        return std::string();
    if (std::strncmp(item, kPlainItem, kPlainItemLength) == 0)
        item += kPlainItemLength;
    return item;
}

// --- DefaultButton -------------------------------------------------------------------------

int DefaultButton::handle(int event)
{
    // Fl_Return_Button would take Enter as its own shortcut; Fl_Button reacts only to a shortcut
    // set on the button.
    if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter))
        return Fl_Button::handle(event);
    return Fl_Return_Button::handle(event);
}

std::string plainLabel(const char *text)
{
    std::string label;
    for (const char *c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        // FLTK draws "@@" as a single '@', so "a@b" must become "a@@b".
        if (*c == '@')
            label += '@';
        label += *c;
    }
    return label;
}
