#pragma once
// Text as Windows hands it over (UTF-16, registry bytes) turned into UTF-8, and
// the Unicode white-space rules the inventory trims and matches with.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmar::read::inventory {

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 units up to the first NUL unit or the end of the bytes (an odd last byte is ignored).
std::string registry_string(std::span<const std::uint8_t> bytes);
// UTF-8 with invalid sequences replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;
// Decodes one code point at `pos` (advancing it); a malformed sequence decodes as one U+FFFD over its
// maximal subpart.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;
// Trims Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace quillmar::read::inventory
