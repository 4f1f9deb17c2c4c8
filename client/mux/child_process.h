// Running a tool as a child process: its argument vector handed over as it stands (no
// command interpreter sees it), standard input from the null device, standard output and
// standard error into one pipe that the parent reads. POSIX and Win32 behind this file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ChildProcess;

// Starts argv[0], a path, with argv. The child, or nullptr when it could not be started.
ChildProcess *childStart(const std::vector<std::string> &argv);
// Reads what the child wrote: a count, 0 once it closed its output, -1 on an error.
long childRead(ChildProcess *child, char *buffer, size_t size);
// Waits for the child to end and releases it: its exit status, or -1 when it did not exit
// by itself (killed).
int childFinish(ChildProcess *child);
// Ends the child at once. Callable from another thread while the owner reads or waits,
// until the owner's childFinish has begun.
void childKill(ChildProcess *child);

// True for a file this process may run.
bool isRunnableFile(const std::string &path);
// The folder of this program's own executable, with no separator at its end; "" when unknown.
std::string ownProgramFolder();

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
constexpr char kFolderSeparator = '\\';
constexpr char kProgramSuffix[] = ".exe";
#else
constexpr char kPathListSeparator = ':';
constexpr char kFolderSeparator = '/';
constexpr char kProgramSuffix[] = "";
#endif
