/*
 * Checks how the runtime handles failures and runs work. Fatal hooks are chained so each new one
 * can call the one before it, and guarded callbacks turn an exception into a report and a fallback
 * value. Worker and blocking-pool tasks keep their failures to themselves, and named threads can
 * be given a stack size. Reports reach the hooks through report_fatal with a file, a line and an
 * optional message.
 */
#include "core/runtime.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <vector>

namespace quillmar::runtime {
namespace {

TEST(FatalHooks, NewHookRunsThePreviousFirstAndKnowsTheLocation) {
    // These are statics so the captureless hooks can reach them.
    static std::mutex lock;
    static std::vector<std::string> order;
    push_fatal_hook([](const FatalReport& r, const FatalHook&) {
        std::lock_guard guard(lock);
        order.push_back("first " + r.file + ":" + std::to_string(r.line));
    });
    // The newer hook is handed the previous one, and calling it first gives the order checked
    // below.
    push_fatal_hook([](const FatalReport& r, const FatalHook& previous) {
        previous(r);
        std::lock_guard guard(lock);
        order.push_back("second " + r.message.value_or("none"));
    });
    report_fatal({"src/x.cpp", 7, std::string("why")});
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<std::string>{"first src/x.cpp:7", "second why"}));
}

// What C code calls back never sees an exception: the failure is reported from the
// callback's own line and the callback answers its fallback.
TEST(FatalHooks, AGuardedCallbackReportsItsFailureAndAnswersItsFallback) {
    static std::mutex lock;
    static std::vector<std::string> reports;
    // This hook doesn't call the previous one, so hooks pushed by other tests add nothing to
    // reports.
    push_fatal_hook([](const FatalReport& r, const FatalHook&) {
        std::lock_guard guard(lock);
        reports.push_back(r.file + ":" + std::to_string(r.line) + " " + r.message.value_or("none"));
    });
    // This is the line of the call below, which the report is expected to name.
    const int line = __LINE__ + 1;
    const int answer = guard_callback(-1, []() -> int { throw std::runtime_error("no page"); });
    EXPECT_EQ(answer, -1);
    // A callback that returns normally gives its own value and adds no report, which is why two
    // reports are expected in all.
    EXPECT_EQ(guard_callback(-1, [] { return 4; }), 4);
    bool ran = false;
    // An exception that isn't a std::exception is reported with no message, seen as " none" below.
    guard_callback([&] {
        ran = true;
        throw 7;
    });
    EXPECT_TRUE(ran);
    std::lock_guard guard(lock);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], std::string(__FILE__) + ":" + std::to_string(line) + " no page");
    EXPECT_TRUE(reports[1].ends_with(" none")) << reports[1];
}

TEST(Workers, OneFailingTaskEndsOnlyItself) {
    std::latch done(3);
    std::atomic<int> ran{0};
    spawn([&] {
        // Counting down before throwing lets the wait below end.
        done.count_down();
        throw std::runtime_error("task failed");
    });
    spawn([&] { ++ran, done.count_down(); });
    spawn([&] { ++ran, done.count_down(); });
    done.wait();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_GE(worker_count(), 1u);
}

TEST(BlockingPool, GrowsForTasksThatWaitOnEachOther) {
    // Each task waits until all have started: only a pool that grows finishes.
    constexpr int TASKS = 24;
    std::latch started(TASKS);
    std::vector<std::future<BlockingResult<int>>> futures;
    for (int i = 0; i < TASKS; ++i) {
        futures.push_back(spawn_blocking([&started, i] {
            started.arrive_and_wait();
            return i;
        }));
    }
    for (int i = 0; i < TASKS; ++i) {
        // Each future yields its own task's value, so result i must equal i.
        auto result = futures[i].get();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, i);
    }
}

TEST(BlockingPool, FailingTaskReportsJoinError) {
    auto result = spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); }).get();
    ASSERT_FALSE(result);
    // The join error text is "task panicked: " followed by the exception's message.
    EXPECT_EQ(result.error().text, "task panicked: disk gone");
    // A task that returns nothing still gives a successful result.
    auto fine = spawn_blocking([] {}).get();
    EXPECT_TRUE(fine);
}

TEST(Threads, StackSizeAndJoinOutcome) {
    std::size_t stack = 0;
    auto thread = start_thread(
        "context-creation",
        [&] {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        },
        0x800000);
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->join());
    EXPECT_GE(stack, 0x800000u);

    auto failing = start_thread("fails", [] { throw std::logic_error("no"); });
    ASSERT_TRUE(failing);
    EXPECT_FALSE(failing->join());

    std::latch ran(1);
    ASSERT_TRUE(spawn_thread("detached", [&] { ran.count_down(); }, 256 * 1024));
    // Waiting on the latch confirms that the detached thread ran.
    ran.wait();
}

TEST(Threads, ImpossibleStackSizeIsAnError) {
    // A one-byte stack can't be created, and the error message carries the system error code.
    auto thread = start_thread("tiny", [] {}, 1);
    ASSERT_FALSE(thread);
    EXPECT_NE(thread.error().message.find("(os error 22)"), std::string::npos) << thread.error().message;
}

}  // namespace
}  // namespace quillmar::runtime
