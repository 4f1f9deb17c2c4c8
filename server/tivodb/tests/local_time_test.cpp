// Local time of the box: offsets, the US daylight saving rules of both eras at
// their edges, and stored values far outside any real date.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "local_time.h"

namespace {

std::string local(int64_t days, int64_t seconds, int32_t offset, bool dst)
{
    TimeZone zone;
    zone.offset_seconds = offset;
    zone.us_daylight_saving = dst;
    char date[LOCAL_DATE_SIZE];
    char day[LOCAL_DAY_SIZE];
    format_local_time(days, seconds, zone, date, day);
    return std::string(date) + " " + day;
}

TEST(LocalTime, OffsetsAndTheUsRulesAtTheirEdges)
{
    constexpr int32_t kPacific = -8 * 3600;
    struct Case {
        int64_t days, seconds;
        int32_t offset;
        bool dst;
        const char *want;
    };
    const Case cases[] = {
        {0, 0, 0, false, "01/01/1970 00:00 Thu"},
        {-1, 0, 0, false, "12/31/1969 00:00 Wed"},
        {11016, 0, 0, false, "02/29/2000 00:00 Tue"},
        {20500, 72000, 19800, false, "02/17/2026 01:30 Tue"},
        {20500, 72000, -18000, true, "02/16/2026 15:00 Mon"},
        // 2026: from Sunday March 8 02:00 standard to Sunday November 1 02:00 daylight.
        {20520, 10 * 3600 - 1, kPacific, true, "03/08/2026 01:59 Sun"},
        {20520, 10 * 3600, kPacific, true, "03/08/2026 03:00 Sun"},
        {20520, 10 * 3600, kPacific, false, "03/08/2026 02:00 Sun"},
        {20635, 12 * 3600, kPacific, true, "07/01/2026 05:00 Wed"},
        {20758, 9 * 3600 - 1, kPacific, true, "11/01/2026 01:59 Sun"},
        {20758, 9 * 3600, kPacific, true, "11/01/2026 01:00 Sun"},
        // 2007 is the first year of the new rule.
        {13583, 10 * 3600, kPacific, true, "03/11/2007 03:00 Sun"},
        {13583 + 238, 10 * 3600, kPacific, true, "11/04/2007 02:00 Sun"},
        // 2006: from the first Sunday of April to the last Sunday of October.
        {13219, 10 * 3600, kPacific, true, "03/12/2006 02:00 Sun"},
        {13240, 10 * 3600 - 1, kPacific, true, "04/02/2006 01:59 Sun"},
        {13240, 10 * 3600, kPacific, true, "04/02/2006 03:00 Sun"},
        {13450, 9 * 3600 - 1, kPacific, true, "10/29/2006 01:59 Sun"},
        {13450, 9 * 3600, kPacific, true, "10/29/2006 01:00 Sun"},
        // Seconds beyond a day and before midnight count on.
        {0, 86400 + 60, 0, false, "01/02/1970 00:01 Fri"},
        {0, -60, 0, false, "12/31/1969 23:59 Wed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(local(c.days, c.seconds, c.offset, c.dst), c.want) << c.days << " " << c.seconds;
}

TEST(LocalTime, ValuesFarOutsideAnyDateStayInTheirBuffers)
{
    const int64_t extremes[] = {INT32_MIN, INT32_MAX, -719468, 2932896};
    for (int64_t days : extremes) {
        for (int64_t seconds : {int64_t(INT32_MIN), int64_t(0), int64_t(INT32_MAX)}) {
            const std::string text = local(days, seconds, INT32_MIN, true);
            EXPECT_LT(text.size(), LOCAL_DATE_SIZE + LOCAL_DAY_SIZE) << text;
            EXPECT_EQ(text.size() > 4 ? text.substr(text.size() - 4, 1) : "", " ") << text;
        }
    }
    EXPECT_EQ(local(2932896, 0, 0, false), "12/31/9999 00:00 Fri");
}

} // namespace
