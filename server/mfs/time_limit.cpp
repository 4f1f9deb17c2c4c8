/*
 * Lowers a caller's limit to the number in the environment, read afresh on each call, and
 * otherwise returns it unchanged.
 */
#include "time_limit.h"

#include <cstdlib>

unsigned time_limit(unsigned seconds)
{
    const char *text = getenv(TIME_LIMIT_VARIABLE);
    if (text == nullptr || *text == '\0')
        return seconds;
    unsigned value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return seconds; // not a whole number: ignored
        value = value * 10 + unsigned(*p - '0');
        if (value >= seconds)
            return seconds;
    }
    // Zero, as from "000", is ignored.
    return value > 0 ? value : seconds;
}
