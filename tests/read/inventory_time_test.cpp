// Local times of the inventory through injected time zones: the read's
// timestamp, file times, OLE dates across DST gaps and overlaps.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "read/inventory/local_time.hpp"
#include "read/inventory/tasks.hpp"

namespace quillmar::read::inventory {
namespace {

using namespace std::chrono;

// A rule that fails to parse records a test failure and falls back to UTC0, so the remaining
// checks still run.
PosixTimeZone zone(const char* rule) {
    auto z = PosixTimeZone::parse(rule);
    if (!z) ADD_FAILURE() << "rule did not parse: " << rule;
    return z.value_or(*PosixTimeZone::parse("UTC0"));
}

// Counts days_from_civil's days times 86400 plus the time of day. The same number serves as a UTC
// instant and as local wall-clock seconds for local_to_utc.
std::int64_t utc(int y, int mo, int d, int h, int mi, int s) { return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s; }

// offset_at gives seconds east of UTC, while POSIX rules write offsets west, so CET-1 yields 3600.
// In Mm.w.d, week 5 means the last such weekday. A /time suffix sets the local switch hour, and Jn
// counts days ignoring leap days. XXX3YYY is three hours behind in standard time, and its summer
// time is one hour ahead of that. The bad rules lack a three-letter name, an offset, a second rule
// or a valid month, or carry trailing text.
TEST(TimeZoneRule, ParsesRulesAndGivesTheirOffsets) {
    struct Case {
        const char* rule;
        std::int64_t instant;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"UTC0", utc(2024, 7, 1, 0, 0, 0), 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 1, 15, 12, 0, 0), 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 7, 15, 12, 0, 0), 7200},
        // Europe switches at 01:00 UTC on the last Sunday of March (31 March 2024).
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 0, 59, 59), 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 1, 0, 0), 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 10, 27, 0, 59, 59), 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 10, 27, 1, 0, 0), 3600},
        {"EST5EDT", utc(2024, 3, 10, 6, 59, 59), -5 * 3600},  // default rule: second Sunday of March
        {"EST5EDT", utc(2024, 3, 10, 7, 0, 0), -4 * 3600},
        {"<+0530>-5:30", utc(2024, 1, 1, 0, 0, 0), 5 * 3600 + 1800},
        // Southern hemisphere: summer time spans the new year.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2024, 1, 10, 0, 0, 0), 11 * 3600},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2024, 6, 10, 0, 0, 0), 10 * 3600},
        {"XXX3YYY,J60/2,J300/2", utc(2024, 6, 1, 0, 0, 0), -2 * 3600},
    };
    for (const auto& c : cases) EXPECT_EQ(zone(c.rule).offset_at(c.instant), c.offset) << c.rule << " @" << c.instant;
    for (const char* bad : {"", "U0", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0x"}) {
        EXPECT_FALSE(PosixTimeZone::parse(bad).has_value()) << bad;
    }
}

// local_to_utc lists every UTC instant whose local time equals the given wall clock, earliest
// first. It gives none in the spring gap and two an hour apart in the autumn overlap. Otherwise it
// gives one, as when noon in summer time at +2 becomes 10:00 UTC.
TEST(TimeZoneRule, LocalTimesInGapsAndOverlaps) {
    auto cet = zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 02:30 on 31 March 2024 never happened; 02:30 on 27 October happened twice.
    EXPECT_TRUE(local_to_utc(cet, utc(2024, 3, 31, 2, 30, 0)).empty());
    auto twice = local_to_utc(cet, utc(2024, 10, 27, 2, 30, 0));
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0], utc(2024, 10, 27, 0, 30, 0));
    EXPECT_EQ(twice[1], utc(2024, 10, 27, 1, 30, 0));
    auto once = local_to_utc(cet, utc(2024, 6, 1, 12, 0, 0));
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0], utc(2024, 6, 1, 10, 0, 0));
}

// An OLE value counts days from the OLE epoch on the zone's wall clock, then is turned into UTC.
// Zero of either sign and exactly 36494.0 mean never. Negative values count back linearly, so
// -1.25 lands thirty hours before the epoch. NaN becomes the epoch itself. A value in the gap
// gives nothing, and one in the overlap takes the earlier instant. Values past the calendar or
// infinite give nothing.
TEST(OleDate, ConvertsLocalWallClockDaysToUtc) {
    auto plus_one = zone("XXX-1");
    auto cet = zone("CET-1CEST,M3.5.0,M10.5.0/3");
    auto utc0 = zone("UTC0");
    // 2024-03-31 is day 45382, 2024-10-27 is day 45592.
    struct Case {
        const char* name;
        const TimeZone& tz;
        double value;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"zero means never", utc0, 0.0, std::nullopt},
        {"negative zero means never", utc0, -0.0, std::nullopt},
        {"1999-11-30 means never", utc0, 36494.0, std::nullopt},
        {"one second after 1999-11-30", utc0, 36494.00001, "1999-11-30T00:00:01.000000000Z"},
        {"noon one hour ahead", plus_one, 45000.5, "2023-03-15T11:00:00.000000000Z"},
        {"before 1899-12-30", utc0, -1.25, "1899-12-28T18:00:00.000000000Z"},
        {"NaN is the epoch", utc0, std::nan(""), "1899-12-30T00:00:00.000000000Z"},
        {"inside the skipped hour", cet, 45382.0 + 2.5 / 24, std::nullopt},
        {"inside the repeated hour takes the earlier", cet, 45592.0 + 2.5 / 24, "2024-10-27T00:30:00.000000000Z"},
        {"summer time", cet, 45460.5, "2024-06-17T10:00:00.000000000Z"},
        {"beyond the calendar", utc0, 1e300, std::nullopt},
        {"infinity", utc0, -std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ole_date_to_rfc3339(c.tz, c.value), c.want) << c.name;
}

// The offset is written as signed hours and minutes. The fraction is dropped when zero, or else
// given in 3, 6 or 9 digits, the fewest that hold it: 250ms is .250, 250100us is .250100, and 1ns
// needs all nine.
TEST(LocalTimestamp, WritesOffsetAndTheFewestFractionDigits) {
    auto plus_one = zone("XXX-1");
    auto minus = zone("XXX3:30");
    auto utc0 = zone("UTC0");
    system_clock::time_point base{seconds{utc(2025, 3, 4, 9, 15, 30)}};
    struct Case {
        const TimeZone& tz;
        nanoseconds extra;
        const char* want;
    };
    const Case cases[] = {
        {plus_one, 0ns, "2025-03-04T10:15:30+01:00"},
        {plus_one, 250ms, "2025-03-04T10:15:30.250+01:00"},
        {plus_one, 250100us, "2025-03-04T10:15:30.250100+01:00"},
        {plus_one, 1ns, "2025-03-04T10:15:30.000000001+01:00"},
        {utc0, 0ns, "2025-03-04T09:15:30+00:00"},
        {minus, 0ns, "2025-03-04T05:45:30-03:30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339_local(c.tz, base + duration_cast<system_clock::duration>(c.extra)), c.want);
    }
}

TEST(FileTime, IsWrittenInLocalTimeWithoutZone) {
    auto cet = zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2024-03-05 13:07:09 UTC in 100-ns ticks since 1601.
    std::uint64_t ticks = static_cast<std::uint64_t>(utc(2024, 3, 5, 13, 7, 9) + 11644473600LL) * 10'000'000 + 1234;
    // File times are shown as local wall clock without zone or fraction, so CET in winter adds one
    // hour.
    EXPECT_EQ(format_file_time(cet, ticks), "2024-03-05 14:07:09");
    EXPECT_EQ(format_file_time(zone("UTC0"), 0), "1601-01-01 00:00:00");
}

// task_result_text names zero and 0x41300 to 0x41308. Any other code, including 0x41309 just past
// that range, is written as Error with unpadded uppercase hex.
TEST(TaskResult, NamesTheSchedulerStatusCodes) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "Success"},          {0x41300, "Ready to run"},     {0x41301, "Running"},
        {0x41302, "Disabled"},   {0x41303, "Not run yet"},      {0x41304, "No more runs"},
        {0x41305, "Not scheduled"}, {0x41306, "Ended by the user"}, {0x41307, "No valid triggers"},
        {0x41308, "Event trigger"}, {1, "Error (0x1)"},         {0x80070002, "Error (0x80070002)"},
        {0x41309, "Error (0x41309)"},
    };
    for (const auto& c : cases) EXPECT_EQ(task_result_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace quillmar::read::inventory
