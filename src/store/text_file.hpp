#pragma once
// Whole-file reads for the store's own checks of the evidence log and settings.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace quillmar::store {

// The file's bytes; nothing when it does not exist; otherwise the
// operating-system error (a folder of that name reads as EISDIR), or
// "<part> is a link" for a link on its way below the trusted base.
Result<std::optional<std::string>> read_file_bytes(const file_io::Below& file);

// As read_file_bytes, and content that is not UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::optional<std::string>> read_text_file(const file_io::Below& file);

// Reads a UTF-8 text file a piece at a time through one buffer: `lines` gets
// each run of whole lines (every one ending in "\n") in file order and may
// answer false to stop the read early; `rest` then holds the bytes after the
// last "\n" (empty when stopped early). Each piece is found to be UTF-8 before it
// is handed on, so the whole file never sits in memory at once. False when the
// file does not exist; the operating-system error, or "stream did not contain
// valid UTF-8", on failure. The first `trusted` bytes are not checked: for a
// caller that finds them equal to bytes it saw checked before.
Result<bool> read_text_lines(const file_io::Below& file,
                             const std::function<bool(std::string_view lines)>& lines, std::string& rest,
                             std::uint64_t trusted = 0);

// The path as UTF-8 text for messages, each invalid byte shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace quillmar::store
