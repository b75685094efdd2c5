/*
 * Turns instants into local civil time using a zone's UTC offset and formats the result. The
 * offset comes either from the C library's zone or from a parsed POSIX TZ rule, and offsets are in
 * seconds east of UTC. civil_from_seconds is the proleptic Gregorian day-to-date conversion that
 * the formatters and the POSIX rule evaluation share. local_to_utc inverts a zone by probing
 * offsets around a wall time, and ole_date_to_rfc3339 uses it to turn local OLE dates into UTC
 * text.
 */
#include "read/inventory/local_time.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace quillmar::read::inventory {
namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
// The calendar keeps years whose day numbers stay well inside 64 bits.
constexpr std::int64_t MIN_YEAR = -262144;
constexpr std::int64_t MAX_YEAR = 262143;

// Rounds toward negative infinity, where plain division rounds toward zero. For example,
// floor_div(-1, 86400) is -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Also correct for negative years, since a zero remainder does not depend on sign.
bool is_leap(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects m from 1 to 12.
int days_in_month(std::int64_t y, int m) noexcept {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

class LibcTimeZone final : public TimeZone {
public:
    // Returns seconds east of UTC, or 0 (UTC) when localtime_r cannot convert the time.
    std::int32_t offset_at(std::int64_t utc_seconds) const override {
        std::time_t t = static_cast<std::time_t>(utc_seconds);
        std::tm tm{};
        if (localtime_r(&t, &tm) == nullptr) return 0;
        return static_cast<std::int32_t>(tm.tm_gmtoff);
    }
};

// Years outside 0 to 9999 get an explicit sign. For example, 42 gives "0042", -1 gives "-0001" and
// 12345 gives "+12345".
std::string format_year(std::int64_t year) {
    if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
    return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

// Leftover seconds below a minute are dropped. For example, -19800 gives "-05:30".
std::string format_offset(std::int32_t offset) {
    char sign = offset < 0 ? '-' : '+';
    std::int32_t minutes = (offset < 0 ? -offset : offset) / 60;
    return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// --- POSIX TZ rule parsing -------------------------------------------------

struct Cursor {
    std::string_view text;
    std::size_t pos = 0;
    bool done() const { return pos >= text.size(); }
    char peek() const { return done() ? '\0' : text[pos]; }
};

// The quoted form <...> needs at least three characters of any kind between the brackets, as in
// "<+0330>". The plain form needs at least three ASCII letters. Only the position moves, because
// the name itself is not kept.
bool parse_name(Cursor& c) {
    if (c.peek() == '<') {
        std::size_t close = c.text.find('>', c.pos);
        if (close == std::string_view::npos || close - c.pos - 1 < 3) return false;
        c.pos = close + 1;
        return true;
    }
    std::size_t start = c.pos;
    while (!c.done() && ((c.peek() >= 'A' && c.peek() <= 'Z') || (c.peek() >= 'a' && c.peek() <= 'z'))) ++c.pos;
    return c.pos - start >= 3;
}

// Stops as soon as the running value exceeds max, so a long run of digits cannot overflow. Leading
// zeros are accepted.
std::optional<int> parse_number(Cursor& c, int max) {
    if (c.done() || c.peek() < '0' || c.peek() > '9') return std::nullopt;
    int value = 0;
    while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
        value = value * 10 + (c.peek() - '0');
        if (value > max) return std::nullopt;
        ++c.pos;
    }
    return value;
}

// [+-]hh[:mm[:ss]] in seconds, sign as written.
std::optional<std::int32_t> parse_hms(Cursor& c, int max_hours) {
    int sign = 1;
    if (c.peek() == '+' || c.peek() == '-') {
        sign = c.peek() == '-' ? -1 : 1;
        ++c.pos;
    }
    // The hours are bounded by the caller, minutes and seconds by 59. For example, "-5:30" gives
    // -19800.
    auto h = parse_number(c, max_hours);
    if (!h) return std::nullopt;
    std::int32_t total = *h * 3600;
    for (int part = 0; part < 2 && c.peek() == ':'; ++part) {
        ++c.pos;
        auto v = parse_number(c, 59);
        if (!v) return std::nullopt;
        total += part == 0 ? *v * 60 : *v;
    }
    return sign * total;
}

// "Jn" takes 1 to 365 and never counts February 29. A bare "n" takes 0 to 365 and does count it.
// "Mm.w.d" has week 1 to 5 (5 means the last such weekday) and day 0 to 6 from Sunday. An optional
// "/time" may run from -167 to 167 hours.
std::optional<PosixTimeZone::Transition> parse_transition(Cursor& c) {
    PosixTimeZone::Transition t;
    if (c.peek() == 'J') {
        ++c.pos;
        auto n = parse_number(c, 365);
        if (!n || *n < 1) return std::nullopt;
        t.kind = PosixTimeZone::Transition::Kind::JulianNoLeap;
        t.day = *n;
    } else if (c.peek() == 'M') {
        ++c.pos;
        auto m = parse_number(c, 12);
        if (!m || *m < 1 || c.peek() != '.') return std::nullopt;
        ++c.pos;
        auto w = parse_number(c, 5);
        if (!w || *w < 1 || c.peek() != '.') return std::nullopt;
        ++c.pos;
        auto d = parse_number(c, 6);
        if (!d) return std::nullopt;
        t.kind = PosixTimeZone::Transition::Kind::MonthWeekDay;
        t.month = *m, t.week = *w, t.weekday = *d;
    } else {
        auto n = parse_number(c, 365);
        if (!n) return std::nullopt;
        t.kind = PosixTimeZone::Transition::Kind::JulianZero;
        t.day = *n;
    }
    if (c.peek() == '/') {
        ++c.pos;
        auto time = parse_hms(c, 167);
        if (!time) return std::nullopt;
        t.time = *time;
    }
    return t;
}

// Local wall-clock seconds of a transition in `year`.
std::int64_t transition_local(const PosixTimeZone::Transition& t, std::int64_t year) noexcept {
    std::int64_t jan1 = days_from_civil(year, 1, 1);
    std::int64_t day = jan1;
    switch (t.kind) {
        case PosixTimeZone::Transition::Kind::JulianNoLeap:
            // J60 is always March 1: day 59 after January 1 in a common year, and day 60 in a leap
            // year.
            day += t.day - 1 + ((is_leap(year) && t.day >= 60) ? 1 : 0);
            break;
        case PosixTimeZone::Transition::Kind::JulianZero:
            day += t.day;
            break;
        case PosixTimeZone::Transition::Kind::MonthWeekDay: {
            std::int64_t first = days_from_civil(year, t.month, 1);
            // Adding 7 before the last modulo keeps days before 1970 non-negative.
            int first_weekday = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
            // For example, M3.2.0 in 2024: March 1 is a Friday (5), so mday = 1 + 2 + 7 = 10,
            // which is March 10.
            int mday = 1 + (t.weekday - first_weekday + 7) % 7 + (t.week - 1) * 7;
            while (mday > days_in_month(year, t.month)) mday -= 7;
            day = first + mday - 1;
            break;
        }
    }
    return day * SECONDS_PER_DAY + t.time;
}

}  // namespace

// Shifting by 719468 days puts day zero on 0000-03-01. Years are then split into 400-year eras of
// 146097 days, and months are counted from March so the leap day falls last. For example, seconds
// 0 gives era 4, yoe 369, month 1 and year 1970. Because the time of day comes from floor_div, -1
// gives 1969-12-31 23:59:59.
CivilTime civil_from_seconds(std::int64_t seconds) noexcept {
    std::int64_t days = floor_div(seconds, SECONDS_PER_DAY);
    std::int64_t rem = seconds - days * SECONDS_PER_DAY;
    std::int64_t z = days + 719468;
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem / 60 % 60);
    c.second = static_cast<int>(rem % 60);
    return c;
}

const TimeZone& system_time_zone() {
    // Never deleted, so the reference stays valid through static destruction.
    static const LibcTimeZone& zone = *new LibcTimeZone;
    return zone;
}

// Accepts std offset [dst [offset] [,start[/time],end[/time]]] and nothing else. A leftover
// character makes the whole rule invalid. For example, "EST5EDT,M3.2.0,M11.1.0" gives a standard
// offset of -18000 and a DST offset of -14400.
std::optional<PosixTimeZone> PosixTimeZone::parse(std::string_view rule) {
    Cursor c{rule};
    PosixTimeZone zone;
    if (!parse_name(c)) return std::nullopt;
    auto std_offset = parse_hms(c, 24);
    if (!std_offset) return std::nullopt;
    zone.std_offset_ = -*std_offset;  // POSIX counts west of Greenwich as positive
    if (c.done()) return zone;
    if (!parse_name(c)) return std::nullopt;
    zone.has_dst_ = true;
    // Without an explicit DST offset, DST is one hour ahead of standard time.
    zone.dst_offset_ = zone.std_offset_ + 3600;
    if (!c.done() && c.peek() != ',') {
        auto dst_offset = parse_hms(c, 24);
        if (!dst_offset) return std::nullopt;
        zone.dst_offset_ = -*dst_offset;
    }
    if (c.done()) {
        // The customary default when a DST name comes without a rule.
        zone.start_ = Transition{Transition::Kind::MonthWeekDay, 3, 2, 0, 0, 7200};
        zone.end_ = Transition{Transition::Kind::MonthWeekDay, 11, 1, 0, 0, 7200};
        return zone;
    }
    if (c.peek() != ',') return std::nullopt;
    ++c.pos;
    auto start = parse_transition(c);
    if (!start || c.peek() != ',') return std::nullopt;
    ++c.pos;
    auto end = parse_transition(c);
    if (!end || !c.done()) return std::nullopt;
    zone.start_ = *start;
    zone.end_ = *end;
    return zone;
}

std::int32_t PosixTimeZone::offset_at(std::int64_t utc_seconds) const {
    if (!has_dst_) return std_offset_;
    // The start transition is written in standard local time and the end in DST local time, so
    // each one is moved to UTC with its own offset. When the end comes first in the year, as in
    // the southern hemisphere, DST covers everything outside the range from end to start.
    std::int64_t year = civil_from_seconds(utc_seconds + std_offset_).year;
    std::int64_t start = transition_local(start_, year) - std_offset_;
    std::int64_t end = transition_local(end_, year) - dst_offset_;
    bool dst = start < end ? (utc_seconds >= start && utc_seconds < end) : !(utc_seconds >= end && utc_seconds < start);
    return dst ? dst_offset_ : std_offset_;
}

// Returns no instant for a wall time skipped by a spring-forward gap and two for a repeated
// fall-back time, such as 01:30 on the fall-back day of EST5EDT. Results are sorted earliest first
// and contain no duplicates.
std::vector<std::int64_t> local_to_utc(const TimeZone& zone, std::int64_t local_seconds) {
    // Any instant that shows this wall time lies within a day of it; the offsets
    // in force a day before and after (and at the naive instant) cover every
    // candidate as long as transitions are more than two days apart.
    std::vector<std::int64_t> found;
    for (std::int64_t probe : {local_seconds - SECONDS_PER_DAY, local_seconds, local_seconds + SECONDS_PER_DAY}) {
        std::int64_t candidate = local_seconds - zone.offset_at(probe);
        if (candidate + zone.offset_at(candidate) == local_seconds &&
            std::find(found.begin(), found.end(), candidate) == found.end()) {
            found.push_back(candidate);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string format_rfc3339_local(const TimeZone& zone, std::chrono::system_clock::time_point when) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // Flooring keeps the fraction non-negative. For example, half a second before 1970 gives
    // seconds -1 and nanos 500000000, written as ".500".
    std::int64_t seconds = floor_div(ns, 1'000'000'000);
    auto nanos = static_cast<std::int64_t>(ns - seconds * 1'000'000'000);
    std::int32_t offset = zone.offset_at(seconds);
    CivilTime c = civil_from_seconds(seconds + offset);
    std::string out = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", format_year(c.year), c.month, c.day, c.hour,
                                  c.minute, c.second);
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            out += fmt::format(".{:03}", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            out += fmt::format(".{:06}", nanos / 1'000);
        } else {
            out += fmt::format(".{:09}", nanos);
        }
    }
    out += format_offset(offset);
    return out;
}

// FILETIME counts 100-nanosecond ticks since 1601. The sub-second part is dropped, so
// 116444736000000000 is 1970-01-01 00:00:00 UTC before the zone offset is applied.
std::string format_file_time(const TimeZone& zone, std::uint64_t file_time) {
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
    std::int64_t seconds = static_cast<std::int64_t>(file_time / 10'000'000) - 11'644'473'600LL;
    CivilTime c = civil_from_seconds(seconds + zone.offset_at(seconds));
    return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", format_year(c.year), c.month, c.day, c.hour, c.minute,
                       c.second);
}

std::optional<std::string> ole_date_to_rfc3339(const TimeZone& zone, double value) {
    // 0.0 and 1999-11-30 are what the Task Scheduler reports for "never".
    if (value == 0.0 || value == 36494.0) return std::nullopt;
    std::int64_t seconds = 0;
    // OLE dates count days since 1899-12-30 in local time, with the fraction as the time of day,
    // rounded to whole seconds. For example, 45000.5 is 2023-03-15 12:00 local.
    if (!std::isnan(value)) {
        double scaled = std::round(value * 86400.0);
        constexpr double LIMIT = 9223372036854775807.0;  // 2^63, the first value past the range
        if (scaled >= LIMIT) {
            seconds = std::numeric_limits<std::int64_t>::max();
        } else if (scaled < -LIMIT) {
            seconds = std::numeric_limits<std::int64_t>::min();
        } else {
            seconds = static_cast<std::int64_t>(scaled);
        }
    }
    const std::int64_t ole_epoch = days_from_civil(1899, 12, 30) * SECONDS_PER_DAY;
    std::int64_t local = 0;
    // The GCC and Clang builtin reports overflow instead of wrapping.
    if (__builtin_add_overflow(ole_epoch, seconds, &local)) return std::nullopt;
    const std::int64_t min_local = days_from_civil(MIN_YEAR, 1, 1) * SECONDS_PER_DAY;
    const std::int64_t max_local = (days_from_civil(MAX_YEAR, 12, 31) + 1) * SECONDS_PER_DAY - 1;
    if (local < min_local || local > max_local) return std::nullopt;
    // A wall time inside a gap gives nothing. In an overlap the earlier instant is used.
    auto instants = local_to_utc(zone, local);
    if (instants.empty()) return std::nullopt;
    CivilTime c = civil_from_seconds(instants.front());
    // Checked again because the zone offset can push a boundary date into a year outside the kept
    // range.
    if (c.year < MIN_YEAR || c.year > MAX_YEAR) return std::nullopt;
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.000000000Z", format_year(c.year), c.month, c.day, c.hour,
                       c.minute, c.second);
}

}  // namespace quillmar::read::inventory
