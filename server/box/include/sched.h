/*
 * Declares the scheduling policies and the call that gives a process one with its priority.
 */
#ifndef QUILLON_BOX_SCHED_H
#define QUILLON_BOX_SCHED_H
#include "box_c.h"
#include <sys/types.h>
#define SCHED_OTHER 0
#define SCHED_FIFO 1
#define SCHED_RR 2
struct sched_param {
    int sched_priority;
};
BOX_BEGIN
int sched_setscheduler(pid_t pid, int policy, const struct sched_param *param);
BOX_END
#endif
