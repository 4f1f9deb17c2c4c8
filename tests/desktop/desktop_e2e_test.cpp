// The Linux desktop Quillon as a user drives it, on a virtual display, against the real
// quillond on an mfsimage disk holding tysynth recordings: address and folder typed, Refresh,
// a selection, Get in both modes, Get Parts through the parts dialog, the number dialog,
// Parse File through the file chooser, Close. What it writes must be what quillon-cli writes
// of the same recordings, and "Quillon.ini" must hold the four settings; the Options item that
// muxes a split must leave an .mpg and be saved as "MUX:1". Its controls must sit
// where the layout data puts them, on the screen as well as by its own account.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layouts.h"
#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace {

using namespace quillontest;

constexpr char kMainCaption[] = "Vide Rureda Devur #5";

// --- what the program reports of itself ----------------------------------------------------

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct DialogReport {
    int id = 0;
    Rect window;
    int menuHeight = 0;
    int baseX = 0, baseY = 0;
    bool fixedPitch = false;
    std::vector<std::pair<int, Rect>> controls; // id, in layout order
    Rect control(int controlId) const
    {
        for (const auto &c : controls)
            if (c.first == controlId)
                return c.second;
        return Rect();
    }
};

struct Report {
    std::vector<DialogReport> dialogs; // in the order shown
    std::vector<std::string> enabled;  // "DIALOG CONTROL 0|1"
    const DialogReport *last(int dialogId) const
    {
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
            if (it->id == dialogId)
                return &*it;
        return nullptr;
    }
    int count(int dialogId) const
    {
        int n = 0;
        for (const DialogReport &d : dialogs)
            n += d.id == dialogId;
        return n;
    }
    int times(int dialog, int control, int state) const
    {
        std::string line = std::to_string(dialog) + " " + std::to_string(control) + " " + std::to_string(state);
        int n = 0;
        for (const std::string &e : enabled)
            n += e == line;
        return n;
    }
};

Report readReport(const std::string &path)
{
    Report report;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "dialog") {
            DialogReport d;
            int fixed = 0;
            words >> d.id >> d.window.x >> d.window.y >> d.window.w >> d.window.h >> d.menuHeight >> d.baseX >>
                d.baseY >> fixed;
            d.fixedPitch = fixed != 0;
            report.dialogs.push_back(d);
        } else if (kind == "control" && !report.dialogs.empty()) {
            int index = 0, id = 0;
            Rect r;
            words >> index >> id >> r.x >> r.y >> r.w >> r.h;
            report.dialogs.back().controls.emplace_back(id, r);
        } else if (kind == "enabled") {
            std::string rest;
            std::getline(words, rest);
            report.enabled.push_back(rest.substr(rest.find_first_not_of(' ')));
        }
    }
    return report;
}

// --- the user's hand and eyes --------------------------------------------------------------

std::string xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult result = runProcess(argv, ".", {}, 30);
    EXPECT_EQ(result.status, 0) << "xdotool " << args[0] << ": " << result.err;
    return result.out;
}

std::string windowNamed(const std::string &caption)
{
    std::string out = xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + caption + "$"});
    return out.substr(0, out.find('\n'));
}

bool windowShown(const std::string &caption)
{
    return runProcess({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + caption + "$"}, ".", {}, 30)
               .status == 0;
}

void clickAt(const std::string &window, int x, int y, const std::vector<std::string> &modifiers = {})
{
    std::vector<std::string> args = {"mousemove", "--window", window, std::to_string(x), std::to_string(y)};
    for (const std::string &m : modifiers)
        args.insert(args.end(), {"keydown", m});
    args.insert(args.end(), {"click", "1"});
    for (const std::string &m : modifiers)
        args.insert(args.end(), {"keyup", m});
    xdotool(args);
}

void clickControl(const std::string &window, const DialogReport &dialog, int id)
{
    Rect r = dialog.control(id);
    ASSERT_GT(r.w, 0) << "no control " << id;
    clickAt(window, r.x + r.w / 2, r.y + r.h / 2);
}

void keys(const std::string &window, const std::vector<std::string> &names)
{
    std::vector<std::string> args = {"mousemove", "--window", window, "3", "3", "key", "--delay", "60"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(args);
}

// Replaces a field's text as a user does: click, select all, type.
void retype(const std::string &window, const DialogReport &dialog, int id, const std::string &text)
{
    clickControl(window, dialog, id);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "15", text});
}

struct Image {
    int w = 0, h = 0;
    std::string rgb;
    bool valid() const { return w > 0 && h > 0 && rgb.size() >= static_cast<size_t>(w) * h * 3; }
    // 0..255 each.
    int r(int x, int y) const { return static_cast<unsigned char>(rgb[(static_cast<size_t>(y) * w + x) * 3]); }
    int g(int x, int y) const { return static_cast<unsigned char>(rgb[(static_cast<size_t>(y) * w + x) * 3 + 1]); }
    int b(int x, int y) const { return static_cast<unsigned char>(rgb[(static_cast<size_t>(y) * w + x) * 3 + 2]); }
    bool white(int x, int y) const { return r(x, y) == 255 && g(x, y) == 255 && b(x, y) == 255; }
    bool dark(int x, int y) const { return r(x, y) + g(x, y) + b(x, y) < 200; }
    // The selection colour: a strong blue.
    bool selected(int x, int y) const { return b(x, y) > 100 && r(x, y) < 60 && g(x, y) < 60; }
};

// What the window shows, as the X server has it; also saved as PNG when savePath is given.
Image grab(const std::string &window, const std::string &savePath = "")
{
    Image image;
    ProcessResult shot = runProcess({"/usr/bin/import", "-window", window, "-depth", "8", "ppm:-"}, ".", {}, 30);
    if (shot.status != 0)
        return image;
    std::istringstream in(shot.out);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.w >> image.h >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255)
        return Image();
    image.rgb = shot.out.substr(static_cast<size_t>(in.tellg()));
    if (!savePath.empty())
        runProcess({"/usr/bin/import", "-window", window, savePath}, ".", {}, 30);
    return image;
}

// Rows of text in a list box's area: runs of scan lines with dark pixels.
int textRows(const Image &image, const Rect &list)
{
    int rows = 0;
    bool inRow = false;
    // Above the horizontal scroll bar, right of the frame.
    for (int y = list.y + 3; y < list.y + list.h - 20 && y < image.h; ++y) {
        bool ink = false;
        for (int x = list.x + 4; x < list.x + list.w / 2 && x < image.w && !ink; ++x)
            ink = image.dark(x, y) || image.selected(x, y);
        if (ink && !inRow)
            ++rows;
        inRow = ink;
    }
    return rows;
}

// Rows highlighted as selected in the list's area.
// The list positions whose rows show the selection colour.
std::vector<int> selectedRows(const Image &image, const Rect &list, int rowHeight, int rows)
{
    std::vector<int> lit;
    for (int row = 0; row < rows; ++row) {
        int y = list.y + 3 + row * rowHeight + rowHeight / 2;
        if (y < image.h && image.selected(list.x + list.w / 3, y))
            lit.push_back(row);
    }
    return lit;
}

bool sameFile(const std::string &a, const std::string &b)
{
    std::string left = readFile(a);
    return !left.empty() && left == readFile(b);
}

int pixels(int units, int base, int divisor)
{
    return (units * base * 2 + divisor) / (divisor * 2);
}

// --- the fixture: the station, the references, the program ---------------------------------

class DesktopTest : public ::testing::Test {
public:
    static std::unique_ptr<Station> station;

    static void SetUpTestSuite()
    {
        if (!inOwnNetns() || std::getenv("DISPLAY") == nullptr)
            return;
        station = std::make_unique<Station>();
        station->startTwoRecordings();
    }

    static void TearDownTestSuite() { station.reset(); }

    void SetUp() override
    {
        if (station == nullptr)
            GTEST_SKIP() << "run through tests/netns-run.sh and tests/desktop/with-display.sh";
        ASSERT_TRUE(station->failure.empty()) << station->failure;
        work = station->path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(work + "/run");
        report = work + "/report.txt";
    }

    void TearDown() override
    {
        // For a look at what went wrong: the test's folder is kept where this names.
        const char *keep = std::getenv("QUILLON_KEEP_FAILED");
        if (keep != nullptr && HasFailure()) {
            std::error_code error;
            fs::copy(work, std::string(keep) + "/" + fs::path(work).filename().string(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        }
        // A program still running after a failure is ended here (waitProcess kills it).
        if (program > 0)
            waitProcess(program, 0);
        program = -1;
    }

    // home: the user's home folder for the run (default: the folder it starts in).
    void startProgram(const std::string &home = "")
    {
        program = startProcess(
            {QUILLON_PATH}, work + "/run",
            {"HOME=" + (home.empty() ? work + "/run" : home), "XDG_CONFIG_HOME=", "QUILLON_LAYOUT_REPORT=" + report},
            work + "/quillon.log");
        ASSERT_GT(program, 0);
        main = windowNamed(kMainCaption);
        ASSERT_FALSE(main.empty()) << readFile(work + "/quillon.log");
        ASSERT_TRUE(waitUntil([&] { return readReport(report).last(kMainDialogId) != nullptr; }, 10000));
        layout = *readReport(report).last(kMainDialogId);
    }

    // A job has run once the Get button came back as often as it went.
    void waitForJobs(int jobs)
    {
        bool done = waitUntil(
            [&] {
                Report r = readReport(report);
                return r.times(kMainDialogId, kIdGet, 1) >= jobs && r.times(kMainDialogId, kIdGet, 0) >= jobs;
            },
            60000);
        ASSERT_TRUE(done) << "job " << jobs << " did not end";
    }

    void waitForDialog(int id, int shown)
    {
        ASSERT_TRUE(waitUntil([&] { return readReport(report).count(id) >= shown; }, 10000)) << "dialog " << id;
    }

    // Parse File on sample.ty in the folder the program starts in, where the chooser opens;
    // jobs counts this one.
    void parseSample(int jobs)
    {
        clickControl(main, layout, kIdParseFile);
        std::string chooser = windowNamed("File To Pelmark Process:");
        ASSERT_FALSE(chooser.empty());
        xdotool({"mousemove", "--window", chooser, "5", "5", "type", "--delay", "40", "sample.ty"});
        keys(chooser, {"Return"});
        waitForJobs(jobs);
    }

    void saveScreenshot(const std::string &window, const std::string &name)
    {
        std::string path = work + "/" + name;
        Image shown = grab(window, path);
        ASSERT_TRUE(shown.valid());
        const char *update = std::getenv("QUILLON_UPDATE_SCREENSHOTS");
        if (update != nullptr && std::string(update) == "1") {
            fs::create_directories(std::string(QUILLON_SOURCE_DIR) + "/docs/screenshots");
            fs::copy_file(path, std::string(QUILLON_SOURCE_DIR) + "/docs/screenshots/" + name,
                          fs::copy_options::overwrite_existing);
        }
    }

    std::string work;
    std::string report;
    pid_t program = -1;
    std::string main;
    DialogReport layout;
};

std::unique_ptr<Station> DesktopTest::station;

TEST_F(DesktopTest, TheControlsSitWhereTheLayoutPutsThem)
{
    // Short texts in the fields, clear of the middle where the white inside is looked for.
    writeFile(work + "/run/Quillon.ini", "ADDR:127.0.0.1\nLDIR:/tmp\n");
    startProgram();
    const DialogLayout *recipe = findDialogLayout(kMainDialogId);
    ASSERT_NE(recipe, nullptr);
    // The font's own units, and a fixed-pitch font, so that the list's columns line up.
    EXPECT_TRUE(layout.fixedPitch);
    ASSERT_GT(layout.baseX, 0);
    ASSERT_GT(layout.baseY, 0);
    ASSERT_GT(layout.menuHeight, 0);
    EXPECT_EQ(layout.window.w, pixels(recipe->cx, layout.baseX, 4));
    EXPECT_EQ(layout.window.h, layout.menuHeight + pixels(recipe->cy, layout.baseY, 8));
    ASSERT_EQ(layout.controls.size(), static_cast<size_t>(recipe->controlCount));
    for (int i = 0; i < recipe->controlCount; ++i) {
        const ControlLayout &c = recipe->controls[i];
        const Rect &r = layout.controls[static_cast<size_t>(i)].second;
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_EQ(layout.controls[static_cast<size_t>(i)].first, c.id);
        EXPECT_EQ(r.x, pixels(c.x, layout.baseX, 4));
        EXPECT_EQ(r.y, layout.menuHeight + pixels(c.y, layout.baseY, 8));
        EXPECT_EQ(r.w, pixels(c.cx, layout.baseX, 4));
        EXPECT_EQ(r.h, pixels(c.cy, layout.baseY, 8));
    }

    // The X server's window is that size, and the screen shows the editable fields and the
    // list (white inside) exactly where the program says they are (the dialog's grey around).
    std::string geometry = xdotool({"getwindowgeometry", main});
    EXPECT_NE(geometry.find(std::to_string(layout.window.w) + "x" + std::to_string(layout.window.h)), std::string::npos)
        << geometry;
    Image shown = grab(main);
    ASSERT_TRUE(shown.valid());
    EXPECT_EQ(shown.w, layout.window.w);
    EXPECT_EQ(shown.h, layout.window.h);
    for (int id : {kIdAddress, kIdFolder, kIdShowList}) {
        SCOPED_TRACE("control " + std::to_string(id));
        Rect r = layout.control(id);
        // Inside: clear of the text at the left and of the list's scroll bars.
        EXPECT_TRUE(shown.white(r.x + r.w / 2, r.y + r.h / 2));
        EXPECT_TRUE(shown.white(r.x + r.w / 2, r.y + 4));
        EXPECT_FALSE(shown.white(r.x - 3, r.y + r.h / 2));
        EXPECT_FALSE(shown.white(r.x + r.w / 2, r.y - 3));
        EXPECT_FALSE(shown.white(r.x + r.w + 2, r.y + r.h / 2));
    }
    // The read-only log pane and status line are not white: they take no typing.
    for (int id : {kIdLogPane, kIdStatusLine}) {
        Rect r = layout.control(id);
        EXPECT_FALSE(shown.white(r.x + r.w / 2, r.y + r.h - 5)) << id;
    }

    clickControl(main, layout, kIdClose);
    EXPECT_EQ(waitProcess(program, 20), 0);
    program = -1;
}

TEST_F(DesktopTest, AUserSessionWritesWhatTheCommandLineWrites)
{
    const std::string out = work + "/out";
    for (const char *d : {"ty", "vsplit", "parts", "ref-ty", "ref-vsplit", "ref-parts", "ref-split"})
        fs::create_directories(out + "/" + d);
    // The command line's view of the same recordings.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"get", "-d", out + "/ref-ty", "1", "2"},
                                                 {"get", "-d", out + "/ref-vsplit", "-m", "vsplit", "1", "2"},
                                                 {"parts", "-d", out + "/ref-parts", "-m", "vsplit", "2", "2002"}}) {
        ProcessResult r = station->cli(args, work);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    fs::copy_file(station->path("one.ty"), out + "/ref-split/sample.ty");
    ProcessResult split = runProcess({CLI_PATH, "split", out + "/ref-split/sample.ty"}, work, {}, 120);
    EXPECT_EQ(split.status, 0) << split.err;
    // The file to parse waits in the folder the program starts in, where the chooser opens.
    fs::copy_file(station->path("one.ty"), work + "/run/sample.ty");

    startProgram();
    const Rect list = layout.control(kIdShowList);

    SCOPED_TRACE("address, folder, Refresh");
    retype(main, layout, kIdAddress, "127.0.0.1");
    retype(main, layout, kIdFolder, out + "/ty");
    clickControl(main, layout, kIdRefresh);
    ASSERT_TRUE(waitUntil([&] { return textRows(grab(main), list) == 2; }, 10000))
        << "the list did not fill: " << textRows(grab(main, work + "/no-list.png"), list) << " rows\n"
        << readFile(work + "/quillon.log");

    SCOPED_TRACE("both recordings selected, Get in TyStream mode");
    int rowHeight = layout.baseY;
    int firstRow = list.y + 3 + rowHeight / 2;
    clickAt(main, list.x + 40, firstRow);
    clickAt(main, list.x + 40, firstRow + rowHeight, {"shift"});
    EXPECT_EQ(selectedRows(grab(main), list, rowHeight, 4), (std::vector<int>{0, 1}));
    clickControl(main, layout, kIdGet);
    waitForJobs(1);
    for (const char *f : {"Nova-Stars- Part-.ty", "Frontline.ty"})
        EXPECT_TRUE(sameFile(out + "/ty/" + f, out + "/ref-ty/" + f)) << f;

    SCOPED_TRACE("VSplit mode from the File menu, Get again");
    keys(main, {"alt+f", "v"});
    retype(main, layout, kIdFolder, out + "/vsplit");
    clickControl(main, layout, kIdGet);
    waitForJobs(2);
    for (const char *f : {"Nova-Stars- Part-", "Frontline"})
        for (const char *ext : {".m2v", ".m2a"})
            EXPECT_TRUE(sameFile(out + "/vsplit/" + f + ext, out + "/ref-vsplit/" + f + ext)) << f << ext;

    SCOPED_TRACE("Get Parts: the second part of Frontline");
    retype(main, layout, kIdFolder, out + "/parts");
    clickAt(main, list.x + 40, firstRow + rowHeight);
    clickControl(main, layout, kIdGetParts);
    waitForDialog(kPartsDialogId, 1);
    std::string parts = windowNamed("Get FSID By Parts:");
    DialogReport partsLayout = *readReport(report).last(kPartsDialogId);
    Rect partsList = partsLayout.control(kIdPartsList);
    ASSERT_TRUE(waitUntil([&] { return textRows(grab(parts), partsList) == 2; }, 5000));
    clickAt(parts, partsList.x + 20, partsList.y + 3 + partsLayout.baseY + partsLayout.baseY / 2);
    saveScreenshot(parts, "linux-parts-dialog.png");
    clickControl(parts, partsLayout, kIdPartsGo);
    waitForJobs(3);
    for (const char *ext : {".m2v", ".m2a"})
        EXPECT_TRUE(sameFile(out + "/parts/Frontline" + std::string(ext), out + "/ref-parts/Frontline" + ext)) << ext;

    SCOPED_TRACE("the number dialog: Set Initial Jump, 0");
    keys(main, {"alt+o", "j"});
    waitForDialog(kNumberDialogId, 1);
    std::string number = windowNamed("Enter a Positive Integer:");
    keys(number, {"0"});
    saveScreenshot(number, "linux-number-dialog.png");
    keys(number, {"Return"});
    ASSERT_TRUE(waitUntil([&] { return !windowShown("Enter a Positive Integer:"); }, 5000));

    saveScreenshot(main, "linux-main-window.png");

    SCOPED_TRACE("Parse File through the file chooser");
    ASSERT_NO_FATAL_FAILURE(parseSample(4));
    for (const char *ext : {".m2v", ".m2a"})
        EXPECT_TRUE(sameFile(work + "/run/sample.ty" + std::string(ext), out + "/ref-split/sample.ty" + ext)) << ext;

    SCOPED_TRACE("Make .TXT Files on, Close");
    keys(main, {"alt+o", "t"});
    clickControl(main, layout, kIdClose);
    EXPECT_EQ(waitProcess(program, 20), 0);
    program = -1;
    EXPECT_EQ(readFile(work + "/run/Quillon.ini"), "ADDR:127.0.0.1\nLDIR:" + out + "/parts\nMODE:VSPLIT\nMTXT:ON\n");
}

// A new user's first start: no "Quillon.ini", a ~/Videos folder, only the address typed in.
// The folder field names ~/Videos, Get downloads there, About opens and closes, and Close
// saves the folder.
TEST_F(DesktopTest, AFirstStartDownloadsIntoVideos)
{
    const std::string home = work + "/home";
    fs::create_directories(home + "/Videos");
    fs::create_directories(work + "/ref");
    ProcessResult r = station->cli({"get", "-d", work + "/ref", "1"}, work);
    ASSERT_EQ(r.status, 0) << r.err;

    startProgram(home);
    const Rect list = layout.control(kIdShowList);
    retype(main, layout, kIdAddress, "127.0.0.1");
    clickControl(main, layout, kIdRefresh);
    ASSERT_TRUE(waitUntil([&] { return textRows(grab(main), list) == 2; }, 10000)) << readFile(work + "/quillon.log");
    clickAt(main, list.x + 40, list.y + 3 + layout.baseY / 2);
    clickControl(main, layout, kIdGet);
    waitForJobs(1);
    EXPECT_TRUE(sameFile(home + "/Videos/Nova-Stars- Part-.ty", work + "/ref/Nova-Stars- Part-.ty"));
    EXPECT_FALSE(fs::exists(work + "/run/Nova-Stars- Part-.ty"));

    SCOPED_TRACE("Help, About, and Enter to close it");
    keys(main, {"alt+h", "a"});
    waitForDialog(kAboutDialogId, 1);
    std::string about = windowNamed("About Quillon");
    ASSERT_FALSE(about.empty());
    saveScreenshot(about, "linux-about-dialog.png");
    keys(about, {"Return"});
    ASSERT_TRUE(waitUntil([&] { return !windowShown("About Quillon"); }, 5000));

    clickControl(main, layout, kIdClose);
    EXPECT_EQ(waitProcess(program, 20), 0);
    program = -1;
    EXPECT_EQ(readFile(work + "/run/Quillon.ini"), "ADDR:127.0.0.1\nLDIR:" + home + "/Videos\nMODE:TyStream\n");
}

// The muxing option from the Options menu: its last item, reached from the keyboard. Parse
// File then leaves an .mpg beside the split; the choice is saved as "MUX:1", read back on the
// next start, and gone from the file once turned off.
TEST_F(DesktopTest, MakeMpgAfterSplittingMuxesParseFileAndIsSaved)
{
    fs::copy_file(station->path("one.ty"), work + "/run/sample.ty");
    const auto close = [&] {
        clickControl(main, layout, kIdClose);
        EXPECT_EQ(waitProcess(program, 30), 0);
        program = -1;
    };
    // Both streams, as ffprobe sees them (a DVD stream also holds navigation data).
    const auto bothStreamsIn = [](const std::string &path) {
        std::string types = runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                                        "default=nw=1", "file:" + path})
                                .out;
        return types.find("codec_type=video\n") != std::string::npos &&
               types.find("codec_type=audio\n") != std::string::npos;
    };

    // Down to the item: one press per item that takes the keyboard before it, and one more,
    // which stays on it, for a menu that opens with nothing selected.
    std::vector<std::string> toMakeMpg = {"alt+o", "Down"};
    const MenuLayout *menu = findMenuLayout(kMainMenuId);
    ASSERT_NE(menu, nullptr);
    bool inOptions = false;
    for (int i = 0; i < menu->itemCount && menu->items[i].id != kCmdMakeMpg; ++i) {
        const MenuItemLayout &item = menu->items[i];
        if (item.flags & kMenuPopup)
            inOptions = std::string(item.text) == "&Options";
        else if (inOptions && item.id != 0 && !(item.flags & kMenuGrayed))
            toMakeMpg.push_back("Down");
    }
    toMakeMpg.push_back("Return");
    ASSERT_NE(findMenuItem(*menu, kCmdMakeMpg), nullptr);
    EXPECT_STREQ(findMenuItem(*menu, kCmdMakeMpg)->text, "Make .mpg after splitting");

    startProgram();
    keys(main, toMakeMpg);
    parseSample(1);
    EXPECT_TRUE(bothStreamsIn(work + "/run/sample.ty.mpg")) << readFile(work + "/quillon.log");
    close();
    std::string ini = readFile(work + "/run/Quillon.ini");
    EXPECT_NE(ini.find("\nMUX:1\n"), std::string::npos) << ini;

    SCOPED_TRACE("started again: still on; then off");
    // The report goes on from the first run: jobs count on.
    startProgram();
    parseSample(2);
    EXPECT_TRUE(bothStreamsIn(work + "/run/sample.ty-1.mpg"));
    keys(main, toMakeMpg);
    parseSample(3);
    EXPECT_TRUE(fs::exists(work + "/run/sample.ty-2.m2v"));
    EXPECT_FALSE(fs::exists(work + "/run/sample.ty-2.mpg"));
    close();
    ini = readFile(work + "/run/Quillon.ini");
    EXPECT_EQ(ini.find("MUX"), std::string::npos) << ini;
}

} // namespace
