// Open flags and descriptor controls of Linux on PowerPC.
#ifndef QUILLON_BOX_FCNTL_H
#define QUILLON_BOX_FCNTL_H
#include "box_c.h"
#include <sys/types.h>
#define O_RDONLY 0
#define O_WRONLY 01
#define O_RDWR 02
// Masks the access mode, which is a number and not a set of bits: O_RDONLY is 0, so test (flags &
// O_ACCMODE) == O_RDONLY.
#define O_ACCMODE 03
// With this flag, open() takes the new file's mode as a third argument.
#define O_CREAT 0100
#define O_EXCL 0200
#define O_NOCTTY 0400
#define O_TRUNC 01000
#define O_APPEND 02000
#define O_NONBLOCK 04000
#define O_NDELAY O_NONBLOCK
#define O_LARGEFILE 0200000
#define F_DUPFD 0
#define F_GETFD 1
#define F_SETFD 2
#define F_GETFL 3
#define F_SETFL 4
#define FD_CLOEXEC 1
BOX_BEGIN
int open(const char *path, int flags, ...);
int fcntl(int fd, int command, ...);
BOX_END
#endif
