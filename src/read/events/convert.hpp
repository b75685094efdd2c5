#pragma once
// Turns the rendered XML of one Windows event into an EventRecord with a small
// text scanner, and an EventRecord into JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmar::read::events {

struct EventRecord {
    std::uint32_t v = 1;
    std::string id;  // "{machine}:{channel}:{record}"
    std::string record_id;
    std::string log_name;
    std::optional<std::string> source_channel;
    std::optional<std::string> computer;
    std::string provider_name;
    std::string level_display_name;
    std::string time_created;
    std::uint32_t event_id = 0;
    std::string message;
    bool operator==(const EventRecord&) const = default;
};

// "Information", "Critical", ... by level number; "Unknown" past 5.
std::string_view level_name(std::uint32_t level) noexcept;

std::optional<EventRecord> event_from_xml(std::string_view machine_id, std::string_view channel, std::string_view xml);

// Keys in byte order (the evidence log's form).
nlohmann::json event_to_value(const EventRecord& record);
// Keys in field order (a page's form).
nlohmann::ordered_json event_to_ordered_json(const EventRecord& record);

// Scanner helpers over UTF-8 text.
std::optional<std::string> element_text(std::string_view xml, std::string_view name);
std::optional<std::string> element_attribute(std::string_view xml, std::string_view element, std::string_view attribute);
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view attribute);
std::string decode_entities(std::string_view text);

// Length in bytes of the Unicode white-space character at `pos`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t pos) noexcept;
std::string_view trim_white_space(std::string_view s) noexcept;

}  // namespace quillmar::read::events
