/*
 * Declares wall-clock time in seconds and microseconds; select() takes its timeout in the same
 * structure.
 */
#ifndef QUILLON_BOX_SYS_TIME_H
#define QUILLON_BOX_SYS_TIME_H
#include "box_c.h"
#include <sys/types.h>
#include <time.h>
struct timeval {
    time_t tv_sec;
    suseconds_t tv_usec;
};
struct timezone {
    int tz_minuteswest;
    int tz_dsttime;
};
BOX_BEGIN
int gettimeofday(struct timeval *now, struct timezone *zone);
BOX_END
#endif
