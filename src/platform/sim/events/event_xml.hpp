#pragma once
// Writes an event's XML the way Windows renders it: one line, single-quoted
// attributes, the System part first, then EventData or UserData.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::platform::sim::events {

struct EventXml {
    std::string provider;
    std::optional<std::string> provider_guid;       // "{...}"
    std::optional<std::string> event_source_name;   // classic providers
    std::uint32_t event_id = 0;
    std::optional<std::uint16_t> qualifiers;
    std::uint8_t version = 0;
    std::uint8_t level = 4;
    std::uint16_t task = 0;
    std::uint8_t opcode = 0;
    std::uint64_t keywords = 0x8000000000000000ull;
    std::uint64_t time = 0;  // FILETIME
    std::uint64_t record_id = 0;
    std::optional<std::string> activity_id;
    std::uint32_t process_id = 4;
    std::uint32_t thread_id = 8;
    std::string channel;
    std::string computer;
    std::optional<std::string> user_sid;

    enum class Payload : std::uint8_t { None, EventData, UserData };
    Payload payload = Payload::EventData;
    // EventData: Data elements, named unless the name is empty. A value of
    // nullopt writes a self-closed element.
    std::vector<std::pair<std::string, std::optional<std::string>>> data;
    std::string binary;  // hex digits for <Binary>, if any
    // UserData: the element inside <UserData> and its children (name, text).
    std::string user_data_element;
    std::string user_data_namespace;
    std::vector<std::pair<std::string, std::string>> user_data;
};

// Appends the XML text (escaped where XML needs it).
void write_event_xml(std::string& out, const EventXml& event);
std::string event_xml(const EventXml& event);

void append_xml_text(std::string& out, std::string_view text);       // & < >
void append_xml_attribute(std::string& out, std::string_view text);  // & < > ' "

}  // namespace quillmar::platform::sim::events
