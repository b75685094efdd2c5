#pragma once
// The filter of `read_events`, the paging cursor, and the XPath text that
// Windows is asked for one channel.
#include <cstdint>
#include <expected>
#include <span>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmar::read::events {

struct Cursor {
    // For each channel, the lowest EventRecordID already delivered. Keys in byte order.
    std::map<std::string, std::uint64_t> positions;
    bool operator==(const Cursor&) const = default;
};

using EventIdRange = std::pair<std::uint32_t, std::uint32_t>;  // (from, to), either order

struct EventQuery {
    std::optional<std::vector<std::string>> channels;
    std::optional<std::vector<std::uint8_t>> levels;
    std::optional<std::vector<EventIdRange>> event_ids;
    std::optional<Cursor> before;
    bool hide_noise = false;
    bool operator==(const EventQuery&) const = default;
};

struct NoiseFilter {
    std::string_view provider;
    std::uint32_t event_id;
};
inline constexpr NoiseFilter NOISE_FILTERS[] = {{"Microsoft-Windows-DistributedCOM", 10016}};

// A levels or event-id list longer than this filters nothing: its OR group
// would make the XPath too long for Windows.
inline constexpr std::size_t MAX_FILTER_TERMS = 64;

// Decodes the JSON form (object or array); the error text says what is wrong.
std::expected<EventQuery, std::string> query_from_json(const nlohmann::json& value);
std::expected<Cursor, std::string> cursor_from_json(const nlohmann::json& value);
// {"positions": {...}} with the names in byte order.
nlohmann::json cursor_to_json(const Cursor& cursor);

// Diagnostic text for log lines.
std::string query_debug(const EventQuery& query);
std::string cursor_debug(const Cursor& cursor);

std::string or_group(const std::vector<std::string>& parts);
std::vector<std::string> noise_clauses(std::span<const NoiseFilter> rows);
std::string build_event_xpath(std::uint32_t days, const EventQuery& query, std::string_view channel);

}  // namespace quillmar::read::events
