/*
 * Holds one process-wide, replaceable Clocks pair behind a mutex; monotonic_now and utc_now copy
 * it out and fall back to the steady and system clocks when nothing is installed or the member is
 * empty.
 */
#include "read/events/clock.hpp"

#include <memory>
#include <mutex>

namespace quillmar::read::clock {
namespace {

struct ClockCell {
    std::mutex lock;
    std::shared_ptr<const Clocks> clocks;
};

ClockCell& cell() {
    // Allocated once and never freed, so the cell stays usable from code that runs during static
    // destruction.
    static ClockCell& c = *new ClockCell;
    return c;
}

std::shared_ptr<const Clocks> current() {
    auto& c = cell();
    std::lock_guard guard(c.lock);
    // Returning a shared_ptr copy keeps the Clocks alive for the caller even if set_clocks swaps
    // it right after the lock is released.
    return c.clocks;
}

}  // namespace

MonoInstant monotonic_now() {
    if (auto c = current(); c && c->monotonic) return c->monotonic();
    return std::chrono::steady_clock::now();
}

UtcTime utc_now() {
    if (auto c = current(); c && c->utc) return c->utc();
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

void set_clocks(Clocks clocks) {
    auto& c = cell();
    std::lock_guard guard(c.lock);
    c.clocks = std::make_shared<const Clocks>(std::move(clocks));
}

void reset_clocks() {
    auto& c = cell();
    std::lock_guard guard(c.lock);
    c.clocks.reset();
}

void ManualClocks::install() {
    // The lambdas capture this, so the ManualClocks must outlive the installation until
    // reset_clocks or another set_clocks replaces it.
    set_clocks({[this] { return mono.load(); }, [this] { return utc.load(); }});
}

}  // namespace quillmar::read::clock
