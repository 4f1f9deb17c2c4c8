// "Quillon.ini": what a start makes of a file, what each way of closing writes, and where.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demux_options.h"
#include "download.h"
#include "layouts.h"
#include "mux_format.h"
#include "server_address.h"
#include "shell_session.h"
#include "worker.h"

namespace {

struct LoadCase {
    const char *name;
    std::optional<std::string> file; // no file when absent
    std::string address;
    std::string folder; // kVideos: the fixture's Videos folder
    bool vsplit;
    bool makeTxt;
};

constexpr char kVideos[] = "<videos>";

const std::vector<LoadCase> &loadCases()
{
    static const std::vector<LoadCase> cases = {
        {"NoFile", std::nullopt, kDefaultServerAddress, kVideos, false, false},
        {"OnlyVSplitLeavesFieldsEmpty", "MODE:VSPLIT\n", "", "", true, false},
        {"LaterModeWins", "MODE:VSPLIT\nMODE:TyStream\n", "", "", false, false},
        {"OnlyMtxtOnCounts", "MTXT:OFF\nMTXT:\nmtxt:on\nMTXT:On\n", "", "", false, false},
        {"MtxtOn", "ADDR:a\nMTXT:ON\n", "a", "", false, true},
        {"EmptyAddress", "ADDR:\nLDIR:C:\\x\n", "", "C:\\x", false, false},
        {"LfLines", "ADDR:10.1.2.3\nLDIR:E:\\tv\nMODE:VSPLIT\nMTXT:ON\n", "10.1.2.3", "E:\\tv", true, true},
        {"CrLfLines", "ADDR:10.1.2.3\r\nLDIR:E:\\tv\r\nMODE:VSPLIT\r\nMTXT:ON\r\n", "10.1.2.3", "E:\\tv", true, true},
        {"FolderWithFinalBackslash", "LDIR:C:\\media\\\r\nADDR:h\r\n", "h", "C:\\media\\", false, false},
        {"BackslashesInsideTheFolder", "LDIR:\\\\server\\share\\n\\r\n", "", "\\\\server\\share\\n\\r", false, false},
        {"LastLineWithoutLineEnd", "LDIR:x\nADDR:tivo.local", "tivo.local", "x", false, false},
        {"LaterLineOverrides", "ADDR:a\nADDR:b\nLDIR:c\nLDIR:d\n", "b", "d", false, false},
        {"KeysAreCaseSensitiveAndStartTheLine", "addr:x\n ADDR:y\nLdir:z\n\n# ADDR:w\n", "", "", false, false},
        {"ValueWithSpacesAndPercents", "ADDR:my tivo %s\nLDIR:D:\\a b %d\\\n", "my tivo %s", "D:\\a b %d\\", false,
         false},
        // The rest of an overlong line is skipped, so it cannot pass for a line of its own.
        {"OverlongLine", "ADDR:" + std::string(1018, 'a') + "MODE:VSPLIT\nLDIR:f\n", std::string(1018, 'a'), "f", false,
         false},
    };
    return cases;
}

class PreferencesLoadTest : public ShellTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PreferencesLoadTest, StartReadsTheFile)
{
    const LoadCase &c = loadCases()[GetParam()];
    if (c.file)
        writeIni(*c.file);
    start();
    EXPECT_EQ(text(kIdAddress), c.address);
    EXPECT_EQ(text(kIdFolder), c.folder == kVideos ? videos : c.folder);
    EXPECT_EQ(downloadMode.load(), c.vsplit ? VSplit : TyStream);
    EXPECT_EQ(memui::menuItem(main, kCmdVSplitMode).checked, c.vsplit);
    EXPECT_EQ(memui::menuItem(main, kCmdTyStreamMode).checked, !c.vsplit);
    EXPECT_EQ(demuxOptions.makeTxtFiles.load(), c.makeTxt);
    EXPECT_EQ(memui::menuItem(main, kCmdMakeTxtFiles).checked, c.makeTxt);
    EXPECT_TRUE(memui::menuItem(main, kCmdVerbose0).checked);
    EXPECT_EQ(logText(), "Ready...\r\n");
    EXPECT_TRUE(memui::messageBoxes().empty());
}

// The parameter is only the index; the generator turns it into the row's name, so a failure names
// its case.
INSTANTIATE_TEST_SUITE_P(Files, PreferencesLoadTest, ::testing::Range<size_t>(0, loadCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &param) { return loadCases()[param.param].name; });

using PreferencesTest = ShellTest;

TEST_F(PreferencesTest, FolderInPlaceOfTheFileGivesDefaults)
{
    std::filesystem::create_directory(iniPath());
    start();
    EXPECT_EQ(text(kIdAddress), kDefaultServerAddress);
    EXPECT_EQ(text(kIdFolder), videos);
}

// The settings to make in the window and the exact file they must produce. After a restart the
// same values are expected back.
struct SaveCase {
    const char *name;
    std::string address;
    std::string folder;
    bool vsplit;
    bool makeTxt;
    std::string file;
};

TEST_F(PreferencesTest, SavedSettingsReadBackAsTheyWere)
{
    const SaveCase cases[] = {
        {"everything set", "127.0.0.1", "C:\\media\\", true, true,
         "ADDR:127.0.0.1\nLDIR:C:\\media\\\nMODE:VSPLIT\nMTXT:ON\n"},
        {"empty fields, option off", "", "", false, false, "ADDR:\nLDIR:\nMODE:TyStream\n"},
        {"spaces and percents", "my tivo %s", "D:\\a b %d\\", false, true,
         "ADDR:my tivo %s\nLDIR:D:\\a b %d\\\nMODE:TyStream\nMTXT:ON\n"},
    };
    start();
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        setText(kIdAddress, c.address);
        setText(kIdFolder, c.folder);
        memui::chooseMenu(main, c.vsplit ? kCmdVSplitMode : kCmdTyStreamMode);
        if (demuxOptions.makeTxtFiles.load() != c.makeTxt)
            memui::chooseMenu(main, kCmdMakeTxtFiles);
        restart();
        EXPECT_EQ(readIni(), c.file);
        EXPECT_EQ(text(kIdAddress), c.address);
        EXPECT_EQ(text(kIdFolder), c.folder == kVideos ? videos : c.folder);
        EXPECT_EQ(downloadMode.load(), c.vsplit ? VSplit : TyStream);
        EXPECT_EQ(memui::menuItem(main, kCmdVSplitMode).checked, c.vsplit);
        EXPECT_EQ(demuxOptions.makeTxtFiles.load(), c.makeTxt);
        EXPECT_EQ(memui::menuItem(main, kCmdMakeTxtFiles).checked, c.makeTxt);
    }
}

// The muxing option: only the exact line "MUX:1" turns it on; it is written only when on, so
// that a file without it reads as before.
TEST_F(PreferencesTest, MakeMpgIsTheLineMux1)
{
    struct Case {
        const char *file;
        bool on;
    };
    // The second row shows that a CR before the line end does not spoil the exact match. The third
    // puts four near misses in one file: another value, lower case, a leading space and no value.
    for (const Case &c : {Case{"ADDR:a\nMUX:1\n", true}, Case{"MUX:1\r\nMTXT:ON\r\n", true},
                          Case{"MUX:0\nmux:1\n MUX:1\nMUX:\n", false}, Case{"ADDR:a\n", false}}) {
        SCOPED_TRACE(c.file);
        writeIni(c.file);
        start();
        EXPECT_EQ(memui::menuItem(main, kCmdMakeMpg).checked, c.on);
        EXPECT_EQ(muxFormat.load(), c.on ? kMuxMpg : kMuxNone);
        memui::closeBox(main);
        waitForExit();
        prepareNextRun();
    }
    start();
    // Known texts in both fields let the whole file be compared below, not just its last line.
    setText(kIdAddress, "h");
    setText(kIdFolder, "f");
    ASSERT_TRUE(memui::chooseMenu(main, kCmdMakeMpg));
    EXPECT_TRUE(memui::menuItem(main, kCmdMakeMpg).checked);
    restart();
    EXPECT_EQ(readIni(), "ADDR:h\nLDIR:f\nMODE:TyStream\nMUX:1\n");
    EXPECT_TRUE(memui::menuItem(main, kCmdMakeMpg).checked);
    // The same command turns the option off again, and the next file must lose the line instead of
    // holding "MUX:0".
    ASSERT_TRUE(memui::chooseMenu(main, kCmdMakeMpg));
    EXPECT_FALSE(memui::menuItem(main, kCmdMakeMpg).checked);
    EXPECT_EQ(muxFormat.load(), kMuxNone);
    restart();
    EXPECT_EQ(readIni(), "ADDR:h\nLDIR:f\nMODE:TyStream\n");
}

// The encode option is a line of its own beside the mux option's, read and written the same
// way; with both on, a job encodes (the .mp4 stands in for the .mpg).
TEST_F(PreferencesTest, EncodeH264IsTheLineEncode1)
{
    struct Case {
        const char *file;
        bool encode, mux;
    };
    for (const Case &c :
         {Case{"ADDR:a\nENCODE:1\n", true, false}, Case{"MUX:1\r\nENCODE:1\r\n", true, true},
          Case{"ENCODE:0\nencode:1\n ENCODE:1\nENCODE\n", false, false}, Case{"MUX:1\n", false, true}}) {
        SCOPED_TRACE(c.file);
        writeIni(c.file);
        start();
        EXPECT_EQ(memui::menuItem(main, kCmdEncodeH264).checked, c.encode);
        EXPECT_EQ(encodeH264.load(), c.encode);
        EXPECT_EQ(memui::menuItem(main, kCmdMakeMpg).checked, c.mux);
        memui::closeBox(main);
        waitForExit();
        prepareNextRun();
    }
    writeIni("ADDR:a\n");
    start();
    setText(kIdAddress, "h");
    setText(kIdFolder, "f");
    ASSERT_TRUE(memui::chooseMenu(main, kCmdEncodeH264));
    EXPECT_TRUE(memui::menuItem(main, kCmdEncodeH264).checked);
    EXPECT_FALSE(memui::menuItem(main, kCmdMakeMpg).checked);
    restart();
    EXPECT_EQ(readIni(), "ADDR:h\nLDIR:f\nMODE:TyStream\nENCODE:1\n");
    EXPECT_TRUE(memui::menuItem(main, kCmdEncodeH264).checked);
    ASSERT_TRUE(memui::chooseMenu(main, kCmdMakeMpg));
    restart();
    EXPECT_EQ(readIni(), "ADDR:h\nLDIR:f\nMODE:TyStream\nMUX:1\nENCODE:1\n");
    ASSERT_TRUE(memui::chooseMenu(main, kCmdEncodeH264));
    EXPECT_FALSE(memui::menuItem(main, kCmdEncodeH264).checked);
    EXPECT_FALSE(encodeH264.load());
    restart();
    EXPECT_EQ(readIni(), "ADDR:h\nLDIR:f\nMODE:TyStream\nMUX:1\n");
}

// A folder named like the file makes every write fail with a message box: one box per
// write shows how often each way of closing writes.
TEST_F(PreferencesTest, EachWayOfClosingWritesExactlyOnce)
{
    // Plain function pointers are enough, since the lambdas capture nothing and get the window as
    // an argument. It must be passed in, because every run has its own.
    struct Way {
        const char *name;
        void (*close)(UiWindow);
    };
    const Way ways[] = {
        {"close box", [](UiWindow w) { memui::closeBox(w); }},
        {"Close button", [](UiWindow w) { memui::clickButton(w, kIdClose); }},
        {"Exit", [](UiWindow w) { memui::chooseMenu(w, kCmdExit); }},
    };
    // Made once, ahead of the loop, and needed by all three runs.
    std::filesystem::create_directory(iniPath());
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        start();
        way.close(main);
        // The boxes are counted only after the program has ended, so that a second write late in
        // the shutdown would be seen as well.
        waitForExit();
        std::vector<memui::MessageBoxRecord> boxes = memui::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The preference file could not be updated!");
        EXPECT_TRUE(boxes[0].defaultCaption);
        // The warning belongs to no window.
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].style, kUiBoxWarning | kUiBoxTaskModal);
        prepareNextRun();
    }
}

TEST_F(PreferencesTest, WriteThatFailsIsReported)
{
    // Started before the link exists, so that this start finds no file. Reading "/dev/full" would
    // give an endless run of zero bytes.
    start();
    // Opens fine; the writing fails once the data reaches the device.
    std::filesystem::create_symlink("/dev/full", iniPath());
    memui::closeBox(main);
    waitForExit();
    std::vector<memui::MessageBoxRecord> boxes = memui::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // A write error may show only when buffered data is flushed or the file is closed, so a
    // successful open must not be taken for a successful save.
    EXPECT_EQ(boxes[0].text, "The preference file could not be updated!");
}

TEST_F(PreferencesTest, FileStaysInTheStartDirectoryWhenTheOpenDialogMovesAway)
{
    std::string elsewhere = dir + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    writeIni("ADDR:first\n");
    start();
    // The dialog returns no file, so no job starts, but it leaves the program in another current
    // directory.
    memui::answerOpenFile({0, "", 0, elsewhere});
    memui::clickButton(main, kIdParseFile);
    setText(kIdAddress, "second");
    memui::closeBox(main);
    waitForExit();
    // Makes sure that the directory really moved; otherwise the two checks after it would prove
    // nothing.
    EXPECT_EQ(std::filesystem::current_path(), elsewhere);
    // The folder is empty and not the default, because the file read at the start had only an
    // address line.
    EXPECT_EQ(readIni(), "ADDR:second\nLDIR:\nMODE:TyStream\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/Quillon.ini"));
}

TEST_F(PreferencesTest, NoCurrentDirectoryGivesDefaultsAndWritesNothing)
{
    writeIni("ADDR:from the file\n");
    memui::failCurrentDirectory(true);
    start();
    EXPECT_EQ(text(kIdAddress), kDefaultServerAddress);
    EXPECT_EQ(text(kIdFolder), videos);
    EXPECT_EQ(logText(), "Ready...\r\n");
    setText(kIdAddress, "changed");
    memui::closeBox(main);
    waitForExit();
    std::vector<memui::MessageBoxRecord> boxes = memui::messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const memui::MessageBoxRecord &box : boxes) {
        EXPECT_EQ(box.text, "We failed to get the current working directory!\n");
        EXPECT_EQ(box.style, kUiBoxWarning | kUiBoxTaskModal);
    }
    EXPECT_EQ(readIni(), "ADDR:from the file\n");
}

} // namespace
