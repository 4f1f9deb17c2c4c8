#include "preference_file.h"

#include <cstring>

#include "shell_texts.h"

namespace {

bool startsWith(const char *line, const char *key)
{
    return std::strncmp(line, key, std::strlen(key)) == 0;
}

// The rest of the line after its key, up to the first CR or LF, as it stands: a folder
// ending in a backslash reads back as it was saved.
std::string valueAfter(const char *line, const char *key)
{
    const char *value = line + std::strlen(key);
    return std::string(value, std::strcspn(value, "\r\n"));
}

// One line, cut to kMaxPreferenceLine characters; the rest of a longer line is skipped, so
// that it cannot pass for a line of its own. False at the end.
bool readLine(std::FILE *file, char (&line)[kMaxPreferenceLine + 1])
{
    if (std::fgets(line, sizeof line, file) == nullptr)
        return false;
    size_t length = std::strlen(line);
    if (length == sizeof line - 1 && line[length - 1] != '\n') {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

} // namespace

bool readPreferenceFile(std::FILE *file, StoredPreferences *stored)
{
    char line[kMaxPreferenceLine + 1];
    bool readAny = false;
    while (readLine(file, line)) {
        readAny = true;
        if (startsWith(line, kPrefAddress))
            stored->address = valueAfter(line, kPrefAddress);
        else if (startsWith(line, kPrefFolder))
            stored->folder = valueAfter(line, kPrefFolder);
        else if (startsWith(line, kPrefModeTyStream))
            stored->mode = TyStream;
        else if (startsWith(line, kPrefModeVSplit))
            stored->mode = VSplit;
        else if (startsWith(line, kPrefMakeTxtOn))
            stored->makeTxtFiles = true;
        else if (startsWith(line, kPrefMuxOn))
            stored->makeMpg = true;
        else if (startsWith(line, kPrefEncodeOn))
            stored->encodeH264 = true;
        else if (startsWith(line, kPrefPostCommand))
            stored->postCommand = valueAfter(line, kPrefPostCommand);
    }
    return readAny || !std::ferror(file);
}

bool writePreferenceFile(std::FILE *file, const std::string &address, const std::string &folder, DownloadMode mode,
                         bool makeTxtFiles, bool makeMpg, bool encodeH264)
{
    bool ok = std::fprintf(file, "%s%s\n", kPrefAddress, address.c_str()) >= 0;
    ok = std::fprintf(file, "%s%s\n", kPrefFolder, folder.c_str()) >= 0 && ok;
    ok = std::fprintf(file, "%s\n", mode == TyStream ? kPrefModeTyStream : kPrefModeVSplit) >= 0 && ok;
    if (makeTxtFiles)
        ok = std::fprintf(file, "%s\n", kPrefMakeTxtOn) >= 0 && ok;
    if (makeMpg)
        ok = std::fprintf(file, "%s\n", kPrefMuxOn) >= 0 && ok;
    if (encodeH264)
        ok = std::fprintf(file, "%s\n", kPrefEncodeOn) >= 0 && ok;
    return ok;
}

bool writePostCommandLine(std::FILE *file, const std::string &command)
{
    return command.empty() || std::fprintf(file, "%s%s\n", kPrefPostCommand, command.c_str()) >= 0;
}
