// Starting the real programs from a test: quillond in the background, quillon-cli and the
// tools to completion with their standard output captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;   // exit status, or 128 + signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs argv[0] (a path) with these arguments in dir; extraEnv entries are "NAME=value".
// Gives up (and kills it) after timeoutSeconds, reporting status -1.
ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &dir = ".",
                         const std::vector<std::string> &extraEnv = {}, int timeoutSeconds = 60);

// Starts it in the background with its output going to logPath; the process id, or -1.
pid_t startProcess(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &extraEnv, const std::string &logPath);

// Waits for pid to end, at most timeoutSeconds; its status as above, -1 on time-out.
int waitProcess(pid_t pid, int timeoutSeconds);

// True once something accepts connections on 127.0.0.1:port (tries for a few seconds).
bool waitForListener(unsigned short port);

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &data);
