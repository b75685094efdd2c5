#pragma once
// UTF-16 text as Windows hands it over, and back: the core conversions
// (an unpaired surrogate or an invalid UTF-8 byte becomes U+FFFD; NUL units stay).
#include "core/text.hpp"

namespace quillmar::read::events {

using text::utf16_to_utf8;
using text::utf8_to_utf16;

}  // namespace quillmar::read::events
