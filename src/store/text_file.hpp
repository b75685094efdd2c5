#pragma once
// Whole-file reads for the store's own checks of the evidence log and settings.
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace quillmar::store {

// The file's bytes; nothing when it does not exist; otherwise the
// operating-system error (a folder of that name reads as EISDIR).
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path);

// As read_file_bytes, and content that is not UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path);

// The path as UTF-8 text for messages, each invalid byte shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace quillmar::store
