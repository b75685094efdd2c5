// Commands whose work blocks hand it to the blocking pool and leave the
// runtime's workers free: with every worker's worth of slow reads in flight, a
// cheap command still answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <vector>

#include "core/runtime.hpp"
#include "handlers.hpp"
#include "read/commands.hpp"
#include "read/inventory/tables.hpp"
#include "store/commands.hpp"

namespace quillmar::read {
namespace {

using nlohmann::json;

// Counts the answers of the slow calls; each must come exactly once.
struct SlowAnswers {
    // Counts every answer, failed ones included, so the test can wait for the total while tracking
    // failures separately in failed.
    std::atomic<int> count{0};
    std::atomic<int> failed{0};
    std::mutex lock;
    std::condition_variable all;

    // Each returned callback captures this, so the SlowAnswers object must outlive every slow
    // call; the test waits for all answers before it leaves scope.
    handlers::Respond responder() {
        return [this](handlers::Reply reply) {
            if (!reply) ++failed;
            // The count is raised under the same lock wait_for sleeps on, so a notify cannot slip
            // in between the predicate check and the sleep.
            std::lock_guard guard(lock);
            ++count;
            all.notify_all();
        };
    }
    // Returns false if fewer than n answers arrive within 60 seconds, which keeps a stalled call
    // from hanging the test.
    bool wait_for(int n) {
        std::unique_lock guard(lock);
        return all.wait_for(guard, std::chrono::seconds(60), [&] { return count.load() >= n; });
    }
};

handlers::Call call_of(std::string command, json args, handlers::Respond respond) {
    handlers::Call call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.window = "main";
    call.respond = std::move(respond);
    return call;
}

TEST(CommandsNeverBlock, ACheapCommandAnswersWhileEveryWorkerHasASlowReadInFlight) {
    // A shared_future lets every copy of the gate, one per scripted backend, wait on the same
    // promise, so a single set_value releases all the slow calls at once.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::random_device rd;
    // A fresh random folder serves as the store's data folder and is removed at the end.
    const auto data = std::filesystem::temp_directory_path() / ("qm-never-block-" + std::to_string(rd()));

    // A scripted slow backend for each blocking path: the inventory reader, the
    // event-log work and the evidence log's machine identity all wait for the gate.
    handlers::Dispatcher dispatcher;
    // The real inventory command runs with a scripted reader that blocks until the gate opens and
    // then returns an empty page.
    ASSERT_TRUE(dispatcher.register_deferred(
        "read_inventory", [gate](const handlers::Call& call, handlers::Respond respond) {
            inventory::read_inventory_command(
                call,
                [gate](std::string_view) -> Result<inventory::InventoryPage> {
                    gate.wait();
                    return inventory::InventoryPage{};
                },
                std::move(respond));
        }));
    ASSERT_TRUE(dispatcher.register_deferred(
        "list_event_channels", [gate](const handlers::Call&, handlers::Respond respond) {
            run_blocking_command(
                "list_event_channels", "Could not list Windows' event logs.",
                [gate]() -> Result<handlers::Value> {
                    gate.wait();
                    return handlers::Value::array({"System"});
                },
                std::move(respond));
        }));
    // Event lookups find nothing, and the machine-identity dependency blocks on the gate, so
    // verify_evidence stalls there until release.
    store::StoreDeps deps;
    deps.events.read_event_by_id = [](std::string_view, std::string_view) { return std::nullopt; };
    deps.events.recent_event = [](std::string_view) { return std::nullopt; };
    deps.machine_id = [gate]() -> Result<std::string> {
        gate.wait();
        return std::string("0123456789abcdef0123456789abcdef");
    };
    deps.data_folder = [data] { return data; };
    ASSERT_TRUE(store::register_store_commands(dispatcher, deps));
    // get_alert_coverage is registered as a plain command; it is the cheap call that must still
    // answer.
    ASSERT_TRUE(dispatcher.register_command("get_alert_coverage", get_alert_coverage_command));

    // Three slow kinds per worker give 3 × worker_count calls in flight; with 4 workers that is 12
    // blocked calls, enough to occupy every worker three times over if they ran there.
    const int per_kind = static_cast<int>(runtime::worker_count());
    SlowAnswers slow;
    for (int i = 0; i < per_kind; ++i) {
        ASSERT_TRUE(dispatcher.invoke_handler(call_of("read_inventory", {{"table", "service_info"}}, slow.responder())));
        ASSERT_TRUE(dispatcher.invoke_handler(call_of("list_event_channels", json::object(), slow.responder())));
        ASSERT_TRUE(dispatcher.invoke_handler(call_of("verify_evidence", json::object(), slow.responder())));
    }

    // The promise is held by shared_ptr so the respond callback keeps it alive however the
    // dispatcher stores or copies it.
    auto cheap = std::make_shared<std::promise<handlers::Reply>>();
    auto cheap_answer = cheap->get_future();
    ASSERT_TRUE(dispatcher.invoke_handler(
        call_of("get_alert_coverage", json::object(), [cheap](handlers::Reply reply) { cheap->set_value(std::move(reply)); })));
    // Generous: this only keeps a stalled runtime from hanging the test.
    bool answered = cheap_answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Read before the gate opens, so any non-zero value means a slow call finished without
    // waiting.
    const int slow_done_before = slow.count.load();
    // The gate opens before the checks below, so a failing ASSERT that returns early cannot leave
    // the slow calls blocked.
    release.set_value();

    EXPECT_TRUE(answered) << "the cheap command waited for the slow reads";
    EXPECT_EQ(slow_done_before, 0) << "a slow read ended before the gate opened";
    if (answered) {
        auto reply = cheap_answer.get();
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->contains("checked"));
    }
    EXPECT_TRUE(slow.wait_for(3 * per_kind));
    EXPECT_EQ(slow.count.load(), 3 * per_kind);
    EXPECT_EQ(slow.failed.load(), 0);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

}  // namespace
}  // namespace quillmar::read
