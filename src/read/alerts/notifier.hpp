#pragma once
// Turns many alert signals into few reactions: waits for a signal, gathers
// more for 300 ms, then runs the reaction it was given once (the application's:
// open the alerts window if it is missing and tell every window).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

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

// What happens once per gathered burst of signals.
using AlertsChangedReaction = std::function<void()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Fills the process-wide sender once and starts the notifier thread; a second
// call does nothing.
void start_alerts_notifier(AlertsChangedReaction react);

// Sends one signal if the notifier was started; otherwise nothing.
void send_alerts_changed();

// The notifier thread's body; returns when the channel is closed.
void notify_alerts_changed(std::shared_ptr<AlertsChangedChannel> channel, AlertsChangedReaction react,
                           Sleeper sleep = {});

}  // namespace quillmar::read::alerts
