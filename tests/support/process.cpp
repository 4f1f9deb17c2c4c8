#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/files.h"
#include "support/sockets.h"

extern char **environ;

namespace quillontest {

namespace {

void sleepMs(int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a second field of 1000000000 or
    // more.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
}

double nowSeconds()
{
    // The monotonic clock does not jump when the system time is set, so deadlines stay right.
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &dir, const std::vector<std::string> &extraEnv,
            int outFd, int errFd)
{
    // Everything the child needs is made before the fork: it only calls what is safe there.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // An extra entry takes the place of one of the same name.
    std::vector<char *> environment;
    for (char **e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const std::string &entry : extraEnv) {
            // Comparing name + 1 characters takes in the '=': TMP=x replaces TMP=y but leaves
            // TMPDIR=z alone. An entry without '=' replaces nothing.
            size_t name = entry.find('=');
            replaced = replaced || (name != std::string::npos && ::strncmp(*e, entry.c_str(), name + 1) == 0);
        }
        if (!replaced)
            environment.push_back(*e);
    }
    for (const std::string &entry : extraEnv)
        environment.push_back(const_cast<char *>(entry.c_str()));
    environment.push_back(nullptr);
    ::fflush(stdout);
    ::fflush(stderr);
    pid_t pid = ::fork();
    // The parent returns here with the child's pid, or with -1 when the fork failed; what follows
    // runs in the child, which leaves through exec or _exit.
    if (pid != 0)
        return pid;
    if (::chdir(dir.c_str()) != 0)
        ::_exit(127);
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0)
        ::dup2(devNull, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvpe(args[0], args.data(), environment.data());
    ::_exit(127);
}

int decode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137, as in a shell.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int waitProcess(pid_t pid, int timeoutSeconds)
{
    double deadline = nowSeconds() + timeoutSeconds;
    for (;;) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs, which lets the loop watch the deadline.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return decode(status);
        if (done < 0)
            return -1;
        // The killed child is reaped too, so that no zombie stays behind.
        if (nowSeconds() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        sleepMs(5);
    }
}

void stopProcess(pid_t *pid)
{
    if (*pid <= 0)
        return;
    ::kill(*pid, SIGTERM);
    waitProcess(*pid, 10);
    *pid = -1;
}

ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &dir,
                         const std::vector<std::string> &extraEnv, int timeoutSeconds)
{
    const char *base = ::getenv("TMPDIR");
    std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
    std::string outName = folder + "/quillon-out-XXXXXX";
    std::string errName = folder + "/quillon-err-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it works on the string's own buffer; the
    // reads and unlinks below use that name.
    int outFd = ::mkstemp(&outName[0]);
    int errFd = ::mkstemp(&errName[0]);
    ProcessResult result;
    if (outFd >= 0 && errFd >= 0) {
        pid_t pid = spawn(argv, dir, extraEnv, outFd, errFd);
        ::close(outFd);
        ::close(errFd);
        if (pid > 0)
            result.status = waitProcess(pid, timeoutSeconds);
        // After a time-out this still gives what the child wrote before it was killed.
        result.out = readFile(outName);
        result.err = readFile(errName);
    } else {
        if (outFd >= 0)
            ::close(outFd);
        if (errFd >= 0)
            ::close(errFd);
        result.err = "no temporary file for the output";
    }
    ::unlink(outName.c_str());
    ::unlink(errName.c_str());
    return result;
}

int runProgram(const std::vector<std::string> &argv, std::string *output, int timeoutSeconds)
{
    const char *base = ::getenv("TMPDIR");
    std::string name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillon-run-XXXXXX";
    int fd = ::mkstemp(&name[0]);
    if (fd < 0)
        return -1;
    // One descriptor for both streams means one shared file offset, so neither overwrites the
    // other.
    pid_t pid = spawn(argv, ".", {}, fd, fd);
    ::close(fd);
    int status = pid > 0 ? waitProcess(pid, timeoutSeconds) : -1;
    if (output != nullptr)
        *output += readFile(name);
    ::unlink(name.c_str());
    return status;
}

pid_t startProcess(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &extraEnv, const std::string &logPath)
{
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    pid_t pid = spawn(argv, dir, extraEnv, fd, fd);
    ::close(fd);
    return pid;
}

bool processGone(const std::string &pidFile)
{
    std::string text = readFile(pidFile);
    if (text.empty())
        return false;
    pid_t pid = static_cast<pid_t>(std::stol(text));
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    // A zombie runs no more either: the state letter follows the name's closing ')'.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

bool waitForListener(unsigned short port)
{
    for (int i = 0; i < 1000; ++i) {
        // Each try is a real connection, closed at once, so the server sees a client that leaves
        // without sending anything.
        int fd = connectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        sleepMs(10);
    }
    return false;
}

} // namespace quillontest
