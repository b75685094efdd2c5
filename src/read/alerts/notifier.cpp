/*
 * Collapses bursts of alert signals into single reactions. send_alerts_changed bumps a counter in
 * the one process-wide AlertsChangedChannel; the notifier thread waits on that counter, sleeps
 * ALERTS_CHANGED_GATHER, drains what arrived meanwhile and runs the reaction once. The sender cell
 * and the thread share the channel, so signals sent before the thread first runs are kept in the
 * counter.
 */
#include "read/alerts/notifier.hpp"

#include <thread>
#include <utility>

#include "core/runtime.hpp"
#include "logger.hpp"

namespace quillmar::read::alerts {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib";

// ALERTS_CHANGED_SENDER: filled once, never emptied.
struct SenderCell {
    std::mutex lock;
    std::shared_ptr<AlertsChangedChannel> sender;
};

SenderCell& sender_cell() {
    // Allocated once and never deleted, so the cell is never destroyed at process exit and late
    // callers still find it.
    static SenderCell& cell = *new SenderCell;
    return cell;
}

}  // namespace

void AlertsChangedChannel::send() {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        ++pending_;
    }
    ready_.notify_one();
}

bool AlertsChangedChannel::recv() {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return pending_ > 0 || closed_; });
    // pending_ can only be zero here after close, so signals sent before closing are still handed
    // out first.
    if (pending_ == 0) return false;
    --pending_;
    return true;
}

std::size_t AlertsChangedChannel::drain() {
    std::lock_guard guard(lock_);
    return std::exchange(pending_, 0);
}

void AlertsChangedChannel::close() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    ready_.notify_all();
}

void notify_alerts_changed(std::shared_ptr<AlertsChangedChannel> channel, AlertsChangedReaction react,
                           Sleeper sleep) {
    if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    while (channel->recv()) {
        sleep(ALERTS_CHANGED_GATHER);
        // Five signals within the gather window give one recv, a drain of the other four, and one
        // call of react.
        channel->drain();
        if (react) react();
    }
}

void start_alerts_notifier(AlertsChangedReaction react) {
    auto channel = std::make_shared<AlertsChangedChannel>();
    {
        auto& cell = sender_cell();
        std::lock_guard guard(cell.lock);
        if (cell.sender) return;
        cell.sender = channel;
    }
    auto started = runtime::spawn_thread("", [channel, react = std::move(react)] { notify_alerts_changed(channel, react); });
    if (!started) QM_FATAL("failed to spawn thread: " + started.error().alternate());
}

void send_alerts_changed() {
    auto& cell = sender_cell();
    std::lock_guard guard(cell.lock);
    if (cell.sender) cell.sender->send();
}

}  // namespace quillmar::read::alerts
