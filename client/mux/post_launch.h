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

// cmd.exe expands %NAME% once, inside quotes too, and never looks at what it put in again:
// each file reaches it as a variable of its own, named with this and its place from 1,
// written into the line as "%QUILLON_POST_1%". A name's % and ^ & | ( ) < > stay plain
// characters inside its quotes; with delayed expansion off, so does !.
constexpr char kPostFileVariable[] = "QUILLON_POST_";
// The line after cmd.exe's own name: /v:off /s /c "COMMAND "%QUILLON_POST_1%" ...".
std::string cmdPostArguments(const std::string &command, size_t fileCount);
// "QUILLON_POST_1=FILE", ... in order.
std::vector<std::string> cmdPostEnvironment(const std::vector<std::string> &files);
// False for a name that no quotes keep whole in cmd.exe: one holding a quote (which would
// end them) or a control character (a line end ends the command).
bool cmdCarries(const std::string &file);

// The argument vector and setup that start command with files on this platform, in a group
// of its own. 0, or -1 with the name that cannot be passed on in *refused.
int postLaunch(const std::string &command, const std::vector<std::string> &files, std::vector<std::string> *argv,
               ChildSetup *setup, std::string *refused);
