/*
 * Tests the alerts notifier loop, in which signals sent on an AlertsChangedChannel are gathered
 * during a wait, drained, and turned into one pass of the reaction built by
 * app::alerts_changed_reaction. That reaction posts work to the main thread, calls the open
 * callback with the app handle and emits "alerts-changed" to the page. Most tests inject a sleeper
 * that controls when extra signals arrive and when the channel closes, which is what makes
 * notify_alerts_changed return. One test uses the real wait to check that a burst of signals
 * yields a single emit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/alerts.hpp"
#include "read/alerts/notifier.hpp"
#include "polling.hpp"

namespace quillmar::read::alerts {
namespace {

// Records what the notifier asks of the application.
class FakeApp final : public AppHandle {
public:
    // Guards the counters because in RealWaitGathersABurst the notifier thread writes `emitted`
    // while the test thread polls it.
    std::mutex lock;
    std::vector<std::string> emitted;
    int posted = 0;
    int emit_attempts = 0;
    // When set, emit still counts the attempt but returns a failure and records no event.
    bool fail_emit = false;

    std::shared_ptr<WindowHandle> get_window(std::string_view) override { return nullptr; }
    Result<std::shared_ptr<WindowHandle>> create_window(std::string_view) override {
        return fail("no windows here");
    }
    Status emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard g(lock);
        // The alerts-changed event carries no payload; a non-null one fails the calling test.
        EXPECT_TRUE(payload.is_null());
        ++emit_attempts;
        if (fail_emit) return fail("the page is gone");
        emitted.emplace_back(event);
        return {};
    }
    // Runs the work at once on the caller's thread, so `posted` counts main-thread hops without
    // needing a real event loop.
    Status run_on_main_thread(std::function<void()> work) override {
        {
            std::lock_guard g(lock);
            ++posted;
        }
        work();
        return {};
    }
    void exit(int) override {}
};

TEST(AlertsNotifier, ManySignalsMakeOnePassAfterTheGatheringWait) {
    auto channel = std::make_shared<AlertsChangedChannel>();
    auto app = std::make_shared<FakeApp>();
    std::vector<std::chrono::milliseconds> sleeps;
    int opens = 0;
    int signals_in_pass = 0;
    channel->send();
    // The wait is where further signals arrive; one more after the drain starts a second pass.
    auto sleeper = [&](std::chrono::milliseconds d) {
        sleeps.push_back(d);
        // The first wait adds nine signals to the one already sent, so all ten fall into one pass;
        // the second wait closes the channel, yet the pass for the signal sent during the first
        // reaction still runs.
        if (sleeps.size() == 1) {
            for (int i = 0; i < 9; ++i) channel->send();
        } else {
            channel->close();
        }
    };
    auto open = [&](std::shared_ptr<AppHandle> handle) {
        EXPECT_EQ(handle.get(), app.get());
        ++opens;
        if (opens == 1) {
            // Draining inside the reaction returns 0, which shows the loop took all ten signals
            // before it called the reaction.
            signals_in_pass = static_cast<int>(channel->drain());  // already drained: nothing left
            channel->send();
        }
    };
    // Blocks on this thread until the channel is closed and nothing is left to handle.
    notify_alerts_changed(channel, app::alerts_changed_reaction(app, open), sleeper);
    EXPECT_EQ(signals_in_pass, 0);
    ASSERT_EQ(sleeps.size(), 2u);
    // The first sleep is the 300 ms gathering wait that lets a burst collect.
    EXPECT_EQ(sleeps[0], std::chrono::milliseconds(300));
    // Two opens: one for the ten gathered signals and one for the signal sent after the first
    // drain.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(app->emitted, (std::vector<std::string>{"alerts-changed", "alerts-changed"}));
}

TEST(AlertsNotifier, RealWaitGathersABurst) {
    auto channel = std::make_shared<AlertsChangedChannel>();
    auto app = std::make_shared<FakeApp>();
    // No sleeper is given, so the real 300 ms wait runs on this separate thread.
    std::thread notifier([&] { notify_alerts_changed(channel, app::alerts_changed_reaction(app, [](auto) {})); });
    auto start = std::chrono::steady_clock::now();
    // Ten signals 10 ms apart span about 100 ms, well inside one 300 ms wait, so they make a
    // single pass.
    for (int i = 0; i < 10; ++i) {
        channel->send();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (true) {
        {
            std::lock_guard g(app->lock);
            if (!app->emitted.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto waited = std::chrono::steady_clock::now() - start;
    channel->close();
    notifier.join();
    // The first emit came no sooner than the gathering wait, and exactly one emit and one
    // main-thread hop resulted.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(app->emitted.size(), 1u);
    EXPECT_EQ(app->posted, 1);
}

TEST(AlertsNotifier, FailedEmitKeepsTheLoopGoing) {
    auto channel = std::make_shared<AlertsChangedChannel>();
    auto app = std::make_shared<FakeApp>();
    app->fail_emit = true;
    int passes = 0;
    channel->send();
    auto open = [&](auto) {
        // `passes` counts sleeps, so during the first reaction it is 1 and this send forces a
        // second pass.
        if (passes == 1) channel->send();  // after the drain: a second pass
    };
    notify_alerts_changed(channel, app::alerts_changed_reaction(app, open), [&](auto) {
        // The second sleep closes the channel; two emit attempts show the failed first emit did
        // not end the loop.
        if (++passes == 2) channel->close();
    });
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(app->emit_attempts, 2);
}

// Returns false if polling::until gives up, so callers can ASSERT instead of hanging.
bool wait_for_emits(FakeApp& app, std::size_t n) {
    return polling::until([&] {
        std::lock_guard g(app.lock);
        return app.emitted.size() >= n;
    });
}

// start_alerts_notifier starts one process-wide notifier: the first reaction is kept and the
// second call's reaction never runs.
TEST(AlertsNotifier, StartsOnceAndKeepsTheFirstChannel) {
    // Sent before any notifier exists, so it yields no emit; the first app's count matching the
    // two later sends confirms it.
    send_alerts_changed();  // before the start: lost
    auto first = std::make_shared<FakeApp>();
    auto second = std::make_shared<FakeApp>();
    // The notifier outlives this test: it holds its counters itself.
    auto first_opens = std::make_shared<std::atomic<int>>(0);
    auto second_opens = std::make_shared<std::atomic<int>>(0);
    start_alerts_notifier(app::alerts_changed_reaction(first, [first_opens](auto) { ++*first_opens; }));
    start_alerts_notifier(app::alerts_changed_reaction(second, [second_opens](auto) { ++*second_opens; }));
    send_alerts_changed();
    ASSERT_TRUE(wait_for_emits(*first, 1));
    send_alerts_changed();
    ASSERT_TRUE(wait_for_emits(*first, 2));
    EXPECT_EQ(first_opens->load(), 2);
    EXPECT_EQ(second_opens->load(), 0);
    // Locked because the notifier thread could still be writing to this app.
    std::lock_guard g(second->lock);
    EXPECT_TRUE(second->emitted.empty());
}

}  // namespace
}  // namespace quillmar::read::alerts
