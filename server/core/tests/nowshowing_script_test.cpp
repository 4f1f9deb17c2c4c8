// Our NowShowing.tcl, run directly as quillond runs it, over catalogs written by
// hand and by the image builder.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "mfsimage.h"
#include "server_test_support.h"

using namespace servertest;

namespace {

// Runs the catalog script as a child process in a temporary folder and compares its exit status,
// output and error text with what is expected. The fixture copies the script into that folder; a
// test puts a catalog beside it and calls run, and after a DELETE it reads the catalog back from
// disk, so that file is the state one run hands to the next. The listings show the record format:
// eight tab-separated fields below a fixed first line, the FSID first and the stream list last.
const char kHeader[] = "# quillon catalog 1\n";

class NowShowingScriptTest : public ::testing::Test {
protected:
    // The script is started by its relative name, so the copy needs execute permission and run
    // must use this folder as the working directory.
    void SetUp() override { ASSERT_TRUE(copy_file(nowshowing_script_path(), dir_.file("NowShowing.tcl"), 0755)); }
    void catalog(const std::string &text) { ASSERT_TRUE(writeFile(catalog_path(), text)); }
    std::string catalog_path() const { return dir_.file("NowShowing.catalog"); }
    RunResult run(const std::vector<std::string> &args = {})
    {
        std::vector<std::string> argv = {"./NowShowing.tcl"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, dir_.path());
    }
    TempDir dir_;
};

TEST_F(NowShowingScriptTest, ListsEveryRecordingWithItsPresentTags)
{
    struct Case {
        const char *line;
        const char *listed;
    };
    // The stream list gains a leading slash, so 1234/1235 is listed as /1234/1235, and an empty
    // field gives no tag, not even for the FSID. Percent signs, backslashes, brackets and dollar
    // signs must come out literally instead of being substituted by Tcl. The last record has no
    // line end and is still listed.
    const Case cases[] = {
        {"1234\tNews\tWeather\tRain, then sun\t12/01\tMon\t512\t1234/1235\n",
         "<Title>:<News><EpisodeTitle>:<Weather><Description>:<Rain, then sun><Date>:<12/01><Day>:<Mon>"
         "<TotalSize>:<512><TyStream>:</1234/1235><FSID>:<1234>\n"},
        {"99\tOnly a title\t\t\t\t\t\t\n", "<Title>:<Only a title><FSID>:<99>\n"},
        {"\t\t\t\t\t\t\t7\n", "<TyStream>:</7>\n"},
        {"5\tFilm 100% \\n\t\t\t\t\t1\t5\n", "<Title>:<Film 100% \\n><TotalSize>:<1><TyStream>:</5><FSID>:<5>\n"},
        {"6\tCaf\xc3\xa9 \"quoted\" [x] $y {z}\t\t\t\t\t\t6",
         "<Title>:<Caf\xc3\xa9 \"quoted\" [x] $y {z}><TyStream>:</6><FSID>:<6>\n"},
    };
    for (const Case &c : cases) {
        catalog(std::string(kHeader) + c.line);
        RunResult r = run();
        EXPECT_EQ(r.status, 0) << c.line << r.err;
        EXPECT_EQ(r.out, c.listed) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
    }
}

TEST_F(NowShowingScriptTest, CommentsAndEmptyLinesAreSkipped)
{
    // The comment holds tabs on purpose: taken as a record it would have three fields instead of
    // eight and be refused.
    catalog(std::string(kHeader) + "\n# a comment\t with\ttabs\n1\tA\t\t\t\t\t\t1\n\n2\tB\t\t\t\t\t\t2\n");
    RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "<Title>:<A><TyStream>:</1><FSID>:<1>\n<Title>:<B><TyStream>:</2><FSID>:<2>\n");
    // The header alone is a valid catalog that lists nothing, unlike an empty file, which is
    // refused as damaged.
    catalog(kHeader);
    r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(NowShowingScriptTest, ListsWhatTheImageBuilderWrites)
{
    mfsimage::image_recipe recipe;
    mfsimage::recording_recipe a;
    a.fsid = "2001";
    a.title = "Builder Show";
    // Left empty so that the listing has to go from the title straight to the description.
    a.episode_title = "";
    a.description = "Made by the image builder";
    a.date = "01/02";
    a.day = "Tue";
    a.total_size = "3";
    a.parts = {2001, 2002, 2003};
    recipe.recordings.push_back(a);
    std::string error;
    ASSERT_EQ(mfsimage::write_catalog(recipe, catalog_path(), &error), 0) << error;
    RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "<Title>:<Builder Show><Description>:<Made by the image builder><Date>:<01/02><Day>:<Tue>"
                     "<TotalSize>:<3><TyStream>:</2001/2002/2003><FSID>:<2001>\n");
}

TEST_F(NowShowingScriptTest, DeleteRemovesOnlyThatRecording)
{
    // Record 22 stands before record 2 and starts with the same digit, so matching by prefix would
    // remove the wrong line. The comment and the blank line must survive byte for byte.
    const std::string before = std::string(kHeader) + "# kept comment\n"
                                                      "1\tA\t\t\t\t\t\t1\n"
                                                      "\n"
                                                      "22\tB\t\t\t\t\t\t22/23\n"
                                                      "2\tC\t\t\t\t\t\t2\n";
    catalog(before);
    RunResult r = run({"DELETE", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(catalog_path()), std::string(kHeader) + "# kept comment\n"
                                                               "1\tA\t\t\t\t\t\t1\n"
                                                               "\n"
                                                               "22\tB\t\t\t\t\t\t22/23\n");
    r = run();
    EXPECT_EQ(r.out, "<Title>:<A><TyStream>:</1><FSID>:<1>\n<Title>:<B><TyStream>:</22/23><FSID>:<22>\n");
    // Nothing else is left beside the catalog.
    EXPECT_EQ(run_program({"ls", "-A"}, dir_.path()).out, "NowShowing.catalog\nNowShowing.tcl\n");
}

TEST_F(NowShowingScriptTest, RefusalsLeaveTheCatalogAsItWas)
{
    struct Case {
        bool present;
        std::string catalog;
        std::vector<std::string> args;
        int status;
        const char *reason;
    };
    const std::string good = std::string(kHeader) + "1\tA\t\t\t\t\t\t1\n";
    // Status 1 means a catalog that is absent, malformed or without the FSID; status 2 means wrong
    // arguments. The short record has six tabs, hence 7 fields, and the long one eight, hence 9.
    const Case cases[] = {
        {false, "", {}, 1, "cannot read the catalog"},
        {false, "", {"DELETE", "1"}, 1, "cannot read the catalog"},
        {true, "", {}, 1, "damaged catalog"},
        {true, "# quillon catalog 2\n1\tA\t\t\t\t\t\t1\n", {}, 1, "line 1 is not"},
        {true, std::string(kHeader) + "1\tA\t\t\t\t\t1\n", {}, 1, "line 2 has 7 fields"},
        {true, std::string(kHeader) + "1\tA\t\t\t\t\t\t1\tx\n", {"DELETE", "1"}, 1, "line 2 has 9 fields"},
        {true, std::string(kHeader) + "1\t<b>A</b>\t\t\t\t\t\t1\n", {}, 1, "line 2 holds a '<'"},
        {true, std::string(kHeader) + "1\tA\t\t\t\t\t\t1\r\n", {"DELETE", "1"}, 1, "carriage return"},
        {true, good, {"DELETE", "7"}, 1, "no recording with FSID 7"},
        {true, good, {"DELETE"}, 2, "usage"},
        {true, good, {"LIST"}, 2, "usage"},
        {true, good, {"DELETE", "1", "more"}, 2, "usage"},
    };
    for (const Case &c : cases) {
        // Clears the catalog of the previous case, so that a case with present false really runs
        // without one.
        unlink(catalog_path().c_str());
        if (c.present) {
            catalog(c.catalog);
        }
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.reason;
        EXPECT_EQ(r.out, "") << c.reason;
        // A backward search from position 0 can match only at the start, so the error text must
        // begin with the script's name.
        EXPECT_EQ(r.err.rfind("NowShowing.tcl: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        if (c.present) {
            EXPECT_EQ(readFile(catalog_path()), c.catalog) << c.reason;
        }
    }
}

} // namespace
