#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

extern char **environ;

struct ChildProcess {
    pid_t pid = -1;
    int output = -1;
    bool ownGroup = false; // the leader of a process group of its own, whose id is pid
};

namespace {

// How often childWaitEnd looks whether the child has ended.
constexpr std::chrono::milliseconds kEndPollInterval(5);

// The group of our own that is running, if any. A Ctrl-C, a hangup or a TERM goes to this
// program's group only, so the group would run on without us: it goes with the program.
std::atomic<pid_t> runningGroup{0};
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void endGroupAndProgram(int signalNumber)
{
    pid_t group = runningGroup.load();
    if (group > 0)
        kill(-group, SIGKILL);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Once, before the first group starts; a signal that is ignored (nohup, a background job)
// stays ignored, and one with a handler of its own keeps it.
void endGroupsWithTheProgram()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    for (int signalNumber : kEndingSignals) {
        struct sigaction now;
        if (sigaction(signalNumber, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            continue;
        struct sigaction ending = {};
        ending.sa_handler = endGroupAndProgram;
        sigemptyset(&ending.sa_mask);
        sigaction(signalNumber, &ending, nullptr);
    }
}

} // namespace

ChildProcess *childStart(const std::vector<std::string> &argv, const ChildSetup &setup)
{
    if (argv.empty())
        return nullptr;
    int pipeEnds[2];
    // Close-on-exec, so that no other child started meanwhile holds the pipe open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return nullptr;
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (setup.ownGroup) {
        endGroupsWithTheProgram();
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (error != 0) {
        close(pipeEnds[0]);
        return nullptr;
    }
    ChildProcess *child = new ChildProcess;
    child->pid = pid;
    child->output = pipeEnds[0];
    child->ownGroup = setup.ownGroup;
    if (setup.ownGroup)
        runningGroup = pid;
    return child;
}

long childRead(ChildProcess *child, char *buffer, size_t size, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Worked out anew on each pass, so a signal does not lengthen the wait: interrupted after
        // 2 s of 5 s, poll is given the remaining 3 s.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready = {child->output, POLLIN, 0};
        int got = poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (got == 0)
            return kChildSilent;
        if (got > 0) {
            ssize_t n = read(child->output, buffer, size);
            if (n >= 0)
                return static_cast<long>(n);
        }
        if (errno != EINTR)
            return -1;
    }
}

bool childWaitEnd(ChildProcess *child, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // WNOWAIT leaves it unreaped, so that its id still names it for childKill.
        siginfo_t info;
        // With WNOHANG, waitid also returns 0 when the child still runs; an id still at zero tells
        // that case apart.
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR)
                return true;
        } else if (info.si_pid != 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kEndPollInterval);
    }
}

int childFinish(ChildProcess *child)
{
    if (child == nullptr)
        return -1;
    close(child->output);
    // Before the reap, after which the id may name another group.
    if (child->ownGroup)
        runningGroup = 0;
    int status = 0;
    pid_t got;
    while ((got = waitpid(child->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    delete child;
    if (got < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void childKill(ChildProcess *child)
{
    // Not yet reaped, so the id still names our child, and its group while it leads one.
    if (child != nullptr && child->pid > 0)
        kill(child->ownGroup ? -child->pid : child->pid, SIGKILL);
}

bool isRunnableFile(const std::string &path)
{
    struct stat info;
    // Directories can carry the execute permission too, hence the test for a regular file.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ownProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating null, so the length it returned bounds the string.
    std::string self(path, static_cast<size_t>(n));
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}
