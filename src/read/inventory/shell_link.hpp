#pragma once
// Reads the local target of a shell link (.lnk) from the link file's bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quillmar::read::inventory {

// Links larger than this are not followed.
inline constexpr std::uint64_t MAX_SHELL_LINK_BYTES = 1'048'576;

// The link's local base path followed by its common path suffix, or none when
// the bytes are no shell link, point elsewhere than a local volume, or any
// offset leads outside the link's own LinkInfo block.
std::optional<std::string> parse_link_target(std::span<const std::uint8_t> bytes);

}  // namespace quillmar::read::inventory
