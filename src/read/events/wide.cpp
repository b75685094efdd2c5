/*
 * Converts between UTF-16 code units and UTF-8 bytes in both directions, replacing whatever cannot
 * be encoded or decoded with U+FFFD instead of failing. utf16_to_utf8 writes into a buffer sized
 * for the worst case and trims it to the bytes produced. utf8_to_utf16 decodes one sequence per
 * step and emits a surrogate pair above U+FFFF.
 */
#include "read/events/wide.hpp"

#include <cstdint>

namespace quillmar::read::events {

std::string utf16_to_utf8(std::u16string_view s) {
    // Three bytes per unit at most; written through a pointer and cut to size.
    std::string out;
    // The callback's return value becomes the final length. The worst case holds: one unit gives
    // at most three bytes, and a surrogate pair gives four bytes from two units.
    out.resize_and_overwrite(s.size() * 3, [s](char* begin, std::size_t) {
        char* o = begin;
        const std::size_t n = s.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t u = s[i];
            if (u < 0x80) {
                *o++ = static_cast<char>(u);
                continue;
            }
            // A high surrogate counts only when a low surrogate follows it. For example, D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the second unit is consumed.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(s[i + 1]) - 0xDC00);
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                // A surrogate without its partner becomes U+FFFD, which then takes the three-byte
                // branch.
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
        return static_cast<std::size_t>(o - begin);
    });
    return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t n;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            n = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            n = 3;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        std::size_t j = 1;
        // Continuation bits are shifted in six at a time. For example, E2 82 AC gives 0x02, then
        // 0x82, then 0x20AC (€).
        for (; ok && j <= n; ++j) {
            if (i + j >= s.size()) {
                ok = false;
                break;
            }
            auto c = static_cast<unsigned char>(s[i + j]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // The checks reject truncated sequences, overlong three- and four-byte forms, values past
        // U+10FFFF and encoded surrogates. Only the lead byte is consumed, so the bytes after it
        // are decoded again on their own.
        if (!ok || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n + 1;
    }
    return out;
}

}  // namespace quillmar::read::events
