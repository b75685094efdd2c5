/*
 * Converts between UTF-8 and UTF-16 and cleans or trims UTF-8 text. Every UTF-8 walk here goes
 * through next_code_point: utf8_to_utf16, sanitize_utf8 and trim_white_space each pass it a
 * position that it advances. This way malformed bytes come out the same in every function.
 * registry_string builds UTF-16 units from raw little-endian bytes and passes them to the
 * UTF-16-to-UTF-8 conversion.
 */
#include "read/inventory/text.hpp"

#include "core/text.hpp"

namespace quillmar::read::inventory {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) { return quillmar::text::utf16_to_utf8(text); }

char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
    // Invalid input yields one U+FFFD per maximal invalid subpart, as the
    // Unicode standard recommends.
    auto [c, len] = quillmar::text::decode_utf8(text, pos, quillmar::text::Utf8Errors::MaximalSubpart);
    pos += len;
    return c;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = next_code_point(text, pos);
        // Code points above U+FFFF become a surrogate pair. For U+1F600, 0x1F600 - 0x10000 =
        // 0xF600. The high unit is 0xD800 + (0xF600 >> 10) = 0xD83D and the low unit is 0xDC00 +
        // (0xF600 & 0x3FF) = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t start = pos;
        char32_t c = next_code_point(bytes, pos);
        // A decoded U+FFFD is kept byte-for-byte only when the input really held its three-byte
        // encoding. Otherwise it stands for a malformed subpart, and a real U+FFFD is written in
        // its place so the output is valid UTF-8.
        if (c == REPLACEMENT && bytes.substr(start, pos - start) != "\xEF\xBF\xBD") {
            quillmar::text::append_utf8(out, REPLACEMENT);
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

std::string registry_string(std::span<const std::uint8_t> bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The low byte comes first in each unit. The `i + 1 < size` test drops an odd trailing byte,
    // and a zero unit ends the string so terminators and anything after them are not copied.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return utf16_to_utf8(units);
}

bool is_unicode_white_space(char32_t c) noexcept { return quillmar::text::is_white_space(c); }

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Decoding from a copy of `begin` means `begin` moves past a code point only once it has
        // proved to be white space.
        std::size_t pos = begin;
        if (!is_unicode_white_space(next_code_point(text, pos))) break;
        begin = pos;
    }
    std::size_t end = begin;
    // `end` is the position just after the last code point that is not white space. For text that
    // is all white space, `end` stays at `begin` and the view is empty.
    for (std::size_t pos = begin; pos < text.size();) {
        if (!is_unicode_white_space(next_code_point(text, pos))) end = pos;
    }
    return text.substr(begin, end - begin);
}

}  // namespace quillmar::read::inventory
