// A dialog's menu bar from the layout's menu: popups, separators, grayed items, check marks.
// The program alone decides what is checked, as it does on every platform: FLTK's own flip of
// a toggle or radio item on a click is undone before the command reaches the program.
#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>

#include <cstdint>

#include "fltk_widgets.h"
#include "fltk_window.h"

namespace {

constexpr Fl_Fontsize kMenuFontSize = 12;
constexpr int kMenuBarPadding = 10; // above and below the text
constexpr int kRightTitlePadding = 20;

// A menu text as FLTK shows it: '&' marks the mnemonic on both; the key names after a tab
// are labels only (there are no accelerators), so they just follow the text.
std::string menuText(const char *text)
{
    std::string label;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == '\t')
            label += "    ";
        else
            label += *c;
    }
    return plainLabel(label.c_str());
}

Fl_Menu_Item endOfItems()
{
    Fl_Menu_Item end = {};
    return end;
}

bool isItem(const Fl_Menu_Item &item)
{
    return item.text != nullptr && (item.flags & FL_SUBMENU) == 0;
}

void setValue(Fl_Menu_Item *item, bool checked)
{
    if (checked)
        item->flags |= FL_MENU_VALUE;
    else
        item->flags &= ~FL_MENU_VALUE;
}

void picked(Fl_Widget *bar, void *data)
{
    auto *dialog = static_cast<UiWindowObject *>(bar->user_data());
    if (dialog == nullptr || !dialog->alive)
        return;
    const MenuState &menu = dialog->menu;
    for (const auto &entry : menu.byId)
        if ((entry.second->flags & (FL_MENU_TOGGLE | FL_MENU_RADIO)) != 0) {
            auto state = menu.checked.find(entry.first);
            setValue(entry.second, state != menu.checked.end() && state->second);
        }
    int id = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    fltkui::dispatch(dialog, kUiCommand, uiCommandParam(id, 0), 0);
}

// An item the program checks gets FLTK's mark: a radio button when it shares its stretch
// between separators with other items (the program checks one of them), else a check box.
void makeCheckable(MenuState &menu, Fl_Menu_Item *item)
{
    if ((item->flags & (FL_MENU_TOGGLE | FL_MENU_RADIO)) != 0)
        return;
    std::vector<Fl_Menu_Item> &items =
        item >= menu.leftItems.data() && item < menu.leftItems.data() + menu.leftItems.size() ? menu.leftItems
                                                                                              : menu.rightItems;
    size_t at = static_cast<size_t>(item - items.data());
    size_t first = at;
    while (first > 0 && isItem(items[first - 1]) && (items[first - 1].flags & FL_MENU_DIVIDER) == 0)
        --first;
    size_t last = at;
    while ((items[last].flags & FL_MENU_DIVIDER) == 0 && last + 1 < items.size() && isItem(items[last + 1]))
        ++last;
    if (first == last) {
        item->flags |= FL_MENU_TOGGLE;
        return;
    }
    for (size_t i = first; i <= last; ++i)
        items[i].flags |= FL_MENU_RADIO;
}

void redrawBars(const MenuState &menu)
{
    for (Fl_Menu_Bar *bar : {menu.left, menu.right})
        if (bar != nullptr)
            bar->redraw();
}

void check(UiWindowObject *dialog, int id, bool checked)
{
    MenuState &menu = dialog->menu;
    auto it = menu.byId.find(id);
    if (it == menu.byId.end())
        return;
    makeCheckable(menu, it->second);
    menu.checked[id] = checked;
    setValue(it->second, checked);
    redrawBars(menu);
}

void enable(UiWindowObject *dialog, int id, bool enabled)
{
    MenuState &menu = dialog->menu;
    auto it = menu.byId.find(id);
    if (it == menu.byId.end())
        return;
    if (enabled)
        it->second->flags &= ~FL_MENU_INACTIVE;
    else
        it->second->flags |= FL_MENU_INACTIVE;
    redrawBars(menu);
}

Fl_Menu_Bar *makeBar(UiWindowObject *dialog, std::vector<Fl_Menu_Item> &items, int x, int w, int h)
{
    auto *bar = new Fl_Menu_Bar(x, 0, w, h);
    bar->textsize(kMenuFontSize);
    bar->box(FL_FLAT_BOX);
    bar->user_data(dialog);
    bar->menu(items.data());
    return bar;
}

} // namespace

namespace fltkui {

int menuBarHeight()
{
    fl_font(FL_HELVETICA, kMenuFontSize);
    return fl_height() + kMenuBarPadding;
}

void buildMenu(UiWindowObject *dialog, const MenuLayout &layout, int width)
{
    MenuState &menu = dialog->menu;
    // Room for every item and the ends up front: the bars keep pointers into these arrays.
    menu.leftItems.reserve(static_cast<size_t>(layout.itemCount) + 2);
    menu.rightItems.reserve(static_cast<size_t>(layout.itemCount) + 2);
    std::vector<Fl_Menu_Item> *items = &menu.leftItems;
    bool separatorPending = false;
    for (int i = 0; i < layout.itemCount; ++i) {
        const MenuItemLayout &recipe = layout.items[i];
        if ((recipe.flags & kMenuPopup) != 0) {
            items = (recipe.flags & kMenuRightJustify) != 0 ? &menu.rightItems : &menu.leftItems;
            menu.labels.push_back(menuText(recipe.text));
            Fl_Menu_Item popup = {};
            popup.text = menu.labels.back().c_str();
            popup.flags = FL_SUBMENU;
            items->push_back(popup);
            separatorPending = false;
        } else if ((recipe.flags & kMenuEndPopup) != 0) {
            items->push_back(endOfItems());
            separatorPending = false;
        } else if ((recipe.flags & kMenuSeparator) != 0) {
            separatorPending = !items->empty() && isItem(items->back());
        } else {
            if (separatorPending)
                items->back().flags |= FL_MENU_DIVIDER;
            separatorPending = false;
            menu.labels.push_back(menuText(recipe.text));
            Fl_Menu_Item item = {};
            item.text = menu.labels.back().c_str();
            item.callback_ = picked;
            item.user_data_ = reinterpret_cast<void *>(static_cast<std::intptr_t>(recipe.id));
            if ((recipe.flags & kMenuGrayed) != 0)
                item.flags |= FL_MENU_INACTIVE;
            items->push_back(item);
        }
    }
    menu.leftItems.push_back(endOfItems());
    menu.rightItems.push_back(endOfItems());
    for (std::vector<Fl_Menu_Item> *all : {&menu.leftItems, &menu.rightItems})
        for (Fl_Menu_Item &item : *all)
            if (isItem(item))
                menu.byId[static_cast<int>(reinterpret_cast<std::intptr_t>(item.user_data_))] = &item;

    int height = dialog->clientTop;
    int rightWidth = 0;
    if (menu.rightItems.size() > 1) {
        fl_font(FL_HELVETICA, kMenuFontSize);
        for (const Fl_Menu_Item &item : menu.rightItems)
            if (item.text != nullptr && (item.flags & FL_SUBMENU) != 0)
                rightWidth += static_cast<int>(fl_width(item.text)) + kRightTitlePadding;
    }
    menu.left = makeBar(dialog, menu.leftItems, 0, width - rightWidth, height);
    if (rightWidth > 0)
        menu.right = makeBar(dialog, menu.rightItems, width - rightWidth, rightWidth, height);

    for (int i = 0; i < layout.itemCount; ++i)
        if ((layout.items[i].flags & kMenuChecked) != 0)
            check(dialog, layout.items[i].id, true);
}

} // namespace fltkui

void uiCheckMenuItem(UiWindow window, int id, bool checked)
{
    if (window != nullptr && window->alive && window->isDialog)
        check(window, id, checked);
}

void uiEnableMenuItem(UiWindow window, int id, bool enabled)
{
    if (window != nullptr && window->alive && window->isDialog)
        enable(window, id, enabled);
}
