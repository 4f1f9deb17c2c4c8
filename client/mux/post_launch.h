// How the user's Post Process command is started with a recording's files: on POSIX by
// /bin/sh with the files as $1, $2 ...; on Win32 by cmd.exe with each file as a quoted
// argument (%1, %2 ... of a .BAT). A file name never becomes part of the command text.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

// $0 of the shell, the name its messages go by.
constexpr char kPostArgZero[] = "quillon-post";

// POSIX: /bin/sh -c COMMAND quillon-post FILE...
std::vector<std::string> shellPostArguments(const std::string &command, const std::vector<std::string> &files);

// The line after cmd.exe's own name: /v:off /s /c "COMMAND "FILE1" "FILE2" ...". Inside
// its quotes a name's & | ( ) < > ^ ; ' $ are plain characters to cmd.exe, and with delayed
// expansion off so is !; the C runtime of the program it starts reads the same quotes.
std::string cmdPostArguments(const std::string &command, const std::vector<std::string> &files);
// False for a name that cmd.exe would not hand on as it stands: a quote (which would end
// the quotes), a control character (a line end ends the command), or a % (cmd.exe expands
// %NAME% inside quotes too, and the cmd.exe of wine again in what it put in place).
bool cmdCarries(const std::string &file);

// The argument vector and setup that start command with files on this platform, in a group
// of its own. 0, or -1 with the name that cannot be passed on in *refused.
int postLaunch(const std::string &command, const std::vector<std::string> &files, std::vector<std::string> *argv,
               ChildSetup *setup, std::string *refused);
