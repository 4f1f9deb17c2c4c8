#include "script_child.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server_messages.h"

namespace {

// The script gets only standard input, output and error: neither the
// listening socket, the client's connection nor the MFS devices.
void close_inherited_descriptors()
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 3; fd < limit; ++fd)
        close(fd);
}

void child_exec(const char *path, char *const argv[], int pipe_write)
{
    if (pipe_write != STDOUT_FILENO) {
        dup2(pipe_write, STDOUT_FILENO);
    }
    // Must follow dup2: this also closes the pipe's original descriptor when it is 3 or higher,
    // leaving standard output as the only way to the pipe.
    close_inherited_descriptors();
    execv(path, argv);
    char line[512];
    int length = snprintf(line, sizeof line, MSG_SCRIPT_EXEC_FAILED, path, strerror(errno));
    if (length > 0) {
        // snprintf returns the length it wanted, not what fitted: for 600 only the 511 bytes in
        // line are written.
        size_t n = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
        ssize_t ignored = write(STDERR_FILENO, line, n);
        (void)ignored;
    }
    _exit(127);
}

} // namespace

bool script_exists(const char *path)
{
    const int fd = open(path, O_RDONLY);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno != ENOENT && errno != ENOTDIR;
}

bool script_succeeded(int status)
{
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int start_script(const char *path, char *const argv[], ScriptChild *child)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0)
        child_exec(path, argv, fds[1]);
    // While the parent held this end open, reading the pipe would never reach the end of the
    // output.
    close(fds[1]);
    child->pid = pid;
    child->output = fds[0];
    return 0;
}

int finish_script(ScriptChild *child)
{
    if (child->output >= 0) {
        close(child->output);
        child->output = -1;
    }
    if (child->pid < 0)
        return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(child->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Marks the child as reaped, so a second call returns -1 instead of waiting for a stale pid.
    child->pid = -1;
    return r < 0 ? -1 : status;
}

long PieceReader::next(char *out, size_t capacity)
{
    size_t length = 0;
    while (length < capacity) {
        if (start_ == end_) {
            ssize_t got;
            do {
                got = read(fd_, buffer_, sizeof buffer_);
            } while (got < 0 && errno == EINTR);
            if (got < 0)
                return length > 0 ? static_cast<long>(length) : -1;
            if (got == 0)
                break;
            start_ = 0;
            end_ = static_cast<size_t>(got);
        }
        char c = buffer_[start_++];
        out[length++] = c;
        if (c == '\n')
            break;
    }
    return static_cast<long>(length);
}
