// The one way into the kernel: the number in r0, up to six arguments in r3 to
// r8, "sc", and the summary-overflow bit saying the result is an error number.
// Numbers are those of Linux on PowerPC from its 2.x days. The recorder's
// kernel calls of its own are in server/mfs/kernel_calls.cpp.
#ifndef QUILLON_BOX_SYSCALL_H
#define QUILLON_BOX_SYSCALL_H
// Returns the call's result, or -1 with errno set.
extern "C" long box_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6);

enum BoxSyscall : long {
    BOX_SYS_EXIT = 1,
    BOX_SYS_FORK = 2,
    BOX_SYS_READ = 3,
    BOX_SYS_WRITE = 4,
    BOX_SYS_OPEN = 5,
    BOX_SYS_CLOSE = 6,
    BOX_SYS_WAITPID = 7,
    BOX_SYS_EXECVE = 11,
    BOX_SYS_TIME = 13,
    BOX_SYS_GETPID = 20,
    BOX_SYS_KILL = 37,
    BOX_SYS_PIPE = 42,
    BOX_SYS_BRK = 45,
    BOX_SYS_IOCTL = 54,
    BOX_SYS_FCNTL = 55,
    BOX_SYS_DUP2 = 63,
    BOX_SYS_SIGACTION = 67,
    BOX_SYS_GETTIMEOFDAY = 78,
    BOX_SYS_SOCKETCALL = 102,
    BOX_SYS_LLSEEK = 140,
    BOX_SYS_NEWSELECT = 142,
    BOX_SYS_SCHED_SETSCHEDULER = 156,
    BOX_SYS_NANOSLEEP = 162,
};
#endif
