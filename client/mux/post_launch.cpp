#include "post_launch.h"

std::vector<std::string> shellPostArguments(const std::string &command, const std::vector<std::string> &files)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", command, kPostArgZero};
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}

std::string cmdPostArguments(const std::string &command, size_t fileCount)
{
    // With /s cmd.exe takes away only the outermost quotes and reads the rest as typed.
    std::string line = "/v:off /s /c \"" + command;
    for (size_t i = 1; i <= fileCount; ++i)
        line += " \"%" + std::string(kPostFileVariable) + std::to_string(i) + "%\"";
    return line + "\"";
}

std::vector<std::string> cmdPostEnvironment(const std::vector<std::string> &files)
{
    std::vector<std::string> entries;
    for (size_t i = 0; i < files.size(); ++i)
        entries.push_back(kPostFileVariable + std::to_string(i + 1) + "=" + files[i]);
    return entries;
}

bool cmdCarries(const std::string &file)
{
    for (char c : file)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}
