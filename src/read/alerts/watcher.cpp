/*
 * Keeps live subscriptions to alert-level events on every readable channel and feeds what they
 * deliver into the alert list. A background thread runs a pass every WATCHER_PASS_INTERVAL: it
 * lists the channels, takes the failures that callbacks reported, updates the subscriptions in the
 * locked WatcherState, and copies a coverage snapshot into its own cell. Subscription callbacks
 * run apart from that thread: they render and filter each event, merge it into the alert store and
 * signal the notifier. warn_throttled limits their repeated warnings.
 */
#include "read/alerts/watcher.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "read/alerts/alert_list.hpp"
#include "read/alerts/notifier.hpp"
#include "read/events/channels.hpp"
#include "read/events/convert.hpp"
#include "read/events/query.hpp"
#include "read/events/timefmt.hpp"
#include "read/events/wide.hpp"
#include "read/events/win_error.hpp"
#include "store/machine.hpp"

namespace quillmar::read::alerts {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::alerts::watcher";

using namespace platform;

// The state stays empty until the first pass and again after stop_alert_watcher.
struct WatcherCell {
    std::mutex lock;
    std::optional<WatcherState> state;
};
WatcherCell& watcher_state() {
    static WatcherCell& cell = *new WatcherCell;
    return cell;
}

// Kept apart from the watcher state, so alert_coverage never waits for a pass that is busy
// subscribing.
struct CoverageCell {
    std::mutex lock;
    AlertCoverage coverage;
};
CoverageCell& published_coverage() {
    static CoverageCell& cell = *new CoverageCell;
    return cell;
}

// Callbacks append a channel here and the next pass takes the whole list, so a callback never
// needs the watcher state's lock.
struct PendingFailures {
    std::mutex lock;
    std::vector<std::string> channels;
};
PendingFailures& pending_failures() {
    static PendingFailures& cell = *new PendingFailures;
    return cell;
}

// The time of the last warning that was logged and how many warnings were held back since then.
struct WarnThrottle {
    std::mutex lock;
    std::optional<clock::MonoInstant> last;
    std::uint64_t held_back = 0;
};
WarnThrottle& warn_throttle() {
    static WarnThrottle& cell = *new WarnThrottle;
    return cell;
}

// The pass comes before the sleep, so the first subscriptions are made as soon as the thread
// starts.
void alert_watcher_loop() {
    while (true) {
        run_watcher_pass();
        std::this_thread::sleep_for(WATCHER_PASS_INTERVAL);
    }
}

}  // namespace

nlohmann::ordered_json coverage_to_json(const AlertCoverage& c) {
    // ordered_json keeps insertion order, so the keys always come out in this fixed order.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["checked"] = c.checked;
    j["channels_listed"] = c.channels_listed;
    j["watching"] = c.watching;
    j["denied"] = c.denied;
    j["failing"] = c.failing;
    j["unsupported"] = c.unsupported;
    return j;
}

std::string alert_subscription_xpath() {
    // Levels 1, 2 and 3 are critical, error and warning in the Windows event schema. Each noise
    // clause is added with "and"; with one clause X the result is "*[System[(Level=1 or Level=2 or
    // Level=3) and X]]".
    std::string joined = "(Level=1 or Level=2 or Level=3)";
    for (const auto& clause : events::noise_clauses(events::NOISE_FILTERS)) joined += " and " + clause;
    return "*[System[" + joined + "]]";
}

void spawn_alert_watcher() {
    static std::once_flag once;
    // Only the first call spawns a thread; later calls return at once.
    std::call_once(once, [] {
        auto started = runtime::spawn_thread("", alert_watcher_loop);
        if (!started) QM_FATAL("failed to spawn the alert watcher thread: " + started.error().alternate());
    });
}

void run_watcher_pass() {
    auto started = clock::monotonic_now();
    std::vector<std::string> channels;
    // If the listing fails, the channel list stays empty: the pass still handles pending failures,
    // and channels_listed is published as false.
    if (auto listed = events::list_channels())
        channels = std::move(*listed);
    else
        QM_WARN("[alerts] Could not list event channels: {:#}", listed.error());
    // Taken before the state lock; a failure reported after this point waits for the next pass.
    auto failures = take_pending_failures();

    auto& cell = watcher_state();
    std::lock_guard guard(cell.lock);
    if (!cell.state) cell.state.emplace();
    // The state lock is held while channels are subscribed. The coverage lock is taken inside it,
    // always in that order.
    update_subscriptions(*cell.state, channels, failures, clock::monotonic_now());
    auto coverage = publish_coverage(*cell.state, !channels.empty());
    {
        auto& published = published_coverage();
        std::lock_guard cov_guard(published.lock);
        published.coverage = std::move(coverage);
    }
    QM_DEBUG("[alerts] Watching {} of {} channel(s) ({})", cell.state->subscriptions.size(), channels.size(),
             format_duration(clock::monotonic_now() - started));
}

void update_subscriptions(WatcherState& state, const std::vector<std::string>& channels,
                          const std::vector<std::string>& pending, clock::MonoInstant now) {
    // Only a channel that is still subscribed is dropped. A name listed twice, or already dropped,
    // finds nothing and is skipped. Erasing destroys the Subscription and so closes its handle.
    for (const auto& channel : pending) {
        auto it = state.subscriptions.find(channel);
        if (it == state.subscriptions.end()) continue;
        state.subscriptions.erase(it);
        QM_WARN("[alerts] Subscription to {} failed; retrying later", channel);
        schedule_retry(state, channel, now);
    }
    auto denied_before = state.denied_channels.size();
    // Denied and unsupported channels are never tried again while this state lives. Failed
    // channels wait in retries until their retry_at comes.
    for (const auto& channel : channels) {
        if (state.subscriptions.contains(channel) || state.denied_channels.contains(channel) ||
            state.unsupported_channels.contains(channel))
            continue;
        if (auto r = state.retries.find(channel); r != state.retries.end() && r->second.retry_at > now) continue;
        auto sub = subscribe_channel(channel);
        if (sub) {
            // Success clears the backoff, so a later failure starts again at FIRST_RETRY_DELAY.
            state.retries.erase(channel);
            state.subscriptions.insert_or_assign(channel, std::move(*sub));
            continue;
        }
        switch (sub.error().kind) {
            case events::SourceOpenError::Kind::Denied:
                QM_DEBUG("[alerts] Not watching {}: this Windows user may not read it", channel);
                state.denied_channels.insert(channel);
                break;
            case events::SourceOpenError::Kind::Unsupported: state.unsupported_channels.insert(channel); break;
            case events::SourceOpenError::Kind::Failed:
                QM_DEBUG("[alerts] Could not watch {}: {}", channel, sub.error().text);
                schedule_retry(state, channel, now);
                break;
        }
    }
    // Logged only when this pass added denied channels; the count is the total denied so far, not
    // just the new ones.
    if (state.denied_channels.size() > denied_before)
        QM_INFO("[alerts] Not watching {} channel(s) this Windows user may not read{}", state.denied_channels.size(),
                state.denied_channels.contains("Security") ? ", including Security" : "");
}

void schedule_retry(WatcherState& state, const std::string& channel, clock::MonoInstant now) {
    // Each failure doubles the previous delay up to MAX_RETRY_DELAY: 60, 120, 240, 480, 960, 1920,
    // then 3600 s, because 3840 is capped. The entry stays until a subscribe succeeds.
    std::chrono::seconds delay = FIRST_RETRY_DELAY;
    if (auto it = state.retries.find(channel); it != state.retries.end())
        delay = std::min(it->second.delay * 2, MAX_RETRY_DELAY);
    state.retries.insert_or_assign(channel, RetryEntry{now + delay, delay});
}

std::expected<Subscription, events::SourceOpenError> subscribe_channel(const std::string& channel) {
    // The channel name is heap-allocated so the callback's context pointer stays valid. The
    // Subscription takes ownership of it along with the handle.
    auto context = std::make_unique<std::string>(channel);
    auto path = events::utf8_to_utf16(channel);
    auto query = events::utf8_to_utf16(alert_subscription_xpath());
    // The null session means the local machine. With no signal event the API calls
    // on_subscription_event for each event. EvtSubscribeToFutureEvents means only events logged
    // after this call are delivered.
    EVT_HANDLE handle = EvtSubscribe(nullptr, nullptr, path.c_str(), query.c_str(), nullptr, context.get(),
                                     &on_subscription_event, EvtSubscribeToFutureEvents);
    if (handle == nullptr) {
        auto hr = events::last_hresult();
        // Access denied and not-supported become lasting states; every other error is a Failed
        // that will be retried.
        if (hr == E_ACCESSDENIED) return std::unexpected(events::SourceOpenError::denied());
        if (hr == hresult_from_win32(ERROR_NOT_SUPPORTED))
            return std::unexpected(events::SourceOpenError::unsupported());
        return std::unexpected(events::SourceOpenError::failed(events::windows_error_text(hr)));
    }
    return Subscription(handle, std::move(context));
}

AlertCoverage publish_coverage(const WatcherState& state, bool channels_listed) {
    // checked is true after any pass, even one whose listing failed. denied and failing come from
    // a set and a map, so both are sorted by name.
    AlertCoverage c;
    c.checked = true;
    c.channels_listed = channels_listed;
    c.watching = state.subscriptions.size();
    c.denied.assign(state.denied_channels.begin(), state.denied_channels.end());
    for (const auto& [name, entry] : state.retries) c.failing.push_back(name);
    c.unsupported = state.unsupported_channels.size();
    return c;
}

AlertCoverage alert_coverage() {
    auto& cell = published_coverage();
    std::lock_guard guard(cell.lock);
    // Returns a copy. Before the first pass this is the default coverage, with checked false.
    return cell.coverage;
}

void stop_alert_watcher() {
    std::optional<WatcherState> state;
    {
        auto& cell = watcher_state();
        std::lock_guard guard(cell.lock);
        // The state is swapped out under the lock and destroyed after the lock is released, so
        // closing the handles never holds it. The watcher loop keeps running, and its next pass
        // starts a fresh state with no denied, unsupported or retry records.
        state.swap(cell.state);
    }
    if (!state) return;
    QM_INFO("[alerts] Stopping {} subscription(s)", state->subscriptions.size());
    state.reset();
}

std::vector<std::string> take_pending_failures() {
    auto& cell = pending_failures();
    std::lock_guard guard(cell.lock);
    // Empties the list while returning it, so each reported failure is handled by one pass only.
    return std::exchange(cell.channels, {});
}

void handle_delivered_xml(const std::string& channel, std::string_view xml) {
    auto machine_id = store::current_machine_id();
    // Without a machine id no record can be built, so the event is dropped with a throttled
    // warning.
    if (!machine_id) {
        warn_throttled(fmt::format("No machine id: {:#}", machine_id.error()));
        return;
    }
    auto record = events::event_from_xml(*machine_id, channel, xml);
    // An event that cannot be parsed is dropped without a warning.
    if (!record) return;
    // The XPath filters by numeric level. This second check uses the display name, lowercased, so
    // "Error" and "error" both pass.
    const std::string level = text::ascii_lower(record->level_display_name);
    if (level != "error" && level != "warning" && level != "critical") return;
    {
        auto& store = alert_store();
        std::lock_guard guard(store.lock);
        record_alert(store.list, std::move(*record));
    }
    // Signalled after the store lock is released, so the notifier's reaction can read the list at
    // once.
    send_alerts_changed();
}

DWORD on_subscription_event(EVT_SUBSCRIBE_NOTIFY_ACTION action, void* context, EVT_HANDLE event) {
    // The name is copied before any other work; a null context gives an empty name.
    const std::string channel = context ? *static_cast<const std::string*>(context) : std::string();
    try {
        if (action == EvtSubscribeActionError) {
            // For this action the event argument carries the Win32 error code.
            auto code = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(event));
            QM_WARN("[alerts] {} reported error {}", channel, code);
            auto& cell = pending_failures();
            std::lock_guard guard(cell.lock);
            // The subscription itself is left alone here; the next pass drops it and schedules a
            // retry.
            cell.channels.push_back(channel);
        } else if (action == EvtSubscribeActionDeliver) {
            auto xml = events::render_event_xml(event);
            if (!xml) {
                warn_throttled(fmt::format("Could not render an event from {}: {}", channel, xml.error()));
                return ERROR_SUCCESS;
            }
            handle_delivered_xml(channel, *xml);
        }
    } catch (...) {
        QM_WARN("[alerts] An event from {} could not be processed", channel);
    }
    // Always returns success. Actions other than error and deliver are ignored.
    return ERROR_SUCCESS;
}

void warn_throttled(std::string_view message) {
    std::uint64_t held_back;
    {
        auto& cell = warn_throttle();
        std::lock_guard guard(cell.lock);
        auto now = clock::monotonic_now();
        // The age is cut down to whole seconds. With last at t=0, messages at 5 s and 29.9 s are
        // held back, since both round down to under 30. A message at 31 s is logged as "(2 similar
        // warnings held back)".
        if (cell.last &&
            std::chrono::duration_cast<std::chrono::seconds>(now - *cell.last) < WARN_THROTTLE_INTERVAL) {
            ++cell.held_back;
            return;
        }
        cell.last = now;
        held_back = std::exchange(cell.held_back, 0);
    }
    // Logged after the lock is released, so a slow logger does not hold up other callbacks.
    QM_WARN("[alerts] {} ({} similar warnings held back)", message, held_back);
}

void reset_watcher_for_testing() {
    // Clears the state, the coverage, the pending failures and the throttle. The once-only spawn
    // of the watcher thread is not reset.
    stop_alert_watcher();
    {
        auto& cell = published_coverage();
        std::lock_guard guard(cell.lock);
        cell.coverage = AlertCoverage{};
    }
    take_pending_failures();
    auto& cell = warn_throttle();
    std::lock_guard guard(cell.lock);
    cell.last.reset();
    cell.held_back = 0;
}

}  // namespace quillmar::read::alerts
