#pragma once
// UTF-8 and UTF-16 text at the edges of the Windows-shaped interfaces.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quillmar::text {

bool is_valid_utf8(std::string_view bytes) noexcept;
// Malformed sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// How many bytes one U+FFFD stands for in a malformed sequence: one, or the
// maximal subpart of a well-formed sequence (Unicode's recommended practice).
enum class Utf8Errors { OneByte, MaximalSubpart };

// The code point at `i` of `bytes` and its length in bytes; U+FFFD and the
// length `errors` says for a malformed sequence. `i` must be inside `bytes`.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view bytes, std::size_t i,
                                             Utf8Errors errors = Utf8Errors::OneByte) noexcept;
// `bytes` with every malformed sequence replaced by U+FFFD, as `errors` says.
std::string lossy_utf8(std::string_view bytes, Utf8Errors errors = Utf8Errors::OneByte);
// Appends `c` (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t c);
// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// ASCII letters folded to lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// Equal but for the case of ASCII letters.
bool iequals_ascii(std::string_view a, std::string_view b) noexcept;

}  // namespace quillmar::text
