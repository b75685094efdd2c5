#pragma once
// Our own date-time text: RFC 3339 in and out, and durations for log lines.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "read/events/clock.hpp"

namespace quillmar::read {

// "2026-12-13T10:00:00.1234567Z", any offset, taken to UTC; fractions beyond
// nanoseconds are cut. Nothing for any other text.
std::optional<clock::UtcTime> parse_rfc3339(std::string_view text);

// "2026-12-13T10:00:00.123+00:00": the fraction with 0, 3, 6 or 9 digits, as
// few as the value needs.
std::string format_rfc3339_utc(clock::UtcTime time);

// "12.5ms", "1.25s", "40µs", "7ns".
std::string format_duration(std::chrono::nanoseconds d);

}  // namespace quillmar::read
