/*
 * Turns the portable dialog and menu layouts into what Win32 accepts: a dialog template held in a
 * vector of 16-bit words, and a live menu handle. The template is written front to back, header
 * first and then one record per control, so the order of the append calls is itself the binary
 * format. Layout style flags are translated into window style bits on the way. The menu comes from
 * a flat item list in which marker items open and close each popup.
 */
#include "dialog_template.h"

#include <cstring>

namespace {

// Predefined window classes, by atom.
constexpr WORD kClassButton = 0x0080;
constexpr WORD kClassEdit = 0x0081;
constexpr WORD kClassStatic = 0x0082;
constexpr WORD kClassListBox = 0x0083;

// Widens each byte to one 16-bit character; the unsigned cast keeps a byte above 0x7f from being
// sign-extended. The closing zero is part of the format, so an empty text still takes one word.
void putString(std::vector<WORD> &words, const char *text)
{
    // The layouts hold plain ASCII.
    for (const char *c = text; *c != '\0'; ++c)
        words.push_back(static_cast<unsigned char>(*c));
    words.push_back(0);
}

// Low word first, which is how a DWORD lies in memory on Windows.
void putDword(std::vector<WORD> &words, DWORD value)
{
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
}

// Item records must begin on a 4-byte boundary, counted from the start of the buffer: 17 words are
// padded to 18, while 18 stay as they are.
void alignToDword(std::vector<WORD> &words)
{
    if (words.size() % 2 != 0)
        words.push_back(0);
}

DWORD dialogStyle(unsigned style, bool modeless)
{
    // DS_SETFONT makes the system expect a point size and a font name after the caption, so
    // buildDialogTemplate must go on writing both.
    DWORD s = WS_POPUP | DS_SETFONT;
    if (style & kDialogCaption)
        s |= WS_CAPTION;
    if (style & kDialogSysMenu)
        s |= WS_SYSMENU;
    if (style & kDialogMinimizeBox)
        s |= WS_MINIMIZEBOX;
    if (style & kDialogCentred)
        s |= DS_CENTER;
    if (style & kDialogModalFrame)
        s |= DS_MODALFRAME;
    // A modal dialog is shown by the system without this bit; a modeless one would stay hidden.
    if (modeless)
        s |= WS_VISIBLE;
    return s;
}

DWORD controlStyle(const ControlLayout &control, WORD *windowClass)
{
    unsigned style = control.style;
    DWORD s = WS_CHILD | WS_VISIBLE;
    if (style & kStyleTabStop)
        s |= WS_TABSTOP;
    if (style & kStyleBorder)
        s |= WS_BORDER;
    if (style & kStyleVScroll)
        s |= WS_VSCROLL;
    if (style & kStyleHScroll)
        s |= WS_HSCROLL;
    // The class-specific bits share values between classes (ES_READONLY equals LBS_EXTENDEDSEL),
    // so they may only be added under the matching kind.
    switch (control.kind) {
    case ControlKind::Label:
        *windowClass = kClassStatic;
        s |= SS_LEFT | WS_GROUP;
        break;
    case ControlKind::Edit:
        *windowClass = kClassEdit;
        s |= ES_LEFT;
        if (style & kStyleAutoHScroll)
            s |= ES_AUTOHSCROLL;
        if (style & kStyleAutoVScroll)
            s |= ES_AUTOVSCROLL;
        if (style & kStyleMultiLine)
            s |= ES_MULTILINE;
        if (style & kStyleReadOnly)
            s |= ES_READONLY;
        if (style & kStyleDigitsOnly)
            s |= ES_NUMBER;
        break;
    case ControlKind::ListBox:
        *windowClass = kClassListBox;
        if (style & kStyleExtendedSel)
            s |= LBS_EXTENDEDSEL;
        if (style & kStyleNotify)
            s |= LBS_NOTIFY;
        if (style & kStyleKeepScrollBars)
            s |= LBS_DISABLENOSCROLL;
        if (style & kStyleNoIntegralHeight)
            s |= LBS_NOINTEGRALHEIGHT;
        break;
    case ControlKind::PushButton:
        *windowClass = kClassButton;
        s |= (style & kStyleDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        break;
    }
    return s;
}

} // namespace

std::vector<WORD> buildDialogTemplate(const DialogLayout &layout, bool modeless)
{
    std::vector<WORD> words;
    putDword(words, dialogStyle(layout.style, modeless));
    putDword(words, 0); // extended style
    // Must equal the number of records the loop below appends, since the system reads that many.
    words.push_back(static_cast<WORD>(layout.controlCount));
    words.push_back(0); // x
    words.push_back(0); // y
    words.push_back(static_cast<WORD>(layout.cx));
    words.push_back(static_cast<WORD>(layout.cy));
    words.push_back(0); // no menu resource: the menu is attached when the dialog starts
    words.push_back(0); // the dialog class
    putString(words, layout.caption);
    words.push_back(static_cast<WORD>(layout.fontPoints));
    putString(words, layout.fontName);

    for (int i = 0; i < layout.controlCount; ++i) {
        const ControlLayout &control = layout.controls[i];
        WORD windowClass = kClassStatic;
        DWORD style = controlStyle(control, &windowClass);
        // Aligned before each record because the texts ahead of it vary in length. With caption
        // "Ab" and font "X" the header takes 17 words, so the first control starts at word 18.
        alignToDword(words);
        putDword(words, style);
        putDword(words, 0);
        words.push_back(static_cast<WORD>(control.x));
        words.push_back(static_cast<WORD>(control.y));
        words.push_back(static_cast<WORD>(control.cx));
        words.push_back(static_cast<WORD>(control.cy));
        words.push_back(static_cast<WORD>(control.id));
        // Announces that the next word is a class atom and not the start of a class name.
        words.push_back(0xffff);
        words.push_back(windowClass);
        putString(words, control.text);
        words.push_back(0); // no creation data
    }
    return words;
}

// A popup marker starts a menu, the items after it fill it, and the end marker hangs it on the
// bar; items outside a popup are skipped. The popups on the bar belong to it and go when it is
// destroyed.
HMENU buildMenu(const MenuLayout &layout)
{
    HMENU bar = CreateMenu();
    if (bar == nullptr)
        return nullptr;
    HMENU popup = nullptr;
    const MenuItemLayout *popupItem = nullptr;
    for (int i = 0; i < layout.itemCount; ++i) {
        const MenuItemLayout &item = layout.items[i];
        if (item.flags & kMenuPopup) {
            popup = CreatePopupMenu();
            popupItem = &item;
            continue;
        }
        if (item.flags & kMenuEndPopup) {
            if (popup != nullptr && popupItem != nullptr) {
                UINT flags = MF_POPUP | MF_STRING;
                if (popupItem->flags & kMenuRightJustify)
                    flags |= MF_RIGHTJUSTIFY;
                // The text comes from the opening marker. With MF_POPUP the id argument carries
                // the submenu's handle.
                AppendMenuA(bar, flags, reinterpret_cast<UINT_PTR>(popup), popupItem->text);
            }
            popup = nullptr;
            popupItem = nullptr;
            continue;
        }
        // Also covers a popup that could not be created: its items are passed over and its end
        // marker adds nothing.
        if (popup == nullptr)
            continue;
        if (item.flags & kMenuSeparator) {
            AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT flags = MF_STRING;
        if (item.flags & kMenuGrayed)
            flags |= MF_GRAYED;
        if (item.flags & kMenuChecked)
            flags |= MF_CHECKED;
        AppendMenuA(popup, flags, static_cast<UINT_PTR>(item.id), item.text);
    }
    return bar;
}
