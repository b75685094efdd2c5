/*
 * Finds the local target path of a shell link from its raw bytes. It checks the header, skips the
 * optional target ID list, bounds the LinkInfo block, and joins the block's local base path with
 * its common path suffix. The Unicode forms are preferred when the block's header is large enough
 * to hold their offsets. All integers are little-endian, and every offset is checked against the
 * span before it is read.
 */
#include "read/inventory/shell_link.hpp"

#include <string_view>

#include "read/inventory/text.hpp"

namespace quillmar::read::inventory {
namespace {

// The header-size field must hold this value. It is also the header's length, which is why the
// block after it starts at 76.
constexpr std::uint32_t HEADER_SIZE = 0x4C;
// Only the first four bytes of the class identifier are compared.
constexpr std::uint32_t LINK_CLSID_FIRST = 0x00021401;
constexpr std::uint32_t HAS_LINK_TARGET_ID_LIST = 0x1;
constexpr std::uint32_t HAS_LINK_INFO = 0x2;
constexpr std::uint32_t VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1;

// The caller must ensure that at + 1 lies inside b.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// `info` is exactly the LinkInfo block; every offset is checked against its size
// before it is used, so no read can leave it.
std::optional<std::string> ansi_string(std::span<const std::uint8_t> info, std::uint32_t offset) {
    // An offset equal to the size passes this check but gives an empty rest, which has no
    // terminator and so yields none.
    if (offset > info.size()) return std::nullopt;
    auto rest = info.subspan(offset);
    // The string must end with a zero byte inside the block. An unterminated string yields none.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == 0) {
            return sanitize_utf8(std::string_view(reinterpret_cast<const char*>(rest.data()), i));
        }
    }
    return std::nullopt;
}

std::optional<std::string> unicode_string(std::span<const std::uint8_t> info, std::uint32_t offset) {
    if (offset > info.size()) return std::nullopt;
    // The whole remainder of the block, up to its end, is handed to registry_string.
    return registry_string(info.subspan(offset));
}

// A Unicode offset of 0 means the string is only present in its 8-bit form.
std::optional<std::string> unicode_or_ansi(std::span<const std::uint8_t> info, std::size_t unicode_field,
                                           std::size_t ansi_field) {
    std::uint32_t offset = u32_at(info, unicode_field);
    if (offset == 0) return ansi_string(info, u32_at(info, ansi_field));
    return unicode_string(info, offset);
}

}  // namespace

std::optional<std::string> parse_link_target(std::span<const std::uint8_t> bytes) {
    // 24 bytes are enough to read LinkFlags at offset 20.
    if (bytes.size() < 24) return std::nullopt;
    if (u32_at(bytes, 0) != HEADER_SIZE || u32_at(bytes, 4) != LINK_CLSID_FIRST) return std::nullopt;
    std::uint32_t link_flags = u32_at(bytes, 20);
    if ((link_flags & HAS_LINK_INFO) == 0) return std::nullopt;

    std::size_t start = 76;
    if (link_flags & HAS_LINK_TARGET_ID_LIST) {
        if (bytes.size() < 78) return std::nullopt;
        // The ID list is a 2-byte size at offset 76 followed by that many bytes. A size of 0x14,
        // for example, puts LinkInfo at offset 98.
        start = 78 + static_cast<std::size_t>(u16_at(bytes, 76));
    }
    // At least 4 bytes are needed to read the LinkInfo size.
    if (start > bytes.size() || bytes.size() - start < 4) return std::nullopt;

    std::uint32_t info_size = u32_at(bytes, start);
    // At least 12 bytes are needed so that the flags at offset 8 can be read, and the block must
    // fit inside the remaining bytes.
    if (info_size < 12 || info_size > bytes.size() - start) return std::nullopt;
    auto info = bytes.subspan(start, info_size);
    if ((u32_at(info, 8) & VOLUME_ID_AND_LOCAL_BASE_PATH) == 0) return std::nullopt;

    std::optional<std::string> base;
    std::optional<std::string> suffix;
    // A LinkInfo header size of 0x24 or more means the Unicode offsets at 28 and 32 are present,
    // and info_size >= 32 makes offset 28 readable. Without 36 bytes the suffix falls back to its
    // ANSI offset at 24.
    if (info_size >= 32 && u32_at(info, 4) >= 0x24) {
        base = unicode_or_ansi(info, 28, 16);
        if (!base) return std::nullopt;
        suffix = info_size >= 36 ? unicode_or_ansi(info, 32, 24) : ansi_string(info, u32_at(info, 24));
    } else {
        // The ANSI-only layout needs 20 bytes for the base offset at 16 and 28 bytes for the
        // suffix offset at 24.
        if (info_size < 20) return std::nullopt;
        base = ansi_string(info, u32_at(info, 16));
        if (!base) return std::nullopt;
        if (info_size < 28) return std::nullopt;
        suffix = ansi_string(info, u32_at(info, 24));
    }
    std::string target = std::move(*base);
    // A missing suffix is left out, but a missing base has already returned none.
    if (suffix) target += *suffix;
    // An empty joined path counts as no target.
    if (target.empty()) return std::nullopt;
    return target;
}

}  // namespace quillmar::read::inventory
