/*
 * Declares time in seconds and sleeping with nanosecond fields.
 */
#ifndef QUILLON_BOX_TIME_H
#define QUILLON_BOX_TIME_H
#include "box_c.h"
#include <sys/types.h>
struct timespec {
    time_t tv_sec;
    long tv_nsec;
};
BOX_BEGIN
time_t time(time_t *now);
int nanosleep(const struct timespec *wanted, struct timespec *left);
BOX_END
#endif
