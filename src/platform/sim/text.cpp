/*
 * Converts between UTF-8 and UTF-16 through the core text routines, and folds UTF-16 code units to
 * upper case one unit at a time. The single-unit upcase underlies the case-insensitive equality
 * and ordering used for name lookups. sz_bytes serialises a text as little-endian units ending in
 * one zero unit.
 */
#include "platform/sim/text.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace quillmar::platform::sim {

std::u16string to_utf16(std::string_view text) { return quillmar::text::utf8_to_utf16(text); }

std::string to_utf8(std::u16string_view text) { return quillmar::text::utf16_to_utf8(text); }

// Works on single code units only, so surrogates and units outside the listed ranges come back
// unchanged; for example 'q' (0x71) becomes 0x51 and 0xE9 becomes 0xC9.
char16_t upcase(char16_t c) noexcept {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper/lower as even/odd, with a shifted run in the middle.
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // In the shifted runs the lower form is the even unit, e.g. 0x13A becomes 0x139; elsewhere
        // the odd unit is lower, e.g. 0x101 becomes 0x100.
        if (shifted) return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

std::u16string upcase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = upcase(c);
    return out;
}

bool iequals(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Identical units skip the fold; otherwise the units match only when their upper forms do.
        if (a[i] != b[i] && upcase(a[i]) != upcase(b[i])) return false;
    }
    return true;
}

bool iless(std::u16string_view a, std::u16string_view b) noexcept {
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = upcase(a[i]);
        const char16_t y = upcase(b[i]);
        if (x != y) return x < y;
    }
    // With all shared units equal, the shorter text sorts first, so "AB" comes before "abc".
    return a.size() < b.size();
}

std::size_t u16_length(const char16_t* text) noexcept {
    if (text == nullptr) return 0;
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Each unit is written low byte first, and the reserve counts the trailing zero unit, so "Hi"
// becomes six bytes.
std::vector<std::uint8_t> sz_bytes(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace quillmar::platform::sim
