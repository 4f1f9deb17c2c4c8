/*
 * Runs other programs as child processes and gathers their exit status and output for the tests.
 * Both ways of starting a program share one fork-and-exec helper. One waits for the end and
 * returns the output from temporary files, the other leaves the child running with its output in a
 * log. Waiting is a polling loop with a deadline, which turns the raw wait status into one number.
 */
#include "process_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char **environ;

namespace {

pid_t spawn(const std::vector<std::string> &argv, const std::string &dir, const std::vector<std::string> &extraEnv,
            int outFd, int errFd)
{
    pid_t pid = ::fork();
    // The parent leaves here with the child's id, or -1 if the fork failed. The rest runs in the
    // child, which must end in execve or _exit and never return into the test.
    if (pid != 0)
        return pid;
    if (::chdir(dir.c_str()) != 0)
        ::_exit(127);
    for (const std::string &e : extraEnv)
        ::putenv(const_cast<char *>(e.c_str()));
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    ::execve(args[0], args.data(), environ);
    ::_exit(127);
}

int decode(int status)
{
    // A child that exits with 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int waitProcess(pid_t pid, int timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return decode(status);
        if (done < 0)
            return -1;
        // The blocking waitpid after the kill reaps the child, so no zombie is left behind.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &dir,
                         const std::vector<std::string> &extraEnv, int timeoutSeconds)
{
    // Files rather than pipes: the child can write any amount without blocking while the parent
    // just waits.
    char outName[] = "/tmp/quillon-out-XXXXXX";
    char errName[] = "/tmp/quillon-err-XXXXXX";
    int outFd = ::mkstemp(outName);
    int errFd = ::mkstemp(errName);
    ProcessResult result;
    pid_t pid = spawn(argv, dir, extraEnv, outFd, errFd);
    ::close(outFd);
    ::close(errFd);
    // If the fork failed, the status keeps its default of -1.
    if (pid > 0)
        result.status = waitProcess(pid, timeoutSeconds);
    result.out = readFile(outName);
    result.err = readFile(errName);
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

pid_t startProcess(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &extraEnv, const std::string &logPath)
{
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    // One descriptor serves both outputs, so they land in the log in the order they were written.
    pid_t pid = spawn(argv, dir, extraEnv, fd, fd);
    ::close(fd);
    return pid;
}

bool waitForListener(unsigned short port)
{
    // 500 tries with pauses of 10 ms make about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary) << data;
}
