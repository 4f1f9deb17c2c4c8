// The controls where FLTK's own widgets differ from what the program counts on: the log
// pane's CR LF text and positions, list items shown as plain text, the list's notifications,
// message boxes that show their text as given, and the file chooser with its filters.

// Before FLTK's headers: those of X11 define names that GoogleTest uses.
#include "fltk_test_support.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Window.H>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "file_filters.h"
#include "fltk_widgets.h"
#include "layouts.h"
#include "support/temp_dir.h"

namespace {

class ControlsTest : public FltkTest {};

std::string shown(UiWindow edit)
{
    auto *multi = dynamic_cast<MultiLineEdit *>(edit->widget);
    char *text = multi->buffer()->text();
    std::string copy = text;
    std::free(text);
    return copy;
}

TEST_F(ControlsTest, TheLogPaneKeepsCrLfAndCountsPositionsAsTheProgramDoes)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    UiWindow log = uiGetControl(main, kIdLogPane);
    uiSetText(log, "Ready...\r\n");
    uiEditSetSelection(log, -1, -1);
    uiEditReplaceSelection(log, "Got 100% of it\r\nnext");
    EXPECT_EQ(uiGetText(log), "Ready...\r\nGot 100% of it\r\nnext");
    EXPECT_EQ(uiGetTextLength(log), 30);
    EXPECT_EQ(shown(log), "Ready...\nGot 100% of it\nnext");

    // Positions count the CRs: 8..10 is the first line end, 10..14 "Got ".
    uiEditSetSelection(log, 8, 14);
    uiEditReplaceSelection(log, " ");
    EXPECT_EQ(uiGetText(log), "Ready... 100% of it\r\nnext");
    EXPECT_EQ(shown(log), "Ready... 100% of it\nnext");
    // A selection that ends between CR and LF leaves the LF.
    uiEditSetSelection(log, 0, 20);
    uiEditReplaceSelection(log, "");
    EXPECT_EQ(uiGetText(log), "\nnext");
    EXPECT_EQ(shown(log), "\nnext");
}

TEST_F(ControlsTest, AppendingToALongLogLeavesTheCaretAtTheEnd)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    UiWindow log = uiGetControl(main, kIdLogPane);
    for (int i = 0; i < 400; ++i) {
        int length = uiGetTextLength(log);
        uiEditSetSelection(log, length, length);
        uiEditReplaceSelection(log, ("line " + std::to_string(i) + "\r\n").c_str());
    }
    auto *multi = dynamic_cast<MultiLineEdit *>(log->widget);
    EXPECT_EQ(multi->insert_position(), multi->buffer()->length());
    settle(50);
    // Scrolled down: the end is in view, the first line is not.
    int x = 0, y = 0;
    EXPECT_NE(multi->position_to_xy(multi->buffer()->length(), &x, &y), 0);
    EXPECT_EQ(multi->position_to_xy(0, &x, &y), 0);
}

TEST_F(ControlsTest, ListItemsShowAndReadBackAsPlainText)
{
    UiWindow main = open(kMainDialogId);
    ASSERT_NE(main, nullptr);
    UiWindow list = uiGetControl(main, kIdShowList);
    const char *items[] = {"@C1@bformatted?", "100% @ noon", "", "plain"};
    for (const char *item : items)
        uiListAdd(list, item);
    ASSERT_EQ(uiListCount(list), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uiListItemText(list, i), items[i]);
    EXPECT_EQ(uiListItemText(list, 4), "");
    EXPECT_EQ(uiListItemText(list, -1), "");
    uiListSelectRange(list, 1, 99);
    EXPECT_EQ(uiListSelection(list), (std::vector<int>{1, 2, 3}));
    uiListReset(list);
    EXPECT_EQ(uiListCount(list), 0);
    EXPECT_TRUE(uiListSelection(list).empty());
    // The program's own changes notify nobody.
    EXPECT_TRUE(record.commands.empty());
}

TEST_F(ControlsTest, TheListTellsOfASelectionChangeAndOfADoubleClick)
{
    UiWindow parts = open(kPartsDialogId);
    ASSERT_NE(parts, nullptr);
    UiWindow list = uiGetControl(parts, kIdPartsList);
    for (const char *fsid : {"1001", "1002", "1003"})
        uiListAdd(list, fsid);
    auto *browser = dynamic_cast<Fl_Browser *>(list->widget);
    int rowHeight = browser->textsize() + 4;
    // A click on the second item, then a double click on the third.
    std::string window = xidOf(parts);
    int x = browser->x() + 20;
    int second = browser->y() + 2 + rowHeight + rowHeight / 2;
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(second), "click", "1"}));
    EXPECT_EQ(uiListSelection(list), (std::vector<int>{1}));
    EXPECT_EQ(record.commands, (std::vector<Command>{{kIdPartsList, kUiListSelectionChanged}}));
    record.commands.clear();
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(second + rowHeight),
                         "click", "--repeat", "2", "--delay", "80", "1"}));
    EXPECT_EQ(uiListSelection(list), (std::vector<int>{2}));
    EXPECT_EQ(record.commands,
              (std::vector<Command>{{kIdPartsList, kUiListSelectionChanged}, {kIdPartsList, kUiListDoubleClick}}));
}

// Closes the next message box once it shows, and keeps what it said.
std::string boxText;
void readAndCloseBox(void *)
{
    Fl_Window *box = Fl::modal();
    if (box == nullptr) {
        Fl::repeat_timeout(0.02, readAndCloseBox);
        return;
    }
    // The message is the longest label in the box; the others are the icon and the buttons.
    for (int i = 0; i < box->children(); ++i)
        if (box->child(i)->label() != nullptr && std::string(box->child(i)->label()).size() > boxText.size())
            boxText = box->child(i)->label();
    box->hide();
}

TEST_F(ControlsTest, AMessageBoxShowsItsTextAsGiven)
{
    boxText.clear();
    Fl::add_timeout(0.05, readAndCloseBox);
    EXPECT_EQ(uiMessageBox(nullptr, "Error opening document. [100%s]", nullptr, kUiBoxWarning), kIdOk);
    EXPECT_EQ(boxText, "Error opening document. [100%s]");
}

TEST(FileFilters, TheFourFiltersInOrderWithEveryFileForStarDotStar)
{
    EXPECT_EQ(chooserFilter(kTyFileOpenLayout),
              "TyStream Files (*.TY)\tBIN Files (*.BIN)\tDump Files (*.DUMP)\tAll Files (*)");
}

class OpenFileTest : public FltkTest {
protected:
    void SetUp() override
    {
        FltkTest::SetUp();
        ASSERT_FALSE(dir.empty());
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        oldDir = here;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *name : {"show.ty", "notes.txt", "LOUD.TY"})
            std::ofstream(dir + "/" + name) << "x";
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
        FltkTest::TearDown();
    }

    // Runs the Open dialog while another process types these keys into it.
    int choose(const std::string &typed, const std::vector<std::string> &then, std::string *path, long *error,
               int maxPath = 255)
    {
        std::string script = "xdotool search --sync --name 'File To Pelmark Process:' >/dev/null && sleep 0.3";
        if (!typed.empty())
            script += " && xdotool type --delay 40 '" + typed + "'";
        for (const std::string &key : then)
            script += " && sleep 0.2 && xdotool key " + key;
        pid_t user = fork();
        if (user == 0) {
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        OpenFileLayout layout = kTyFileOpenLayout;
        layout.maxPath = maxPath;
        int result = uiOpenFileDialog(nullptr, layout, path, error);
        waitpid(user, nullptr, 0);
        return result;
    }

    quillontest::TempDir temp{"quillon-chooser"};
    std::string dir = temp.path();
    std::string oldDir;
};

TEST_F(OpenFileTest, AChosenFileComesBackWithItsFullPath)
{
    std::string path;
    long error = 0;
    EXPECT_EQ(choose("show.ty", {"Return"}, &path, &error), 1);
    EXPECT_EQ(path, dir + "/show.ty");
}

TEST_F(OpenFileTest, CancelGivesZero)
{
    std::string path = "unchanged";
    long error = 0;
    EXPECT_EQ(choose("", {"Escape"}, &path, &error), 0);
    EXPECT_EQ(path, "unchanged");
}

TEST_F(OpenFileTest, APathLongerThanTheLayoutAllowsIsAFailureWithItsCode)
{
    std::string path;
    long error = 0;
    EXPECT_EQ(choose("LOUD.TY", {"Return"}, &path, &error, 10), -1);
    EXPECT_EQ(error, 0x3003);
    EXPECT_TRUE(path.empty());
}

} // namespace
