#pragma once
// The two clocks of the reader and the alerts: a monotonic one for ages and
// waits, and UTC for event times. Both can be replaced in tests.
#include <atomic>
#include <chrono>
#include <functional>

namespace quillmar::read::clock {

using MonoInstant = std::chrono::steady_clock::time_point;
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

MonoInstant monotonic_now();
UtcTime utc_now();

struct Clocks {
    std::function<MonoInstant()> monotonic;  // empty: the real clock
    std::function<UtcTime()> utc;            // empty: the real clock
};

// Replaces the clocks process-wide; an empty member keeps the real one.
void set_clocks(Clocks clocks);
void reset_clocks();

// A settable clock pair for tests.
// Safe to read from other threads while a test advances it.
struct ManualClocks {
    std::atomic<MonoInstant> mono{MonoInstant{} + std::chrono::hours(1000)};
    std::atomic<UtcTime> utc{UtcTime{} + std::chrono::seconds(1'797'000'000)};
    void install();
    void advance(std::chrono::nanoseconds d) {
        mono.store(mono.load() + d);
        utc.store(utc.load() + d);
    }
};

}  // namespace quillmar::read::clock
