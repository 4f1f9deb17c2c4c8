// Starting programs from a test: to completion with their output captured, or in the
// background with their output in a log file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillontest {

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal; -1 when it could not run or timed out
    std::string out; // standard output
    std::string err; // standard error
};

// argv[0] is a path, or a name looked up on PATH.

// Runs argv in dir; extraEnv entries are "NAME=value".
// Gives up (and kills it) after timeoutSeconds, reporting status -1.
ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &dir = ".",
                         const std::vector<std::string> &extraEnv = {}, int timeoutSeconds = 60);

// Runs argv with standard output and error together, in the order written, into *output
// when it is given. Returns the status as above.
int runProgram(const std::vector<std::string> &argv, std::string *output = nullptr, int timeoutSeconds = 600);

// Starts it in the background with standard output and error written to logPath (and
// standard input from /dev/null); the process id, or -1.
pid_t startProcess(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &extraEnv, const std::string &logPath);

// Waits for pid to end, at most timeoutSeconds; its status as above, -1 on time-out (it
// is killed then).
int waitProcess(pid_t pid, int timeoutSeconds);

// Ends *pid with SIGTERM and waits for it as waitProcess does, ten seconds at most; then
// *pid is -1. Nothing when *pid is not a process id.
void stopProcess(pid_t *pid);

// Whether the process whose id the file pidFile holds runs no more: gone, or a zombie
// that its parent has not reaped yet. False while the file is empty or missing.
bool processGone(const std::string &pidFile);

// True once something accepts connections on 127.0.0.1:port (tries for five seconds).
bool waitForListener(unsigned short port);

} // namespace quillontest
