#include "default_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

bool isFolder(const std::string &path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    const struct passwd *user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The value of an XDG_VIDEOS_DIR line: a quoted "$HOME/..." or an absolute path, a
// backslash taking the next character as it is. Empty when the line says neither.
std::string videosValue(const std::string &line, const std::string &home)
{
    static const char kKey[] = "XDG_VIDEOS_DIR=\"";
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, sizeof kKey - 1, kKey) != 0)
        return "";
    std::string value;
    bool closed = false;
    for (size_t i = at + sizeof kKey - 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value += line[i];
        }
    }
    if (!closed)
        return "";
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
        return home + value.substr(5);
    return value[0] == '/' ? value : "";
}

std::string userDirsVideos(const std::string &home)
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string folder = config != nullptr && config[0] == '/' ? config : home + "/.config";
    std::ifstream file(folder + "/user-dirs.dirs");
    std::string found;
    // The last line that sets it counts, as when the file is sourced by a shell.
    for (std::string line; std::getline(file, line);) {
        std::string value = videosValue(line, home);
        if (!value.empty())
            found = value;
    }
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    return found;
}

} // namespace

std::string defaultDownloadFolder()
{
    std::string home = homeFolder();
    std::string videos = userDirsVideos(home);
    if (isFolder(videos))
        return videos;
    if (isFolder(home + "/Videos"))
        return home + "/Videos";
    return home;
}
