#pragma once
// UTF-16 text as Windows hands it over, and back.
#include <string>
#include <string_view>

namespace quillmar::read::events {

// Each unpaired surrogate becomes U+FFFD; NUL units stay.
std::string utf16_to_utf8(std::u16string_view text);
// Invalid UTF-8 bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace quillmar::read::events
