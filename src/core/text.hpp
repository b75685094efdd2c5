#pragma once
// UTF-8 and UTF-16 text at the edges of the Windows-shaped interfaces.
#include <string>
#include <string_view>

namespace quillmar::text {

bool is_valid_utf8(std::string_view bytes) noexcept;
// Malformed sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace quillmar::text
