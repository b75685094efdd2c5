#pragma once
// The short-lived list of new critical, error and warning events: one entry per
// distinct event, with per-second occurrence counts.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "read/events/clock.hpp"
#include "read/events/convert.hpp"

namespace quillmar::read::alerts {

inline constexpr std::size_t MAX_ALERTS = 500;
inline constexpr std::int64_t ALERT_RETENTION_SECS = 120;
inline constexpr std::int64_t ALERT_WINDOW_SECS = 40;
inline constexpr std::size_t MAX_ALERT_ROWS = 100;
inline constexpr std::size_t MAX_ALERT_MESSAGE_BYTES = 4096;

struct AlertOccurrence {
    std::string earliest_text;
    std::string latest_text;
    std::int64_t second = 0;
    std::uint64_t count = 0;
    clock::UtcTime earliest;
    clock::UtcTime latest;
};

struct AlertEntry {
    std::string log_name;
    std::string message;
    std::uint32_t event_id = 0;
    std::string level_display_name;
    events::EventRecord first;
    events::EventRecord newest;
    std::deque<AlertOccurrence> occurrences;
    clock::MonoInstant last_update;
    clock::UtcTime newest_time;
};

using AlertList = std::vector<AlertEntry>;

// The process-wide list and its lock.
struct AlertStore {
    std::mutex lock;
    AlertList list;
};
AlertStore& alert_store();

// Merges one event into `list`; the caller holds the list's lock.
void record_alert(AlertList& list, events::EventRecord record);
std::size_t stalest_alert_entry(const AlertList& list);
void prune_alerts(AlertList& list, clock::MonoInstant now);

// The rows of get_alert_data: newest first, at most MAX_ALERT_ROWS, keys sorted.
nlohmann::json alert_data();
nlohmann::json alert_data_from(AlertList& list, clock::MonoInstant now, clock::UtcTime utc_now);

// The longest prefix of at most `max` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max) noexcept;

void reset_alerts_for_testing();

}  // namespace quillmar::read::alerts
