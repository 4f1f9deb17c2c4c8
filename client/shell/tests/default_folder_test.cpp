// The folder field's default on this system: the user's videos folder as user-dirs.dirs
// names it, else ~/Videos, else the home folder.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "default_folder.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// "@" in a text stands for the test's home folder.
std::string atHome(std::string text, const std::string &home)
{
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + home.size()))
        text.replace(at, 1, home);
    return text;
}

struct FolderCase {
    const char *name;
    const char *configHome;            // XDG_CONFIG_HOME; nullptr: unset
    const char *userDirs;              // user-dirs.dirs in the configuration folder; nullptr: none
    const char *dotConfig;             // a user-dirs.dirs in ~/.config besides, when XDG_CONFIG_HOME names another
    std::vector<const char *> folders; // made under home
    const char *expected;
};

const std::vector<FolderCase> &folderCases()
{
    static const std::vector<FolderCase> cases = {
        {"HomeRelative", nullptr, "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", nullptr, {"Filme", "Videos"}, "@/Filme"},
        {"Absolute", nullptr, "XDG_VIDEOS_DIR=\"@/tv/rec\"\n", nullptr, {"tv/rec", "Videos"}, "@/tv/rec"},
        {"CommentsOtherKeysAndTheLastLine",
         nullptr,
         "# XDG_VIDEOS_DIR=\"$HOME/no\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/First\"\n"
         "  XDG_VIDEOS_DIR=\"$HOME/Clips/\"\n",
         nullptr,
         {"no", "Music", "First", "Clips"},
         "@/Clips"},
        {"EscapedQuote", nullptr, "XDG_VIDEOS_DIR=\"$HOME/My \\\"TV\\\"\"\n", nullptr, {"My \"TV\""}, "@/My \"TV\""},
        {"NamedFolderMissingFallsToVideos",
         nullptr,
         "XDG_VIDEOS_DIR=\"$HOME/Gone\"\n",
         nullptr,
         {"Videos"},
         "@/Videos"},
        {"RelativeValueIsNoFolder", nullptr, "XDG_VIDEOS_DIR=\"Films\"\n", nullptr, {}, "@"},
        {"HomeMustBeAWholeName", nullptr, "XDG_VIDEOS_DIR=\"$HOMEX\"\n", nullptr, {"Videos"}, "@/Videos"},
        {"UnclosedQuote", nullptr, "XDG_VIDEOS_DIR=\"$HOME/Filme\n", nullptr, {"Filme"}, "@"},
        {"NoFileVideos", nullptr, nullptr, nullptr, {"Videos"}, "@/Videos"},
        {"NoFileNoVideos", nullptr, nullptr, nullptr, {}, "@"},
        {"ConfigHomeNamesTheFile",
         "@/cfg",
         "XDG_VIDEOS_DIR=\"$HOME/Mine\"\n",
         "XDG_VIDEOS_DIR=\"$HOME/Other\"\n",
         {"cfg", "Mine", "Other"},
         "@/Mine"},
        // A relative XDG_CONFIG_HOME is no configuration folder: ~/.config counts.
        {"RelativeConfigHomeIgnored", "cfg", nullptr, "XDG_VIDEOS_DIR=\"$HOME/Other\"\n", {"Other"}, "@/Other"},
    };
    return cases;
}

class HomeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        if (hadHome_)
            setenv("HOME", oldHome_.c_str(), 1);
    }
    void useHome(const std::string &home)
    {
        const char *old = std::getenv("HOME");
        hadHome_ = old != nullptr;
        oldHome_ = hadHome_ ? old : "";
        setenv("HOME", home.c_str(), 1);
    }
    bool hadHome_ = false;
    std::string oldHome_;
};

class DefaultFolderTest : public HomeTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DefaultFolderTest, PicksTheVideosFolder)
{
    const FolderCase &c = folderCases()[GetParam()];
    quillontest::TempDir temp("quillon-default-folder");
    const std::string home = temp.path();
    useHome(home);
    for (const char *folder : c.folders)
        fs::create_directories(home + "/" + folder);
    fs::create_directories(home + "/.config");
    std::string configFolder = home + "/.config";
    if (c.configHome != nullptr) {
        std::string configHome = atHome(c.configHome, home);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        if (configHome[0] == '/')
            configFolder = configHome;
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    if (c.userDirs != nullptr)
        quillontest::writeFile(configFolder + "/user-dirs.dirs", atHome(c.userDirs, home));
    if (c.dotConfig != nullptr)
        quillontest::writeFile(home + "/.config/user-dirs.dirs", atHome(c.dotConfig, home));

    EXPECT_EQ(defaultDownloadFolder(), atHome(c.expected, home));
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultFolderTest, ::testing::Range<size_t>(0, folderCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &param) { return folderCases()[param.param].name; });

TEST_F(HomeTest, AFileNamedVideosIsNoFolder)
{
    quillontest::TempDir temp("quillon-default-folder");
    useHome(temp.path());
    unsetenv("XDG_CONFIG_HOME");
    quillontest::writeFile(temp.path() + "/Videos", "not a folder");
    EXPECT_EQ(defaultDownloadFolder(), temp.path());
}

} // namespace
