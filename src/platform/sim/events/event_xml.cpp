/*
 * Renders an EventXml record as one line of Windows-style event XML by appending to a caller's
 * string. write_event_xml emits the System block in a fixed order, then exactly one payload form
 * (none, EventData or UserData), and closes the Event element. Text goes through append_xml_text
 * or append_xml_attribute, which share one run-copying escaper driven by compile-time tables of
 * the characters each context must replace. event_xml only wraps write_event_xml with a fresh,
 * pre-reserved string.
 */
#include "platform/sim/events/event_xml.hpp"

#include <charconv>

#include "platform/sim/events/text.hpp"

namespace quillmar::platform::sim::events {
namespace {

void append_number(std::string& out, std::uint64_t v) {
    // 24 bytes is more than the 20 decimal digits of the largest uint64, so to_chars cannot run
    // out of room here.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void append_hex64(std::string& out, std::uint64_t v) {
    char buf[24];
    // Lowercase hex without leading zeros: the default keywords value 0x8000000000000000ull is
    // written as "0x8000000000000000", and 0 as "0x0".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
    out += "0x";
    out.append(buf, end);
}

}  // namespace

namespace {

// Appends `text`, replacing the characters `table` marks; runs of plain
// characters are copied whole, which keeps a month of demo events cheap.
template <class Replace>
void append_escaped(std::string& out, std::string_view text, const bool (&table)[256], Replace&& replace) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !table[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        // Only characters whose table entry is true reach `replace`, so it never sees a plain
        // character.
        if (p < end) out += replace(*p++);
    }
}

// Both tables are filled at compile time; text needs only & < >, while attributes also escape both
// quote characters.
struct SpecialTable {
    bool text[256] = {};
    bool attribute[256] = {};
    constexpr SpecialTable() {
        text[static_cast<unsigned char>('&')] = text[static_cast<unsigned char>('<')] = text[static_cast<unsigned char>('>')] = true;
        attribute[static_cast<unsigned char>('&')] = attribute[static_cast<unsigned char>('<')] = true;
        attribute[static_cast<unsigned char>('>')] = attribute[static_cast<unsigned char>('\'')] = true;
        attribute[static_cast<unsigned char>('"')] = true;
    }
};
constexpr SpecialTable SPECIAL;

std::string_view entity_of(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '\'': return "&apos;";
        // Reached only for '"', since that is the sole marked character not matched above.
        default: return "&quot;";
    }
}

}  // namespace

void append_xml_text(std::string& out, std::string_view text) { append_escaped(out, text, SPECIAL.text, entity_of); }

void append_xml_attribute(std::string& out, std::string_view text) {
    append_escaped(out, text, SPECIAL.attribute, entity_of);
}

void write_event_xml(std::string& out, const EventXml& e) {
    out += "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider Name='";
    append_xml_attribute(out, e.provider);
    out += '\'';
    if (e.provider_guid) {
        out += " Guid='";
        append_xml_attribute(out, *e.provider_guid);
        out += '\'';
    }
    if (e.event_source_name) {
        out += " EventSourceName='";
        append_xml_attribute(out, *e.event_source_name);
        out += '\'';
    }
    out += "/><EventID";
    // Qualifiers appear only when set, as an attribute of EventID.
    if (e.qualifiers) {
        out += " Qualifiers='";
        append_number(out, *e.qualifiers);
        out += '\'';
    }
    out += '>';
    append_number(out, e.event_id);
    out += "</EventID><Version>";
    append_number(out, e.version);
    out += "</Version><Level>";
    append_number(out, e.level);
    out += "</Level><Task>";
    append_number(out, e.task);
    out += "</Task><Opcode>";
    append_number(out, e.opcode);
    out += "</Opcode><Keywords>";
    append_hex64(out, e.keywords);
    out += "</Keywords><TimeCreated SystemTime='";
    out += format_system_time(e.time);
    out += "'/><EventRecordID>";
    append_number(out, e.record_id);
    out += "</EventRecordID>";
    if (e.activity_id) {
        out += "<Correlation ActivityID='";
        append_xml_attribute(out, *e.activity_id);
        out += "'/>";
    } else {
        out += "<Correlation/>";
    }
    out += "<Execution ProcessID='";
    append_number(out, e.process_id);
    out += "' ThreadID='";
    append_number(out, e.thread_id);
    out += "'/><Channel>";
    append_xml_text(out, e.channel);
    out += "</Channel><Computer>";
    append_xml_text(out, e.computer);
    out += "</Computer>";
    if (e.user_sid) {
        out += "<Security UserID='";
        append_xml_attribute(out, *e.user_sid);
        out += "'/>";
    } else {
        out += "<Security/>";
    }
    out += "</System>";
    switch (e.payload) {
        case EventXml::Payload::None: break;
        case EventXml::Payload::EventData:
            // With no Data pairs and no binary the element is self-closed rather than left empty.
            if (e.data.empty() && e.binary.empty()) {
                out += "<EventData/>";
                break;
            }
            out += "<EventData>";
            for (const auto& [name, value] : e.data) {
                out += "<Data";
                if (!name.empty()) {
                    out += " Name='";
                    append_xml_attribute(out, name);
                    out += '\'';
                }
                // nullopt gives a self-closed Data, while an empty string gives an open and close
                // pair.
                if (!value) {
                    out += "/>";
                    continue;
                }
                out += '>';
                append_xml_text(out, *value);
                out += "</Data>";
            }
            if (!e.binary.empty()) {
                out += "<Binary>";
                // Copied unescaped; the header expects only hex digits here.
                out += e.binary;
                out += "</Binary>";
            }
            out += "</EventData>";
            break;
        case EventXml::Payload::UserData:
            out += "<UserData><";
            // Element and child names are written as given, so they must already be valid XML
            // names.
            out += e.user_data_element;
            if (!e.user_data_namespace.empty()) {
                out += " xmlns='";
                append_xml_attribute(out, e.user_data_namespace);
                out += '\'';
            }
            out += '>';
            for (const auto& [name, value] : e.user_data) {
                out += '<';
                out += name;
                // Unlike EventData, an empty UserData value self-closes its element.
                if (value.empty()) {
                    out += "/>";
                    continue;
                }
                out += '>';
                append_xml_text(out, value);
                out += "</";
                out += name;
                out += '>';
            }
            out += "</";
            out += e.user_data_element;
            out += "></UserData>";
            break;
    }
    out += "</Event>";
}

std::string event_xml(const EventXml& event) {
    std::string out;
    // 1024 bytes is an upfront guess for one event's XML; longer output simply grows the string.
    out.reserve(1024);
    write_event_xml(out, event);
    return out;
}

}  // namespace quillmar::platform::sim::events
