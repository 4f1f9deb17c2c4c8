// The FLTK widgets behind the layout's controls, where FLTK's own ones differ from what the
// shell expects of an edit, a list box or a default button.
#pragma once

#include <FL/Fl_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Editor.H>

#include <cstddef>
#include <string>

class Fl_Text_Buffer;

// A one-line edit; digits-only refuses every other character typed or pasted.
class LineEdit : public Fl_Input {
public:
    LineEdit(int x, int y, int w, int h, bool digitsOnly);
    int handle(int event) override;
    void setReadOnly(bool readOnly);

private:
    bool digitsOnly_;
};

// A multi-line edit. Its text is kept as the program gave it, CR LF line ends and all, so that
// lengths and positions count as the program counts them; the display shows the same text
// without the CRs.
class MultiLineEdit : public Fl_Text_Editor {
public:
    MultiLineEdit(int x, int y, int w, int h);
    ~MultiLineEdit() override;
    int handle(int event) override;

    void setReadOnly(bool readOnly);
    bool readOnly() const { return readOnly_; }
    const std::string &text() const { return text_; }
    void setText(const char *text);
    // Positions in the program's text; past the end means the end. The caret goes to end.
    void setSelection(int start, int end);
    void replaceSelection(const char *text);
    // The display's position of a position in the program's text.
    int displayPosition(size_t position) const;

private:
    static void bufferChanged(int position, int inserted, int deleted, int restyled, const char *deletedText,
                              void *self);
    Fl_Text_Buffer *buffer_;
    std::string text_;
    size_t selectionStart_ = 0;
    size_t selectionEnd_ = 0;
    bool readOnly_ = false;
    bool ownChange_ = false;
};

// A list box: every item is drawn as plain text, whatever characters it holds.
class ListBox : public Fl_Browser {
public:
    ListBox(int x, int y, int w, int h, bool extended);
    int addItem(const char *text);
    std::string itemText(int index) const; // 0-based
};

// The default push button: FLTK's look for it, but Enter is left to the dialog, which presses
// the focused button first.
class DefaultButton : public Fl_Return_Button {
public:
    DefaultButton(int x, int y, int w, int h) : Fl_Return_Button(x, y, w, h) {}
    int handle(int event) override;
};

// Text for an FLTK label that shows exactly these characters (FLTK reads '@' as a symbol).
std::string plainLabel(const char *text);
