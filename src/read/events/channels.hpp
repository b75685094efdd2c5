#pragma once
// The names of all event channels, listed through the Event Log API and kept
// for 600 seconds.
#include <string>
#include <vector>

#include "core/error.hpp"

namespace quillmar::read::events {

Result<std::vector<std::string>> list_channels();
// The job of `list_event_channels` on the blocking pool.
Result<std::vector<std::string>> list_event_channels_task();

// Forgets the cached listing (tests).
void reset_channel_cache_for_testing();

}  // namespace quillmar::read::events
