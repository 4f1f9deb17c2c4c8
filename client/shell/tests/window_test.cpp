// The main window over the memory backend: the command table by button and by menu, the
// option items, the keys that must do nothing, the log pane and the LogSink messages.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demux_options.h"
#include "download.h"
#include "edit_field.h"
#include "layouts.h"
#include "main_dialog.h"
#include "program_entry.h"
#include "server_address.h"
#include "shell_session.h"
#include "window_sink.h"
#include "worker.h"

namespace {

// First of the program's tests, so that no other has set the mode yet.
TEST(DownloadModeSetting, StartsInTyStream)
{
    // A plain TEST rather than the fixture: resetSettings() stores TyStream itself and would hide
    // a wrong initial value.
    EXPECT_EQ(downloadMode.load(), TyStream);
}

// One show per line. The second has no episode title, date or day and the third no date or day, so
// seeding also covers records with fields left out. The tests expect these to become list rows 0,
// 1 and 2.
const char kThreeShows[] =
    "<Title>:<First Show><EpisodeTitle>:<One><TyStream>:</1001/1002><FSID>:<501><Date>:<01/02><Day>:<Mon>\n"
    "<Title>:<Second Show><TyStream>:</2001><FSID>:<502>\n"
    "<Title>:<Third Show><EpisodeTitle>:<Three><TyStream>:</3001><FSID>:<503>\n";

// The size check comes first because the subtraction is unsigned: a text of 3 characters and a
// tail of 5 would wrap to a huge offset, and compare() would throw.
bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One command with both ways to trigger it. prepare runs after start() and before the command,
// check straight after it, and the same check has to hold for the button and for the menu item.
struct CommandCase {
    const char *name;
    int button;
    int menu;
    std::function<void(ShellTest &)> prepare;
    std::function<void(ShellTest &)> check;
};

const std::vector<CommandCase> &commandCases()
{
    static const std::vector<CommandCase> cases = {
        {"Refresh", kIdRefresh, kCmdRefresh, [](ShellTest &t) { t.setText(kIdAddress, "127.0.0.1"); },
         [](ShellTest &t) {
             EXPECT_TRUE(endsWith(t.logText(), "Reading list from the server...\r\n"
                                               "Clear Now Showing List...\r\n"
                                               "Connecting to '127.0.0.1'\r\n"
                                               "ERROR: Failed to Connect!\r\n"))
                 << t.logText();
             std::vector<memui::Cursor> cursors = memui::cursorHistory();
             ASSERT_EQ(cursors.size(), 2u);
             EXPECT_EQ(cursors[0], memui::Cursor::Wait);
             EXPECT_EQ(cursors[1], memui::Cursor::Arrow);
             EXPECT_EQ(memui::horizontalExtent(t.main, kIdShowList), 1500);
         }},
        {"SelectAll", kIdSelectAll, kCmdSelectAll, [](ShellTest &t) { t.seedList(kThreeShows); },
         [](ShellTest &t) {
             EXPECT_EQ(memui::selection(t.main, kIdShowList), (std::vector<int>{0, 1, 2}));
         }},
        {"Delete", kIdDelete, kCmdDelete, [](ShellTest &t) { t.seedList(kThreeShows); },
         [](ShellTest &t) {
             EXPECT_TRUE(endsWith(t.logText(), "Deleting list from the server...\r\n"
                                               "Sorry... You must select at least 1 show first...\r\n"))
                 << t.logText();
             EXPECT_EQ(memui::items(t.main, kIdShowList).size(), 3u);
         }},
        {"Get", kIdGet, kCmdGetSelected, [](ShellTest &t) { t.seedList(kThreeShows); },
         [](ShellTest &t) {
             EXPECT_TRUE(endsWith(t.logText(), "Sorry... You must select a show first...\r\n")) << t.logText();
             EXPECT_TRUE(memui::enabled(t.main, kIdGet));
         }},
        {"GetParts", kIdGetParts, kCmdGetParts,
         [](ShellTest &t) {
             t.seedList(kThreeShows);
             memui::selectItems(t.main, kIdShowList, {0, 2});
         },
         [](ShellTest &t) {
             EXPECT_TRUE(endsWith(t.logText(), "Sorry... You must select a SINGLE show first...\r\n")) << t.logText();
             EXPECT_TRUE(memui::enabled(t.main, kIdGetParts));
         }},
        {"ParseFile", kIdParseFile, kCmdProcessFile,
         [](ShellTest &) {
             memui::answerOpenFile({0, "", 0, ""});
         },
         [](ShellTest &t) {
             std::vector<memui::OpenFileRequest> requests = memui::openFileRequests();
             ASSERT_EQ(requests.size(), 1u);
             EXPECT_EQ(requests[0].owner, t.main);
             EXPECT_EQ(requests[0].title, "File To Pelmark Process:");
             EXPECT_EQ(requests[0].filters,
                       (std::vector<std::string>{"TyStream Files (*.TY)|*.TY", "BIN Files (*.BIN)|*.BIN",
                                                 "Dump Files (*.DUMP)|*.DUMP", "All Files|*.*"}));
             EXPECT_EQ(t.logText(), "Ready...\r\n");
         }},
        {"Clear", kIdClear, kCmdClear, [](ShellTest &) {}, [](ShellTest &t) { EXPECT_EQ(t.logText(), ""); }},
        {"Close", kIdClose, kCmdExit, [](ShellTest &t) { t.setText(kIdAddress, "127.0.0.1"); },
         [](ShellTest &t) {
             t.waitForExit();
             EXPECT_FALSE(memui::isAlive(t.main));
             EXPECT_EQ(t.exitCode(), 0);
             EXPECT_EQ(t.readIni(), "ADDR:127.0.0.1\nLDIR:" + t.videos + "\nMODE:TyStream\n");
         }},
    };
    return cases;
}

// The parameter pairs an index into commandCases() with a flag, true for the menu and false for
// the button.
class CommandTest : public ShellTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(CommandTest, ButtonAndMenuItemRunTheSameCommand)
{
    const CommandCase &command = commandCases()[std::get<0>(GetParam())];
    bool byMenu = std::get<1>(GetParam());
    start();
    command.prepare(*this);
    if (byMenu)
        EXPECT_TRUE(memui::chooseMenu(main, command.menu));
    else
        EXPECT_TRUE(memui::clickButton(main, command.button));
    command.check(*this);
}

// Range leaves out its upper bound, so 0 to 8 gives the indices 0 to 7 for the eight cases; a
// ninth case would not run until the bound is raised. With the flag this makes 16 tests, named
// like "RefreshByMenu". The names must stay unique and free of spaces, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::Combine(::testing::Range<size_t>(0, 8), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>> &param) {
                             return std::string(commandCases()[std::get<0>(param.param)].name) +
                                    (std::get<1>(param.param) ? "ByMenu" : "ByButton");
                         });

using MainWindowTest = ShellTest;

TEST_F(MainWindowTest, StartsWithDefaultsAndTheResourceMenuStates)
{
    start();
    EXPECT_EQ(memui::caption(main), "Vide Rureda Devur #5");
    EXPECT_EQ(text(kIdAddress), kDefaultServerAddress);
    EXPECT_EQ(text(kIdFolder), videos);
    EXPECT_EQ(logText(), "Ready...\r\n");
    EXPECT_TRUE(memui::items(main, kIdShowList).empty());

    struct Item {
        int id;
        const char *text;
        bool checked;
        bool grayed;
    };
    const Item expected[] = {
        {kCmdGetSelected, "&Get Selected (1..n)", false, false},
        {kCmdGetNew, "Get &New", false, false},
        {kCmdReGetSelected, "&Re-Get Selected (1)", false, true},
        {kCmdVSplitMode, "&VSplit Mode", false, false},
        {kCmdTyStreamMode, "&TyStream Mode", true, false},
        {kCmdAbort, "&Abort", false, true},
        {kCmdEditDelete, "&Delete\tDEL", false, false},
        {kCmdFind, "&Find", false, true},
        {kCmdGroupByDay, "Group By Day of &Week", false, true},
        {kCmdAvSyncReport, "A/V S&ync Report", false, true},
        {kCmdMakeTxtFiles, "Make .&TXT Files", false, false},
        {kCmdSetPriority, "Set Priorit&y", false, true},
        {kCmdVerbose0, "Verbose Level &0", true, false},
        {kCmdVerbose3, "Verbose Level &3", false, false},
        {kCmdSetLength, "Set &Length", false, false},
        {kCmdPostProcess, "&Post Process .BAT", false, false},
        {kCmdMakeMpg, "Make .mpg after splitting", false, false},
        {kCmdEncodeH264, "Encode to H.264 (.mp4)", false, false},
        {kCmdAbout, "&About", false, false},
    };
    for (const Item &item : expected) {
        memui::MenuItemState state = memui::menuItem(main, item.id);
        EXPECT_TRUE(state.exists) << item.id;
        EXPECT_EQ(state.text, item.text) << item.id;
        EXPECT_EQ(state.checked, item.checked) << item.id;
        EXPECT_EQ(state.grayed, item.grayed) << item.id;
    }
}

TEST_F(MainWindowTest, TabVisitsTheControlsInResourceOrder)
{
    start();
    // Thirteen controls and then the first one again, so the last Tab also proves that the focus
    // wraps around.
    const int order[] = {kIdAddress, kIdFolder,   kIdShowList, kIdRefresh,   kIdSelectAll, kIdLogPane, kIdStatusLine,
                         kIdGet,     kIdGetParts, kIdClear,    kIdParseFile, kIdClose,     kIdDelete,  kIdAddress};
    EXPECT_EQ(memui::focusId(main), order[0]);
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
        memui::pressKey(main, memui::Key::Tab);
        EXPECT_EQ(memui::focusId(main), order[i]) << "after " << i << " tabs";
    }
}

TEST_F(MainWindowTest, RadioGroupsAndTheTxtOption)
{
    start();
    struct Step {
        int command;
        bool vsplit;
        int verbose;
        bool makeTxt;
    };
    // Each row is the full state expected after its command, and the rows build on each other.
    // Choosing VSplit twice shows that a radio item stays checked, whereas choosing the TXT item
    // twice turns it on and off again. The verbose level returns to 0 before the TXT steps, so the
    // two cannot be confused.
    const Step steps[] = {
        {kCmdVSplitMode, true, 0, false}, {kCmdVSplitMode, true, 0, false},   {kCmdTyStreamMode, false, 0, false},
        {kCmdVerbose3, false, 3, false},  {kCmdVerbose2, false, 2, false},    {kCmdVerbose1, false, 1, false},
        {kCmdVerbose0, false, 0, false},  {kCmdMakeTxtFiles, false, 0, true}, {kCmdMakeTxtFiles, false, 0, false},
        {kCmdVSplitMode, true, 0, false},
    };
    const int verboseItems[] = {kCmdVerbose0, kCmdVerbose1, kCmdVerbose2, kCmdVerbose3};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_TRUE(memui::chooseMenu(main, step.command));
        EXPECT_EQ(memui::menuItem(main, kCmdVSplitMode).checked, step.vsplit);
        EXPECT_EQ(memui::menuItem(main, kCmdTyStreamMode).checked, !step.vsplit);
        // The menu marks and the globals are checked side by side, since a command that updated
        // just one of them would show the user a setting the program does not use.
        EXPECT_EQ(downloadMode.load(), step.vsplit ? VSplit : TyStream);
        // Looks at all four items each time, so a mark left behind on the previous level fails
        // too.
        for (int level = 0; level < 4; ++level)
            EXPECT_EQ(memui::menuItem(main, verboseItems[level]).checked, level == step.verbose) << level;
        EXPECT_EQ(demuxOptions.verboseLevel.load(), step.verbose);
        EXPECT_EQ(memui::menuItem(main, kCmdMakeTxtFiles).checked, step.makeTxt);
        EXPECT_EQ(demuxOptions.makeTxtFiles.load(), step.makeTxt);
    }
    EXPECT_EQ(logText(), "Ready...\r\n");
}

TEST_F(MainWindowTest, EnterEscAndIdsWithoutCommandDoNothing)
{
    start();
    seedList(kThreeShows);
    setText(kIdAddress, "127.0.0.1");
    // Keys on a one-line field, then (tabbing on) on the multi-line log pane and on the list.
    // A focused push button would take Enter as its click: that is a button's own key.
    for (int tabs : {0, 5, 10}) {
        for (int i = 0; i < tabs; ++i)
            memui::pressKey(main, memui::Key::Tab);
        ASSERT_NE(memui::focusId(main), 0);
        memui::pressKey(main, memui::Key::Enter);
        memui::pressKey(main, memui::Key::Escape);
    }
    EXPECT_EQ(memui::focusId(main), kIdShowList);
    // Ids that have no command: Enter's and Esc's, grayed items, the Edit menu, notifications.
    const int idle[] = {
        kIdOk,           kIdCancel,      kCmdReGetSelected, kCmdAbort,       kCmdCut,       kCmdCopy,
        kCmdPaste,       kCmdEditDelete, kCmdFind,          kCmdGroupByDate, kCmdAbout,     kCmdAvSyncReport,
        kCmdSetPriority, kIdShowList,    kIdAddress,        kIdLogPane,      kIdStatusLine, 12345};
    for (int id : idle)
        for (unsigned notification : {0u, 1u, 2u, 0x300u})
            memui::sendMessage(main, kUiCommand, uiCommandParam(id, notification), 0);

    EXPECT_TRUE(memui::isAlive(main));
    EXPECT_EQ(logText(), "Ready...\r\n");
    EXPECT_EQ(memui::items(main, kIdShowList).size(), 3u);
    EXPECT_TRUE(memui::messageBoxes().empty());
    EXPECT_TRUE(memui::openFileRequests().empty());
    EXPECT_EQ(memui::receivedCount(main, kMsgJobDone), 0);
    EXPECT_FALSE(std::ifstream(iniPath()).good()) << "nothing may have saved the preferences yet";
}

TEST_F(MainWindowTest, LogPaneStaysNearItsHighWaterMark)
{
    start();
    WindowLogSink sink(main);
    // 99 characters and a line feed make each append exactly 100 long, which keeps the expected
    // length easy to follow.
    std::string line(99, 'x');
    line += '\n';
    size_t length = std::strlen("Ready...\r\n");
    // The pane starts at 10 characters and reaches 25010 after 250 appends. The next one cuts it
    // to 20011 and adds 100, giving 20111; from there a cut comes every 50 appends. So 600 rounds
    // go through seven cuts and not just the first.
    for (int i = 0; i < 600; ++i) {
        sink.logText(line.c_str());
        // Over 25000 characters, each append first drops 4999 of them after the first one.
        length = (length > 25000 ? length - 4999 : length) + line.size();
        ASSERT_EQ(logText().size(), length) << "append " << i;
        // A cut happens before the append and not after it, so the pane may exceed the mark by up
        // to one line, 25100 here.
        ASSERT_LE(length, 25000u + line.size());
    }
    // The first character of "Ready..." is outside the cut range, so it survives every cut while
    // the rest of that line goes.
    EXPECT_EQ(logText()[0], 'R');
}

TEST_F(MainWindowTest, TextsFromAnotherThreadArriveUnchangedAndInOrder)
{
    start();
    // Full of conversions on purpose: if the sink used this text as a format, %s and %n would read
    // arguments that do not exist.
    const char *percent = "100% done %s %d %n %%\r\n";
    std::thread worker([&] {
        WindowLogSink sink(main);
        sink.logText(percent);
        // Synchronous: the pane holds it once the call returns.
        EXPECT_NE(logText().find(percent), std::string::npos);
        sink.statusText("50% %s");
        // Here the format is meant to be expanded, once. The percent sign in the argument "a%b"
        // must come through as it is, which a second round of formatting would spoil.
        sendLog(&sink, "%s|%d\r\n", "a%b", 7);
    });
    worker.join();
    // Compares the whole pane, so a lost, repeated or reordered text fails as well.
    EXPECT_EQ(logText(), std::string("Ready...\r\n") + percent + "a%b|7\r\n");
    EXPECT_EQ(text(kIdStatusLine), "50% %s");
}

TEST_F(MainWindowTest, EditFieldFormatsAtMostItsBuffer)
{
    start();
    std::string longText(3000, 'y');
    // Works on the controls from the window's own thread, as the program does, and not from the
    // test's.
    memui::onWindowThread(main, [&] {
        EditField status(uiGetControl(main, kIdStatusLine));
        status.setText("%s", longText.c_str());
        // A null format must leave the field alone: the 1023 characters set just before are still
        // expected below.
        status.setText(nullptr);
        EditField log(uiGetControl(main, kIdLogPane));
        log.appendText("%s", longText.c_str());
        log.appendText(nullptr);
    });
    // Of the 3000 characters 1023 arrive, so a long text is cut and not refused. In the log pane
    // the limit applies to each append, not to the pane, which keeps its first line as well.
    EXPECT_EQ(text(kIdStatusLine), std::string(1023, 'y'));
    EXPECT_EQ(logText(), "Ready...\r\n" + std::string(1023, 'y'));
}

// Does not use start(), which would wait for a main window that never comes. The failure is
// registered before programEntry runs, and the program gets a thread of its own that is joined
// here, so TearDown() finds nothing left to close.
TEST_F(MainWindowTest, WindowThatCannotBeCreatedShowsItsMessageBox)
{
    memui::failDialogCreation(kMainDialogId);
    std::thread program([&] { EXPECT_EQ(programEntry(nullptr), 0); });
    program.join();
    std::vector<memui::MessageBoxRecord> boxes = memui::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error x40e8b8");
    EXPECT_EQ(boxes[0].caption, "maindlgController::doDialog");
    // There is no main window that could own the box. The program still returns 0, and it must not
    // write preferences for a window that never opened.
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style, kUiBoxWarning);
    EXPECT_FALSE(std::ifstream(iniPath()).good());
}

} // namespace
