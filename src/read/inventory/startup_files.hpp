#pragma once
// Start-up program files: which program file a start-up entry starts (following
// shell links to a local target), that file's size and times, and the
// environment-variable expansion shared with the installed-software reader.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "read/inventory/local_time.hpp"
#include "read/inventory/startup.hpp"

namespace quillmar::read::inventory {

// Texts holding "%" expanded with ExpandEnvironmentStringsW; any other text, or
// one the expansion fails on, comes back unchanged.
std::string expand_environment(std::string_view text);

// True when the text is a drive-letter path ("C:\..." or "C:/...") on a fixed
// drive naming an existing regular file.
bool is_fixed_drive_file(std::string_view text);

// The local target of a shell link file of at most 1 MiB, or none.
std::optional<std::string> read_link_target(std::string_view path);

// The program file a command line names: the quoted path when it is a file,
// else the shortest run of leading words that is one (with ".exe" tried for a
// run without an extension). `is_file` decides what counts as a file.
std::optional<std::string> find_executable(std::string_view command,
                                           const std::function<bool(std::string_view)>& is_file);

// Fills executable_path and the file facts of a start-up entry.
void fill_file_facts(StartupAppRow& row, const TimeZone& zone);

enum class StartupFolder { User, Common };
// The regular files of a start-up folder with a start-up extension (lnk, bat,
// cmd, exe), in listing order, with the given location and context.
std::vector<StartupAppRow> read_startup_folder(StartupFolder folder, std::string_view location,
                                               std::string_view user_context);

// The last component of a Windows path ("Tool.LNK" of "C:\...\Tool.LNK").
std::string_view file_name_of(std::string_view path) noexcept;

}  // namespace quillmar::read::inventory
