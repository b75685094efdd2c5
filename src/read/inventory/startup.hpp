#pragma once
// Start-up entries: what Windows starts when a user signs in, from the Run and
// RunOnce keys, the Winlogon key and the start-up folders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"
#include "read/inventory/local_time.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {

struct StartupAppRow {
    std::string name;
    std::string command;
    std::string location;
    std::string user_context;
    std::string status;
    std::optional<std::string> expanded_command;  // used to find the program, never shown
    // A start-up folder file: its command is a path taken whole, never split into words.
    bool command_is_path = false;
    // The name its StartupApproved record is looked up by, exactly as Windows gave it.
    std::u16string approved_name;
    std::optional<std::string> executable_path;
    std::optional<std::uint64_t> file_size_bytes;
    std::optional<std::string> creation_time;
    std::optional<std::string> last_access_time;
    std::optional<std::string> last_write_time;
};

// Every start-up entry in place order; places that cannot be read yield nothing.
std::vector<StartupAppRow> read_startup_apps(const TimeZone& zone);

// The entries of one Run or RunOnce key (no file facts, empty status).
std::vector<StartupAppRow> read_run_key(platform::HKEY hive, std::u16string_view path, std::string_view location,
                                        std::string_view user_context);
// The "Userinit" and "Shell" entries of the Winlogon key.
std::vector<StartupAppRow> read_winlogon_entries();
// "Userinit" data split at commas, each part trimmed, empty parts dropped.
std::vector<std::string> split_userinit(std::string_view text);

struct RegistryValue {
    platform::DWORD type = 0;
    std::vector<std::uint8_t> data;
};
std::optional<RegistryValue> read_registry_value(platform::HKEY hive, std::u16string_view path,
                                                 std::u16string_view value_name);

// "Enabled" or "Disabled" from the shell's StartupApproved record of an entry.
std::string startup_approved_status(platform::HKEY hive, std::u16string_view subkey, std::u16string_view entry_name);

RowPairs row_pairs(const StartupAppRow& row);

}  // namespace quillmar::read::inventory
