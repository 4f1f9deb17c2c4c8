// The time limits of quillond (waits on clients and on the vserver peer).
#ifndef QUILLON_SERVER_MFS_TIME_LIMIT_H
#define QUILLON_SERVER_MFS_TIME_LIMIT_H

// Tests lower every limit through this variable: when it holds a whole number
// of seconds greater than 0, no limit is longer than that. It never raises one.
constexpr const char *TIME_LIMIT_VARIABLE = "QUILLOND_TIME_LIMIT";

// seconds, or the variable's value when that is smaller.
unsigned time_limit(unsigned seconds);

#endif
