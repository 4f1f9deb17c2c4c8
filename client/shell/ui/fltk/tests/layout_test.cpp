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

// Dialog units to pixels with base units of 6 by 13 (a quarter and an eighth of them),
// rounded to the nearest pixel, halves up: worked out by hand.
TEST(DialogUnits, AQuarterOfTheWidthAndAnEighthOfTheHeightRoundedToTheNearestPixel)
{
    UiWindowObject dialog;
    dialog.units.x = 6;
    dialog.units.y = 13;
    struct Case {
        int units, x, y;
    } cases[] = {
        {0, 0, 0}, {1, 2, 2}, {2, 3, 3}, {3, 5, 5}, {4, 6, 7}, {8, 12, 13}, {14, 21, 23}, {50, 75, 81}, {100, 150, 163},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fltkui::pixelsX(&dialog, c.units), c.x) << c.units;
        EXPECT_EQ(fltkui::pixelsY(&dialog, c.units), c.y) << c.units;
    }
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
    // Each coordinate through its own axis's units; the controls below the menu bar.
    EXPECT_EQ(dialog->window->w(), fltkui::pixelsX(dialog, layout->cx));
    EXPECT_EQ(dialog->window->h(), top + fltkui::pixelsY(dialog, layout->cy));
    EXPECT_EQ(uiGetText(dialog), layout->caption);

    ASSERT_EQ(dialog->controls.size(), static_cast<size_t>(layout->controlCount));
    for (int i = 0; i < layout->controlCount; ++i) {
        const ControlLayout &recipe = layout->controls[i];
        const Fl_Widget *widget = dialog->controls[static_cast<size_t>(i)]->widget;
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(recipe.id));
        EXPECT_EQ(widget->x(), fltkui::pixelsX(dialog, recipe.x));
        EXPECT_EQ(widget->y(), top + fltkui::pixelsY(dialog, recipe.y));
        EXPECT_EQ(widget->w(), fltkui::pixelsX(dialog, recipe.cx));
        EXPECT_EQ(widget->h(), fltkui::pixelsY(dialog, recipe.cy));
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
                         ::testing::Values(kMainDialogId, kPartsDialogId, kNumberDialogId, kAboutDialogId,
                                           kPostProcessDialogId));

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
