/*
 * Declares waitpid() and the macros that unpack its status word.
 */
#ifndef QUILLON_BOX_SYS_WAIT_H
#define QUILLON_BOX_SYS_WAIT_H
#include "box_c.h"
#include <sys/types.h>
#define WNOHANG 1
/* exit(3) gives status 0x0300, from which this takes 3. */
#define WEXITSTATUS(s) (((s) >> 8) & 0xff)
#define WTERMSIG(s) ((s)&0x7f)
#define WIFEXITED(s) (WTERMSIG(s) == 0)
#define WIFSIGNALED(s) (WTERMSIG(s) != 0 && WTERMSIG(s) != 0x7f)
BOX_BEGIN
pid_t waitpid(pid_t pid, int *status, int options);
BOX_END
#endif
