#pragma once
// Reading a page of events from many channels at once, newest first; re-reading
// one event by its id; and the events that recent pages returned.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "read/events/convert.hpp"
#include "read/events/query.hpp"
#include "read/events/windows_source.hpp"

namespace quillmar::store {
struct EventLookup;
}

namespace quillmar::read::events {

inline constexpr std::size_t EVENT_PAGE_LIMIT = 5000;
// A protective limit beside the page size, so that a page of huge messages
// cannot grow the answer without bound: a page also ends once its records hold
// this many bytes of text (after the event that crosses it, so every page makes
// progress). It ends like a full page, with `more` and a cursor, and the next
// page goes on where it stopped. A page of 5000 ordinary events holds well under it.
inline constexpr std::size_t EVENT_PAGE_BYTES = 16u << 20;
inline constexpr std::size_t RECENT_EVENTS_MAX = 10000;

struct EventPage {
    std::vector<EventRecord> records;
    std::vector<std::string> unreadable_channels;
    std::vector<std::string> incomplete_channels;
    bool more = false;
    std::uint64_t skipped = 0;
    std::optional<Cursor> next;
    std::uint64_t page = EVENT_PAGE_LIMIT;
};

// The answer's JSON, keys in the page's fixed order.
nlohmann::ordered_json page_to_json(const EventPage& page);

Result<EventPage> read_events_task(std::uint32_t days, const EventQuery& query);
Result<EventPage> read_event_page(EventBackend& backend, std::string_view machine_id, std::uint32_t days,
                                  const EventQuery& query, std::size_t limit,
                                  std::size_t byte_limit = EVENT_PAGE_BYTES);
// The bytes of text a record adds to a page (its strings and room for its keys).
std::size_t record_bytes(const EventRecord& record) noexcept;

std::vector<std::string> retain_requested_channels(std::vector<std::string> listed,
                                                   const std::vector<std::string>& requested);

struct OpenedChannel {
    std::string channel;
    OpenResult result;
};
struct ParallelOpen {
    std::vector<OpenedChannel> opened;    // in channel order
    std::vector<std::string> panicked;    // channels of reader threads that failed
};
// Fails only when a reader thread cannot be started.
Result<ParallelOpen> open_sources_parallel(const std::vector<std::string>& channels, EventBackend& backend,
                                           std::uint32_t days, const EventQuery& query);
OpenedChannel open_channel(const std::string& channel, EventBackend& backend, std::uint32_t days,
                           const EventQuery& query);

// True when `a` comes before `b` in a page.
bool event_order(const EventRecord& a, const EventRecord& b);

// The parts of an event id: machine, channel (may hold colons), record number.
struct EventIdParts {
    std::string_view machine;
    std::string_view channel;
    std::uint64_t record = 0;
};
std::optional<EventIdParts> parse_event_id(std::string_view id);

std::optional<EventRecord> read_event_by_id(EventBackend& backend, std::string_view machine_id, std::string_view id);
// The same over the Windows backend.
std::optional<EventRecord> read_event_by_id(std::string_view machine_id, std::string_view id);

void remember_events(const std::vector<EventRecord>& records);
std::optional<EventRecord> recent_event(std::string_view id);
void reset_recent_events_for_testing();

// The two lookups flag_event uses: the re-read by id over Windows and the
// recent-page copy, both as the record's JSON value.
store::EventLookup flag_event_lookup();

}  // namespace quillmar::read::events
