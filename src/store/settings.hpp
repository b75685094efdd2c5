#pragma once
// The front-end's settings document, stored as sent and handed back unread.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/evidence.hpp"

namespace quillmar::store {

inline constexpr std::size_t MAX_SETTINGS_BYTES = 1048576;

// SETTINGS_LOCK: held by each save from inspecting the old file to the end of its write.
std::mutex& settings_lock();

// The text of settings.json; nothing when it does not exist.
Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& data_folder);

// Checks the document (size, JSON, an object), keeps a copy of a damaged old
// file and replaces settings.json atomically with the text unchanged.
Status save_settings_text(const std::filesystem::path& data_folder, std::string_view text,
                          UtcTime now = std::chrono::system_clock::now());

}  // namespace quillmar::store
