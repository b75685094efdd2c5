// The reader and the alerts against a generated demo machine, through the
// command dispatcher as the front-end reaches them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "events_data_folder.hpp"
#include "handlers.hpp"
#include "logger.hpp"
#include "platform/sim/events/append.hpp"
#include "platform/sim/events/demo_events.hpp"
#include "platform/sim/events/sim_event_log.hpp"
#include "polling.hpp"
#include "read/alerts/alert_list.hpp"
#include "read/alerts/watcher.hpp"
#include "read/commands.hpp"
#include "read/events/channels.hpp"
#include "read/events/reader.hpp"

namespace quillmar::read {
namespace {

using nlohmann::json;
namespace sim = platform::sim::events;

// Windows FILETIME counts 100 ns ticks since 1601. The constant is the number of ticks between
// 1601 and the Unix epoch.
std::uint64_t filetime_now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(ns.count() / 100) + 116444736000000000ull;
}

// The demo machine is generated once per suite. Each test opens a fresh SimEventLog over its
// events folder, installs it through ScopedEventLogApi, and resets the reader and alert caches, so
// results from one test cannot leak into the next.
class DemoMachineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::random_device rd;
        folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("qm-read-demo-" + std::to_string(rd()) + std::to_string(rd())));
        std::filesystem::create_directories(*folder_);
        // Generation is anchored at the current time, so a 7-day read finds the demo events.
        auto made = sim::generate_demo_events(*folder_, std::chrono::system_clock::now());
        ASSERT_TRUE(made) << made.error().alternate();
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(*folder_, ec);
        delete folder_;
    }

    // data_ has already been constructed by now, so the machine identity resolves inside this
    // test's own folder.
    void SetUp() override {
        auto api = sim::SimEventLog::open(*folder_ / "events", {[] { return false; }, {}});
        ASSERT_TRUE(api) << api.error().alternate();
        api_ = *api;
        scoped_.emplace(api_);
        // The channel, unsupported-channel and recent-event caches are process-wide; clearing them
        // stops one test's results from leaking into the next.
        events::reset_channel_cache_for_testing();
        events::reset_unsupported_channels_for_testing();
        events::reset_recent_events_for_testing();
        alerts::reset_alerts_for_testing();
        alerts::reset_watcher_for_testing();
        ASSERT_TRUE(register_read_commands(dispatcher_));
    }
    // The watcher is reset before the API scope ends.
    void TearDown() override {
        alerts::reset_watcher_for_testing();
        scoped_.reset();
        events::reset_channel_cache_for_testing();
        events::reset_unsupported_channels_for_testing();
    }

    // Runs a command and waits synchronously for its reply. The promise lives on this stack frame,
    // so the handler must answer exactly once before invoke returns; a handler that never answers
    // blocks future.get forever.
    handlers::Reply invoke(const std::string& command, json args = json::object()) {
        std::promise<handlers::Reply> answer;
        auto future = answer.get_future();
        handlers::Call call;
        call.command = command;
        call.args = std::move(args);
        call.window = "main";
        call.respond = [&answer](handlers::Reply reply) { answer.set_value(std::move(reply)); };
        EXPECT_TRUE(dispatcher_.invoke_handler(std::move(call)));
        return future.get();
    }

    static std::filesystem::path* folder_;
    testing::TempDataFolder data_;
    std::shared_ptr<sim::SimEventLog> api_;
    std::optional<platform::ScopedEventLogApi> scoped_;
    handlers::Dispatcher dispatcher_;
};
std::filesystem::path* DemoMachineTest::folder_ = nullptr;

TEST_F(DemoMachineTest, SevenDaysPageAfterPage) {
    // The first 7-day page is capped at 5000 records; more and next describe where to continue.
    auto first = invoke("read_events", {{"days", 7u}});
    ASSERT_TRUE(first) << first.error().dump();
    const json& p1 = *first;
    ASSERT_EQ(p1["records"].size(), 5000u);
    EXPECT_EQ(p1["page"], 5000);
    EXPECT_TRUE(p1["more"].get<bool>());
    ASSERT_TRUE(p1["next"].is_object());
    ASSERT_FALSE(p1["next"]["positions"].empty());
    // Security needs elevation on the demo machine.
    EXPECT_NE(std::find(p1["unreadable_channels"].begin(), p1["unreadable_channels"].end(), "Security"),
              p1["unreadable_channels"].end());

    // The second page passes the first page's next cursor as query.before.
    auto second = invoke("read_events", {{"days", 7u}, {"query", {{"before", p1["next"]}}}});
    ASSERT_TRUE(second) << second.error().dump();
    const json& p2 = *second;
    ASSERT_FALSE(p2["records"].empty());

    // Across both pages no id repeats, and within each page times never increase.
    std::set<std::string> seen;
    for (const auto* page : {&p1, &p2}) {
        const auto& records = (*page)["records"];
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_TRUE(seen.insert(records[i]["id"].get<std::string>()).second) << records[i]["id"];
            if (i > 0) EXPECT_GE(records[i - 1]["time_created"], records[i]["time_created"]);
        }
    }
    // The second page continues where the first ended.
    EXPECT_GE(p1["records"].back()["time_created"], p2["records"].front()["time_created"]);
    // For each channel, every record on the second page has a record id below the position the
    // cursor gave for that channel.
    for (const auto& [channel, position] : p1["next"]["positions"].items())
        for (const auto& r : p2["records"])
            if (r["log_name"] == channel) EXPECT_LT(std::stoull(r["record_id"].get<std::string>()), position.get<std::uint64_t>());

    // Every record of a page can be flagged later from the recent copy.
    auto id = p2["records"][0]["id"].get<std::string>();
    ASSERT_TRUE(events::recent_event(id));
    auto machine_id = store::current_machine_id();
    ASSERT_TRUE(machine_id);
    auto reread = events::read_event_by_id(*machine_id, id);
    ASSERT_TRUE(reread);
    EXPECT_EQ(events::event_to_value(*reread), p2["records"][0]);
}

TEST_F(DemoMachineTest, ArgumentsAndChannels) {
    // A negative days value is reported first, naming days, even though query is also bad; a null
    // hide_noise is rejected naming query.
    auto bad_days = invoke("read_events", {{"days", -1}, {"query", 5}});
    ASSERT_FALSE(bad_days);
    EXPECT_TRUE(bad_days.error().is_string());
    EXPECT_NE(bad_days.error().get<std::string>().find("days"), std::string::npos);
    auto bad_query = invoke("read_events", {{"query", {{"hide_noise", nullptr}}}});
    ASSERT_FALSE(bad_query);
    EXPECT_NE(bad_query.error().get<std::string>().find("query"), std::string::npos);

    // days is clamped and echoed in a debug log line: null gives 7, 0 gives 1, 29 stays, and 31
    // and 4294967295 both give 30. An empty channel list keeps each read short.
    for (auto [days, text] : {std::pair<json, const char*>{nullptr, "7 day(s)"}, {0u, "1 day(s)"}, {29u, "29 day(s)"},
                              {31u, "30 day(s)"}, {4294967295u, "30 day(s)"}}) {
        logger::CaptureLog log;
        auto page = invoke("read_events", {{"days", days}, {"query", {{"channels", json::array()}}}});
        ASSERT_TRUE(page);
        EXPECT_EQ(log.count(logger::Level::Debug, std::string("IPC: read_events for ") + text), 1u) << days;
    }

    // An empty levels list selects nothing, so the page has no records and next is null.
    auto empty = invoke("read_events", {{"query", {{"levels", json::array()}}}});
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)["records"].empty());
    EXPECT_TRUE((*empty)["next"].is_null());

    auto channels = invoke("list_event_channels");
    ASSERT_TRUE(channels);
    EXPECT_GT(channels->size(), 20u);

    auto coverage = invoke("get_alert_coverage");
    ASSERT_TRUE(coverage);
    // Before any watcher pass, coverage reports nothing checked or watched.
    EXPECT_EQ(coverage->dump(),
              R"({"checked":false,"channels_listed":false,"watching":0,"denied":[],"failing":[],"unsupported":0})");
}

// The page and each record reach the front-end in their documented key order.
TEST_F(DemoMachineTest, ReadEventsAnswersThePageAndItsRecordsInFieldOrder) {
    // The event goes into the System log but names another channel and a computer, so
    // source_channel and computer appear in the reply.
    sim::EventXml event;
    event.provider = "Quillmar-Order-Test";
    event.event_id = 41999;
    event.level = 3;
    event.time = filetime_now();
    event.channel = "Microsoft-Windows-Other/Operational";
    event.computer = "PC-9";
    event.data = {{"Reason", "x"}};
    auto written = sim::append_events(*folder_ / "events", "System", {event});
    ASSERT_TRUE(written) << written.error().alternate();

    // event_ids takes inclusive [low, high] pairs; [41999, 41999] selects the single appended
    // event.
    json query = {{"channels", {"System"}}, {"event_ids", json::array({json::array({41999, 41999})})}};
    auto answer = invoke("read_events", {{"days", 1u}, {"query", std::move(query)}});
    ASSERT_TRUE(answer) << answer.error().dump();
    ASSERT_EQ((*answer)["records"].size(), 1u) << answer->dump();
    // append_events returns the record ids it assigned; the first is this event's.
    const std::string record = std::to_string(written->front());
    // The time is taken from the reply itself and spliced into the exact expected text.
    const std::string time = (*answer)["records"][0]["time_created"];
    EXPECT_FALSE(time.empty());
    EXPECT_EQ(answer->dump(),
              R"({"records":[{"v":1,"id":")" + *store::current_machine_id() + ":System:" + record +
                  R"(","record_id":")" + record +
                  R"(","log_name":"System","source_channel":"Microsoft-Windows-Other/Operational","computer":"PC-9",)"
                  R"("provider_name":"Quillmar-Order-Test","level_display_name":"Warning","time_created":")" +
                  time +
                  R"(","event_id":41999,"message":"Reason: x"}],"unreadable_channels":[],"incomplete_channels":[],)"
                  R"("more":false,"skipped":0,"next":null,"page":5000})");
}

TEST_F(DemoMachineTest, MissingMachineIdentityIsAnIoError) {
    // A regular file stands where the data folder should be, so the machine identity cannot be
    // obtained. read_events then answers a generic io error and logs one error line.
    auto blocker = data_.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    store::testing::set_data_folder(blocker);
    store::testing::reset_machine_id_cache();
    logger::CaptureLog log;
    auto answer = invoke("read_events", {{"days", 1u}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().dump(), R"({"kind":"io","message":"Could not read Windows' event logs."})");
    EXPECT_EQ(log.count(logger::Level::Error, "read_events failed: "), 1u);
}

TEST_F(DemoMachineTest, AnAppendedErrorReachesGetAlertData) {
    // One watcher pass lists the channels and subscribes. Security is denied on the demo machine,
    // so it is reported in denied.
    alerts::run_watcher_pass();
    auto coverage = alerts::alert_coverage();
    EXPECT_TRUE(coverage.channels_listed);
    EXPECT_GT(coverage.watching, 10u);
    EXPECT_NE(std::find(coverage.denied.begin(), coverage.denied.end(), "Security"), coverage.denied.end());

    sim::EventXml event;
    event.provider = "Microsoft-Windows-Kernel-Power";
    event.event_id = 41;
    event.level = 1;
    event.time = filetime_now();
    event.data = {{"BugcheckCode", "0"}, {"PowerButtonTimestamp", "0"}};
    auto written = sim::append_events(*folder_ / "events", "System", {event});
    ASSERT_TRUE(written) << written.error().alternate();

    json rows;
    // The appended event arrives through the subscription asynchronously. poll_now pushes the
    // simulated delivery, and the loop retries every 10 ms until rows appear or polling::DEADLINE
    // passes.
    const auto deadline = std::chrono::steady_clock::now() + polling::DEADLINE;
    while (rows.empty() && std::chrono::steady_clock::now() < deadline) {
        api_->poll_now();
        auto answer = invoke("get_alert_data");
        ASSERT_TRUE(answer);
        rows = *answer;
        if (rows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["event_id"], "41");
    EXPECT_EQ(rows[0]["level_display_name"], "Critical");
    EXPECT_EQ(rows[0]["log_name"], "System");
    // Alert rows carry every value as a string, duplicates included.
    EXPECT_EQ(rows[0]["duplicates"], "1");
    EXPECT_EQ(rows[0]["message"], "BugcheckCode: 0 | PowerButtonTimestamp: 0");
    EXPECT_EQ(rows[0]["id"].get<std::string>(),
              *store::current_machine_id() + ":System:" + std::to_string(written->front()));
}

}  // namespace
}  // namespace quillmar::read
