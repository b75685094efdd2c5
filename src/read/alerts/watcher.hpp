#pragma once
// The alert watcher: live subscriptions to new critical, error and warning
// events on every channel this user may read, re-checked every 60 seconds; the
// coverage it publishes; and the subscription callback that feeds the alert list.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/eventlog.hpp"
#include "read/events/clock.hpp"
#include "read/events/windows_source.hpp"

namespace quillmar::read::alerts {

inline constexpr std::chrono::seconds WATCHER_PASS_INTERVAL{60};
inline constexpr std::chrono::seconds FIRST_RETRY_DELAY{60};
inline constexpr std::chrono::seconds MAX_RETRY_DELAY{3600};
inline constexpr std::chrono::seconds WARN_THROTTLE_INTERVAL{30};

// One live subscription. The handle is closed before the context it points at is freed.
class Subscription {
public:
    Subscription(platform::EVT_HANDLE handle, std::unique_ptr<std::string> context)
        : context_(std::move(context)), handle_(handle) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        handle_ = std::move(other.handle_);
        context_ = std::move(other.context_);
        return *this;
    }
    ~Subscription() { handle_.reset(); }

private:
    std::unique_ptr<std::string> context_;
    platform::UniqueEvtHandle handle_;
};

struct RetryEntry {
    clock::MonoInstant retry_at;
    std::chrono::seconds delay;
};

struct WatcherState {
    std::map<std::string, Subscription> subscriptions;
    std::map<std::string, RetryEntry> retries;
    std::set<std::string> denied_channels;
    std::set<std::string> unsupported_channels;
};

struct AlertCoverage {
    bool checked = false;
    bool channels_listed = false;
    std::uint64_t watching = 0;
    std::vector<std::string> denied;
    std::vector<std::string> failing;
    std::uint64_t unsupported = 0;
    bool operator==(const AlertCoverage&) const = default;
};
nlohmann::ordered_json coverage_to_json(const AlertCoverage& coverage);

// The subscription XPath: alert levels with known noise left out.
std::string alert_subscription_xpath();

void spawn_alert_watcher();
void update_subscriptions(WatcherState& state, const std::vector<std::string>& channels,
                          const std::vector<std::string>& pending_failures, clock::MonoInstant now);
void schedule_retry(WatcherState& state, const std::string& channel, clock::MonoInstant now);
std::expected<Subscription, events::SourceOpenError> subscribe_channel(const std::string& channel);
AlertCoverage publish_coverage(const WatcherState& state, bool channels_listed);
AlertCoverage alert_coverage();
void stop_alert_watcher();
// One pass of the watcher loop (without its sleep).
void run_watcher_pass();

// The EVT_SUBSCRIBE_CALLBACK of every subscription.
platform::DWORD on_subscription_event(platform::EVT_SUBSCRIBE_NOTIFY_ACTION action, void* context,
                                      platform::EVT_HANDLE event);
// Merges one rendered event into the alert list and signals the notifier.
void handle_delivered_xml(const std::string& channel, std::string_view xml);

void warn_throttled(std::string_view message);
// Takes the whole pending-failure list.
std::vector<std::string> take_pending_failures();

void reset_watcher_for_testing();

}  // namespace quillmar::read::alerts
