/*
 * Converts between RFC 3339 text and the UTC time type, and formats durations for log lines.
 * parse_rfc3339 checks a fixed-width date and time through digits, then an optional fraction and a
 * required zone, and folds the offset into UTC. format_rfc3339_utc writes the reverse with a
 * +00:00 zone, and format_duration picks the largest fitting unit.
 */
#include "read/events/timefmt.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace quillmar::read {
namespace {

using namespace std::chrono;

// Reads exactly n decimal digits at pos into out. It returns false, leaving out untouched, if the
// digits run past the end or any character is not a digit; no sign is accepted.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

// Accepts "YYYY-MM-DDThh:mm:ss" with T, t or a space as separator, then an optional fraction and a
// zone of Z, z or ±hh:mm, with nothing after it.
std::optional<clock::UtcTime> parse_rfc3339(std::string_view s) {
    int y, mo, d, h, mi, sec;
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ymd.ok() rejects days the month lacks, such as 2023-02-30; a seconds value of 60 is let
    // through for leap seconds.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;

    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        std::int64_t scale = 100'000'000;
        // Each digit is scaled to nanoseconds. After the ninth digit scale is 0, so any further
        // digits are read but dropped; ".5" gives 500,000,000.
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            nanos += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    std::int64_t offset_minutes = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // This is subtracted below to reach UTC: "10:00:00+02:00" gives 08:00:00 UTC.
        offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    if (sec == 60) {  // a leap second reads as the last instant of its minute
        sec = 59;
        nanos = 999'999'999;
    }
    auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - minutes{offset_minutes};
    return clock::UtcTime{time_point_cast<nanoseconds>(t) + nanoseconds{nanos}};
}

std::string format_rfc3339_utc(clock::UtcTime time) {
    // floor rather than truncation keeps times before 1970 on the right day.
    auto day_start = floor<days>(time);
    year_month_day ymd{day_start};
    auto rest = time - day_start;
    auto secs = duration_cast<seconds>(rest);
    auto nanos = (rest - secs).count();
    hh_mm_ss<seconds> hms{secs};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    // Writes the shortest of 3, 6 or 9 fraction digits that loses nothing: 250,000,000 ns gives
    // ".250", 1,500,000 gives ".001500" and 1,500 gives ".000001500"; a whole second writes no
    // fraction.
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0)
            out += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0)
            out += fmt::format(".{:06}", nanos / 1'000);
        else
            out += fmt::format(".{:09}", nanos);
    }
    out += "+00:00";
    return out;
}

// Negative durations print as 0ns. The largest unit of at least one is chosen, and the remainder
// is zero-padded to that unit's width and stripped of trailing zeros: 1,250,000,000 ns gives
// "1.25s", 1,500 gives "1.5µs" and 999 gives "999ns".
std::string format_duration(std::chrono::nanoseconds d) {
    std::int64_t n = d.count();
    if (n < 0) n = 0;
    std::int64_t unit;
    const char* name;
    if (n >= 1'000'000'000) {
        unit = 1'000'000'000;
        name = "s";
    } else if (n >= 1'000'000) {
        unit = 1'000'000;
        name = "ms";
    } else if (n >= 1'000) {
        unit = 1'000;
        name = "µs";
    } else {
        return fmt::format("{}ns", n);
    }
    std::string out = fmt::format("{}", n / unit);
    std::int64_t frac = n % unit;
    if (frac != 0) {
        int width = unit == 1'000'000'000 ? 9 : unit == 1'000'000 ? 6 : 3;
        std::string f = fmt::format("{:0{}}", frac, width);
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += "." + f;
    }
    out += name;
    return out;
}

}  // namespace quillmar::read
