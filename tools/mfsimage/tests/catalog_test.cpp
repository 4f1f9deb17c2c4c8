// The catalog the listing script reads, written beside the image.
#include "mfsimage.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using quillontest::fileExists;
using quillontest::readFile;
using quillontest::TempDir;

mfsimage::image_recipe two_recordings(const TempDir &dir)
{
    const std::string text =
        "device " + dir.file("mfs.img") +
        "\n"
        "zone inode start=1024 sectors=1024\n"
        "zone media start=4096 sectors=20000\n"
        "object 1234 pattern length=3M\n"
        "object 1235 pattern length=1572865\n"
        "object 2000 units=chunks pattern length=1\n"
        "recording parts=1234/1235 Title=\"The Show\" EpisodeTitle=\"Pilot\" Description=\"Où — ça\" "
        "Date=0612 Day=Sat\n"
        "recording parts=2000,77 FSID=4321 EpisodeTitle= TotalSize=\"\" Title=Two\n";
    mfsimage::image_recipe recipe;
    std::string error;
    EXPECT_EQ(mfsimage::parse_description(text, "d", &recipe, &error), 0) << error;
    return recipe;
}

} // namespace

TEST(Catalog, WrittenBesideTheImageInTheAgreedFormat)
{
    TempDir dir;
    mfsimage::image_recipe recipe = two_recordings(dir);
    mfsimage::build_result r;
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, &r, &error), 0) << error;
    EXPECT_EQ(r.catalog_path, dir.file("NowShowing.catalog"));
    // FSID defaults to the first part; TotalSize to the parts' MiB, rounded up
    // (3 MiB + 1.5 MiB and a byte = 5); a part MFS does not hold (77) still lists.
    EXPECT_EQ(readFile(dir.file("NowShowing.catalog")), "# quillon catalog 1\n"
                                                        "1234\tThe Show\tPilot\tOù — ça\t0612\tSat\t5\t1234/1235\n"
                                                        "4321\tTwo\t\t\t\t\t\t2000/77\n");
    EXPECT_FALSE(fileExists(dir.file("NowShowing.catalog.tmp")));
}

TEST(Catalog, WrittenWhereTheDescriptionSaysOrNotAtAll)
{
    TempDir dir;
    mfsimage::image_recipe recipe = two_recordings(dir);
    recipe.catalog_path = dir.file("elsewhere.catalog");
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
    EXPECT_TRUE(fileExists(dir.file("elsewhere.catalog")));
    EXPECT_FALSE(fileExists(dir.file("NowShowing.catalog")));

    // No recordings and no catalog named: an existing catalog is left alone.
    TempDir other;
    mfsimage::image_recipe plain;
    plain.devices.push_back({other.file("mfs.img"), 0, 0});
    ASSERT_TRUE(quillontest::writeFile(other.file("NowShowing.catalog"), "keep"));
    ASSERT_EQ(mfsimage::build(plain, nullptr, &error), 0) << error;
    EXPECT_EQ(readFile(other.file("NowShowing.catalog")), "keep");
}

// Fields set in code get the same checks as those of a description, and a refused
// catalog leaves no image or catalog behind.
TEST(Catalog, RefusesFieldsTheListingCannotCarry)
{
    struct bad {
        std::string value;
        const char *problem;
    };
    for (const bad &b :
         {bad{"a\tb", "may not contain a TAB"}, bad{"a\nb", "may not contain a line end"},
          bad{"a\rb", "may not contain a CR"}, bad{"<b", "may not contain '<'"}, bad{"b>", "may not contain '>'"},
          bad{"\xe2\x82", "is not UTF-8 text"}, bad{"\xed\xa0\x80", "is not UTF-8 text"}}) {
        TempDir dir;
        mfsimage::image_recipe recipe = two_recordings(dir);
        recipe.recordings[1].episode_title = b.value;
        std::string error;
        EXPECT_EQ(mfsimage::build(recipe, nullptr, &error), -1);
        EXPECT_EQ(error, "line 8: recording field EpisodeTitle: " + std::string(b.problem));
        EXPECT_FALSE(fileExists(dir.file("NowShowing.catalog")));
        EXPECT_FALSE(fileExists(dir.file("mfs.img")));
    }
}
