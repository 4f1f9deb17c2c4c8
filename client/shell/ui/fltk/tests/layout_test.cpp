// The dialogs as the layouts draw them: window and controls at their dialog-unit positions
// scaled to the dialog's font, the main window in a fixed-pitch font, the menu bar above the
// controls with its popups, grayed items and the right-hand Help.

// Before FLTK's headers: those of X11 define names that GoogleTest uses.
#include "fltk_test_support.h"

#include <FL/Fl_Browser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>

#include "fltk_widgets.h"
#include "layouts.h"

namespace {

int scaled(int units, int base, int divisor)
{
    // Rounded to the nearest pixel, halves away from zero.
    return (units * base * 2 + divisor) / (divisor * 2);
}

class DialogLayoutTest : public FltkTest, public ::testing::WithParamInterface<int> {};

TEST_P(DialogLayoutTest, WindowAndControlsSitWhereTheLayoutPutsThem)
{
    const DialogLayout *layout = findDialogLayout(GetParam());
    ASSERT_NE(layout, nullptr);
    UiWindow dialog = open(GetParam());
    ASSERT_NE(dialog, nullptr);
    const BaseUnits units = dialog->units;
    ASSERT_GT(units.x, 0);
    ASSERT_GT(units.y, units.x);

    int top = layout->menuId != 0 ? dialog->clientTop : 0;
    if (layout->menuId != 0) {
        EXPECT_GT(top, 0);
    } else {
        EXPECT_EQ(dialog->clientTop, 0);
    }
    EXPECT_EQ(dialog->window->w(), scaled(layout->cx, units.x, 4));
    EXPECT_EQ(dialog->window->h(), top + scaled(layout->cy, units.y, 8));
    EXPECT_EQ(uiGetText(dialog), layout->caption);

    ASSERT_EQ(dialog->controls.size(), static_cast<size_t>(layout->controlCount));
    for (int i = 0; i < layout->controlCount; ++i) {
        const ControlLayout &recipe = layout->controls[i];
        const Fl_Widget *widget = dialog->controls[static_cast<size_t>(i)]->widget;
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(recipe.id));
        EXPECT_EQ(widget->x(), scaled(recipe.x, units.x, 4));
        EXPECT_EQ(widget->y(), top + scaled(recipe.y, units.y, 8));
        EXPECT_EQ(widget->w(), scaled(recipe.cx, units.x, 4));
        EXPECT_EQ(widget->h(), scaled(recipe.cy, units.y, 8));
        EXPECT_LE(widget->x() + widget->w(), dialog->window->w());
        EXPECT_LE(widget->y() + widget->h(), dialog->window->h());
        if (recipe.id > 0) {
            EXPECT_EQ(uiGetControl(dialog, recipe.id), dialog->controls[static_cast<size_t>(i)]);
        }
        if (recipe.kind == ControlKind::PushButton || recipe.kind == ControlKind::Label) {
            EXPECT_EQ(uiGetText(dialog->controls[static_cast<size_t>(i)]), recipe.text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, DialogLayoutTest,
                         ::testing::Values(kMainDialogId, kPartsDialogId, kNumberDialogId));

class FontTest : public FltkTest {};

TEST_F(FontTest, TheMainWindowIsFixedPitchSoTheListColumnsLineUp)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    auto *list = dynamic_cast<Fl_Browser *>(uiGetControl(main, kIdShowList)->widget);
    ASSERT_NE(list, nullptr);
    fl_font(list->textfont(), list->textsize());
    EXPECT_EQ(fl_width("iiiiiiiiii"), fl_width("WWWWWWWWWW"));
    // Vertical dialog units are the font's height.
    EXPECT_EQ(main->units.y, fl_height());

    UiWindow parts = open(kPartsDialogId);
    ASSERT_NE(parts, nullptr);
    auto *partsList = dynamic_cast<Fl_Browser *>(uiGetControl(parts, kIdPartsList)->widget);
    fl_font(partsList->textfont(), partsList->textsize());
    EXPECT_LT(fl_width("iiiiiiiiii"), fl_width("WWWWWWWWWW"));
}

class MenuBarTest : public FltkTest {};

TEST_F(MenuBarTest, PopupsItemsAndGrayedStatesComeFromTheLayout)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    const MenuState &menu = main->menu;
    ASSERT_NE(menu.left, nullptr);
    ASSERT_NE(menu.right, nullptr);
    // Help sits at the right end of the bar; the bar spans the window above the controls.
    EXPECT_EQ(menu.right->x() + menu.right->w(), main->window->w());
    EXPECT_EQ(menu.left->x(), 0);
    EXPECT_EQ(menu.left->w() + menu.right->w(), main->window->w());
    EXPECT_EQ(menu.left->h(), main->clientTop);
    ASSERT_NE(menu.right->menu(), nullptr);
    EXPECT_STREQ(menu.right->menu()[0].label(), "&Help");

    const MenuLayout *layout = findMenuLayout(kMainMenuId);
    ASSERT_NE(layout, nullptr);
    int items = 0;
    for (int i = 0; i < layout->itemCount; ++i) {
        const MenuItemLayout &recipe = layout->items[i];
        if (recipe.id == 0)
            continue;
        ++items;
        SCOPED_TRACE(recipe.text);
        auto found = menu.byId.find(recipe.id);
        ASSERT_NE(found, menu.byId.end());
        const Fl_Menu_Item *item = found->second;
        EXPECT_EQ(item->active() == 0, (recipe.flags & kMenuGrayed) != 0);
        // The key names of the Edit items are words in the text, not accelerators.
        EXPECT_EQ(item->shortcut(), 0);
        std::string text = recipe.text;
        size_t tab = text.find('\t');
        EXPECT_EQ(std::string(item->label()).substr(0, tab), text.substr(0, tab));
    }
    EXPECT_EQ(static_cast<size_t>(items), menu.byId.size());
}

TEST_F(MenuBarTest, SeparatorsDivideThePopups)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    // File: ... Re-Get | VSplit, TyStream | Process File | Delete | Abort | Exit
    for (int id : {kCmdReGetSelected, kCmdTyStreamMode, kCmdProcessFile, kCmdDelete, kCmdAbort})
        EXPECT_NE(main->menu.byId.at(id)->flags & FL_MENU_DIVIDER, 0) << id;
    for (int id : {kCmdGetSelected, kCmdVSplitMode, kCmdExit, kCmdAbout})
        EXPECT_EQ(main->menu.byId.at(id)->flags & FL_MENU_DIVIDER, 0) << id;
}

} // namespace
