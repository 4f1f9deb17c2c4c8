// The mfsimage program: a description in, an image (or a clear message) out.
#include "child_process.h"
#include "image_view.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using quillontest::fileExists;
using quillontest::TempDir;
using quillontest::writeFile;

// The emulator's words, if there are any, come first, then the program, then args, so the same
// tests run natively or emulated.
std::vector<std::string> command(std::vector<std::string> args)
{
    std::vector<std::string> argv = tool_command(TOOL_EMULATOR, MFSIMAGE_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

// Runs the program end to end, then reads the image back to check that the object can be found by
// its fsid and has its full length.
TEST(Program, BuildsTheImageADescriptionGives)
{
    TempDir dir;
    std::string desc = dir.file("disk.txt");
    // The object needs 391 sectors (200000 / 512, rounded up), well within the media zone's 4096.
    // The recording is what causes a catalog to be written, as no catalog path is given.
    ASSERT_TRUE(writeFile(desc, "device " + dir.file("mfs.img") +
                                    "\n"
                                    "zone inode start=1024 sectors=1024\n"
                                    "zone media start=4096 sectors=4096\n"
                                    "object 1234 pattern length=200000\n"
                                    "recording parts=1234 Title=Show\n"));
    child_result r = run_child(command({desc}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("object 1234: slot "), std::string::npos) << r.out;
    view::image_view v;
    ASSERT_TRUE(v.open({dir.file("mfs.img")}, false));
    std::string problem;
    ASSERT_TRUE(v.load(&problem)) << problem;
    view::inode in;
    ASSERT_TRUE(v.find(1234, &in));
    EXPECT_EQ(v.object_data(in).size(), 200000u);
    EXPECT_TRUE(fileExists(dir.file("NowShowing.catalog")));

    // The same from standard input, quietly.
    r = run_child(command({"-q", "-"}), "device " + dir.file("b.img") + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Without -q there would at least be the summary line of sectors, slots, zones and objects.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fileExists(dir.file("b.img")));
}

// Standard error is compared whole for the failures with status 1, so an extra line or a changed
// prefix fails the test too.
TEST(Program, ReportsFailuresWithStatusOne)
{
    TempDir dir;
    struct failing {
        const char *name;
        std::string text;
        std::string message;
    };
    std::string desc = dir.file("disk.txt");
    std::vector<failing> cases = {
        {"description", "device x.img\n\nzone inode sectors=5\n", "mfsimage: " + desc + ":3: zone: missing start=\n"},
        {"layout", "device " + dir.file("x.img") + "\nzone media start=10 sectors=100\n\nobject 5\n",
         "mfsimage: " + desc + ": line 4: object 5: no inode zone to hold it\n"},
    };
    // Each case overwrites the same description file, whose path is already part of the expected
    // messages.
    for (const failing &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(desc, c.text));
        child_result r = run_child(command({desc}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
    }
    child_result r = run_child(command({dir.file("missing.txt")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mfsimage: cannot read " + dir.file("missing.txt") + ": No such file or directory\n");
    // No operand at all is a usage error, so the status is 2 and not 1.
    r = run_child(command({}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: mfsimage"), std::string::npos);
}
