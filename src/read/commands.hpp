#pragma once
// The commands through which the front-end reads the event logs and the alerts.
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "handlers.hpp"

namespace quillmar::read {

// Registers read_events, list_event_channels, get_alert_data and get_alert_coverage.
Status register_read_commands(handlers::Dispatcher& dispatcher);

// The days actually read: none 7, 0 one, 30 or more thirty.
std::uint32_t effective_days(std::optional<std::uint32_t> days) noexcept;

// Runs `work` on the blocking pool and answers through `respond` once it ends,
// its failure turned into the command error; the calling worker does not wait.
void run_blocking_command(std::string_view name, std::string_view sentence,
                          std::function<Result<handlers::Value>()> work, handlers::Respond respond);

void read_events_command(const handlers::Call& call, handlers::Respond respond);
void list_event_channels_command(const handlers::Call& call, handlers::Respond respond);
handlers::Reply get_alert_data_command(const handlers::Call& call);
handlers::Reply get_alert_coverage_command(const handlers::Call& call);

}  // namespace quillmar::read
