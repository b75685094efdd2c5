#include "read/events/convert.hpp"

#include <cstring>
#include <vector>

namespace quillmar::read::events {
namespace {

// Length of the white-space character that ends right before `pos`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t pos) noexcept {
    if (pos >= 1 && white_space_at(s, pos - 1) == 1) return 1;
    if (pos >= 2 && white_space_at(s, pos - 2) == 2) return 2;
    if (pos >= 3 && white_space_at(s, pos - 3) == 3) return 3;
    return 0;
}

// Finds "<name" followed by white space, '>' or (when `slash_ends`) '/';
// gives the position of '<' and of the character after the name.
bool find_open_tag(std::string_view xml, std::string_view name, bool slash_ends, std::size_t from, std::size_t& lt,
                   std::size_t& after) {
    std::size_t pos = from;
    while (true) {
        pos = xml.find('<', pos);
        if (pos == std::string_view::npos) return false;
        if (xml.compare(pos + 1, name.size(), name) == 0) {
            std::size_t a = pos + 1 + name.size();
            if (a < xml.size()) {
                char c = xml[a];
                if (c == '>' || (slash_ends && c == '/') || white_space_at(xml, a) != 0) {
                    lt = pos;
                    after = a;
                    return true;
                }
            }
        }
        ++pos;
    }
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::optional<std::uint32_t> parse_hex32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * 16 + d;
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The replacement for one reference name, or false when it is not one we decode.
bool decode_reference(std::string_view name, std::string& out) {
    if (name == "lt") return out += '<', true;
    if (name == "gt") return out += '>', true;
    if (name == "amp") return out += '&', true;
    if (name == "quot") return out += '"', true;
    if (name == "apos") return out += '\'', true;
    if (name.size() < 2 || name[0] != '#') return false;
    std::optional<std::uint32_t> cp;
    if (name[1] == 'x' || name[1] == 'X') {
        cp = parse_hex32(name.substr(2));
    } else if (auto v = parse_unsigned(name.substr(1), 0xFFFFFFFFu)) {
        cp = static_cast<std::uint32_t>(*v);
    }
    if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
    append_utf8(out, *cp);
    return true;
}

void add_line(std::string& message, bool& any, std::string_view name, std::string_view value) {
    if (any) message += " | ";
    any = true;
    message.append(name);
    message += ": ";
    message += decode_entities(value);
}

}  // namespace

std::size_t white_space_at(std::string_view s, std::size_t pos) noexcept {
    if (pos >= s.size()) return 0;
    auto b = static_cast<unsigned char>(s[pos]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    if (b < 0xC2) return 0;
    auto at = [&](std::size_t i) { return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u; };
    if (b == 0xC2) return (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;
    if (b == 0xE1) return (at(1) == 0x9A && at(2) == 0x80) ? 3 : 0;
    if (b == 0xE2) {
        if (at(1) == 0x80) {
            auto c = at(2);
            return ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) ? 3 : 0;
        }
        return (at(1) == 0x81 && at(2) == 0x9F) ? 3 : 0;
    }
    if (b == 0xE3) return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;
    return 0;
}

std::string_view trim_white_space(std::string_view s) noexcept {
    std::size_t start = 0;
    while (std::size_t n = white_space_at(s, start)) start += n;
    std::size_t end = s.size();
    while (end > start) {
        std::size_t n = white_space_before(s, end);
        if (n == 0 || end - n < start) break;
        end -= n;
    }
    return s.substr(start, end - start);
}

std::string_view level_name(std::uint32_t level) noexcept {
    switch (level) {
        case 0: return "Information";
        case 1: return "Critical";
        case 2: return "Error";
        case 3: return "Warning";
        case 4: return "Information";
        case 5: return "Verbose";
        default: return "Unknown";
    }
}

std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        // A semicolon more than 10 characters away ends no reference we know.
        std::size_t semi = text.substr(0, std::min(text.size(), amp + 11)).find(';', amp + 1);
        if (semi != std::string_view::npos && decode_reference(text.substr(amp + 1, semi - amp - 1), out)) {
            pos = semi + 1;
        } else {
            out += '&';
            pos = amp + 1;
        }
    }
    return out;
}

std::optional<std::string> tag_attribute(std::string_view tag, std::string_view attribute) {
    std::size_t pos = 0;
    while (true) {
        pos = tag.find(attribute, pos);
        if (pos == std::string_view::npos) return std::nullopt;
        std::size_t eq = pos + attribute.size();
        if (eq < tag.size() && tag[eq] == '=' && pos > 0 && white_space_before(tag, pos) != 0) {
            std::size_t q = eq + 1;
            if (q >= tag.size() || (tag[q] != '"' && tag[q] != '\'')) return std::nullopt;
            std::size_t close = tag.find(tag[q], q + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return decode_entities(tag.substr(q + 1, close - q - 1));
        }
        ++pos;
    }
}

std::optional<std::string> element_text(std::string_view xml, std::string_view name) {
    std::size_t lt, after;
    if (!find_open_tag(xml, name, false, 0, lt, after)) return std::nullopt;
    std::size_t start;
    if (xml[after] == '>') {
        start = after + 1;
    } else {
        std::size_t gt = xml.find('>', after);
        if (gt == std::string_view::npos || xml[gt - 1] == '/') return std::nullopt;
        start = gt + 1;
    }
    std::string close = "</";
    close.append(name);
    close += '>';
    std::size_t end = xml.find(close, start);
    if (end == std::string_view::npos || end == start) return std::nullopt;
    return decode_entities(xml.substr(start, end - start));
}

std::optional<std::string> element_attribute(std::string_view xml, std::string_view element,
                                             std::string_view attribute) {
    std::size_t lt, after;
    if (!find_open_tag(xml, element, true, 0, lt, after)) return std::nullopt;
    std::size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) return std::nullopt;
    return tag_attribute(xml.substr(lt, gt - lt), attribute);
}

std::optional<EventRecord> event_from_xml(std::string_view machine_id, std::string_view channel, std::string_view xml) {
    auto channel_text = element_text(xml, "Channel");
    if (!channel_text) return std::nullopt;
    auto record_text = element_text(xml, "EventRecordID");
    if (!record_text) return std::nullopt;
    auto event_id_text = element_text(xml, "EventID");
    if (!event_id_text) return std::nullopt;

    EventRecord r;
    r.provider_name = element_attribute(xml, "Provider", "Name").value_or("Unknown");
    r.time_created = element_attribute(xml, "TimeCreated", "SystemTime").value_or("");
    auto level_text = element_text(xml, "Level").value_or("0");
    auto level = parse_unsigned(level_text, 255).value_or(0);

    std::string message;
    bool any = false;
    // Data values, named or numbered.
    {
        std::size_t pos = 0;
        std::uint32_t unnamed = 0;
        std::size_t lt, after;
        while (find_open_tag(xml, "Data", true, pos, lt, after)) {
            std::size_t gt = xml.find('>', after);
            if (gt == std::string_view::npos) break;
            if (xml[gt - 1] == '/') {
                pos = gt + 1;
                continue;
            }
            auto name = tag_attribute(xml.substr(lt, gt - lt), "Name");
            std::string line_name = name ? std::move(*name) : "Param" + std::to_string(++unnamed);
            std::size_t close = xml.find("</Data>", gt + 1);
            if (close == std::string_view::npos) break;
            auto value = trim_white_space(xml.substr(gt + 1, close - gt - 1));
            if (!value.empty()) add_line(message, any, line_name, value);
            pos = close + 7;
        }
    }
    // User data, each text named after the element around it.
    if (std::size_t ud = xml.find("<UserData"); ud != std::string_view::npos) {
        if (std::size_t gt = xml.find('>', ud); gt != std::string_view::npos) {
            std::size_t start = gt + 1;
            std::size_t end = xml.find("</UserData>", start);
            std::string_view content = xml.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                        : end - start);
            std::vector<std::string_view> stack;
            std::size_t pos = 0;
            while (true) {
                std::size_t open = content.find('<', pos);
                if (open == std::string_view::npos) break;
                auto text = trim_white_space(content.substr(pos, open - pos));
                if (!text.empty() && !stack.empty()) add_line(message, any, stack.back(), text);
                std::size_t close = content.find('>', open);
                if (close == std::string_view::npos) break;
                std::string_view tag = content.substr(open + 1, close - open - 1);
                if (!tag.empty() && (tag[0] == '!' || tag[0] == '?')) {
                } else if (!tag.empty() && tag[0] == '/') {
                    if (!stack.empty()) stack.pop_back();
                } else if (!tag.empty() && tag.back() == '/') {
                } else {
                    std::size_t n = 0;
                    while (n < tag.size() && white_space_at(tag, n) == 0) ++n;
                    stack.push_back(tag.substr(0, n));
                }
                pos = close + 1;
            }
        }
    }
    if (trim_white_space(message).empty()) message.assign(xml);

    r.message = std::move(message);
    r.event_id = static_cast<std::uint32_t>(parse_unsigned(*event_id_text, 0xFFFFFFFFu).value_or(0));
    r.level_display_name = level_name(static_cast<std::uint32_t>(level));
    r.id.reserve(machine_id.size() + channel.size() + record_text->size() + 2);
    r.id.append(machine_id);
    r.id += ':';
    r.id.append(channel);
    r.id += ':';
    r.id += *record_text;
    r.record_id = std::move(*record_text);
    r.log_name.assign(channel);
    if (*channel_text != channel) {
        r.source_channel = std::move(*channel_text);
        r.computer = element_text(xml, "Computer");
    }
    return r;
}

namespace {

template <class J>
J record_json(const EventRecord& r) {
    J j = J::object();
    j["v"] = r.v;
    j["id"] = r.id;
    j["record_id"] = r.record_id;
    j["log_name"] = r.log_name;
    if (r.source_channel) j["source_channel"] = *r.source_channel;
    if (r.computer) j["computer"] = *r.computer;
    j["provider_name"] = r.provider_name;
    j["level_display_name"] = r.level_display_name;
    j["time_created"] = r.time_created;
    j["event_id"] = r.event_id;
    j["message"] = r.message;
    return j;
}

}  // namespace

nlohmann::json event_to_value(const EventRecord& r) { return record_json<nlohmann::json>(r); }

nlohmann::ordered_json event_to_ordered_json(const EventRecord& r) { return record_json<nlohmann::ordered_json>(r); }

}  // namespace quillmar::read::events
