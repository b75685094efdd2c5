#pragma once
// The store's commands: settings, the evidence commands and delete-my-data.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "handlers.hpp"
#include "store/erase.hpp"
#include "store/flag.hpp"
#include "store/reveal.hpp"

namespace quillmar::store {

// What the commands reach outside the store. Only `events` has no default: the
// event reader sits above the store and is passed in when the program is assembled.
struct StoreDeps {
    EventLookup events;
    // The Downloads and Documents folders, each nothing when the system has none.
    std::function<std::optional<std::filesystem::path>()> downloads_folder;
    std::function<std::optional<std::filesystem::path>()> documents_folder;
    RevealFn reveal;
    Clock now;
    std::function<Result<std::string>()> machine_id;
    std::function<std::filesystem::path()> data_folder;
    std::function<EraseList()> erase_list;
};

// Fills every unset member but `events` with the real thing.
StoreDeps with_defaults(StoreDeps deps);

// The eight command bodies by name. Each answers through its responder: the
// evidence commands and delete-my-data once their blocking work has ended.
std::vector<std::pair<std::string_view, handlers::DeferredCommandFn>> store_commands(StoreDeps deps);

// Registers read_settings, write_settings, read_flagged, flag_event, unflag_event,
// verify_evidence, export_evidence and delete_my_data.
Status register_store_commands(handlers::Dispatcher& dispatcher, StoreDeps deps);

// Logs "{what} failed: {error:#}" and gives the evidence commands' storage error.
handlers::CommandError store_failure(std::string_view what, const Error& error);

}  // namespace quillmar::store
