#pragma once
// Turns many alert signals into few reactions: waits for a signal, gathers
// more for 300 ms, has the main thread open the alerts window if it is missing
// and emits `alerts-changed` to every window.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/app_handle.hpp"

namespace quillmar::read::alerts {

inline constexpr std::chrono::milliseconds ALERTS_CHANGED_GATHER{300};

// An unbounded queue of signals without data, many senders and one receiver.
class AlertsChangedChannel {
public:
    // Never waits for the receiver.
    void send();
    // Waits for a signal; false once closed and empty.
    bool recv();
    // Takes every waiting signal without waiting; gives how many.
    std::size_t drain();
    // No sender is left: wakes the receiver for good.
    void close();

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::size_t pending_ = 0;
    bool closed_ = false;
};

// The framework's operation that opens the alerts window when it does not exist.
using OpenAlertWindow = std::function<void(std::shared_ptr<framework::AppHandle>)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Fills the process-wide sender once and starts the notifier thread; a second
// call does nothing.
void start_alerts_notifier(std::shared_ptr<framework::AppHandle> app, OpenAlertWindow open_alert_window);

// Sends one signal if the notifier was started; otherwise nothing.
void send_alerts_changed();

// The notifier thread's body; returns when the channel is closed.
void notify_alerts_changed(std::shared_ptr<AlertsChangedChannel> channel, std::shared_ptr<framework::AppHandle> app,
                           OpenAlertWindow open_alert_window, Sleeper sleep = {});

}  // namespace quillmar::read::alerts
