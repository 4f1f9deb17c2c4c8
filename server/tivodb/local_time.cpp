#include "local_time.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t SECONDS_PER_HOUR = 3600;
const char *const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

int64_t floor_divide(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

// Civil calendar (proleptic Gregorian) from and to days since 1970-01-01.
void civil_from_days(int64_t days, int64_t *year, int *month, int *day)
{
    const int64_t z = days + 719468;
    const int64_t era = floor_divide(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

int64_t days_from_civil(int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = floor_divide(year, 400);
    const int64_t yoe = year - era * 400;
    const int64_t mp = month > 2 ? month - 3 : month + 9;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 0 for Sunday; 1970-01-01 was a Thursday.
int weekday(int64_t days)
{
    return static_cast<int>(days - floor_divide(days + 4, 7) * 7 + 4);
}

// The day of the n-th (from 1) Sunday of a month.
int64_t nth_sunday(int64_t year, int month, int n)
{
    const int64_t first = days_from_civil(year, month, 1);
    return first + (7 - weekday(first)) % 7 + 7 * (n - 1);
}

int64_t last_sunday(int64_t year, int month, int last_day)
{
    const int64_t last = days_from_civil(year, month, last_day);
    return last - weekday(last);
}

} // namespace

bool us_daylight_time(int64_t standard_seconds)
{
    int64_t year;
    int month, day;
    civil_from_days(floor_divide(standard_seconds, SECONDS_PER_DAY), &year, &month, &day);
    int64_t first, last;
    if (year >= 2007) {
        first = nth_sunday(year, 3, 2);
        last = nth_sunday(year, 11, 1);
    } else {
        first = nth_sunday(year, 4, 1);
        last = last_sunday(year, 10, 31);
    }
    // From 02:00 standard time to 02:00 daylight time, which is 01:00 standard.
    const int64_t start = first * SECONDS_PER_DAY + 2 * SECONDS_PER_HOUR;
    const int64_t end = last * SECONDS_PER_DAY + SECONDS_PER_HOUR;
    return standard_seconds >= start && standard_seconds < end;
}

void format_local_time(int64_t days, int64_t seconds, const TimeZone &zone, char date[LOCAL_DATE_SIZE],
                       char day[LOCAL_DAY_SIZE])
{
    int64_t t = days * SECONDS_PER_DAY + seconds + zone.offset_seconds;
    if (zone.us_daylight_saving && us_daylight_time(t))
        t += SECONDS_PER_HOUR;
    const int64_t local_days = floor_divide(t, SECONDS_PER_DAY);
    const int64_t in_day = t - local_days * SECONDS_PER_DAY;
    int64_t year;
    int month, mday;
    civil_from_days(local_days, &year, &month, &mday);
    snprintf(date, LOCAL_DATE_SIZE, "%02d/%02d/%04lld %02d:%02d", month, mday, static_cast<long long>(year),
             static_cast<int>(in_day / SECONDS_PER_HOUR), static_cast<int>(in_day % SECONDS_PER_HOUR / 60));
    memcpy(day, DAY_NAMES[weekday(local_days)], LOCAL_DAY_SIZE);
}
