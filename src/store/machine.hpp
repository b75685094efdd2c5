#pragma once
// The machine identity: 32 lower-case hexadecimal characters made once, kept in
// machine.json in the data folder and cached for the life of the process.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "store/files.hpp"

namespace quillmar::store {

// The content of machine.json.
struct MachineFile {
    std::uint32_t v = 1;
    std::string machineId;
    std::string createdAt;
};

// Creates the data folder, obtains the machine identity and creates the
// machine's folder under `machines`. Boot stage 2 calls it.
Status prepare_data_folder();
// The machine identity from MACHINE_ID_CACHE, loading or making it on first use.
Result<std::string> current_machine_id();
// After the data folder was erased: the cached identity's machine.json is
// written again by keep_machine_file, before something is stored under it.
void note_data_folder_erased();
// Writes machine.json for `machine_id` again when delete-my-data took it away
// while that identity was cached; does nothing otherwise. Callers that store
// something under the identity call it first.
Status keep_machine_file(const std::filesystem::path& data_folder, std::string_view machine_id);
// Loads the identity from <data_folder>/machine.json, making or recovering it.
Result<std::string> load_or_create_machine_id(const std::filesystem::path& data_folder);

bool is_machine_id(std::string_view text) noexcept;
// A new random version-4 UUID as 32 lower-case hexadecimal characters.
std::string new_machine_id();

// Reads machine.json's bytes; nullopt when they are not a valid MachineFile.
std::optional<MachineFile> parse_machine_file(std::string_view bytes);
// The five-line pretty form written to disk, ending in "}\n".
std::string machine_file_text(const MachineFile& file);
// UTC "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]+00:00".
std::string created_at_text(std::chrono::system_clock::time_point when);

Status write_machine_file(const Below& file, std::string_view machine_id);
Status write_pretty_json_file(const Below& file, const MachineFile& contents);
// Names of the machine folders under `machines_folder`, in listing order, at
// most `limit`. A link is no machine folder, and a `machines` that is a link has none.
std::vector<std::string> machine_folders(const Below& machines_folder, std::size_t limit);

namespace testing {
// Empties MACHINE_ID_CACHE.
void reset_machine_id_cache();
}  // namespace testing

}  // namespace quillmar::store
