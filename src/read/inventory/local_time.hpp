#pragma once
// Local times of the inventory: the read's timestamp, file times and the Task
// Scheduler's OLE dates, all through a time zone that tests can inject.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.hpp"

namespace quillmar::read::inventory {

// A time zone: the offset from UTC (seconds east) in force at an instant.
class TimeZone {
public:
    virtual ~TimeZone() = default;
    virtual std::int32_t offset_at(std::int64_t utc_seconds) const = 0;
};

// The process's local zone, as the C library knows it.
const TimeZone& system_time_zone();

// A zone given by a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3".
class PosixTimeZone final : public TimeZone {
public:
    static std::optional<PosixTimeZone> parse(std::string_view rule);
    std::int32_t offset_at(std::int64_t utc_seconds) const override;

    struct Transition {
        enum class Kind : std::uint8_t { JulianNoLeap, JulianZero, MonthWeekDay } kind = Kind::MonthWeekDay;
        int month = 0, week = 0, weekday = 0, day = 0;
        std::int32_t time = 7200;  // seconds after local midnight
    };

private:
    std::int32_t std_offset_ = 0;
    std::int32_t dst_offset_ = 0;
    bool has_dst_ = false;
    Transition start_, end_;
};

struct CivilTime {
    std::int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

using calendar::days_from_civil;
CivilTime civil_from_seconds(std::int64_t seconds) noexcept;

// The instants whose local wall-clock time is `local_seconds` (seconds since
// 1970-01-01 00:00:00 on the wall clock), earliest first: none in a gap, two in an overlap.
std::vector<std::int64_t> local_to_utc(const TimeZone& zone, std::int64_t local_seconds);

// RFC 3339 local time with its offset (+hh:mm, never Z) and 0, 3, 6 or 9 fraction digits.
std::string format_rfc3339_local(const TimeZone& zone, std::chrono::system_clock::time_point when);
// 100-ns intervals since 1601-01-01 UTC as local "%Y-%m-%d %H:%M:%S".
std::string format_file_time(const TimeZone& zone, std::uint64_t file_time);
// Days since 1899-12-30 00:00 local time, as UTC RFC 3339 with nine fraction digits.
std::optional<std::string> ole_date_to_rfc3339(const TimeZone& zone, double value);

}  // namespace quillmar::read::inventory
