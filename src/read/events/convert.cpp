/*
 * Turns one rendered event's XML into an EventRecord by scanning bytes rather than building a
 * tree. event_from_xml first runs index_tags, one pass that notes the first start tag of each
 * needed System element and every Data tag in a TagIndex; content_at and attribute_at then read
 * from those offsets, and decode_entities_into resolves references only in the pieces kept. The
 * message is built by add_line from Data values and UserData text, falling back to the whole XML.
 * The exported helpers element_text, element_attribute and tag_attribute do the same reads but
 * search from the start on each call.
 */
#include "read/events/convert.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace quillmar::read::events {

// Declared ahead because add_line, in the anonymous namespace below, calls it before its
// definition.
void decode_entities_into(std::string& out, std::string_view text);

namespace {

// Length of the white-space character that ends right before `pos`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t pos) noexcept {
    // Plain ASCII other than a space or control character is the common case.
    if (pos >= 1) {
        const auto b = static_cast<unsigned char>(s[pos - 1]);
        // A byte from 0x21 to 0x7F is one printable ASCII character and cannot end a white-space
        // character.
        if (b > 0x20 && b < 0x80) return 0;
    }
    // Each length is tried by asking white_space_at whether a character of exactly that length
    // starts that many bytes back, so the match must end right at pos.
    if (pos >= 1 && white_space_at(s, pos - 1) == 1) return 1;
    if (pos >= 2 && white_space_at(s, pos - 2) == 2) return 2;
    if (pos >= 3 && white_space_at(s, pos - 3) == 3) return 3;
    return 0;
}

// The first `pattern` at or after `from`. Candidates are found with memchr on
// the first byte and checked inline, which is much faster than a library
// search for the short tag patterns of event XML.
std::size_t find_literal(std::string_view s, std::string_view pattern, std::size_t from) noexcept {
    const std::size_t n = pattern.size();
    // An empty pattern, or one longer than the text, never matches.
    if (n == 0 || s.size() < n) return std::string_view::npos;
    const char first = pattern[0];
    const char* base = s.data();
    std::size_t pos = from;
    // last is the final start at which the whole pattern still fits; limiting memchr to last - pos
    // + 1 bytes keeps the inline compare in bounds. Example: "abcab" for "ab" from 1 gives last 3,
    // memchr hits 'a' at 3, and 3 is returned.
    const std::size_t last = s.size() - n;
    while (pos <= last) {
        const void* hit = std::memchr(base + pos, first, last - pos + 1);
        if (hit == nullptr) return std::string_view::npos;
        pos = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        std::size_t i = 1;
        while (i < n && base[pos + i] == pattern[i]) ++i;
        if (i == n) return pos;
        // Past a failed candidate, so the next memchr cannot find the same byte again.
        ++pos;
    }
    return std::string_view::npos;
}

// Finds "<name" followed by white space, '>' or (when `slash_ends`) '/';
// gives the position of '<' and of the character after the name.
bool find_open_tag(std::string_view xml, std::string_view name, bool slash_ends, std::size_t from, std::size_t& lt,
                   std::size_t& after) {
    const char* base = xml.data();
    const std::size_t size = xml.size();
    std::size_t pos = from;
    while (pos < size) {
        const void* hit = std::memchr(base + pos, '<', size - pos);
        if (hit == nullptr) return false;
        pos = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        const std::size_t a = pos + 1 + name.size();
        // a is the byte after the name; requiring it in range also keeps every name byte compared
        // in range, and reading it is what tells "<Level>" from "<LevelX>".
        if (a < size) {
            std::size_t i = 0;
            while (i < name.size() && base[pos + 1 + i] == name[i]) ++i;
            if (i == name.size()) {
                char c = base[a];
                // slash_ends lets a self-closing "<Provider/>" count as a start tag.
                if (c == '>' || (slash_ends && c == '/') || white_space_at(xml, a) != 0) {
                    lt = pos;
                    after = a;
                    return true;
                }
            }
        }
        ++pos;
    }
    return false;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    // A leading '+' is accepted, a '-' is not, and an empty string or one that is only "+" gives
    // nullopt.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        // v * 10 + d stays within max exactly when v <= (max - d) / 10. Example with max 255: v 25
        // and d 6 give 249 / 10 = 24, so 256 is refused; d 5 gives 25 and 255 passes.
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
        // Checked after every digit, so v never exceeds 0xFFFFFFFF * 16 + 15 and cannot wrap the
        // 64-bit value.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Encodes by range into one to four bytes; decode_reference only passes values up to 0x10FFFF
// outside the surrogate range.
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
    // The comma expressions append the character and then yield true.
    if (name == "lt") return out += '<', true;
    if (name == "gt") return out += '>', true;
    if (name == "amp") return out += '&', true;
    if (name == "quot") return out += '"', true;
    if (name == "apos") return out += '\'', true;
    // A bare "#" is refused here; "#x" alone reaches parse_hex32 with an empty string and fails
    // there.
    if (name.size() < 2 || name[0] != '#') return false;
    std::optional<std::uint32_t> cp;
    // Example: "#x3C" parses as hex 0x3C and appends '<'; "#60" takes the decimal branch to the
    // same result.
    if (name[1] == 'x' || name[1] == 'X') {
        cp = parse_hex32(name.substr(2));
    } else if (auto v = parse_unsigned(name.substr(1), 0xFFFFFFFFu)) {
        cp = static_cast<std::uint32_t>(*v);
    }
    // NUL, surrogates and values past Unicode are no XML characters: such a reference stays as written.
    if (!cp || *cp == 0 || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
    append_utf8(out, *cp);
    return true;
}

// `value` is decoded; `name` is taken as given.
void add_line(std::string& message, bool& any, std::string_view name, std::string_view value) {
    // any is shared by every call for one message, so the " | " separator goes only between
    // entries and never in front of the first.
    if (any) message.append(" | ");
    any = true;
    message.append(name);
    message.append(": ");
    decode_entities_into(message, value);
}

}  // namespace

// Returns 1 for a space or for bytes 0x09 through 0x0D, and 2 or 3 for the multi-byte UTF-8
// sequences checked below.
std::size_t white_space_at(std::string_view s, std::size_t pos) noexcept {
    if (pos >= s.size()) return 0;
    auto b = static_cast<unsigned char>(s[pos]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    // No recognised multi-byte sequence starts with a lead byte below 0xC2, so those bytes end the
    // check.
    if (b < 0xC2) return 0;
    // Past the end at yields 0, which matches no continuation byte, so a sequence cut off by the
    // end of s gives 0 without reading out of bounds.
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
    if (s.empty()) return s;
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    // When both ends are printable ASCII there is nothing to trim and no scan is needed.
    if (first > 0x20 && first < 0x80 && last > 0x20 && last < 0x80) return s;
    std::size_t start = 0;
    while (std::size_t n = white_space_at(s, start)) start += n;
    std::size_t end = s.size();
    // An all-white-space string leaves start equal to end after the leading trim, so this loop
    // never runs and an empty view comes back.
    while (end > start) {
        std::size_t n = white_space_before(s, end);
        // Keeps end from crossing back over bytes the leading trim already took.
        if (n == 0 || end - n < start) break;
        end -= n;
    }
    return s.substr(start, end - start);
}

std::string_view level_name(std::uint32_t level) noexcept {
    switch (level) {
        // Level 0 is shown the same as level 4.
        case 0: return "Information";
        case 1: return "Critical";
        case 2: return "Error";
        case 3: return "Warning";
        case 4: return "Information";
        case 5: return "Verbose";
        default: return "Unknown";
    }
}

void decode_entities_into(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        // Text before the '&' is copied unchanged.
        out.append(text.substr(pos, amp - pos));
        // A semicolon more than 10 characters away ends no reference we know.
        std::size_t semi = text.substr(0, std::min(text.size(), amp + 11)).find(';', amp + 1);
        if (semi != std::string_view::npos && decode_reference(text.substr(amp + 1, semi - amp - 1), out)) {
            // Resuming after the semicolon decodes each reference once: "&amp;lt;" becomes "&lt;",
            // not "<".
            pos = semi + 1;
        } else {
            out += '&';
            pos = amp + 1;
        }
    }
}

std::string decode_entities(std::string_view text) {
    std::string out;
    // Every reference this code decodes is longer than the UTF-8 it produces, so the output never
    // needs more than the input's size.
    out.reserve(text.size());
    decode_entities_into(out, text);
    return out;
}

namespace {

std::optional<std::string_view> raw_tag_attribute(std::string_view tag, std::string_view attribute) {
    std::size_t pos = 0;
    while (true) {
        pos = find_literal(tag, attribute, pos);
        if (pos == std::string_view::npos) return std::nullopt;
        std::size_t eq = pos + attribute.size();
        // The name must be preceded by white space and followed directly by '=', so a match inside
        // a longer attribute name or inside a value is skipped. Example: in "<Data Name='x'>" the
        // search for "Name" yields "x".
        if (eq < tag.size() && tag[eq] == '=' && pos > 0 && white_space_before(tag, pos) != 0) {
            std::size_t q = eq + 1;
            // A matched name without a quote right after '=' ends the search instead of looking
            // for a later match.
            if (q >= tag.size() || (tag[q] != '"' && tag[q] != '\'')) return std::nullopt;
            // The value runs to the next copy of whichever quote opened it, so the other quote
            // kind may appear inside.
            std::size_t close = tag.find(tag[q], q + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return tag.substr(q + 1, close - q - 1);
        }
        ++pos;
    }
}

}  // namespace

std::optional<std::string> tag_attribute(std::string_view tag, std::string_view attribute) {
    auto raw = raw_tag_attribute(tag, attribute);
    if (!raw) return std::nullopt;
    return decode_entities(*raw);
}

namespace {

// The undecoded content of the first element `name`.
std::optional<std::string_view> raw_element_text(std::string_view xml, std::string_view name) {
    std::size_t lt, after;
    if (!find_open_tag(xml, name, false, 0, lt, after)) return std::nullopt;
    std::size_t start;
    // xml[after] is in range because find_open_tag only succeeds when after < size.
    if (xml[after] == '>') {
        start = after + 1;
    } else {
        std::size_t gt = xml.find('>', after);
        // A '/' just before '>' marks a self-closing element, which has no content.
        if (gt == std::string_view::npos || xml[gt - 1] == '/') return std::nullopt;
        start = gt + 1;
    }
    char close[64];
    // Names longer than 61 bytes do not fit "</name>" in the buffer and are reported as absent.
    if (name.size() + 3 > sizeof close) return std::nullopt;
    close[0] = '<';
    close[1] = '/';
    std::memcpy(close + 2, name.data(), name.size());
    close[name.size() + 2] = '>';
    std::size_t end = find_literal(xml, std::string_view(close, name.size() + 3), start);
    // An empty element yields nullopt, not an empty string.
    if (end == std::string_view::npos || end == start) return std::nullopt;
    return xml.substr(start, end - start);
}

std::string decoded(std::string_view raw) {
    // Text without '&' is copied as is and skips the decoder.
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    return decode_entities(raw);
}

// A number in element text, decoded first only when it holds a reference.
std::optional<std::uint64_t> parse_number(std::string_view raw, std::uint64_t max) {
    if (raw.find('&') == std::string_view::npos) return parse_unsigned(raw, max);
    return parse_unsigned(decode_entities(raw), max);
}

}  // namespace

std::optional<std::string> element_text(std::string_view xml, std::string_view name) {
    auto raw = raw_element_text(xml, name);
    if (!raw) return std::nullopt;
    return decoded(*raw);
}

std::optional<std::string> element_attribute(std::string_view xml, std::string_view element,
                                             std::string_view attribute) {
    std::size_t lt, after;
    // slash_ends is true here, unlike element_text, so attributes of self-closing tags are found.
    if (!find_open_tag(xml, element, true, 0, lt, after)) return std::nullopt;
    std::size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) return std::nullopt;
    // The slice starts at '<' so the element name precedes the first attribute and satisfies
    // raw_tag_attribute's white-space check.
    return tag_attribute(xml.substr(lt, gt - lt), attribute);
}

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

inline bool same_bytes(const char* a, std::string_view b) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Where the elements the conversion reads first start, found in one pass over
// the text instead of one search per element.
struct TagIndex {
    // Each field is the offset of the '<' of the first matching start tag, or NPOS when none was
    // seen.
    std::size_t channel = NPOS, record = NPOS, event_id = NPOS, level = NPOS, computer = NPOS;
    std::size_t provider = NPOS, time_created = NPOS, user_data = NPOS;
    // Every "<Data" start; events rarely have more than a few dozen.
    std::size_t data_inline[32];
    // The first 32 Data offsets go into the array and later ones into data_more, so reading the
    // array then the vector gives them in document order.
    std::size_t data_count = 0;
    std::vector<std::size_t> data_more;

    void add_data(std::size_t pos) {
        if (data_count < 32)
            data_inline[data_count++] = pos;
        else
            data_more.push_back(pos);
    }
    // The next '>' is rarely more than a few dozen bytes away, so it is looked
    // up when needed rather than noted for every tag.
    std::size_t next_gt(std::string_view xml, std::size_t from) const {
        // A start at or past the end finds nothing instead of passing a bad length to memchr.
        if (from >= xml.size()) return NPOS;
        const void* hit = std::memchr(xml.data() + from, '>', xml.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - xml.data()) : NPOS;
    }
    // The first `literal` (which starts with '<') at or after `from`.
    std::size_t find_tag(std::string_view xml, std::string_view literal, std::size_t from) const {
        return find_literal(xml, literal, from);
    }
};


// "<name" at `lt` followed by white space or '>' (and '/' when `slash_ends`).
inline bool tag_named(std::string_view xml, std::size_t lt, std::string_view name, bool slash_ends) {
    std::size_t a = lt + 1 + name.size();
    // Rejecting a >= size also keeps the name compare in bounds, since it reads only bytes before
    // a.
    if (a >= xml.size() || !same_bytes(xml.data() + lt + 1, name)) return false;
    char c = xml[a];
    // A plain space is tested before the general white-space check as the usual case.
    return c == '>' || c == ' ' || (slash_ends && c == '/') || white_space_at(xml, a) != 0;
}

[[gnu::always_inline]] inline void note_tag(std::string_view xml, std::size_t pos, TagIndex& ix) {
    if (pos + 1 >= xml.size()) return;
    // Dispatching on the first letter after '<' means most tags cost one compare; for every name
    // but Data only the first occurrence is kept.
    switch (xml[pos + 1]) {
        case 'C':
            if (ix.channel == NPOS && tag_named(xml, pos, "Channel", false)) ix.channel = pos;
            else if (ix.computer == NPOS && tag_named(xml, pos, "Computer", false)) ix.computer = pos;
            break;
        case 'D':
            // Every Data tag is recorded, including self-closing ones, which event_from_xml later
            // skips.
            if (tag_named(xml, pos, "Data", true)) ix.add_data(pos);
            break;
        case 'E':
            if (ix.event_id == NPOS && tag_named(xml, pos, "EventID", false)) ix.event_id = pos;
            else if (ix.record == NPOS && tag_named(xml, pos, "EventRecordID", false)) ix.record = pos;
            break;
        case 'L':
            if (ix.level == NPOS && tag_named(xml, pos, "Level", false)) ix.level = pos;
            break;
        case 'P':
            if (ix.provider == NPOS && tag_named(xml, pos, "Provider", true)) ix.provider = pos;
            break;
        case 'T':
            if (ix.time_created == NPOS && tag_named(xml, pos, "TimeCreated", true)) ix.time_created = pos;
            break;
        case 'U':
            // The size test keeps all eight bytes compared after '<' inside the text; no
            // terminator is checked after the name.
            if (ix.user_data == NPOS && xml.size() - pos > 8 && same_bytes(xml.data() + pos + 1, "UserData"))
                ix.user_data = pos;
            break;
        default: break;
    }
}

// One pass over the text, 16 bytes at a time, looking at every '<'.
void index_tags(std::string_view xml, TagIndex& ix) {
    const char* base = xml.data();
    const std::size_t size = xml.size();
    std::size_t pos = 0;
#if defined(__SSE2__)
    // Every byte of a 16-byte block is compared with '<'; movemask turns the result into one bit
    // per byte.
    const __m128i lt = _mm_set1_epi8('<');
    // The text is usually fresh from memory; ask for the lines ahead early.
    constexpr std::size_t AHEAD = 2048;
    // Warms the first 2 KiB before the main loop; the loop then keeps requesting 2048 bytes ahead.
    for (std::size_t at = 64; at < std::min(size, AHEAD); at += 64) __builtin_prefetch(base + at);
    // 64 bytes a step, so that the loads of one line are issued together.
    for (; pos + 64 <= size; pos += 64) {
        if (pos + AHEAD < size) __builtin_prefetch(base + pos + AHEAD);
        auto mask = [&](std::size_t at) {
            auto block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt))));
        };
        // The four masks are shifted into one 64-bit word so bit i stands for byte pos + i.
        std::uint64_t opens = mask(pos) | (mask(pos + 16) << 16) | (mask(pos + 32) << 32) | (mask(pos + 48) << 48);
        while (opens != 0) {
            // Taking the lowest set bit first and then clearing it visits tags in document order,
            // which note_tag relies on to keep first matches and append Data in order. Example:
            // '<' at bytes 3 and 20 sets bits 3 and 20, visited as pos + 3 then pos + 20.
            note_tag(xml, pos + static_cast<unsigned>(__builtin_ctzll(opens)), ix);
            opens &= opens - 1;
        }
    }
    // A 16-byte step covers what the 64-byte loop left, and the byte loop below handles the last
    // few bytes or the whole text without SSE2.
    for (; pos + 16 <= size; pos += 16) {
        auto block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos));
        auto opens = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt)));
        while (opens != 0) {
            note_tag(xml, pos + static_cast<unsigned>(__builtin_ctz(opens)), ix);
            opens &= opens - 1;
        }
    }
#endif
    for (; pos < size; ++pos) {
        if (base[pos] == '<') note_tag(xml, pos, ix);
    }
}

// The raw content of the element whose start tag begins at `lt` (see element_text).
// `close` is the end tag, "</name>".
std::optional<std::string_view> content_at(std::string_view xml, const TagIndex& ix, std::size_t lt,
                                           std::string_view name, std::string_view close) {
    // NPOS means index_tags saw no such start tag.
    if (lt == NPOS) return std::nullopt;
    std::size_t after = lt + 1 + name.size();
    std::size_t start;
    // after is in range because tag_named only records a tag when the byte after the name exists.
    if (xml[after] == '>') {
        start = after + 1;
    } else {
        std::size_t gt = ix.next_gt(xml, after);
        if (gt == NPOS || xml[gt - 1] == '/') return std::nullopt;
        start = gt + 1;
    }
    std::size_t end = ix.find_tag(xml, close, start);
    // As in raw_element_text, a missing end tag or empty content yields nullopt.
    if (end == NPOS || end == start) return std::nullopt;
    return xml.substr(start, end - start);
}

std::optional<std::string> attribute_at(std::string_view xml, const TagIndex& ix, std::size_t lt,
                                        std::string_view attribute) {
    if (lt == NPOS) return std::nullopt;
    // The slice from '<' to before the next '>' is the whole start tag, name first.
    std::size_t gt = ix.next_gt(xml, lt + 1);
    if (gt == NPOS) return std::nullopt;
    auto raw = raw_tag_attribute(xml.substr(lt, gt - lt), attribute);
    if (!raw) return std::nullopt;
    return decoded(*raw);
}

}  // namespace

std::optional<EventRecord> event_from_xml(std::string_view machine_id, std::string_view channel, std::string_view xml) {
    TagIndex ix;
    index_tags(xml, ix);
    // Channel, EventRecordID and EventID are required; if any is missing, self-closing or empty,
    // the whole event is rejected.
    auto channel_raw = content_at(xml, ix, ix.channel, "Channel", "</Channel>");
    if (!channel_raw) return std::nullopt;
    auto record_raw = content_at(xml, ix, ix.record, "EventRecordID", "</EventRecordID>");
    if (!record_raw) return std::nullopt;
    auto event_id_raw = content_at(xml, ix, ix.event_id, "EventID", "</EventID>");
    if (!event_id_raw) return std::nullopt;

    EventRecord r;
    // A missing Provider name becomes "Unknown" and a missing SystemTime an empty string.
    r.provider_name = attribute_at(xml, ix, ix.provider, "Name").value_or("Unknown");
    r.time_created = attribute_at(xml, ix, ix.time_created, "SystemTime").value_or("");
    std::uint64_t level = 0;
    if (auto level_raw = content_at(xml, ix, ix.level, "Level", "</Level>"))
        level = parse_number(*level_raw, 255).value_or(0);

    std::string message;
    // Without data the message is the whole XML; with it, lines rarely pass a few hundred bytes.
    if (ix.data_count != 0 || ix.user_data != NPOS) message.reserve(std::min<std::size_t>(xml.size(), 512));
    bool any = false;
    // Data values, named or numbered.
    {
        std::size_t resume = 0;
        std::uint32_t unnamed = 0;
        const std::size_t total = ix.data_count + ix.data_more.size();
        for (std::size_t k = 0; k < total; ++k) {
            std::size_t lt = k < ix.data_count ? ix.data_inline[k] : ix.data_more[k - ix.data_count];
            // Skips Data tags that lie before the end of the previous Data element, including ones
            // nested in its content.
            if (lt < resume) continue;
            // lt + 5 steps over "<Data", so the '>' found closes this start tag.
            std::size_t gt = ix.next_gt(xml, lt + 5);
            if (gt == NPOS) break;
            // A self-closing Data tag adds no line and does not advance the unnamed count.
            if (xml[gt - 1] == '/') {
                resume = gt + 1;
                continue;
            }
            auto name = raw_tag_attribute(xml.substr(lt, gt - lt), "Name");
            std::size_t close = ix.find_tag(xml, "</Data>", gt + 1);
            if (close == NPOS) break;
            // Counted even when the value turns out empty, so numbers follow position: unnamed
            // values "" then "x" give "Param2: x".
            if (!name) ++unnamed;
            auto value = trim_white_space(xml.substr(gt + 1, close - gt - 1));
            if (!value.empty()) {
                // A name is decoded only when it holds a reference; the value is always decoded by
                // add_line.
                if (name && name->find('&') != NPOS) {
                    add_line(message, any, decode_entities(*name), value);
                } else if (name) {
                    add_line(message, any, *name, value);
                } else {
                    // Sixteen bytes hold "Param" plus the ten digits a 32-bit count can need.
                    char buf[16] = "Param";
                    auto [end_ptr, ec] = std::to_chars(buf + 5, buf + sizeof buf, unnamed);
                    add_line(message, any, std::string_view(buf, static_cast<std::size_t>(end_ptr - buf)), value);
                }
            }
            // Seven is the length of "</Data>", so the next Data tag is taken after this element
            // ends.
            resume = close + 7;
        }
    }
    // User data, each text named after the element around it.
    if (ix.user_data != NPOS) {
        // Searching from the UserData '<' finds the end of its start tag.
        if (std::size_t gt = ix.next_gt(xml, ix.user_data); gt != NPOS) {
            std::size_t start = gt + 1;
            std::size_t end = ix.find_tag(xml, "</UserData>", start);
            // Without "</UserData>" the content runs to the end of the text.
            std::string_view content = xml.substr(start, end == NPOS ? NPOS : end - start);
            // The stack holds the names of open elements; text before each '<' is credited to the
            // innermost one, and text directly under UserData, with an empty stack, is dropped.
            // Example: "<Ev><Code>5</Code></Ev>" adds "Code: 5".
            std::vector<std::string_view> stack;
            std::size_t pos = 0;
            while (true) {
                std::size_t open = content.find('<', pos);
                if (open == NPOS) break;
                auto text = trim_white_space(content.substr(pos, open - pos));
                if (!text.empty() && !stack.empty()) add_line(message, any, stack.back(), text);
                std::size_t close = content.find('>', open);
                if (close == NPOS) break;
                std::string_view tag = content.substr(open + 1, close - open - 1);
                // Comments, declarations and processing instructions change nothing.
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
    // With no usable Data or UserData text, the message is the raw XML.
    if (trim_white_space(message).empty()) message.assign(xml);

    r.message = std::move(message);
    // An unparseable or out-of-range EventID becomes 0.
    r.event_id = static_cast<std::uint32_t>(parse_number(*event_id_raw, 0xFFFFFFFFu).value_or(0));
    r.level_display_name = level_name(static_cast<std::uint32_t>(level));
    // record_id is the decoded text, not checked as a number, and it is the last part of id.
    r.record_id = decoded(*record_raw);
    // Two extra bytes for the colons.
    r.id.reserve(machine_id.size() + channel.size() + r.record_id.size() + 2);
    r.id.append(machine_id);
    r.id += ':';
    r.id.append(channel);
    r.id += ':';
    r.id += r.record_id;
    r.log_name.assign(channel);
    const bool plain_channel = channel_raw->find('&') == NPOS;
    // The Channel text is decoded only when it holds a reference; source_channel and computer are
    // set only when the XML's channel differs from the one the caller passed.
    if (plain_channel ? *channel_raw != channel : decode_entities(*channel_raw) != channel) {
        r.source_channel = decoded(*channel_raw);
        if (auto computer = content_at(xml, ix, ix.computer, "Computer", "</Computer>")) r.computer = decoded(*computer);
    }
    return r;
}

namespace {

// Shared by both JSON kinds so the keys and values match; optional fields are left out when
// absent, and only the kind decides key order.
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
