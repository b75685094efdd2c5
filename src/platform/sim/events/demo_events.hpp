#pragma once
// The demo machine's event logs: dozens of channels and hundreds of thousands
// of believable events over the 30 days before a reference time, generated
// deterministically (the same reference time gives the same bytes).
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

// Changes whenever the generated events change, so cached demo machines are rebuilt.
#define QM_DEMO_EVENTS_VERSION 1

namespace quillmar::platform::sim::events {

// Who the demo machine is, as its events name it.
inline constexpr const char* DEMO_COMPUTER_NAME = "DESKTOP-4KQ7M2R";
inline constexpr const char* DEMO_USER_NAME = "jordan";
inline constexpr const char* DEMO_USER_SID = "S-1-5-21-3623811015-3361044348-30300820-1001";

// Writes `<machine_folder>/events/` (manifest.json, one .jsonl per channel and
// a marker naming this generator), replacing what was there.
Status generate_demo_events(const std::filesystem::path& machine_folder,
                            std::chrono::system_clock::time_point reference_time);

// Brings a generated demo event store up to `now`, as a PC that kept running
// would be: the events since its newest one are appended (generated the same
// way); a store more than 30 days behind is generated again. Does nothing to a
// folder this generator did not make. Safe against concurrent callers.
Status refresh_demo_events(const std::filesystem::path& machine_folder, std::chrono::system_clock::time_point now);

// True when `events_folder` holds a store made by generate_demo_events.
bool is_demo_event_store(const std::filesystem::path& events_folder);

}  // namespace quillmar::platform::sim::events
