// The parts dialog through Get Parts, the number dialog through Set Initial Jump and
// Set Length, and the About dialog, answered the way a user would.
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "about_dialog.h"
#include "demux_options.h"
#include "layouts.h"
#include "main_dialog.h"
#include "number_dialog.h"
#include "parts_dialog.h"
#include "quillon_version.h"
#include "shell_session.h"
#include "worker.h"

namespace {

// Builds count consecutive ids from first on, with the separator only between them: fsidList(3,
// 5000, ',') gives "5000,5001,5002". The same helper makes both the tags fed in and the list
// expected back, so only the separator may differ between the two.
std::string fsidList(int count, int first, char separator)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? std::string(1, separator) : std::string()) + std::to_string(first + i);
    return list;
}

// Each test calls startWithShow and then getParts, once per start: getParts waits for a first
// job-done message, and one left from an earlier job in the same run would make a cancelled dialog
// look like a started job.
class PartsDialogTest : public ShellTest {
public:
    // One recording with this TyStream value (first character included), selected.
    void startWithShow(const std::string &tags)
    {
        start();
        setText(kIdAddress, "127.0.0.1");
        setText(kIdFolder, dir);
        // The listing holds one recording per line, so the line end completes the only record,
        // which then has index 0 in the list.
        seedList(tags + "\n");
        memui::selectItems(main, kIdShowList, {0});
    }
    // Runs Get Parts with answer; the fsid list the job got, or nullopt when none started.
    std::optional<std::string> getParts(const std::function<void(UiWindow)> &answer)
    {
        int dialogs = 0;
        // Has to be set before the click, because the dialog opens and is answered inside
        // clickButton. The handler holds dialogs and answer by reference, so it fits only dialogs
        // opened during this call.
        memui::onModalDialog([&](UiWindow dialog, int id) {
            ++dialogs;
            EXPECT_EQ(id, kPartsDialogId);
            answer(dialog);
        });
        EXPECT_TRUE(memui::clickButton(main, kIdGetParts));
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(partsController, nullptr) << "the controller outlives its dialog";
        // Only a job disables the controls, and only its end enables them again.
        bool started = false;
        // Both signs are read in one step on the window's thread, so that the job-done message
        // cannot be handled between them. A job still running shows as a disabled Get button; one
        // that has already ended has enabled it again, but then the count is 1.
        memui::onWindowThread(main, [&] {
            started = !uiIsEnabled(uiGetControl(main, kIdGet)) || memui::receivedCount(main, kMsgJobDone) > 0;
        });
        if (!started)
            return std::nullopt;
        // The job text is read only after the job has ended, so the worker is no longer busy with
        // it.
        waitForJobsDone(1);
        return workerJob.jobText;
    }
};

TEST_F(PartsDialogTest, ShowsTheTitleAndOneItemPerFsid)
{
    struct Case {
        const char *tags;
        const char *title;
        std::vector<std::string> items;
    };
    // The first character of the TyStream value is dropped whatever it is, slash or 'x'. Slashes
    // and commas both separate, and empty pieces give no item, so "x1001//1002,,/1003/" still
    // yields three. An empty episode title adds no "-", and percent signs in a title must come
    // through unformatted.
    const Case cases[] = {
        {"<Title>:<Show><EpisodeTitle>:<Ep><TyStream>:</1001/1002/1003>", "Show-Ep", {"1001", "1002", "1003"}},
        {"<Title>:<Show><TyStream>:</1001,1002,1003>", "Show", {"1001", "1002", "1003"}},
        {"<Title>:<Show><EpisodeTitle>:<><TyStream>:<x1001//1002,,/1003/>", "Show", {"1001", "1002", "1003"}},
        {"<Title>:<100% %s><TyStream>:</7>", "100% %s", {"7"}},
        {"<Title>:<No parts>", "No parts", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tags);
        startWithShow(c.tags);
        std::optional<std::string> job = getParts([&](UiWindow dialog) {
            EXPECT_EQ(memui::caption(dialog), "Get FSID By Parts:");
            EXPECT_EQ(memui::text(dialog, kIdPartsTitle), c.title);
            EXPECT_EQ(memui::items(dialog, kIdPartsList), c.items);
            // Every case cancels, so the dialog's contents are checked without starting a job.
            memui::clickButton(dialog, kIdPartsCancel);
        });
        EXPECT_FALSE(job.has_value());
        // Each case gets a program run of its own: the window is closed, the end awaited, and only
        // then is the next run prepared.
        memui::closeBox(main);
        waitForExit();
        prepareNextRun();
    }
}

TEST_F(PartsDialogTest, AnswersGiveTheChosenFsidsInListOrder)
{
    struct Case {
        const char *name;
        std::function<void(UiWindow)> answer;
        // The fsids joined with slashes, or nullopt where the answer must not start a job.
        std::optional<std::string> job;
    };
    const Case cases[] = {
        {"Cancel", [](UiWindow d) { memui::clickButton(d, kIdPartsCancel); }, std::nullopt},
        {"close box", [](UiWindow d) { memui::closeBox(d); }, std::nullopt},
        {"Esc does nothing",
         [](UiWindow d) {
             // With an item selected, an Esc that acted as GO would start a job and fail the case.
             memui::selectItems(d, kIdPartsList, {0});
             memui::pressKey(d, memui::Key::Escape);
             EXPECT_TRUE(memui::isAlive(d));
             memui::clickButton(d, kIdPartsCancel);
         },
         std::nullopt},
        {"GO with nothing selected stays open",
         [](UiWindow d) {
             memui::clickButton(d, kIdPartsGo);
             EXPECT_TRUE(memui::isAlive(d));
             memui::clickButton(d, kIdPartsCancel);
         },
         std::nullopt},
        {"third and first",
         [](UiWindow d) {
             // Selected in reverse on purpose: the job must get "1001/1003", the order of the list
             // and not of the selection.
             memui::selectItems(d, kIdPartsList, {2, 0});
             memui::clickButton(d, kIdPartsGo);
         },
         "1001/1003"},
        {"Enter is GO",
         [](UiWindow d) {
             memui::selectItems(d, kIdPartsList, {1});
             memui::pressKey(d, memui::Key::Enter);
         },
         "1002"},
        {"double click",
         [](UiWindow d) {
             // Items 0 and 1 are selected first to show that a double click on item 2 takes that
             // item alone: the job is "1003", not all three.
             memui::selectItems(d, kIdPartsList, {0, 1});
             memui::doubleClickItem(d, kIdPartsList, 2);
         },
         "1003"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWithShow("<Title>:<Show><EpisodeTitle>:<Ep><TyStream>:</1001/1002/1003>");
        std::optional<std::string> job = getParts(c.answer);
        EXPECT_EQ(job, c.job);
        // A started job must also name its fsids in the log; without one, no job-done message may
        // have come.
        if (c.job)
            EXPECT_NE(logText().find("\tfsIDs = '" + *c.job + "'\r\n"), std::string::npos) << logText();
        else
            EXPECT_EQ(memui::receivedCount(main, kMsgJobDone), 0);
        memui::closeBox(main);
        waitForExit();
        prepareNextRun();
    }
}

TEST_F(PartsDialogTest, LongTextsAreKeptWhole)
{
    // Past the 255 and 1023 characters of a fixed exchange block: a cut list would name
    // other parts than the ones shown.
    std::string title(400, 't');
    std::string parts = fsidList(150, 1000000, '/');
    // 150 ids of seven digits and 149 slashes make 1199 characters. The check keeps the test
    // meaningful if the numbers are changed.
    ASSERT_GT(parts.size(), 1023u);
    startWithShow("<Title>:<" + title + "><TyStream>:</" + parts + ">");
    std::optional<std::string> job = getParts([&](UiWindow d) {
        EXPECT_EQ(memui::text(d, kIdPartsTitle), title);
        ASSERT_EQ(memui::items(d, kIdPartsList).size(), 150u);
        std::vector<int> all;
        for (int i = 0; i < 150; ++i)
            all.push_back(i);
        memui::selectItems(d, kIdPartsList, all);
        memui::clickButton(d, kIdPartsGo);
    });
    // The ids went in with slashes, so the selection of all items must give back exactly the same
    // string.
    EXPECT_EQ(job, parts);
}

TEST_F(PartsDialogTest, OneGoTakesTheFirst200Parts)
{
    // The leading comma stands in for the dropped first character, so 5000 stays whole. Commas go
    // in here, while the job text is joined with slashes.
    startWithShow("<Title>:<Show><TyStream>:<," + fsidList(250, 5000, ',') + ">");
    std::optional<std::string> job = getParts([&](UiWindow d) {
        std::vector<int> all;
        // Selects from the last item to the first, so that a limit applied in selection order
        // would give 5249 down to 5050 instead of the expected 5000 to 5199.
        for (int i = 249; i >= 0; --i)
            all.push_back(i);
        memui::selectItems(d, kIdPartsList, all);
        memui::clickButton(d, kIdPartsGo);
    });
    EXPECT_EQ(job, fsidList(200, 5000, '/'));
}

// One answer to the number dialog, run once for each of the two settings. The name becomes part of
// a test name, so it may hold only letters and digits.
struct NumberCase {
    const char *name;
    std::function<void(UiWindow)> answer;
    int number; // -1: cancelled
};

const std::vector<NumberCase> &numberCases()
{
    // Built on the first call, since the suite's instantiation already asks for the size while the
    // program's static objects are being set up.
    static const std::vector<NumberCase> cases = {
        {"OkAtOnce",
         [](UiWindow d) {
             EXPECT_EQ(memui::text(d, kIdNumberField), "0");
             EXPECT_EQ(memui::focusId(d), kIdNumberField);
             memui::clickButton(d, kIdOk);
         },
         0},
        {"TypedDigitsOnly",
         [](UiWindow d) {
             // Returns how many characters the field accepted: of "1a2-b3 " only 1, 2 and 3 get
             // in.
             EXPECT_EQ(memui::typeText(d, kIdNumberField, "1a2-b3 "), 3);
             EXPECT_EQ(memui::text(d, kIdNumberField), "123");
             memui::clickButton(d, kIdOk);
         },
         123},
        {"EmptyFieldGivesZero",
         [](UiWindow d) {
             memui::setText(d, kIdNumberField, "");
             memui::clickButton(d, kIdOk);
         },
         0},
        {"LeadingDigits",
         [](UiWindow d) {
             // setText puts in what typing would refuse, so the reading of the number itself is
             // tested: it stops at the first non-digit and gives 42, not 427.
             memui::setText(d, kIdNumberField, "42abc7");
             memui::clickButton(d, kIdOk);
         },
         42},
        {"NoLeadingDigits",
         [](UiWindow d) {
             // No sign is read: the minus ends the number before any digit, which gives 0 and not
             // 5 or -5.
             memui::setText(d, kIdNumberField, "-5");
             memui::clickButton(d, kIdOk);
         },
         0},
        {"TooBigForAnInt",
         [](UiWindow d) {
             // Twenty digits, too many even for 64 bits; the result must stop at INT_MAX and not
             // wrap.
             memui::setText(d, kIdNumberField, "99999999999999999999");
             memui::clickButton(d, kIdOk);
         },
         INT_MAX},
        {"EnterIsOk",
         [](UiWindow d) {
             memui::typeText(d, kIdNumberField, "9");
             memui::pressKey(d, memui::Key::Enter);
         },
         9},
        {"Cancel",
         [](UiWindow d) {
             memui::typeText(d, kIdNumberField, "5");
             memui::clickButton(d, kIdCancel);
         },
         -1},
        {"EscIsCancel", [](UiWindow d) { memui::pressKey(d, memui::Key::Escape); }, -1},
        {"CloseBox", [](UiWindow d) { memui::closeBox(d); }, -1},
    };
    return cases;
}

// The parameter is an index into numberCases() and a flag: true for Set Length, false for Set
// Initial Jump.
class NumberDialogTest : public ShellTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(NumberDialogTest, SetsTheSettingOnOkOnly)
{
    const NumberCase &c = numberCases()[std::get<0>(GetParam())];
    bool length = std::get<1>(GetParam());
    std::atomic<int> &setting = length ? demuxOptions.lengthLimit : demuxOptions.initialJump;
    start();
    // No case expects 7, so a setting left alone can be told from one that was written. It also
    // shows that the field opens with "0" and not with the current setting.
    setting = 7;
    int dialogs = 0;
    memui::onModalDialog([&](UiWindow dialog, int id) {
        ++dialogs;
        EXPECT_EQ(id, kNumberDialogId);
        EXPECT_EQ(memui::caption(dialog), "Enter a Positive Integer:");
        c.answer(dialog);
    });
    EXPECT_TRUE(memui::chooseMenu(main, length ? kCmdSetLength : kCmdSetInitialJump));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(intController, nullptr);
    if (c.number < 0) {
        EXPECT_EQ(setting.load(), 7);
        // A cancelled dialog leaves no line in the log either.
        EXPECT_EQ(logText(), "Ready...\r\n");
    } else {
        EXPECT_EQ(setting.load(), c.number);
        std::string line = length ? "Process a total of " + std::to_string(c.number) + " packets...\r\n"
                                  : "Jumping " + std::to_string(c.number) + " packets...\r\n";
        EXPECT_EQ(logText(), "Ready...\r\n" + line);
    }
}

// Ten answers times two settings make twenty tests, with names such as "CancelJump" and
// "CancelLength".
INSTANTIATE_TEST_SUITE_P(Answers, NumberDialogTest,
                         ::testing::Combine(::testing::Range<size_t>(0, numberCases().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>> &param) {
                             return std::string(numberCases()[std::get<0>(param.param)].name) +
                                    (std::get<1>(param.param) ? "Length" : "Jump");
                         });

// Uses the fixture without a parameter, so GetParam() must not be called here.
TEST_F(NumberDialogTest, FieldShowsZeroEachTimeItOpens)
{
    start();
    std::vector<std::string> shown;
    memui::onModalDialog([&](UiWindow dialog, int) {
        shown.push_back(memui::text(dialog, kIdNumberField));
        memui::typeText(dialog, kIdNumberField, "5");
        memui::clickButton(dialog, kIdOk);
    });
    // The second opening comes when the jump is already 5, and the third is for the other setting;
    // neither the old value nor the last typed text may show.
    memui::chooseMenu(main, kCmdSetInitialJump);
    memui::chooseMenu(main, kCmdSetInitialJump);
    memui::chooseMenu(main, kCmdSetLength);
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(demuxOptions.initialJump.load(), 5);
    EXPECT_EQ(demuxOptions.lengthLimit.load(), 5);
}

// Help, About: the name, the version and the purpose, ended by each way out, leaving the
// window as it was.
TEST_F(ShellTest, AboutShowsTheVersionAndEndsEachWay)
{
    const std::pair<const char *, std::function<void(UiWindow)>> ways[] = {
        {"OK", [](UiWindow d) { memui::clickButton(d, kIdOk); }},
        {"Enter", [](UiWindow d) { memui::pressKey(d, memui::Key::Enter); }},
        {"Esc", [](UiWindow d) { memui::pressKey(d, memui::Key::Escape); }},
        {"close box", [](UiWindow d) { memui::closeBox(d); }},
    };
    start();
    setText(kIdFolder, "kept");
    for (const auto &way : ways) {
        SCOPED_TRACE(way.first);
        int dialogs = 0;
        memui::onModalDialog([&](UiWindow dialog, int id) {
            ++dialogs;
            EXPECT_EQ(id, kAboutDialogId);
            EXPECT_EQ(memui::caption(dialog), "About Quillon");
            EXPECT_EQ(memui::text(dialog, kIdAboutName), "Quillon");
            EXPECT_EQ(memui::text(dialog, kIdAboutVersion), std::string("Version ") + QUILLON_VERSION);
            EXPECT_NE(memui::text(dialog, kIdAboutPurpose).find("TiVo"), std::string::npos);
            way.second(dialog);
        });
        EXPECT_TRUE(memui::chooseMenu(main, kCmdAbout));
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(aboutController, nullptr) << "the controller outlives its dialog";
        EXPECT_TRUE(memui::isAlive(main));
    }
    EXPECT_EQ(text(kIdFolder), "kept");
    EXPECT_EQ(logText(), "Ready...\r\n");
}

} // namespace
