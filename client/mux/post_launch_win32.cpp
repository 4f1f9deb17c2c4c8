#include "post_launch.h"

#include <windows.h>

#include "command_line.h"

namespace {

// The command interpreter as the system names it, else the one in the system folder.
std::string commandInterpreter()
{
    char path[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableA("ComSpec", path, sizeof path);
    if (n > 0 && n < sizeof path)
        return std::string(path, n);
    n = GetSystemDirectoryA(path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return "C:\\Windows\\System32\\cmd.exe";
    return std::string(path, n) + "\\cmd.exe";
}

} // namespace

int postLaunch(const std::string &command, const std::vector<std::string> &files, std::vector<std::string> *argv,
               ChildSetup *setup, std::string *refused)
{
    for (const std::string &file : files)
        if (!cmdCarries(file)) {
            *refused = file;
            return -1;
        }
    std::string cmd = commandInterpreter();
    *argv = {cmd};
    *setup = ChildSetup();
    setup->commandLine = windowsCommandLine({cmd}) + " " + cmdPostArguments(command, files);
    setup->ownGroup = true;
    return 0;
}
