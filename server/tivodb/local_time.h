// The box's local time of a moment stored as days since 1970-01-01 and seconds
// after midnight (UTC): its time zone offset, and the US daylight saving rules.
// Integers only: the box has no floating point.
#ifndef QUILLON_SERVER_TIVODB_LOCAL_TIME_H
#define QUILLON_SERVER_TIVODB_LOCAL_TIME_H

#include <cstdint>

struct TimeZone {
    int32_t offset_seconds = 0;      // added to UTC
    bool us_daylight_saving = false; // one hour more while US daylight time is in force
};

// "MM/DD/YYYY HH:MM" (17 bytes with the NUL, more for years past 9999 or before
// 0, which the buffer sizes allow for).
constexpr unsigned LOCAL_DATE_SIZE = 40;
// "Sun" to "Sat".
constexpr unsigned LOCAL_DAY_SIZE = 4;

void format_local_time(int64_t days, int64_t seconds, const TimeZone &zone, char date[LOCAL_DATE_SIZE],
                       char day[LOCAL_DAY_SIZE]);

// Whether US daylight time is in force at a moment of local standard time
// (seconds since 1970-01-01 00:00 of that time).
bool us_daylight_time(int64_t standard_seconds);

#endif
