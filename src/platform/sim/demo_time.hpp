#pragma once
// FILETIME arithmetic of the demo machine: 100 ns ticks since 1601-01-01 UTC.
#include <cstdint>

#include "core/calendar.hpp"

namespace quillmar::platform::sim {

inline constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
inline constexpr std::uint64_t TICKS_PER_MINUTE = 60 * TICKS_PER_SECOND;
inline constexpr std::uint64_t TICKS_PER_HOUR = 60 * TICKS_PER_MINUTE;
inline constexpr std::uint64_t TICKS_PER_DAY = 24 * TICKS_PER_HOUR;

// FILETIME ticks of a UTC calendar time.
constexpr std::uint64_t demo_filetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    const std::int64_t unix_s = calendar::days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<std::uint64_t>(unix_s + 11644473600LL) * TICKS_PER_SECOND;
}

}  // namespace quillmar::platform::sim
