/*
 * Requests real-time scheduling through kc_set_realtime_priority and returns 0 even when that call
 * fails.
 */
#include "priority.h"

#include <cstdio>

#include "kernel_calls.h"
#include "server_messages.h"

int priority_fix(void)
{
    if (kc_set_realtime_priority() == -1) {
        fputs(MSG_PRIORITY_FAILED, stdout);
        fflush(stdout);
        perror(MSG_PRIORITY_LABEL);
    }
    fputs(MSG_PRIORITY_SET, stdout);
    return 0;
}
