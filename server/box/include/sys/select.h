// select() over the kernel's descriptor set: 1024 bits in 32-bit words.
#ifndef QUILLON_BOX_SYS_SELECT_H
#define QUILLON_BOX_SYS_SELECT_H
#include "box_c.h"
#include <sys/time.h>
#define FD_SETSIZE 1024
// One bit per descriptor, so a set holds descriptors 0 to 1023; the macros below do not check the
// range.
typedef struct {
    unsigned long fds_bits[FD_SETSIZE / (8 * sizeof(unsigned long))];
} fd_set;
// With 32-bit words, descriptor 37 lies in word 1, at bit 5.
#define BOX_FD_WORD(fd) ((unsigned)(fd) / (8 * sizeof(unsigned long)))
#define BOX_FD_BIT(fd) (1UL << ((unsigned)(fd) % (8 * sizeof(unsigned long))))
#define FD_ZERO(set) __builtin_memset((set), 0, sizeof(fd_set))
#define FD_SET(fd, set) ((set)->fds_bits[BOX_FD_WORD(fd)] |= BOX_FD_BIT(fd))
#define FD_CLR(fd, set) ((set)->fds_bits[BOX_FD_WORD(fd)] &= ~BOX_FD_BIT(fd))
#define FD_ISSET(fd, set) (((set)->fds_bits[BOX_FD_WORD(fd)] & BOX_FD_BIT(fd)) != 0)
// The kernel overwrites the sets with the ready descriptors, so fill them again before each call.
BOX_BEGIN
int select(int count, fd_set *readable, fd_set *writable, fd_set *exceptional, struct timeval *timeout);
BOX_END
#endif
