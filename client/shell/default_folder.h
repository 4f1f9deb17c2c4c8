// Where downloads go when no preferences file names a folder.
#pragma once

#include <string>

// On Windows "D:\media". Elsewhere the user's videos folder: XDG_VIDEOS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) when it names a folder that exists,
// else ~/Videos when it exists, else the home folder.
std::string defaultDownloadFolder();
