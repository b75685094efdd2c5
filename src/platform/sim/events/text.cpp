/*
 * Converts text and times for the simulated event store: UTF-8 to UTF-16 with U+FFFD for bad
 * input, FILETIME ticks to and from system_clock and RFC 3339 strings, and JSON string bodies to
 * and from their escaped form. The functions keep no state, and every FILETIME conversion shifts
 * by FILETIME_UNIX_EPOCH, so that constant itself is 1970-01-01T00:00:00Z.
 */
#include "platform/sim/events/text.hpp"

#include <cstdio>

#include "core/calendar.hpp"
#include "core/text.hpp"

namespace quillmar::platform::sim::events {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::u16string to_utf16(std::string_view s) {
    // One unit per byte at most; written through a pointer and cut to size.
    std::u16string out;
    out.resize_and_overwrite(s.size(), [s](char16_t* begin, std::size_t) {
        char16_t* o = begin;
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            const auto b0 = static_cast<unsigned char>(s[i]);
            if (b0 < 0x80) {
                *o++ = b0;
                ++i;
                continue;
            }
            // The lead byte fixes the length, its payload bits and the smallest code point that
            // length may encode; C3 A9 gives len 2 and cp 0x03, then (0x03 << 6) | 0x29 = 0xE9.
            int len = 0;
            char32_t cp = 0;
            char32_t min = 0;
            if ((b0 & 0xE0) == 0xC0) {
                len = 2, cp = b0 & 0x1F, min = 0x80;
            } else if ((b0 & 0xF0) == 0xE0) {
                len = 3, cp = b0 & 0x0F, min = 0x800;
            } else if ((b0 & 0xF8) == 0xF0) {
                len = 4, cp = b0 & 0x07, min = 0x10000;
            } else {
                *o++ = static_cast<char16_t>(REPLACEMENT);
                // A stray continuation byte, or a lead byte from F8 up, is replaced on its own.
                ++i;
                continue;
            }
            int k = 1;
            for (; k < len && i + k < n; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                if ((b & 0xC0) != 0x80) break;
                cp = (cp << 6) | (b & 0x3F);
            }
            // Rejects a cut-off sequence, an overlong form (cp below min), values past U+10FFFF
            // and encoded surrogates. Only the k bytes read are skipped, so a byte that cut the
            // sequence short starts the next round.
            if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                *o++ = static_cast<char16_t>(REPLACEMENT);
                i += static_cast<std::size_t>(k);
                continue;
            }
            if (cp < 0x10000) {
                *o++ = static_cast<char16_t>(cp);
            } else {
                // U+1F600 becomes 0xF600 here, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
                // 0xDE00.
                cp -= 0x10000;
                *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            }
            i += static_cast<std::size_t>(len);
        }
        // Trims the string to the units actually written.
        return static_cast<std::size_t>(o - begin);
    });
    return out;
}

std::string to_utf8(std::u16string_view s) { return text::utf16_to_utf8(s); }

std::string to_utf8(const char16_t* text) {
    if (text == nullptr) return {};
    return to_utf8(std::u16string_view(text));
}

std::uint64_t filetime_from(std::chrono::system_clock::time_point time) {
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch())
            .count();
    // Ticks counted from 1970 move to the FILETIME origin; times before that origin clamp to 0.
    const std::int64_t ft = ticks + static_cast<std::int64_t>(FILETIME_UNIX_EPOCH);
    return ft < 0 ? 0 : static_cast<std::uint64_t>(ft);
}

std::chrono::system_clock::time_point time_from_filetime(std::uint64_t filetime) {
    const auto ticks = static_cast<std::int64_t>(filetime) - static_cast<std::int64_t>(FILETIME_UNIX_EPOCH);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(ticks)));
}

std::string format_system_time(std::uint64_t filetime) {
    const std::int64_t ticks = static_cast<std::int64_t>(filetime) - static_cast<std::int64_t>(FILETIME_UNIX_EPOCH);
    std::int64_t secs = ticks / 10000000;
    std::int64_t frac = ticks % 10000000;
    // Division truncates toward zero, so times before 1970 need a non-negative remainder: ticks -1
    // gives secs 0 and frac -1, corrected to secs -1 and frac 9999999, printed as
    // 1969-12-31T23:59:59.9999999Z.
    if (frac < 0) frac += 10000000, secs -= 1;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    if (rem < 0) rem += 86400, days -= 1;
    // civil_from_days
    const std::int64_t z = days + 719468;
    // Traced for days 0: z 719468, era 4, doe 135080, yoe 369, y0 1969, doy 306, mp 10, d 1, m 1,
    // y 1970. Years here start in March, so January and February move to the next year at the end.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y0 = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = y0 + (m <= 2);
    char buf[48];
    // frac is always 0 to 9999999 and fills exactly seven digits; a four-digit year gives 28
    // characters, well inside the buffer.
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%07lldZ", static_cast<long long>(y), m, d,
                  static_cast<long long>(rem / 3600), static_cast<long long>((rem / 60) % 60),
                  static_cast<long long>(rem % 60), static_cast<long long>(frac));
    return buf;
}

std::optional<std::uint64_t> parse_system_time(std::string_view t) {
    auto digits = [&](std::size_t pos, std::size_t n) -> std::optional<unsigned> {
        if (pos + n > t.size()) return std::nullopt;
        unsigned v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(t[i] - '0');
        }
        return v;
    };
    // Fields sit at fixed offsets, so 20 characters, as in YYYY-MM-DDThh:mm:ssZ, is the shortest
    // valid input.
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
        t[16] != ':')
        return std::nullopt;
    auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
         s = digits(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    // Only field ranges are checked: a second of 60 passes and, through the sum below, lands on
    // the next minute, and nothing here ties the day to its month.
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    std::size_t pos = 19;
    std::uint64_t frac = 0;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        std::size_t n = 0;
        std::uint64_t scale = 1000000;  // first digit is 10^6 ticks (0.1 s)
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            // Only seven digits are kept, each a tenth of the last: .5 gives 5000000 ticks, and
            // .123456789 keeps 1234567, with the extra digits dropped, not rounded.
            if (n < 7) frac += static_cast<std::uint64_t>(t[pos] - '0') * scale, scale /= 10;
            ++n, ++pos;
            if (n > 9) return std::nullopt;
        }
        if (n == 0) return std::nullopt;
    }
    std::int64_t offset_secs = 0;
    if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
        ++pos;
    } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        auto oh = digits(pos + 1, 2), om = digits(pos + 4, 2);
        // The offset must be exactly +hh:mm or -hh:mm; digits() bounds both pairs and the explicit
        // check bounds the colon.
        if (!oh || !om || pos + 3 >= t.size() || t[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset_secs = (static_cast<std::int64_t>(*oh) * 3600 + *om * 60) * (t[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != t.size()) return std::nullopt;
    const std::int64_t days = calendar::days_from_civil(*y, static_cast<int>(*mo), static_cast<int>(*d));
    // Subtracting the offset gives UTC: 12:00+02:00 becomes 10:00Z.
    const std::int64_t secs = days * 86400 + *h * 3600 + *mi * 60 + *s - offset_secs;
    const std::int64_t ft = secs * 10000000 + static_cast<std::int64_t>(frac) + static_cast<std::int64_t>(FILETIME_UNIX_EPOCH);
    if (ft < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ft);
}

std::optional<std::string> json_unescape(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    // Each pass copies one plain run, then decodes at most one escape and leaves i on its last
    // character for the loop's ++i.
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Plain characters are copied a run at a time.
        std::size_t run = i;
        while (run < b.size() && b[run] != '\\' && b[run] != '"' && static_cast<unsigned char>(b[run]) >= 0x20) ++run;
        if (run > i) {
            out.append(b.data() + i, run - i);
            i = run;
            if (i == b.size()) break;
        }
        const char c = b[i];
        // An unescaped quote or control character is malformed in a string body, so only a
        // backslash gets past here.
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (++i >= b.size()) return std::nullopt;
        switch (b[i]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                auto read4 = [&](std::size_t at) -> int {
                    if (at + 4 > b.size()) return -1;
                    int v = 0;
                    for (std::size_t k = at; k < at + 4; ++k) {
                        const int h = hex_value(b[k]);
                        if (h < 0) return -1;
                        v = v * 16 + h;
                    }
                    return v;
                };
                const int u = read4(i + 1);
                if (u < 0) return std::nullopt;
                i += 4;
                char32_t cp = static_cast<char32_t>(u);
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < b.size() + 0 && b[i + 1] == '\\' && b[i + 2] == 'u') {
                    const int lo = read4(i + 3);
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
                        i += 6;
                    }
                }
                // Any surrogate still unpaired is written as U+FFFD, not encoded.
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = REPLACEMENT;
                text::append_utf8(out, cp);
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

void json_escape_append(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Plain characters are copied a run at a time.
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const char c = *p++;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(HEX[(c >> 4) & 0xF]);
                out.push_back(HEX[c & 0xF]);
        }
    }
}

}  // namespace quillmar::platform::sim::events
