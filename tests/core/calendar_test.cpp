/*
 * Checks days_from_civil against known day counts from 1970-01-01, including leap days, years
 * before the epoch and a day past the month's end.
 */
#include "core/calendar.hpp"

#include <gtest/gtest.h>

using quillmar::calendar::days_from_civil;

TEST(Calendar, CountsDaysFromTheUnixEpoch) {
    struct Case {
        std::int64_t year;
        int month, day;
        std::int64_t days;
    };
    // For example, 2000-02-29 is day 11016 and 2000-03-01 is one more; 2026-01-32 counts as
    // 2026-02-01.
    const Case cases[] = {
        {1970, 1, 1, 0},       {1969, 12, 31, -1},     {1601, 1, 1, -134774}, {1899, 12, 30, -25569},
        {2000, 2, 29, 11016},  {2000, 3, 1, 11017},    {2100, 3, 1, 47541},   {9999, 12, 31, 2932896},
        {0, 3, 1, -719468},    {-1, 12, 31, -719529},  {2026, 1, 32, 20485},  // runs on into February
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << '-' << c.month << '-' << c.day;
    }
}
