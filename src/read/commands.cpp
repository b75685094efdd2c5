/*
 * Registers the front-end's read commands. read_events and list_event_channels are deferred:
 * run_blocking_command runs their work on the blocking pool and answers later through respond.
 * get_alert_data and get_alert_coverage answer at once from in-memory alert state. Failures of the
 * deferred commands are logged with their detail, and the front-end gets only an Io error carrying
 * a fixed sentence.
 */
#include "read/commands.hpp"

#include "core/runtime.hpp"
#include "logger.hpp"
#include "read/alerts/alert_list.hpp"
#include "read/alerts/watcher.hpp"
#include "read/events/channels.hpp"
#include "read/events/reader.hpp"

namespace quillmar::read {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::commands";

constexpr std::string_view READ_EVENTS_SENTENCE = "Could not read Windows' event logs.";
constexpr std::string_view LIST_CHANNELS_SENTENCE = "Could not list Windows' event logs.";

}  // namespace

// For example, no value gives 7, 0 gives 1, 12 stays 12, and 45 becomes 30.
std::uint32_t effective_days(std::optional<std::uint32_t> days) noexcept {
    if (!days) return 7;
    if (*days == 0) return 1;
    return std::min<std::uint32_t>(*days, 30);
}

void run_blocking_command(std::string_view name, std::string_view sentence,
                          std::function<Result<handlers::Value>()> work, handlers::Respond respond) {
    // name and sentence are copied into strings because the views may not outlive this call, and
    // the callback runs later.
    runtime::spawn_blocking_then(
        std::move(work), [name = std::string(name), sentence = std::string(sentence),
                          respond = std::move(respond)](runtime::BlockingResult<Result<handlers::Value>> outcome) {
            handlers::CommandError error{handlers::ErrorKind::Io, sentence};
            // The task itself did not complete, as opposed to completing with an error.
            if (!outcome) {
                QM_ERROR("{} task failed: {}", name, outcome.error().text);
                return respond(handlers::reject(error));
            }
            // The work ran but returned an error. Both failures send the same CommandError, and
            // the detail only reaches the log.
            if (!*outcome) {
                QM_ERROR("{} failed: {:#}", name, outcome->error());
                return respond(handlers::reject(error));
            }
            respond(std::move(**outcome));
        });
}

void read_events_command(const handlers::Call& call, handlers::Respond respond) {
    // A bad days argument is answered at once, and nothing is queued on the pool.
    auto days = handlers::arg_optional_u32(call, "days");
    if (!days) return respond(std::unexpected(days.error()));
    events::EventQuery query;
    // With no query argument the default EventQuery is used. A query that fails to decode is
    // rejected as invalid arguments.
    if (auto raw = handlers::arg_raw(call, "query")) {
        auto decoded = events::query_from_json(*raw);
        if (!decoded) return respond(std::unexpected(handlers::invalid_args("query", call.command, decoded.error())));
        query = std::move(*decoded);
    }
    auto effective = effective_days(*days);
    QM_DEBUG("IPC: read_events for {} day(s), {}", effective, events::query_debug(query));
    // The query is moved into the task, which reads the clamped number of days off the calling
    // worker.
    run_blocking_command(
        "read_events", READ_EVENTS_SENTENCE,
        [effective, query = std::move(query)]() -> Result<handlers::Value> {
            auto page = events::read_events_task(effective, query);
            if (!page) return std::unexpected(page.error());
            return events::page_to_json(*page);
        },
        std::move(respond));
}

void list_event_channels_command(const handlers::Call&, handlers::Respond respond) {
    QM_DEBUG("IPC: list_event_channels");
    run_blocking_command(
        "list_event_channels", LIST_CHANNELS_SENTENCE,
        []() -> Result<handlers::Value> {
            // Served from the channel-list cache shared with the alert watcher.
            auto channels = events::list_event_channels_task();
            if (!channels) return std::unexpected(channels.error());
            return handlers::Value(*channels);
        },
        std::move(respond));
}

handlers::Reply get_alert_data_command(const handlers::Call&) {
    QM_DEBUG("IPC: get_alert_data");
    // Runs on the calling worker and reads the alert store directly.
    return alerts::alert_data();
}

handlers::Reply get_alert_coverage_command(const handlers::Call&) {
    QM_DEBUG("IPC: get_alert_coverage");
    // This is the snapshot from the watcher's last pass, not a fresh check.
    return alerts::coverage_to_json(alerts::alert_coverage());
}

Status register_read_commands(handlers::Dispatcher& dispatcher) {
    // Deferred commands are registered first. The first registration that fails is returned at
    // once, and commands registered before it stay registered.
    for (auto [name, body] :
         {std::pair<std::string_view, handlers::DeferredCommandFn>{"read_events", read_events_command},
          {"list_event_channels", list_event_channels_command}}) {
        if (auto registered = dispatcher.register_deferred(name, body); !registered) return registered;
    }
    for (auto [name, body] : {std::pair<std::string_view, handlers::CommandFn>{"get_alert_data", get_alert_data_command},
                              {"get_alert_coverage", get_alert_coverage_command}}) {
        if (auto registered = dispatcher.register_command(name, body); !registered) return registered;
    }
    return {};
}

}  // namespace quillmar::read
