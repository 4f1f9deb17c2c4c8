// Reading and writing the lines of "Quillon.ini", apart from the window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "download.h"

// What a preferences file says; a setting the file does not mention stays unset.
struct StoredPreferences {
    std::optional<std::string> address;
    std::optional<std::string> folder;
    std::optional<DownloadMode> mode;
    bool makeTxtFiles = false;
    bool makeMpg = false;
    bool encodeH264 = false;
    std::string postCommand; // empty: none
};

// Longest preferences line read whole; the rest of a longer line is skipped.
constexpr int kMaxPreferenceLine = 1023;

// Reads the file's lines; a later line overrides an earlier one. False when not even a first
// line could be read because of an error (a folder in place of the file, say).
bool readPreferenceFile(std::FILE *file, StoredPreferences *stored);

// Writes the lines. False when the writing failed.
bool writePreferenceFile(std::FILE *file, const std::string &address, const std::string &folder, DownloadMode mode,
                         bool makeTxtFiles, bool makeMpg = false, bool encodeH264 = false);
// The Post Process command's line, after the others; none for an empty command.
bool writePostCommandLine(std::FILE *file, const std::string &command);
