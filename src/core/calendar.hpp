#pragma once
// Proleptic Gregorian calendar arithmetic shared by the time parsers.
#include <cstdint>

namespace quillmar::calendar {

// Days from 1970-01-01 to a date (month 1-12); a day past the month's end
// counts on into the next month.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) noexcept {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace quillmar::calendar
