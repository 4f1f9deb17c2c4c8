// Signals through the kernel's original sigaction call: a one-word mask, and
// no restorer (the kernel returns from a handler by itself on PowerPC).
#ifndef QUILLON_BOX_SIGNAL_H
#define QUILLON_BOX_SIGNAL_H
#include "box_c.h"
#include <sys/types.h>
#define SIGHUP 1
#define SIGINT 2
#define SIGQUIT 3
#define SIGILL 4
#define SIGTRAP 5
#define SIGABRT 6
#define SIGBUS 7
#define SIGFPE 8
#define SIGKILL 9
#define SIGUSR1 10
#define SIGSEGV 11
#define SIGUSR2 12
#define SIGPIPE 13
#define SIGALRM 14
#define SIGTERM 15
#define SIGCHLD 17
#define SA_NOCLDSTOP 0x00000001u
#define SA_RESTART 0x10000000u
#define SA_NODEFER 0x40000000u
#define SA_RESETHAND 0x80000000u
typedef int sig_atomic_t;
typedef unsigned long sigset_t;
typedef void (*sighandler_t)(int);
#define SIG_DFL ((sighandler_t)0)
#define SIG_IGN ((sighandler_t)1)
#define SIG_ERR ((sighandler_t)-1)
// The kernel's own layout.
struct sigaction {
    sighandler_t sa_handler;
    sigset_t sa_mask;
    unsigned long sa_flags;
    void (*sa_restorer)(void);
};
BOX_BEGIN
int sigaction(int number, const struct sigaction *action, struct sigaction *previous);
sighandler_t signal(int number, sighandler_t handler);
int sigemptyset(sigset_t *set);
int sigaddset(sigset_t *set, int number);
int kill(pid_t pid, int number);
BOX_END
#endif
