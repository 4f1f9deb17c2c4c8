// Output names: what a title may not do to a path, and free .ty names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "download.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using quillontest::TempDir;

// windowsRules is part of the row, so both sets of rules are tested on whatever platform runs
// this.
struct NameCase {
    const char *title;
    DownloadMode mode;
    bool windowsRules;
    const char *expected;
};

class NameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameCases, Cleaned)
{
    const NameCase &c = GetParam();
    std::string name = c.title;
    // Changes `name` in place, which is why the title is copied into a string first.
    cleanOutputName(name, c.mode, c.windowsRules);
    EXPECT_EQ(name, c.expected) << c.title;
}

// The mode matters for '*': TyStream replaces it, while VSplit keeps it unless the Windows rules
// apply. Under those rules a device name gets a dash in front, also with an extension or a
// trailing space, but CONSOLE is left alone because only the whole word counts. Dots stay, even in
// "..".
INSTANTIATE_TEST_SUITE_P(
    Names, NameCases,
    ::testing::Values(NameCase{"Who: What? When*", VSplit, false, "Who- What- When*"},
                      NameCase{"Who: What? When*", TyStream, false, "Who- What- When-"},
                      NameCase{"../../etc/passwd", TyStream, false, "..-..-etc-passwd"},
                      NameCase{"a\\b/c", VSplit, false, "a-b-c"}, NameCase{"<a>|\"b\"", VSplit, false, "<a>|\"b\""},
                      NameCase{"<a>|\"b\"*", VSplit, true, "-a---b--"},
                      NameCase{"tab\there\x01", VSplit, false, "tab\there\x01"},
                      NameCase{"tab\there\x01", VSplit, true, "tab-here-"},
                      NameCase{"C:\\Windows\\x", TyStream, true, "C--Windows-x"},
                      NameCase{"CON", TyStream, true, "-CON"}, NameCase{"nul.txt", TyStream, true, "-nul.txt"},
                      NameCase{"com7 ", TyStream, true, "-com7 "}, NameCase{"CONSOLE", TyStream, true, "CONSOLE"},
                      NameCase{"CON", TyStream, false, "CON"}, NameCase{"..", TyStream, false, ".."}));

struct FitCase {
    const char *name;
    std::string in;
    std::string out;
};

// Names a file system takes: no hidden file, no name too long, no character cut in two.
TEST(FitOutputName, Cases)
{
    const std::string e = "\xC3\xA9";            // é, two bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // four bytes
    // The limit is 200 bytes, not characters. With 199 letters and a two-byte character, a cut at
    // 200 would leave half of it, so 199 bytes remain; four bytes after 198 letters likewise fall
    // back to 198. Bytes that are all continuation bytes offer no character start to fall back to,
    // and are cut at 200 instead of vanishing.
    const FitCase cases[] = {
        {"plain", "Nova-Stars", "Nova-Stars"},
        {"leading dots", "...hidden.x", "---hidden.x"},
        {"a dot inside stays", "a.b", "a.b"},
        {"only dots", "..", "--"},
        {"empty", "", "-"},
        {"exactly the limit", std::string(200, 'a'), std::string(200, 'a')},
        {"long", std::string(300, 'a'), std::string(200, 'a')},
        {"two-byte character across the limit", std::string(199, 'a') + e + "zz", std::string(199, 'a')},
        {"two-byte character ending at the limit", std::string(198, 'a') + e + "zz", std::string(198, 'a') + e},
        {"four-byte character across the limit", std::string(198, 'a') + clef, std::string(198, 'a')},
        {"not UTF-8", std::string(300, '\x80'), std::string(200, '\x80')},
    };
    for (const FitCase &c : cases) {
        std::string name = c.in;
        fitOutputName(name);
        EXPECT_EQ(name, c.out) << c.name;
        EXPECT_LE(name.size(), kMaxOutputNameBytes) << c.name;
    }
    ShowRecord r;
    r.title = ".config";
    // outputBaseName applies the same fitting, but to the name alone and not to the folder.
    EXPECT_EQ(outputBaseName(r, "dl/", TyStream), "dl/-config");
    r.title = std::string(250, 't');
    r.episodeTitle = "ep";
    // Title, dash and episode make 253 bytes and are cut as one name, so the episode is lost
    // entirely; "dl/" does not count towards the 200.
    EXPECT_EQ(outputBaseName(r, "dl/", TyStream), "dl/" + std::string(200, 't'));
}

// Whatever the title, every output sits directly in the download folder.
TEST(OutputBaseName, StaysInTheFolder)
{
    const char *titles[] = {"..",  ".",  "../..", "/abs/path", "\\\\server\\share", "a/../../b", "",
                            "...", "x/", "/",     "C:evil"};
    const char *extensions[] = {".ty", "-1.ty", ".m2v", ".m2a", ".txt"};
    for (bool windows : {false, true}) {
        for (const char *title : titles) {
            // The null pointer stands for a recording without an episode title, which differs from
            // an empty one. The cast is needed because a bare nullptr among string literals gives
            // the list no common type.
            for (const char *episode : {static_cast<const char *>(nullptr), "..", "/x", ""}) {
                ShowRecord r;
                r.title = title;
                if (episode)
                    r.episodeTitle = episode;
                // Puts the name together by hand, since outputBaseName takes no choice of rules
                // and this test needs both.
                std::string name = fieldText(r.title);
                if (r.episodeTitle)
                    name += "-" + *r.episodeTitle;
                cleanOutputName(name, TyStream, windows);
                for (const char *ext : extensions) {
                    fs::path file = fs::path("/dl") / (name + ext);
                    // lexically_normal resolves ".." in the text alone, without touching the disk.
                    // The title ".." with ".ty" becomes "...ty", an ordinary file name.
                    EXPECT_EQ(file.lexically_normal().parent_path(), fs::path("/dl")) << title << " " << ext;
                    EXPECT_EQ(name.find('/'), std::string::npos);
                    // Checked separately, because on Linux a backslash is no separator for
                    // fs::path and the parent check would not notice it.
                    EXPECT_EQ(name.find('\\'), std::string::npos);
                }
            }
        }
    }
}

TEST(OutputBaseName, TitleAndEpisode)
{
    ShowRecord r;
    // A missing title is written out as "(null)", so the name is never empty.
    EXPECT_EQ(outputBaseName(r, "dl/", TyStream), "dl/(null)");
    r.title = "Nova";
    EXPECT_EQ(outputBaseName(r, "dl/", TyStream), "dl/Nova");
    // An episode title that is present but empty still adds the dash.
    r.episodeTitle = "";
    EXPECT_EQ(outputBaseName(r, "dl/", TyStream), "dl/Nova-");
    r.episodeTitle = "Q: Why?*";
    EXPECT_EQ(outputBaseName(r, "dl/", TyStream), "dl/Nova-Q- Why--");
    // Only this mode depends on the platform here: '*' survives in VSplit unless kWindowsNameRules
    // is set.
    EXPECT_EQ(outputBaseName(r, "", VSplit), kWindowsNameRules ? "Nova-Q- Why--" : "Nova-Q- Why-*");
}

TEST(OpenTyFile, TakenNamesCountUp)
{
    TempDir dir;
    std::string base = dir.path() + "/Show";
    // Each round leaves its file behind, so the next one finds one more name taken.
    for (const char *expected : {"Show.ty", "Show-1.ty", "Show-2.ty", "Show-3.ty"}) {
        std::string chosen;
        std::FILE *f = openTyFile(base.c_str(), &chosen);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(chosen, dir.path() + "/" + expected);
        std::fclose(f);
        EXPECT_TRUE(fs::is_regular_file(chosen));
    }
}

TEST(OpenTyFile, ExistingFilesAreNeverTruncated)
{
    TempDir dir;
    std::string base = dir.path() + "/Show";
    {
        std::ofstream(base + ".ty") << "keep me";
    }
    {
        std::ofstream(base + "-1.ty") << "and me";
    }
    // A dangling link is taken too: opening it would create a file wherever it points.
    fs::create_symlink(dir.path() + "/elsewhere", base + "-2.ty");
    std::string chosen;
    std::FILE *f = openTyFile(base.c_str(), &chosen);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(chosen, base + "-3.ty");
    // The sizes of "keep me" and "and me"; a truncated file would have 0 bytes.
    EXPECT_EQ(fs::file_size(base + ".ty"), 7u);
    EXPECT_EQ(fs::file_size(base + "-1.ty"), 6u);
    // exists() follows links, so a file created through the dangling one would be found here.
    EXPECT_FALSE(fs::exists(dir.path() + "/elsewhere"));
}

TEST(OpenTyFile, FailureIsReportedOnStandardOutput)
{
    TempDir dir;
    // The folder "missing" is never created, so opening fails for a reason other than a taken
    // name. The call must then give up and not go on counting, and the message names the first
    // candidate.
    std::string base = dir.path() + "/missing/Show";
    testing::internal::CaptureStdout();
    std::FILE *f = openTyFile(base.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(out, "Failed to open file " + base + ".ty: No such file or directory\n");
}

} // namespace
