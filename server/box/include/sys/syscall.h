// The box's calls are made by the runtime itself; see box_syscall.h.
#ifndef QUILLON_BOX_SYS_SYSCALL_H
#define QUILLON_BOX_SYS_SYSCALL_H
#endif
