#pragma once
// Where the user's folders are on this system: the local application-data
// folder, Downloads, Documents and a private temporary folder. The Windows-shaped
// calls in platform/shell.hpp answer from here; the logger uses it directly.
#include <filesystem>
#include <functional>
#include <optional>

#include "core/error.hpp"

namespace quillmar::user_folders {

enum class KnownFolder { LocalAppData, Downloads, Documents };

// $XDG_DATA_HOME (absolute) else ~/.local/share; Downloads and Documents from the
// XDG user dirs. Fails when the folder is not configured.
Result<std::filesystem::path> known_folder(KnownFolder folder);

// A temporary folder that only this user can reach: $TMPDIR or $XDG_RUNTIME_DIR
// when either is ours, 0700 and not a link, else /tmp/quillmar-<uid> (created
// 0700, then checked the same way). Fails rather than hand out a folder that
// another account controls.
Result<std::filesystem::path> temp_folder();

// True when `path` is a real folder (not a link) owned by this user with no
// access for group or others.
bool is_private_folder(const std::filesystem::path& path);

// Reads the value of `key` (e.g. "XDG_DOWNLOAD_DIR") from user-dirs.dirs text,
// expanding a leading $HOME. Empty when absent or malformed.
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                      const std::filesystem::path& home);

// Test support: answers for a folder instead of the environment (nullopt
// removes the override).
using FolderOverride = std::function<Result<std::filesystem::path>()>;
void set_known_folder_override(KnownFolder folder, std::optional<FolderOverride> answer);
void set_temp_folder_override(std::optional<FolderOverride> answer);

}  // namespace quillmar::user_folders
