#pragma once
// Text helpers of the simulated machine: UTF-8 <-> UTF-16 and the letter-case
// folding Windows applies to registry, service and file names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::platform::sim {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view text);

// The upper-case form Windows compares names by (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters).
char16_t upcase(char16_t c) noexcept;
std::u16string upcase(std::u16string_view text);
bool iequals(std::u16string_view a, std::u16string_view b) noexcept;
// Orders names as the registry and NTFS list them: by upper-cased units.
bool iless(std::u16string_view a, std::u16string_view b) noexcept;

// The length of a NUL-terminated UTF-16 text.
std::size_t u16_length(const char16_t* text) noexcept;

// A text as registry bytes: UTF-16LE units followed by one NUL unit.
std::vector<std::uint8_t> sz_bytes(std::u16string_view text);

}  // namespace quillmar::platform::sim
