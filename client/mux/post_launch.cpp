#include "post_launch.h"

std::vector<std::string> shellPostArguments(const std::string &command, const std::vector<std::string> &files)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", command, kPostArgZero};
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}

std::string cmdPostArguments(const std::string &command, const std::vector<std::string> &files)
{
    // With /s cmd.exe takes away only the outermost quotes and reads the rest as typed.
    std::string line = "/v:off /s /c \"" + command;
    for (const std::string &file : files) {
        // The C runtime reads backslashes before a closing quote as escapes: doubled, they
        // stay backslashes.
        size_t trailing = file.size() - file.find_last_not_of('\\') - 1;
        line += " \"" + file + std::string(trailing, '\\') + "\"";
    }
    return line + "\"";
}

bool cmdCarries(const std::string &file)
{
    for (char c : file)
        if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}
