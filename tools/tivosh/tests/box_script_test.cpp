// The box's NowShowing.tcl run under our tivosh stand-in, as quillond runs it: the
// listing through a stand-in quillond, deletes over a state file, lock conflicts, a
// database that cannot be opened, and every FSID it must refuse before opening it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace quillontest;

namespace {

const std::string kStillRecording = "<ERROR>:<Error: The recording is still being made.>\r\n";
const std::string kNoSuchRecording = "<ERROR>:<Error: No such recording.>\r\n";
const std::string kBadFsid = "<ERROR>:<Error: The FSID must be 1 to 10 digits.>\r\n";
const std::string kBusy = "<ERROR>:<Error: The database stayed busy.>\r\n";
const std::string kRefusedChange = "<ERROR>:<Error: The database refused the change.>\r\n";
const std::string kNoDatabase = "<ERROR>:<Error: The database could not be opened.>\r\n";

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The stand-in's log without the times of the transactions.
std::vector<std::string> calls(const std::string &log)
{
    std::vector<std::string> out;
    for (const std::string &line : lines(log))
        out.push_back(line.compare(0, 12, "transaction ") == 0 ? "transaction" : line);
    return out;
}

std::vector<long long> transactionTimes(const std::string &log)
{
    std::vector<long long> out;
    for (const std::string &line : lines(log)) {
        if (line.compare(0, 12, "transaction ") == 0)
            out.push_back(std::stoll(line.substr(12)));
    }
    return out;
}

class BoxScript : public ::testing::Test {
protected:
    ProcessResult run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv = {TIVOSH_PATH, BOX_SCRIPT_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, dir.path(), env);
    }
    void state(const std::string &text) { ASSERT_TRUE(writeFile(dir.file("tivosh.state"), text)); }
    std::string state() const { return readFile(dir.file("tivosh.state")); }
    std::string log() const { return readFile(dir.file("tivosh.log")); }

    TempDir dir;
};

// One recording of each State the box knows, and a few it does not.
const char kDatabase[] = "object 1234 4\n"
                         "object 1235 3\n"
                         "object 1236 5\n"
                         "object 1237 2\n"
                         "object 1238 banana\n";

TEST_F(BoxScript, DeleteMarksACompleteRecordingDeletedAndRefusesTheRest)
{
    const std::vector<std::string> deleted = {"dbopen db1",       "transaction",      "openid 1234",
                                              "get 1234 State 4", "set 1234 State 5", "commit",
                                              "dbclose db1",      "event send 7 2 0", "exit 0"};
    auto refusedAfter = [](const std::string &fsid, const std::string &got) {
        std::vector<std::string> c = {"dbopen db1", "transaction", "openid " + fsid};
        if (!got.empty())
            c.push_back(got);
        c.insert(c.end(), {"commit", "dbclose db1", "exit 1"});
        return c;
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::vector<std::string> calls;
        const char *changed; // the state line afterwards, "" for none changed
    };
    const Case cases[] = {
        {{"DELETE", "1234"}, 0, "Deleted 1234.\n", deleted, "object 1234 5\n"},
        // Further words are ignored; leading zeros do not make an octal number.
        {{"DELETE", "1234", "more", "words"}, 0, "Deleted 1234.\n", deleted, "object 1234 5\n"},
        {{"DELETE", "0001234"}, 0, "Deleted 1234.\n", deleted, "object 1234 5\n"},
        {{"DELETE", "1235"}, 1, kStillRecording, refusedAfter("1235", "get 1235 State 3"), ""},
        {{"DELETE", "1236"}, 1, kNoSuchRecording, refusedAfter("1236", "get 1236 State 5"), ""},
        {{"DELETE", "1237"}, 1, kNoSuchRecording, refusedAfter("1237", "get 1237 State 2"), ""},
        {{"DELETE", "1238"}, 1, kNoSuchRecording, refusedAfter("1238", "get 1238 State banana"), ""},
        {{"DELETE", "4242"}, 1, kNoSuchRecording, refusedAfter("4242", ""), ""},
        {{"DELETE", "0"}, 1, kNoSuchRecording, refusedAfter("0", ""), ""},
        {{"DELETE", "0000000000"}, 1, kNoSuchRecording, refusedAfter("0", ""), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        state(kDatabase);
        unlink(dir.file("tivosh.log").c_str());
        ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(calls(log()), c.calls) << log();
        std::string want = kDatabase;
        if (*c.changed != '\0')
            want.replace(want.find(std::string(c.changed).substr(0, 12)), 14, c.changed);
        EXPECT_EQ(state(), want);
    }
}

TEST_F(BoxScript, AnFsidThatIsNotOneToTenDigitsIsRefusedBeforeTheDatabaseIsOpened)
{
    const std::vector<std::vector<std::string>> cases = {
        {"DELETE"},
        {"DELETE", ""},
        {"DELETE", "-5"},
        {"DELETE", "+5"},
        {"DELETE", "12a"},
        {"DELETE", "0x10"},
        {"DELETE", "12345678901"},
        {"DELETE", " 1234"},
        {"DELETE", "1234 "},
        {"DELETE", "1234\n"},
        {"DELETE", "12 34"},
        {"DELETE", "1.5"},
        {"DELETE", "\xd9\xa1\xd9\xa2"}, // digits of another script
        {"DELETE", "[exit 0]"},
        {"DELETE", "{1234}"},
        {"DELETE", "$fsid"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args.size() > 1 ? "'" + args[1] + "'" : "no FSID");
        state(kDatabase);
        unlink(dir.file("tivosh.log").c_str());
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, kBadFsid);
        EXPECT_EQ(log(), "exit 1\n");
        EXPECT_EQ(state(), kDatabase);
    }
    // Ten digits are an FSID.
    state(kDatabase);
    ProcessResult r = run({"DELETE", "9999999999"});
    EXPECT_EQ(r.out, kNoSuchRecording);
    // Other requests are refused too, and never open the database.
    unlink(dir.file("tivosh.log").c_str());
    r = run({"LIST", "1234"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "<ERROR>:<Error: Only DELETE FSID is known.>\r\n");
    EXPECT_EQ(log(), "exit 1\n");
}

TEST_F(BoxScript, LockConflictsAreTriedAgainEveryHalfSecondUpToTenTries)
{
    struct Case {
        std::string fault;
        int transactions;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"commit-fails 2 errTmActiveLockConflict", 3, 0, "Deleted 1234.\n"},
        {"commit-fails 1 errTmBackgroundHoldoff", 2, 0, "Deleted 1234.\n"},
        {"commit-fails 1 {errFsLockConflict: the object is busy}", 2, 0, "Deleted 1234.\n"},
        {"openid-fails 1 errFsLockConflict", 2, 0, "Deleted 1234.\n"},
        {"commit-fails 9 errTmActiveLockConflict", 10, 0, "Deleted 1234.\n"},
        {"commit-fails 10 errTmBackgroundHoldoff", 10, 1, kBusy},
        {"commit-fails 50 errFsLockConflict", 10, 1, kBusy},
        // Any other failure is not waited out.
        {"commit-fails 1 errTmDiskFull", 1, 1, kRefusedChange},
        {"openid-fails 1 errNmNameNotFound", 1, 1, kNoSuchRecording},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        state(std::string(kDatabase) + c.fault + "\n");
        unlink(dir.file("tivosh.log").c_str());
        ProcessResult r = run({"DELETE", "1234"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        const std::vector<std::string> got = calls(log());
        EXPECT_EQ(std::count(got.begin(), got.end(), "transaction"), c.transactions) << log();
        EXPECT_EQ(std::count(got.begin(), got.end(), "dbopen db1"), 1) << log();
        // The database is closed whatever happened, and only then the event is sent.
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[got.size() - (c.status == 0 ? 3 : 2)], "dbclose db1") << log();
        EXPECT_EQ(std::count(got.begin(), got.end(), "event send 7 2 0"), c.status == 0 ? 1 : 0) << log();
        // What a failed try set is undone: the State changes once, or not at all.
        EXPECT_EQ(state().find("object 1234 5\n") != std::string::npos, c.status == 0) << state();
        const std::vector<long long> times = transactionTimes(log());
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 480) << "try " << i + 1;
    }
}

TEST_F(BoxScript, ADatabaseThatCannotBeOpenedIsARefusal)
{
    state(std::string(kDatabase) + "dbopen-fails errFsNoDatabase\n");
    ProcessResult r = run({"DELETE", "1234"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kNoDatabase);
    EXPECT_NE(r.err.find("errFsNoDatabase"), std::string::npos) << r.err;
    EXPECT_EQ(log(), "dbopen failed errFsNoDatabase\nexit 1\n");
}

TEST_F(BoxScript, ADeleteStillSucceedsWhereTheEventNumbersAreMissing)
{
    // Without tv/Inc.itcl the event cannot be named: the delete stands all the same.
    TempDir library;
    state(kDatabase);
    ProcessResult r = run({"DELETE", "1234"}, {"TIVOSH_LIBRARY=" + library.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Deleted 1234.\n");
    EXPECT_EQ(log().find("event"), std::string::npos) << log();
    EXPECT_NE(state().find("object 1234 5\n"), std::string::npos);
}

// A stand-in quillond: records its arguments, prints `out` and exits with status.
std::string standInServer(const std::string &name, const std::string &out, int status, const std::string &err = "")
{
    std::string hex;
    for (unsigned char c : out) {
        char octal[8];
        snprintf(octal, sizeof octal, "\\%03o", c);
        hex += octal;
    }
    return "#!/bin/sh\n"
           "echo \"" +
           name + " $*\" >> ran\n" + (err.empty() ? "" : "echo '" + err + "' >&2\n") + "printf '" + hex +
           "'\n"
           "exit " +
           std::to_string(status) + "\n";
}

TEST_F(BoxScript, WithoutArgumentsItCopiesTheServersListing)
{
    std::string big;
    for (int i = 0; i < 4000; ++i)
        big += "<Title>:<Show " + std::to_string(i) + "><TyStream>:</" + std::to_string(i) + "><FSID>:<7>\n";
    const std::string odd = std::string("<Title>:<caf\xc3\xa9\r\tend>\n\n<FSID>:<1>", 33); // no line end at the end
    struct Case {
        const char *what;
        bool tivo, tivoExecutable, plain;
        std::string out;
        int status;
        std::string ran; // which stand-in ran, with its arguments
    };
    const Case cases[] = {
        {"the TiVo build first", true, true, true, odd, 0, "quillond-tivo --list\n"},
        {"the plain build without it", false, false, true, odd, 0, "quillond --list\n"},
        {"the plain build when the TiVo one cannot run", true, false, true, odd, 0, "quillond --list\n"},
        {"a long listing", true, true, false, big, 0, "quillond-tivo --list\n"},
        {"its status", true, true, false, "<Title>:<partial>\n", 3, "quillond-tivo --list\n"},
        {"an empty listing", false, false, true, "", 0, "quillond --list\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        if (c.tivo) {
            ASSERT_TRUE(writeFile(folder.file("quillond-tivo"),
                                  standInServer("quillond-tivo", c.out, c.status, "tivo says"),
                                  c.tivoExecutable ? 0755 : 0644));
        }
        if (c.plain) {
            ASSERT_TRUE(writeFile(
                folder.file("quillond"),
                standInServer("quillond", c.tivo && c.tivoExecutable ? "wrong" : c.out, c.status, "plain says"), 0755));
        }
        std::vector<std::string> argv = {TIVOSH_PATH, BOX_SCRIPT_PATH};
        ProcessResult r = runProcess(argv, folder.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes, not " << c.out.size();
        EXPECT_EQ(readFile(folder.file("ran")), c.ran);
        // Its complaints reach standard error; the database is not touched.
        EXPECT_NE(r.err.find(c.ran.compare(0, 13, "quillond-tivo") == 0 ? "tivo says" : "plain says"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(folder.file("tivosh.log")), "exit " + std::to_string(c.status) + "\n");
    }
}

TEST_F(BoxScript, WithoutAServerToAskTheListingFails)
{
    ProcessResult r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("NowShowing.tcl: cannot run ./quillond"), std::string::npos) << r.err;
}

TEST_F(BoxScript, ItStartsWithTivoshAndUsesNoNewerTcl)
{
    const std::string text = readFile(BOX_SCRIPT_PATH);
    EXPECT_EQ(text.compare(0, 16, "#!/tvbin/tivosh\n"), 0);
    const char *const newer[] = {"\\{\\*\\}",   "\\bdict\\b",      "\\blassign\\b", "\\btry\\b",
                                 "\\bthrow\\b", "\\blset\\b",      "\\blmap\\b",    "\\bapply\\b",
                                 "\\bchan\\b",  "\\bstring is\\b", "\\bin\\b \\$",  "\\bni\\b"};
    // Only code: the comments may say what the script keeps away from.
    std::string code;
    for (const std::string &line : lines(text)) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] != '#')
            code += line + "\n";
    }
    for (const char *pattern : newer)
        EXPECT_FALSE(std::regex_search(code, std::regex(pattern))) << pattern;
}

} // namespace
