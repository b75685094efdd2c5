#pragma once
// Appending to a channel of an event store, as the command-line tool and the
// tests do. Appends take an exclusive lock on the channel file, repair an
// unfinished last line first, and write each line whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/sim/events/event_xml.hpp"
#include "platform/win_types.hpp"

namespace quillmar::platform::sim::events {

// Appends events to `channel` (looked up in the manifest, ignoring case).
// For each event, `record_id` 0 takes the next record number after the
// channel's last, `channel` empty takes the channel's name and `computer`
// empty the last event's computer. Gives the record numbers written.
Result<std::vector<std::uint64_t>> append_events(const std::filesystem::path& events_folder, std::string_view channel,
                                                 std::vector<EventXml> events);
// Appends one event XML verbatim.
Status append_event_xml_line(const std::filesystem::path& events_folder, std::string_view channel,
                             std::string_view xml);
// Appends a line that hands `code` to the channel's subscriptions as an error.
Status append_subscription_error(const std::filesystem::path& events_folder, std::string_view channel, DWORD code);

// The JSON line for an event XML (without the line feed).
std::string event_line(std::string_view xml);

}  // namespace quillmar::platform::sim::events
