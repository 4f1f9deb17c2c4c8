// The menu bar with real keys: a chosen item is a command with its id, a grayed item is not;
// check marks show what the program checked, as radio groups and check boxes.

// Before FLTK's headers: those of X11 define names that GoogleTest uses.
#include "fltk_test_support.h"

#include <FL/Fl_Menu_Item.H>

#include "layouts.h"

namespace {

class MenuTest : public FltkTest {
protected:
    static bool checked(UiWindow main, int id) { return main->menu.byId.at(id)->value() != 0; }
    static int mark(UiWindow main, int id) { return main->menu.byId.at(id)->flags & (FL_MENU_TOGGLE | FL_MENU_RADIO); }
};

struct MenuCase {
    const char *name;
    std::vector<std::string> keys;
    std::vector<Command> expected;
};

class MenuKeyTest : public MenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuKeyTest, AChosenItemIsACommandWithItsId)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(keys(main, GetParam().keys));
    EXPECT_EQ(record.commands, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Items, MenuKeyTest,
                         ::testing::Values(MenuCase{"VSplitMode", {"alt+f", "v"}, {{kCmdVSplitMode, 0}}},
                                           MenuCase{"Exit", {"alt+f", "x"}, {{kCmdExit, 0}}},
                                           MenuCase{"SetLength", {"alt+o", "l"}, {{kCmdSetLength, 0}}},
                                           MenuCase{"Refresh", {"alt+v", "r"}, {{kCmdRefresh, 0}}},
                                           MenuCase{"About", {"alt+h", "a"}, {{kCmdAbout, 0}}},
                                           MenuCase{"PostProcess", {"alt+o", "p"}, {{kCmdPostProcess, 0}}},
                                           // Grayed: Re-Get Selected and Set Priority.
                                           MenuCase{"GrayedReGet", {"alt+f", "r", "Escape"}, {}},
                                           MenuCase{"GrayedPriority", {"alt+o", "y", "Escape"}, {}}),
                         [](const ::testing::TestParamInfo<MenuCase> &param) { return param.param.name; });

TEST_F(MenuTest, TheProgramAloneDecidesWhatIsChecked)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    // As the layout has it: TyStream checked; the two modes are a radio group.
    EXPECT_TRUE(checked(main, kCmdTyStreamMode));
    EXPECT_FALSE(checked(main, kCmdVSplitMode));
    EXPECT_EQ(mark(main, kCmdVSplitMode), FL_MENU_RADIO);

    // A command that checks nothing leaves the marks as they were, whatever FLTK would flip.
    ASSERT_TRUE(keys(main, {"alt+f", "v"}));
    ASSERT_EQ(record.commands.size(), 1u);
    EXPECT_TRUE(checked(main, kCmdTyStreamMode));
    EXPECT_FALSE(checked(main, kCmdVSplitMode));

    // A command that checks its item: the marks follow the program.
    record.onCommand = [](UiWindow window, int id, unsigned) {
        if (id == kCmdMakeTxtFiles)
            uiCheckMenuItem(window, id, true);
    };
    ASSERT_TRUE(keys(main, {"alt+o", "t"}));
    EXPECT_TRUE(checked(main, kCmdMakeTxtFiles));
    // Alone between its separators it is a check box.
    EXPECT_EQ(mark(main, kCmdMakeTxtFiles), FL_MENU_TOGGLE);
}

TEST_F(MenuTest, ItemsCheckedTogetherBetweenSeparatorsAreARadioGroup)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    uiCheckMenuItem(main, kCmdVerbose0, true);
    for (int id : {kCmdVerbose0, kCmdVerbose1, kCmdVerbose2, kCmdVerbose3})
        EXPECT_EQ(mark(main, id), FL_MENU_RADIO) << id;
    uiCheckMenuItem(main, kCmdVerbose0, false);
    uiCheckMenuItem(main, kCmdVerbose2, true);
    EXPECT_FALSE(checked(main, kCmdVerbose0));
    EXPECT_TRUE(checked(main, kCmdVerbose2));
    // Items nobody checks keep no mark.
    EXPECT_EQ(mark(main, kCmdSetInitialJump), 0);
    EXPECT_EQ(mark(main, kCmdProcessFile), 0);
}

TEST_F(MenuTest, TheProgramGraysAndEnablesItems)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    // Abort, grayed by the layout, can be chosen once the program enables it, and not after.
    uiEnableMenuItem(main, kCmdAbort, true);
    ASSERT_TRUE(keys(main, {"alt+f", "a"}));
    EXPECT_EQ(record.commands, (std::vector<Command>{{kCmdAbort, 0}}));
    uiEnableMenuItem(main, kCmdAbort, false);
    uiEnableMenuItem(main, kCmdGetNew, false);
    ASSERT_TRUE(keys(main, {"alt+f", "a", "Escape"}));
    ASSERT_TRUE(keys(main, {"alt+f", "n", "Escape"}));
    EXPECT_EQ(record.commands.size(), 1u);
    uiEnableMenuItem(main, kCmdGetNew, true);
    ASSERT_TRUE(keys(main, {"alt+f", "n"}));
    EXPECT_EQ(record.commands, (std::vector<Command>{{kCmdAbort, 0}, {kCmdGetNew, 0}}));
}

} // namespace
