// A dialog's keyboard handling with real keys from the X server: Enter, Esc and Tab as the
// dialogs expect them, the digits-only field, read-only fields.

// Before FLTK's headers: those of X11 define names that GoogleTest uses.
#include "fltk_test_support.h"

#include <FL/Fl.H>

#include "layouts.h"

namespace {

class KeyboardTest : public FltkTest {};

struct KeyCase {
    const char *name;
    int dialogId;
    int tabs; // Tab presses before the key
    const char *key;
    std::vector<Command> expected;
};

class DialogKeyTest : public FltkTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, SendsTheCommandADialogSends)
{
    const KeyCase &c = GetParam();
    UiWindow dialog = open(c.dialogId);
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> names(static_cast<size_t>(c.tabs), "Tab");
    names.push_back(c.key);
    ASSERT_TRUE(keys(dialog, names));
    EXPECT_EQ(record.commands, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(
        // The number field has the focus: Enter is the default button, OK.
        KeyCase{"EnterPressesTheDefaultButton", kNumberDialogId, 0, "Return", {{kIdOk, kUiButtonClicked}}},
        // Field, OK, Cancel: Enter presses the focused button first.
        KeyCase{"EnterPressesTheFocusedButton", kNumberDialogId, 2, "Return", {{kIdCancel, kUiButtonClicked}}},
        KeyCase{"EscapeIsCancel", kNumberDialogId, 0, "Escape", {{kIdCancel, kUiButtonClicked}}},
        // The main window has no default button: Enter sends id 1 and Esc id 2, which its
        // command table ignores, from any control, the read-only log pane too.
        KeyCase{"EnterWithoutDefaultButtonSendsOk", kMainDialogId, 0, "Return", {{kIdOk, kUiButtonClicked}}},
        KeyCase{"EscapeInTheLogPane", kMainDialogId, 5, "Escape", {{kIdCancel, kUiButtonClicked}}},
        KeyCase{"EnterInThePartsList", kPartsDialogId, 1, "Return", {{kIdPartsGo, kUiButtonClicked}}}),
    [](const ::testing::TestParamInfo<KeyCase> &param) { return param.param.name; });

TEST_F(KeyboardTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled)
{
    UiWindow dialog = open(kNumberDialogId);
    ASSERT_NE(dialog, nullptr);
    uiEnable(uiGetControl(dialog, kIdOk), false);
    ASSERT_TRUE(keys(dialog, {"Return"}));
    EXPECT_TRUE(record.commands.empty());
}

TEST_F(KeyboardTest, TheCloseBoxIsACloseMessageAndCancelWhenTheDialogDoesNotTakeIt)
{
    UiWindow dialog = open(kNumberDialogId);
    ASSERT_NE(dialog, nullptr);
    // What FLTK does when the window manager asks the window to close.
    dialog->window->do_callback();
    EXPECT_EQ(record.closes, 1);
    EXPECT_TRUE(record.commands.empty());

    record.onMessage = nullptr;
    UiResult (*refusing)(UiWindow, unsigned, UiParam, UiLParam) = [](UiWindow w, unsigned m, UiParam p,
                                                                     UiLParam l) -> UiResult {
        return m == kUiClose ? 0 : recordingProc(w, m, p, l);
    };
    dialog->proc = refusing;
    dialog->window->do_callback();
    EXPECT_EQ(record.commands, (std::vector<Command>{{kIdCancel, kUiButtonClicked}}));
}

TEST_F(KeyboardTest, TabFollowsTheLayoutOrderAndSkipsDisabledControls)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(focusedId(main), kIdAddress);
    uiEnable(uiGetControl(main, kIdSelectAll), false);
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(keys(main, {"Tab"}));
        seen.push_back(focusedId(main));
    }
    std::vector<int> expected = {kIdFolder,   kIdShowList, kIdRefresh,   kIdLogPane, kIdStatusLine, kIdGet,
                                 kIdGetParts, kIdClear,    kIdParseFile, kIdClose,   kIdDelete,     kIdAddress};
    EXPECT_EQ(seen, expected);
}

TEST_F(KeyboardTest, TheFirstFieldHasTheFocusWithItsTextSelected)
{
    record.onInit = [](UiWindow dialog) { uiSetText(uiGetControl(dialog, kIdNumberField), "0"); };
    UiWindow dialog = open(kNumberDialogId);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(focusedId(dialog), kIdNumberField);
    // Typing replaces the "0" the dialog started with.
    ASSERT_TRUE(type(dialog, "42"));
    EXPECT_EQ(uiGetText(uiGetControl(dialog, kIdNumberField)), "42");
}

TEST_F(KeyboardTest, TheDigitsOnlyFieldRefusesEverythingButDigits)
{
    UiWindow dialog = open(kNumberDialogId);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(type(dialog, "a1-2 x3.+"));
    EXPECT_EQ(uiGetText(uiGetControl(dialog, kIdNumberField)), "123");
    // Editing keys still work.
    ASSERT_TRUE(keys(dialog, {"BackSpace"}));
    EXPECT_EQ(uiGetText(uiGetControl(dialog, kIdNumberField)), "12");
}

TEST_F(KeyboardTest, ReadOnlyFieldsTakeNoTypingButTheProgramStillWritesThem)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    UiWindow address = uiGetControl(main, kIdAddress);
    ASSERT_TRUE(type(main, "10.0.0.7"));
    EXPECT_EQ(uiGetText(address), "10.0.0.7");

    uiEditSetReadOnly(address, true);
    ASSERT_TRUE(type(main, "99"));
    EXPECT_EQ(uiGetText(address), "10.0.0.7");
    uiEditSetSelection(address, -1, -1);
    uiEditReplaceSelection(address, ":3565");
    EXPECT_EQ(uiGetText(address), "10.0.0.7:3565");

    uiEditSetReadOnly(address, false);
    ASSERT_TRUE(type(main, "0"));
    EXPECT_EQ(uiGetText(address), "10.0.0.7:35650");

    // The log pane is read-only from the layout.
    ASSERT_TRUE(click(main, kIdLogPane));
    ASSERT_TRUE(type(main, "typed"));
    EXPECT_EQ(uiGetText(uiGetControl(main, kIdLogPane)), "");
}

} // namespace
