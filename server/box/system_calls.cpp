// The POSIX calls the server makes, each one kernel call of the 2.x era.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "box_syscall.h"

namespace {

// Each callN passes its N arguments on and fills the rest of box_syscall's six slots with zeros.
// The result stays a long until a wrapper narrows it to its own return type.
long call0(long n)
{
    return box_syscall(n, 0, 0, 0, 0, 0, 0);
}
long call1(long n, long a)
{
    return box_syscall(n, a, 0, 0, 0, 0, 0);
}
long call2(long n, long a, long b)
{
    return box_syscall(n, a, b, 0, 0, 0, 0);
}
long call3(long n, long a, long b, long c)
{
    return box_syscall(n, a, b, c, 0, 0, 0);
}
long call5(long n, long a, long b, long c, long d, long e)
{
    return box_syscall(n, a, b, c, d, e, 0);
}

long ptr(const void *p)
{
    return long(p);
}

// Sub-call numbers of socketcall.
enum SocketCall : long {
    // These values belong to the kernel's interface and must not be renumbered; the gaps are
    // sub-calls without a wrapper here.
    SC_SOCKET = 1,
    SC_BIND = 2,
    SC_CONNECT = 3,
    SC_LISTEN = 4,
    SC_ACCEPT = 5,
    SC_SEND = 9,
    SC_RECV = 10,
    SC_SHUTDOWN = 13,
    SC_SETSOCKOPT = 14,
    SC_GETSOCKOPT = 15,
};

long socket_call(long call, long a, long b, long c, long d = 0, long e = 0)
{
    // socketcall takes only the sub-call number and the address of an argument array. The array
    // can live in this stack frame because the kernel reads it during the call. Unused slots are
    // zero: listen(7, 5) passes {7, 5, 0, 0, 0}.
    unsigned long args[5] = {(unsigned long)a, (unsigned long)b, (unsigned long)c, (unsigned long)d, (unsigned long)e};
    return call2(BOX_SYS_SOCKETCALL, call, ptr(args));
}

} // namespace

extern "C" {

ssize_t read(int fd, void *buffer, size_t n)
{
    // Nothing is repeated here: a short count goes straight back, so callers such as
    // PieceReader::next must read on themselves.
    return call3(BOX_SYS_READ, fd, ptr(buffer), long(n));
}
ssize_t write(int fd, const void *data, size_t n)
{
    return call3(BOX_SYS_WRITE, fd, ptr(data), long(n));
}
int close(int fd)
{
    return int(call1(BOX_SYS_CLOSE, fd));
}
int pipe(int fds[2])
{
    return int(call1(BOX_SYS_PIPE, ptr(fds)));
}
int dup2(int from, int to)
{
    return int(call2(BOX_SYS_DUP2, from, to));
}
pid_t fork(void)
{
    return pid_t(call0(BOX_SYS_FORK));
}
pid_t getpid(void)
{
    return pid_t(call0(BOX_SYS_GETPID));
}
int kill(pid_t pid, int number)
{
    return int(call2(BOX_SYS_KILL, pid, number));
}
pid_t waitpid(pid_t pid, int *status, int options)
{
    return pid_t(call3(BOX_SYS_WAITPID, pid, ptr(status), options));
}
int execve(const char *path, char *const argv[], char *const envp[])
{
    return int(call3(BOX_SYS_EXECVE, ptr(path), ptr(argv), ptr(envp)));
}
int execv(const char *path, char *const argv[])
{
    return execve(path, argv, environ);
}
[[noreturn]] void _exit(int status)
{
    // The function is declared noreturn, so the loop keeps control from running off its end.
    for (;;)
        call1(BOX_SYS_EXIT, status);
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    // Callers pass a mode only together with O_CREAT; fetching an argument that was not passed
    // would be undefined, so 0 stands in.
    int mode = (flags & O_CREAT) ? va_arg(ap, int) : 0;
    va_end(ap);
    return int(call3(BOX_SYS_OPEN, ptr(path), flags, mode));
}

int fcntl(int fd, int command, ...)
{
    va_list ap;
    va_start(ap, command);
    long argument = va_arg(ap, long);
    va_end(ap);
    return int(call3(BOX_SYS_FCNTL, fd, command, argument));
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *argument = va_arg(ap, void *);
    va_end(ap);
    return int(call3(BOX_SYS_IOCTL, fd, long(request), ptr(argument)));
}

off64_t lseek64(int fd, off64_t offset, int whence)
{
    // The kernel takes the offset as two 32-bit halves and stores the new position through a
    // pointer, so the call's own result is only a status. Offset 0x100000005 goes out as high 1
    // and low 5. The shift is done on an unsigned copy, which keeps the bit pattern of a negative
    // offset.
    unsigned long long u = (unsigned long long)offset;
    loff_t result = 0;
    if (call5(BOX_SYS_LLSEEK, fd, long(u >> 32), long(u & 0xffffffffu), ptr(&result), whence) < 0)
        return -1;
    return result;
}

off_t lseek(int fd, off_t offset, int whence)
{
    off64_t r = lseek64(fd, offset, whence);
    // Position 0x7fffffff still passes, 0x80000000 gives EOVERFLOW. A -1 from lseek64 is below the
    // limit and falls through to the return with errno left alone.
    if (r > 0x7fffffffLL) {
        errno = EOVERFLOW;
        return -1;
    }
    return off_t(r);
}

int sched_setscheduler(pid_t pid, int policy, const struct sched_param *param)
{
    return int(call3(BOX_SYS_SCHED_SETSCHEDULER, pid, policy, ptr(param)));
}

int sigaction(int number, const struct sigaction *action, struct sigaction *previous)
{
    return int(call3(BOX_SYS_SIGACTION, number, ptr(action), ptr(previous)));
}

sighandler_t signal(int number, sighandler_t handler)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = handler;
    // With SA_RESTART, system calls that can be restarted resume after the handler instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    if (sigaction(number, &action, &previous) < 0)
        return SIG_ERR;
    return previous.sa_handler;
}

int sigemptyset(sigset_t *set)
{
    *set = 0;
    return 0;
}

int sigaddset(sigset_t *set, int number)
{
    // Signal n is kept in bit n - 1, so 1 to 32 fill one 32-bit word: 13 sets 0x1000. The check
    // also keeps 0 from becoming a shift by -1.
    if (number < 1 || number > 32) {
        errno = EINVAL;
        return -1;
    }
    *set |= 1UL << (number - 1);
    return 0;
}

int select(int count, fd_set *readable, fd_set *writable, fd_set *exceptional, struct timeval *timeout)
{
    // The kernel overwrites the sets with the ready descriptors and may lower the timeout to the
    // time left, so a caller that repeats the call must fill both again.
    return int(call5(BOX_SYS_NEWSELECT, count, ptr(readable), ptr(writable), ptr(exceptional), ptr(timeout)));
}

int nanosleep(const struct timespec *wanted, struct timespec *left)
{
    return int(call2(BOX_SYS_NANOSLEEP, ptr(wanted), ptr(left)));
}

unsigned int sleep(unsigned int seconds)
{
    struct timespec wanted = {time_t(seconds), 0};
    struct timespec left = {0, 0};
    // Only whole seconds are reported: interrupted with 2.6 seconds left, this returns 2. left
    // starts at zero so that a failure that never fills it returns 0.
    if (nanosleep(&wanted, &left) < 0)
        return unsigned(left.tv_sec);
    return 0;
}

time_t time(time_t *now)
{
    // The kernel gets a null pointer and the value is stored below, so both ways of asking for the
    // time share one result.
    time_t t = time_t(call1(BOX_SYS_TIME, 0));
    if (now != nullptr)
        *now = t;
    return t;
}

int gettimeofday(struct timeval *now, struct timezone *zone)
{
    return int(call2(BOX_SYS_GETTIMEOFDAY, ptr(now), ptr(zone)));
}

long sysconf(int name)
{
    // The server holds a handful of descriptors; the box's kernel allows 256 at first.
    if (name == _SC_OPEN_MAX)
        return 256;
    // Any other name fails, so callers need a fallback, as close_inherited_descriptors has.
    errno = EINVAL;
    return -1;
}

int socket(int domain, int type, int protocol)
{
    return int(socket_call(SC_SOCKET, domain, type, protocol));
}
int bind(int fd, const struct sockaddr *address, socklen_t length)
{
    return int(socket_call(SC_BIND, fd, ptr(address), long(length)));
}
int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    return int(socket_call(SC_CONNECT, fd, ptr(address), long(length)));
}
int listen(int fd, int backlog)
{
    return int(socket_call(SC_LISTEN, fd, backlog, 0));
}
int accept(int fd, struct sockaddr *address, socklen_t *length)
{
    // Always with room for the peer's address: qemu's call tracer (the tests
    // record the calls with it) breaks on an accept without one.
    struct sockaddr scratch;
    socklen_t scratch_length = sizeof scratch;
    // One null pointer is enough to replace both, since address and length must describe the same
    // buffer. The caller's own length is then left untouched.
    if (address == nullptr || length == nullptr) {
        address = &scratch;
        length = &scratch_length;
    }
    return int(socket_call(SC_ACCEPT, fd, ptr(address), ptr(length)));
}
ssize_t send(int fd, const void *data, size_t n, int flags)
{
    return socket_call(SC_SEND, fd, ptr(data), long(n), flags);
}
ssize_t recv(int fd, void *buffer, size_t n, int flags)
{
    return socket_call(SC_RECV, fd, ptr(buffer), long(n), flags);
}
int shutdown(int fd, int how)
{
    return int(socket_call(SC_SHUTDOWN, fd, how, 0));
}
int setsockopt(int fd, int level, int name, const void *value, socklen_t length)
{
    return int(socket_call(SC_SETSOCKOPT, fd, level, name, ptr(value), long(length)));
}
int getsockopt(int fd, int level, int name, void *value, socklen_t *length)
{
    // Unlike in setsockopt, length is a pointer here: it carries the buffer's size in and the
    // option's size out.
    return int(socket_call(SC_GETSOCKOPT, fd, level, name, ptr(value), ptr(length)));
}

} // extern "C"
