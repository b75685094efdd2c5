#pragma once
// Flag and unflag: appending entries to the evidence log, folding it into the
// list of flagged events, and erasing an unflagged event's content.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "handlers.hpp"
#include "store/evidence.hpp"
#include "store/json.hpp"

namespace quillmar::store {

// Largest compact JSON of an event that can be flagged, in bytes.
inline constexpr std::size_t MAX_EVENT_BYTES = 262144;

// EVIDENCE_LOCK: serialises every writer of the evidence logs (and the export's read).
std::mutex& evidence_lock();

// Pairs of (event id, event value) in the order their flags stand.
using FlaggedList = std::vector<std::pair<std::string, Json>>;

// Folds a log's values in file order into the flagged list. Pure.
FlaggedList fold_flagged(std::vector<Json> values);

// Appends a flag entry for `event` unless its id is flagged already (false).
Result<bool> append_flag(const std::filesystem::path& data_folder, std::string_view machine_id, Json event,
                         UtcTime at);

// Appends an unflag entry when `id` is flagged (else false), then erases the
// event content of that id's version 2 flag entries when the chain check allows.
Result<bool> append_unflag(const std::filesystem::path& data_folder, std::string_view machine_id,
                           std::string_view id, UtcTime at);

// The flagged events in order. Takes no lock.
Result<std::vector<Json>> load_flagged_events(const std::filesystem::path& data_folder,
                                              std::string_view machine_id);

// Where flagging finds an event. The event reader lives above the store, so
// whoever assembles the program passes its lookups in; each answers the
// record's JSON form (as the event conversion writes it) or nothing.
struct EventLookup {
    // Re-reads the event from the event log by its id; never fails.
    std::function<std::optional<Json>(std::string_view machine_id, std::string_view id)> read_event_by_id;
    // The copy a recent page returned under this id.
    std::function<std::optional<Json>(std::string_view id)> recent_event;
};

using Clock = std::function<UtcTime()>;
UtcTime system_now();

// The flag_event command's body: true flagged now, false flagged already.
std::expected<bool, handlers::CommandError> flag_event_by_id(const std::filesystem::path& data_folder,
                                                            std::string_view machine_id,
                                                            const EventLookup& lookup, std::string_view id,
                                                            const Clock& now = system_now);

}  // namespace quillmar::store
