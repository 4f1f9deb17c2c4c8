/*
 * Declares descriptor input and output, process control, the environment and option parsing.
 */
#ifndef QUILLON_BOX_UNISTD_H
#define QUILLON_BOX_UNISTD_H
#include "box_c.h"
#include <sys/types.h>
#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define _SC_OPEN_MAX 4
BOX_BEGIN
ssize_t read(int fd, void *buffer, size_t n);
ssize_t write(int fd, const void *data, size_t n);
int close(int fd);
/* fds[0] is the end to read from, fds[1] the end to write to. */
int pipe(int fds[2]);
int dup2(int from, int to);
pid_t fork(void);
pid_t getpid(void);
/* Returns only on failure. */
int execv(const char *path, char *const argv[]);
int execve(const char *path, char *const argv[], char *const envp[]);
off_t lseek(int fd, off_t offset, int whence);
/* Needed for positions of 2 GiB and more, which a 32-bit off_t cannot hold. */
off64_t lseek64(int fd, off64_t offset, int whence);
long sysconf(int name);
BOX_NORETURN void _exit(int status);
unsigned int sleep(unsigned int seconds);
extern char **environ;
extern char *optarg;
extern int optind, opterr, optopt;
int getopt(int argc, char *const argv[], const char *options);
BOX_END
#endif
