/*
 * Converts and checks UTF-8 and UTF-16 text and offers ASCII case helpers. decode_utf8 is the one
 * UTF-8 decoder: lossy_utf8 and utf8_to_utf16 step through input by its returned length and
 * re-encode each result. is_valid_utf8 repeats the same byte-range rules without building code
 * points. utf16_to_utf8 pairs surrogates itself and writes straight into the output buffer.
 */
#include "core/text.hpp"

#include <cstdint>

namespace quillmar::text {

std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i, Utf8Errors errors) noexcept {
    // s[i] is read unchecked, so i must be below s.size().
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len;
    char32_t cp;
    // These bound only the second byte; narrowing them for E0, ED, F0 and F4 rejects overlong
    // forms, surrogates and values above U+10FFFF, while leads C0, C1 and F5 through FF fall to
    // the final else.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0xFFFD, 1};
    }
    for (std::size_t k = 1; k < len; ++k) {
        auto b = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
        // On a bad or missing byte at offset k, MaximalSubpart skips the lead and the good
        // continuations before it, OneByte only the lead. Example: E2 82 41 fails at k 2, giving
        // length 2 or 1, and the 41 is then decoded on its own either way.
        if (i + k >= s.size() || (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80))
            return {0xFFFD, errors == Utf8Errors::MaximalSubpart ? k : 1};
        // Each continuation adds six bits below those already gathered.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

void append_utf8(std::string& out, char32_t c) {
    // Example: U+20AC takes the three-byte branch, giving E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string lossy_utf8(std::string_view bytes, Utf8Errors errors) {
    std::string out;
    // Only a first guess: each lone bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto [c, len] = decode_utf8(bytes, i, errors);
        append_utf8(out, c);
        i += len;
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to Z change; bytes at 0x80 and above pass through, so UTF-8 sequences are kept
        // intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Fast path over ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            // memcpy avoids an unaligned load; the mask tests the top bit of all eight bytes, so a
            // word holding any non-ASCII byte stops the fast path and the byte checks below find
            // it.
            __builtin_memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        // The bound is checked before reading, so a sequence cut off at the end of s returns
        // false.
        auto cont = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
        if (b >= 0xC2 && b <= 0xDF) {
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!cont(i + 1) || !cont(i + 2)) return false;
            unsigned char b1 = at(i + 1);
            if (b == 0xE0 && b1 < 0xA0) return false;  // overlong
            if (b == 0xED && b1 > 0x9F) return false;  // surrogate
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            unsigned char b1 = at(i + 1);
            if (b == 0xF0 && b1 < 0x90) return false;  // overlong
            if (b == 0xF4 && b1 > 0x8F) return false;  // above U+10FFFF
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
    std::u16string out;
    // Never more units than bytes: a four-byte sequence yields two units and every shorter one a
    // single unit.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto [cp, len] = decode_utf8(bytes, i);
        i += len;
        if (cp >= 0x10000) {
            // Example: U+1F600 minus 0x10000 is 0xF600, giving units D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view units) {
    // Three bytes per unit at most; written through a pointer and cut to size,
    // since event text passes through here for every record read.
    std::string out;
    // A surrogate pair becomes four bytes, within the six reserved for its two units.
    out.resize_and_overwrite(units.size() * 3, [units](char* begin, std::size_t) {
        char* o = begin;
        const std::size_t n = units.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t u = units[i];
            if (u < 0x80) {
                *o++ = static_cast<char>(u);
                continue;
            }
            // A high surrogate counts as a pair only when a low one follows, and then both are
            // consumed. Example: D83D DE00 gives 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(units[i + 1]) - 0xDC00);
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                // A low surrogate first, or a high one at the end or before a non-low unit, is
                // written as U+FFFD.
                u = 0xFFFD;
            }
            if (u < 0x800) {
                *o++ = static_cast<char>(0xC0 | (u >> 6));
                *o++ = static_cast<char>(0x80 | (u & 0x3F));
            } else if (u < 0x10000) {
                *o++ = static_cast<char>(0xE0 | (u >> 12));
                *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (u & 0x3F));
            } else {
                *o++ = static_cast<char>(0xF0 | (u >> 18));
                *o++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        // The count actually written; resize_and_overwrite shrinks the string to it.
        return static_cast<std::size_t>(o - begin);
    });
    return out;
}

}  // namespace quillmar::text
