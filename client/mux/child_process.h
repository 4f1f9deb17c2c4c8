// Running a tool as a child process: its argument vector handed over as it stands (no
// command interpreter sees it), standard input from the null device, standard output and
// standard error into one pipe that the parent reads. POSIX and Win32 behind this file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ChildProcess;

// What a child may need beyond its argument vector.
struct ChildSetup {
    // Win32: the command line as it stands, in place of the one made from argv; argv[0]
    // still names the program. A command interpreter reads its own line by other rules.
    std::string commandLine;
    // The child and all it starts make a group of their own (a process group on POSIX, a
    // job on Win32), which childKill ends whole.
    bool ownGroup = false;
};

// Starts argv[0], a path, with argv. The child, or nullptr when it could not be started.
ChildProcess *childStart(const std::vector<std::string> &argv, const ChildSetup &setup = ChildSetup());
// What childRead gives when the child wrote nothing in the time allowed.
constexpr long kChildSilent = -2;

// Reads what the child wrote, waiting at most timeoutMs for it: a count, 0 once it closed
// its output, kChildSilent when nothing came in time, -1 on an error.
long childRead(ChildProcess *child, char *buffer, size_t size, int timeoutMs);
// Waits at most timeoutMs for the child to end by itself; true once it has (or cannot be
// waited for). It is not released: childFinish still follows.
bool childWaitEnd(ChildProcess *child, int timeoutMs);
// Releases the child: its exit status, or -1 when it did not exit by itself (killed).
// Waits for its end, so it comes once the child has ended (childWaitEnd) or after childKill.
int childFinish(ChildProcess *child);
// Ends the child at once (with its group, when it has one). Callable from another thread
// while the owner reads or waits, until the owner's childFinish has begun.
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
