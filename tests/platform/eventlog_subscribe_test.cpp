// Subscriptions: appended events reach the callback, one call at a time, and
// EvtClose waits for a callback in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "fixtures/events/event_store_builder.hpp"
#include "platform/sim/events/sim_event_log.hpp"
#include "polling.hpp"

namespace quillmar::platform::sim::events {
namespace {

using testing::BASE_TIME;
using testing::sample_event;
using testing::StoreBuilder;
using testing::TempFolder;
using testing::TICKS_PER_SECOND;

// Keeps only levels 1 to 3, and of those drops just the events that are both from the
// DistributedCOM provider and ID 10016, since the `or` passes an event when either side differs.
// For example, a level 3 DistributedCOM 10016 event fails both sides and is left out, while a
// level 3 "Other" 10016 event passes on the provider side.
constexpr const char16_t* ALERT_QUERY =
    u"*[System[(Level=1 or Level=2 or Level=3) and (Provider[@Name!='Microsoft-Windows-DistributedCOM'] or "
    u"EventID!=10016)]]";

// State shared between the test thread and the subscription callback. The lists, counters and
// flags that the callback changes are read and written under `lock`, and `changed` is notified
// after each callback records its result.
struct Recorder {
    SimEventLog* log = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::uint64_t> delivered;  // record ids
    std::vector<DWORD> errors;
    // `active` counts callbacks currently inside `on_event`, and `max_active` keeps the highest
    // count seen, so overlapping calls show up as a value above 1.
    int active = 0;
    int max_active = 0;
    // Sleep inside every callback, taken outside the lock, which widens the window in which a
    // second, overlapping callback could be observed.
    std::chrono::milliseconds pause{0};
    // When set, the callback waits for `release` before returning.
    bool hold = false;
    // Set by the first callback that records anything; tests wait on it to know a callback is
    // running.
    bool entered = false;
    bool release = false;
    // Handle the callback closes on its own thread. It is taken only once through `std::exchange`,
    // so only the first callback closes it.
    EVT_HANDLE close_from_callback = nullptr;

    // The predicate is evaluated with `lock` held. The wait gives up after `polling::DEADLINE` and
    // returns false, so `ASSERT_TRUE` fails instead of the test hanging.
    template <class P>
    bool wait_for(P pred) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, polling::DEADLINE, pred);
    }
};

// Renders the event's System values and reads the EventRecordID slot, returning 0 if rendering
// fails. The render context is closed before returning, so it never adds to `open_handles()`.
std::uint64_t record_id(SimEventLog& log, EVT_HANDLE event) {
    EVT_HANDLE context = log.EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem);
    // A `uint64_t` buffer keeps the `EVT_VARIANT` array 8-byte aligned; 64 words make the 512
    // bytes passed to `EvtRender`.
    std::vector<std::uint64_t> buffer(64);
    DWORD used = 0, count = 0;
    std::uint64_t id = 0;
    if (log.EvtRender(context, event, EvtRenderEventValues, 512, buffer.data(), &used, &count))
        id = reinterpret_cast<const EVT_VARIANT*>(buffer.data())[EvtSystemEventRecordId].UInt64Val;
    log.EvtClose(context);
    return id;
}

DWORD on_event(EVT_SUBSCRIBE_NOTIFY_ACTION action, void* context, EVT_HANDLE event) {
    auto* r = static_cast<Recorder*>(context);
    {
        std::lock_guard guard(r->lock);
        // Entry is counted under the lock before any work, so two callbacks running together would
        // both be counted in `active`.
        r->max_active = std::max(r->max_active, ++r->active);
    }
    std::uint64_t id = 0;
    // Only deliver actions carry an event to render; for error actions the handle argument holds
    // the error code.
    if (action == EvtSubscribeActionDeliver) id = record_id(*r->log, event);
    std::this_thread::sleep_for(r->pause);
    {
        std::unique_lock guard(r->lock);
        if (action == EvtSubscribeActionError) {
            // The error code travels in the handle argument, so it is cast back through
            // `uintptr_t`.
            r->errors.push_back(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(event)));
        } else {
            r->delivered.push_back(id);
        }
        r->entered = true;
        r->changed.notify_all();
        // With `hold` set, the callback blocks here while still counted as active, so the test can
        // call `EvtClose` during a callback. The wait releases the lock, which lets the test set
        // `release`.
        if (r->hold) r->changed.wait(guard, [&] { return r->release; });
        --r->active;
    }
    EVT_HANDLE close_now = nullptr;
    {
        std::lock_guard guard(r->lock);
        // Clearing the handle under the lock means later callbacks find `nullptr` and skip the
        // close.
        close_now = std::exchange(r->close_from_callback, nullptr);
    }
    // Called after the lock is released and on the callback's own thread; the test checks that
    // this returns instead of deadlocking.
    if (close_now != nullptr) {
        EXPECT_TRUE(r->log->EvtClose(close_now));
    }
    return 0;
}

// Builds the store in a temp folder, writes it to disk, and only then opens the simulated log on
// that folder.
struct Fixture {
    TempFolder folder;
    std::shared_ptr<SimEventLog> log;
    bool elevated = false;

    explicit Fixture(const std::function<void(StoreBuilder&)>& build) {
        StoreBuilder b(folder.path());
        build(b);
        b.write();
        SimEventLogOptions options;
        // Reads `elevated` each time it is asked, so changing the field between calls changes the
        // answer for later subscribes.
        options.is_elevated = [this] { return elevated; };
        log = *SimEventLog::open(folder.path(), options);
    }

    void append(std::vector<EventXml> events) {
        // Appends to the channel's files on disk, not through the log object, so the subscription
        // must pick up the change from the store.
        auto r = append_events(folder.path(), "System", std::move(events));
        ASSERT_TRUE(r.has_value()) << r.error().alternate();
    }
};

// Events built here pass record id 0 and a time 100 s after `BASE_TIME`; the expectations below
// show appended events numbered after the existing ones.
EventXml with_level(std::uint8_t level, std::uint32_t id = 7031, std::string provider = "Service Control Manager") {
    return sample_event(0, BASE_TIME + 100 * TICKS_PER_SECOND, level, id, std::move(provider));
}

TEST(EventLogSubscribe, AppendedMatchingEventsReachTheCallback) {
    Fixture f([](StoreBuilder& b) { b.channel("System").events(5); });
    Recorder r;
    r.log = f.log.get();
    EVT_HANDLE sub = f.log->EvtSubscribe(nullptr, nullptr, u"System", ALERT_QUERY, nullptr, &r, on_event,
                                         EvtSubscribeToFutureEvents);
    ASSERT_NE(sub, nullptr);
    // Appended as records 6 to 9: level 4, level 2, DistributedCOM 10016, and Other 10016.
    f.append({with_level(4), with_level(2), with_level(3, 10016, "Microsoft-Windows-DistributedCOM"),
              with_level(3, 10016, "Other")});
    // Waits for at least two deliveries, then closes before comparing, so no later delivery can
    // change the list.
    ASSERT_TRUE(r.wait_for([&] { return r.delivered.size() >= 2; }));
    EXPECT_TRUE(f.log->EvtClose(sub));
    // Older events (1-5), the Information event (6) and the noise (8) stay out.
    EXPECT_EQ(r.delivered, (std::vector<std::uint64_t>{7, 9}));
    // Closing the subscription leaves no handles open, including the render contexts that
    // `record_id` creates in the callback.
    EXPECT_EQ(f.log->open_handles(), 0u);
}

TEST(EventLogSubscribe, StartAtOldestDeliversWhatIsThere) {
    Fixture f([](StoreBuilder& b) {
        // Record 1 is level 2 and record 2 is level 4, so starting at the oldest record with a
        // `Level=2` query should yield record 1 alone.
        b.channel("System").event(sample_event(1, BASE_TIME, 2)).event(sample_event(2, BASE_TIME, 4));
    });
    Recorder r;
    r.log = f.log.get();
    EVT_HANDLE sub = f.log->EvtSubscribe(nullptr, nullptr, u"System", u"*[System[Level=2]]", nullptr, &r, on_event,
                                         EvtSubscribeStartAtOldestRecord);
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(r.wait_for([&] { return !r.delivered.empty(); }));
    f.log->EvtClose(sub);
    EXPECT_EQ(r.delivered, std::vector<std::uint64_t>{1});
}

TEST(EventLogSubscribe, OneCallbackAtATimeInOrder) {
    Fixture f([](StoreBuilder& b) { b.channel("System"); });
    Recorder r;
    r.log = f.log.get();
    r.pause = std::chrono::milliseconds(1);
    EVT_HANDLE sub =
        f.log->EvtSubscribe(nullptr, nullptr, u"System", u"*", nullptr, &r, on_event, EvtSubscribeToFutureEvents);
    ASSERT_NE(sub, nullptr);
    // Four separate appends of ten events each, so delivery runs across append batches and yields
    // ids 1 to 40.
    for (int i = 0; i < 4; ++i) f.append(std::vector<EventXml>(10, with_level(2)));
    f.log->deliver_subscription_error("System", 1236);
    // The error callback adds to `errors` only, so `delivered` stays at exactly 40 entries.
    ASSERT_TRUE(r.wait_for([&] { return r.delivered.size() == 40 && r.errors.size() == 1; }));
    f.log->EvtClose(sub);
    // A maximum of 1 shows that no two of the 41 callbacks overlapped.
    EXPECT_EQ(r.max_active, 1);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(r.delivered[i], i + 1);
}

TEST(EventLogSubscribe, ErrorsOnDemandAndFromTheFile) {
    Fixture f([](StoreBuilder& b) { b.channel("System"); });
    Recorder r;
    r.log = f.log.get();
    EVT_HANDLE sub =
        f.log->EvtSubscribe(nullptr, nullptr, u"System", ALERT_QUERY, nullptr, &r, on_event, EvtSubscribeToFutureEvents);
    // The channel name is lowercase, and the test expects the error to reach the subscription on
    // "System".
    f.log->deliver_subscription_error("system", 15011);
    ASSERT_TRUE(r.wait_for([&] { return r.errors.size() == 1; }));
    // A second error comes from the store file rather than from the log object; the list below
    // expects both errors, in arrival order.
    ASSERT_TRUE(append_subscription_error(f.folder.path(), "System", 1726).has_value());
    ASSERT_TRUE(r.wait_for([&] { return r.errors.size() == 2; }));
    f.log->EvtClose(sub);
    EXPECT_EQ(r.errors, (std::vector<DWORD>{15011, 1726}));
    EXPECT_TRUE(r.delivered.empty());
}

TEST(EventLogSubscribe, CloseWaitsForTheRunningCallback) {
    Fixture f([](StoreBuilder& b) { b.channel("System"); });
    Recorder r;
    r.log = f.log.get();
    r.hold = true;
    EVT_HANDLE sub =
        f.log->EvtSubscribe(nullptr, nullptr, u"System", u"*", nullptr, &r, on_event, EvtSubscribeToFutureEvents);
    f.append({with_level(2), with_level(2)});
    // Returns once the first callback has recorded its event and is blocked waiting for `release`.
    ASSERT_TRUE(r.wait_for([&] { return r.entered; }));
    // Closes on another thread, so this thread can watch it block and then unblock it.
    auto closing = std::async(std::launch::async, [&] { return f.log->EvtClose(sub); });
    // Still unfinished after 100 ms means `EvtClose` is waiting for the held callback.
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard guard(r.lock);
        r.release = true;
    }
    // The notify comes after unlocking; the callback's wait rechecks `release` when it wakes.
    r.changed.notify_all();
    EXPECT_TRUE(closing.get());
    std::lock_guard guard(r.lock);
    // Closed during the first callback: the second event is never delivered.
    EXPECT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.active, 0);
}

TEST(EventLogSubscribe, CloseFromInsideTheCallbackDoesNotDeadlock) {
    Fixture f([](StoreBuilder& b) { b.channel("System"); });
    Recorder r;
    r.log = f.log.get();
    EVT_HANDLE sub =
        f.log->EvtSubscribe(nullptr, nullptr, u"System", u"*", nullptr, &r, on_event, EvtSubscribeToFutureEvents);
    {
        std::lock_guard guard(r.lock);
        // Set before any event arrives, so the first callback closes its own subscription.
        r.close_from_callback = sub;
    }
    f.append({with_level(2), with_level(2), with_level(2)});
    ASSERT_TRUE(r.wait_for([&] { return r.entered; }));
    // The subscription's handle is gone; the thread ends by itself.
    polling::until([&] { return f.log->open_handles() == 0; });
    EXPECT_EQ(f.log->open_handles(), 0u);
}

TEST(EventLogSubscribe, SubscribeErrors) {
    Fixture f([](StoreBuilder& b) {
        b.channel("System");
        // An Admin channel: the cases below expect access to be denied when not elevated and
        // allowed when elevated.
        b.channel("Security", ChannelAccess::Admin);
        b.channel("Microsoft-Windows-Kernel-Debug/Analytic", ChannelAccess::User, true, false);
        b.channel("Flaky");
        // Makes subscribing to the last channel added, "Flaky", fail with this code.
        b.last().faults.subscribe = 1717;
    });
    Recorder r;
    struct Case {
        const char16_t* channel;
        const char16_t* query;
        DWORD flags;
        bool elevated;
        DWORD error;
    };
    const Case cases[] = {
        {u"Security", u"*", EvtSubscribeToFutureEvents, false, ERROR_ACCESS_DENIED},
        {u"Security", u"*", EvtSubscribeToFutureEvents, true, 0},
        {u"Microsoft-Windows-Kernel-Debug/Analytic", u"*", EvtSubscribeToFutureEvents, false, ERROR_NOT_SUPPORTED},
        {u"Flaky", u"*", EvtSubscribeToFutureEvents, false, 1717},
        {u"Nope", u"*", EvtSubscribeToFutureEvents, false, ERROR_EVT_CHANNEL_NOT_FOUND},
        {u"System", u"*[System[Level=]]", EvtSubscribeToFutureEvents, false, ERROR_EVT_INVALID_QUERY},
        {u"System", u"*", EvtSubscribeStartAfterBookmark, false, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // Read by the fixture's `is_elevated` at subscribe time, so each case can switch it.
        f.elevated = c.elevated;
        EVT_HANDLE sub = f.log->EvtSubscribe(nullptr, nullptr, c.channel, c.query, nullptr, &r, on_event, c.flags);
        // An error of 0 means the case expects success; that handle is closed so the final
        // `open_handles()` check stays at 0.
        if (c.error == 0) {
            EXPECT_NE(sub, nullptr) << to_utf8(c.channel);
            f.log->EvtClose(sub);
        } else {
            EXPECT_EQ(sub, nullptr) << to_utf8(c.channel);
            EXPECT_EQ(GetLastError(), c.error) << to_utf8(c.channel);
        }
    }
    EXPECT_EQ(f.log->open_handles(), 0u);
}

}  // namespace
}  // namespace quillmar::platform::sim::events
