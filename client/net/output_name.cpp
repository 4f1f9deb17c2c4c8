#include "download.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

bool isWindowsDeviceName(const std::string &name)
{
    // Windows opens a device, not a file, for these stems whatever the extension.
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::string upper;
    for (char c : stem)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char *device : kDevices) {
        if (upper == device)
            return true;
    }
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

} // namespace

bool nameTaken(const std::string &name)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::symlink_status(name, error);
    // A dangling link counts as taken: opening it would create its target elsewhere.
    return status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
}


void cleanOutputName(std::string &name, DownloadMode mode, bool windowsRules)
{
    for (char &c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        bool bad = c == ':' || c == '?' || c == '/' || c == '\\' || (c == '*' && mode == TyStream);
        if (windowsRules)
            bad = bad || u < 0x20 || std::strchr("<>\"|*", c) != nullptr;
        if (bad)
            c = '-';
    }
    if (windowsRules && isWindowsDeviceName(name))
        name.insert(0, 1, '-');
}

void fitOutputName(std::string &name)
{
    // An empty name would make the file ".ty" (or ".m2v"), hidden as well.
    if (name.empty())
        name = "-";
    for (size_t i = 0; i < name.size() && name[i] == '.'; ++i)
        name[i] = '-';
    if (name.size() <= kMaxOutputNameBytes)
        return;
    // Back off over the continuation bytes of one character (at most three) so that no
    // character is cut in two; text that is not UTF-8 is simply cut.
    size_t cut = kMaxOutputNameBytes;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        cut = kMaxOutputNameBytes;
    name.resize(cut);
}

std::string outputBaseName(const ShowRecord &record, const std::string &folder, DownloadMode mode)
{
    std::string name = fieldText(record.title);
    if (record.episodeTitle) {
        name += '-';
        name += *record.episodeTitle;
    }
    cleanOutputName(name, mode, kWindowsNameRules);
    fitOutputName(name);
    return folder + name;
}

std::FILE *openTyFile(const char *baseName, std::string *chosenName)
{
    std::string name = std::string(baseName) + ".ty";
    for (int n = 1; nameTaken(name); ++n)
        name = std::string(baseName) + "-" + std::to_string(n) + ".ty";
    std::FILE *file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        std::printf("Failed to open file %s: %s\n", name.c_str(), std::strerror(errno));
        return nullptr;
    }
    // Whole 128 KiB chunks go straight to the file, so a failing write shows at once.
    std::setvbuf(file, nullptr, _IONBF, 0);
    if (chosenName != nullptr)
        *chosenName = name;
    return file;
}
