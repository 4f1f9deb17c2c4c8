// The controls' texts, states, edits and list boxes.
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <algorithm>

#include "fltk_widgets.h"
#include "fltk_window.h"

namespace {

// A handle can outlast its widget, so the functions below go through this check, directly or
// through the typed lookups, before they touch one.
bool live(UiWindow control)
{
    return control != nullptr && control->alive && control->widget != nullptr;
}

// Reads through the handle without checking it, so call live() first. A control without a layout
// entry counts as a label.
ControlKind kindOf(UiWindow control)
{
    return control->control != nullptr ? control->control->kind : ControlKind::Label;
}

// Returns null for a dead handle, a dialog or another kind of control. Callers can therefore try
// one lookup after the other and do nothing if none fits.
LineEdit *lineEdit(UiWindow control)
{
    return live(control) && !control->isDialog ? dynamic_cast<LineEdit *>(control->widget) : nullptr;
}

MultiLineEdit *multiLineEdit(UiWindow control)
{
    return live(control) && !control->isDialog ? dynamic_cast<MultiLineEdit *>(control->widget) : nullptr;
}

ListBox *listBox(UiWindow control)
{
    return live(control) && !control->isDialog ? dynamic_cast<ListBox *>(control->widget) : nullptr;
}

std::vector<int> selectedLines(const ListBox *list)
{
    std::vector<int> chosen;
    for (int line = 1; line <= list->size(); ++line)
        if (list->selected(line))
            chosen.push_back(line - 1);
    return chosen;
}

// Changes made by the program are not the user's: the list's next notification compares
// with this.
void rememberSelection(UiWindow control, const ListBox *list)
{
    control->lastSelection = selectedLines(list);
}

// A negative position means the end of the text. For a length of 10, -1 and 25 both give 10, and 4
// stays 4.
size_t clampPosition(int position, size_t length)
{
    return position < 0 ? length : std::min(static_cast<size_t>(position), length);
}

} // namespace

std::string uiGetText(UiWindow control)
{
    if (!live(control))
        return std::string();
    if (control->isDialog)
        return control->window->label() != nullptr ? control->window->label() : "";
    if (LineEdit *line = lineEdit(control))
        return line->value();
    if (MultiLineEdit *multi = multiLineEdit(control))
        return multi->text();
    // Labels, buttons and list boxes return the text as it was set, not the form that plainLabel()
    // made for display.
    return control->text;
}

int uiGetTextLength(UiWindow control)
{
    // Asks a one-line field for its size directly, which avoids copying its text.
    if (LineEdit *line = lineEdit(control))
        return line->size();
    if (MultiLineEdit *multi = multiLineEdit(control))
        return static_cast<int>(multi->text().size());
    return static_cast<int>(uiGetText(control).size());
}

void uiSetText(UiWindow control, const char *text)
{
    if (!live(control))
        return;
    const char *value = text != nullptr ? text : "";
    if (control->isDialog) {
        control->window->copy_label(value);
        return;
    }
    if (LineEdit *line = lineEdit(control)) {
        line->value(value);
        // Puts the caret at the start, so a text wider than the field shows its beginning.
        line->position(0);
    } else if (MultiLineEdit *multi = multiLineEdit(control)) {
        multi->setText(value);
    } else {
        // The original is kept for uiGetText(). A list box stores the text but gets no label from
        // it.
        control->text = value;
        if (kindOf(control) != ControlKind::ListBox)
            control->widget->copy_label(plainLabel(value).c_str());
    }
    control->widget->redraw();
}

void uiEnable(UiWindow control, bool enabled)
{
    if (!live(control))
        return;
    if (enabled)
        control->widget->activate();
    else
        control->widget->deactivate();
    fltkui::reportEnabled(control, enabled);
}

bool uiIsEnabled(UiWindow control)
{
    // Looks at the widget's own flag: active() does not take a disabled parent into account.
    return live(control) && control->widget->active() != 0;
}

void uiEditSetReadOnly(UiWindow edit, bool readOnly)
{
    if (LineEdit *line = lineEdit(edit))
        line->setReadOnly(readOnly);
    else if (MultiLineEdit *multi = multiLineEdit(edit))
        multi->setReadOnly(readOnly);
}

void uiEditSetSelection(UiWindow edit, int start, int end)
{
    if (LineEdit *line = lineEdit(edit)) {
        size_t length = static_cast<size_t>(line->size());
        // For a text of 10 characters, 0 and -1 become 0 and 10, which selects everything. Two
        // equal positions just move the caret.
        size_t s = clampPosition(start, length);
        size_t e = clampPosition(end, length);
        // The caret goes to the end of the selection.
        line->position(static_cast<int>(std::max(s, e)), static_cast<int>(std::min(s, e)));
    } else if (MultiLineEdit *multi = multiLineEdit(edit)) {
        multi->setSelection(start, end);
    }
}

void uiEditReplaceSelection(UiWindow edit, const char *text)
{
    if (text == nullptr)
        return;
    if (LineEdit *line = lineEdit(edit)) {
        // Caret and mark can lie in either order, depending on how the selection was made. When
        // they are equal nothing is removed, and the text is inserted at the caret.
        int from = std::min(line->position(), line->mark());
        int to = std::max(line->position(), line->mark());
        // The program may change a field the user may not.
        int readOnly = line->readonly();
        // The old flag is put back afterwards rather than a fixed value, so the field stays as
        // open or closed to the user as it was.
        line->readonly(0);
        line->replace(from, to, text);
        line->readonly(readOnly);
    } else if (MultiLineEdit *multi = multiLineEdit(edit)) {
        multi->replaceSelection(text);
    }
}

void uiListReset(UiWindow list)
{
    if (ListBox *box = listBox(list)) {
        box->clear();
        // Emptying the list drops the selection as well, so the remembered one has to be emptied
        // with it.
        rememberSelection(list, box);
    }
}

int uiListAdd(UiWindow list, const char *text)
{
    ListBox *box = listBox(list);
    // -1 tells the caller that nothing was added, either because the handle is no live list box or
    // because there is no text.
    if (box == nullptr || text == nullptr)
        return -1;
    return box->addItem(text);
}

int uiListCount(UiWindow list)
{
    ListBox *box = listBox(list);
    return box != nullptr ? box->size() : 0;
}

std::vector<int> uiListSelection(UiWindow list)
{
    ListBox *box = listBox(list);
    return box != nullptr ? selectedLines(box) : std::vector<int>();
}

void uiListSelectRange(UiWindow list, int first, int last)
{
    ListBox *box = listBox(list);
    if (box == nullptr)
        return;
    // Both ends are included, and the range is cut to the rows that exist: in a list of 3, -1 to
    // 10 selects rows 0, 1 and 2. An empty list selects nothing.
    for (int i = std::max(first, 0); i <= last && i < box->size(); ++i)
        box->select(i + 1, 1);
    rememberSelection(list, box);
}

std::string uiListItemText(UiWindow list, int index)
{
    ListBox *box = listBox(list);
    // An index out of range gives an empty string, as a dead handle does, so callers cannot tell
    // these from a row without text.
    if (box == nullptr || index < 0 || index >= box->size())
        return std::string();
    return box->itemText(index);
}

void uiListSetHorizontalExtent(UiWindow list, int pixels)
{
    // FLTK's list scrolls as far as its widest item by itself.
    if (listBox(list) != nullptr)
        list->extent = pixels;
}
