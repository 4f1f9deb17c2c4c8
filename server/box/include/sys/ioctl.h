#ifndef QUILLON_BOX_SYS_IOCTL_H
#define QUILLON_BOX_SYS_IOCTL_H
#include "box_c.h"
// Size of a block device in 512-byte sectors, on PowerPC (_IO(0x12, 96) with
// the "no data" direction at bit 29).
#define BLKGETSIZE 0x20001260UL
BOX_BEGIN
int ioctl(int fd, unsigned long request, ...);
BOX_END
#endif
