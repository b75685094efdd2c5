/*
 * Tests the alert watcher against a fake event log. update_subscriptions subscribes to each listed
 * channel and sorts failures into denied, unsupported and failing, and failing channels are
 * retried on a doubling delay. publish_coverage and coverage_to_json report the outcome.
 * run_watcher_pass lists the channels, subscribes to them and feeds delivered events to the alert
 * list. The watcher, the alert list and the channel cache are shared by the whole process, so
 * SetUp and TearDown reset all three, and the clocks, around each test.
 */
#include <gtest/gtest.h>

#include "events_data_folder.hpp"
#include "events_fake_api.hpp"
#include "logger.hpp"
#include "read/alerts/alert_list.hpp"
#include "read/alerts/watcher.hpp"
#include "read/events/channels.hpp"
#include "read/events/timefmt.hpp"

namespace quillmar::read::alerts {
namespace {

using namespace std::chrono;
using testing::FakeEventLog;

class AlertWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        clocks.install();
        reset_watcher_for_testing();
        reset_alerts_for_testing();
        events::reset_channel_cache_for_testing();
    }
    void TearDown() override {
        reset_watcher_for_testing();
        reset_alerts_for_testing();
        events::reset_channel_cache_for_testing();
        clock::reset_clocks();
    }
    testing::TempDataFolder data;
    clock::ManualClocks clocks;
    std::shared_ptr<FakeEventLog> api = std::make_shared<FakeEventLog>();
    platform::ScopedEventLogApi scoped{api};
    WatcherState state;
    clock::MonoInstant now() { return clocks.mono.load(); }
};

TEST_F(AlertWatcherTest, SubscriptionXpath) {
    // Asks for levels 1 to 3, and drops only events that are both from the DCOM provider and event
    // 10016.
    EXPECT_EQ(alert_subscription_xpath(),
              "*[System[(Level=1 or Level=2 or Level=3) and (Provider[@Name!='Microsoft-Windows-DistributedCOM'] or "
              "EventID!=10016)]]");
}

TEST_F(AlertWatcherTest, OutcomesAndCoverage) {
    api->subscribe_errors["Security"] = platform::ERROR_ACCESS_DENIED;
    api->subscribe_errors["Debug"] = platform::ERROR_NOT_SUPPORTED;
    api->subscribe_errors["Flaky"] = platform::ERROR_EVT_INVALID_QUERY;
    // System and Application open; Security is denied, Debug is unsupported and Flaky fails, so
    // two handles stay open.
    update_subscriptions(state, {"System", "Security", "Debug", "Flaky", "Application"}, {}, now());
    auto c = publish_coverage(state, true);
    EXPECT_EQ(coverage_to_json(c).dump(),
              R"({"checked":true,"channels_listed":true,"watching":2,"denied":["Security"],"failing":["Flaky"],)"
              R"("unsupported":1})");
    EXPECT_EQ(api->open_handles(), 2u);

    // Denied and unsupported are never tried again; the failing one waits its delay.
    update_subscriptions(state, {"System", "Security", "Debug", "Flaky", "Application"}, {}, now() + seconds(59));
    // Still five calls: open channels are not subscribed again, and Flaky's 60 s delay has not run
    // out at 59 s.
    EXPECT_EQ(api->subscribe_calls, 5);
    api->subscribe_errors.erase("Flaky");
    // At 60 s Flaky is tried again and succeeds, which clears the failing list and raises watching
    // to 3.
    update_subscriptions(state, {"Flaky"}, {}, now() + seconds(60));
    EXPECT_EQ(api->subscribe_calls, 6);
    EXPECT_TRUE(publish_coverage(state, true).failing.empty());
    EXPECT_EQ(publish_coverage(state, true).watching, 3u);
}

TEST_F(AlertWatcherTest, DeniedChannelsAreLoggedOnceAndSummedUp) {
    logger::CaptureLog log;
    api->subscribe_errors["Private"] = platform::ERROR_ACCESS_DENIED;
    update_subscriptions(state, {"Private"}, {}, now());
    // A second try of the same denied channel logs nothing new.
    update_subscriptions(state, {"Private"}, {}, now() + seconds(60));
    EXPECT_EQ(log.count(logger::Level::Debug, "[alerts] Not watching Private: this Windows user may not read it"), 1u);
    EXPECT_EQ(log.count(logger::Level::Info, "[alerts] Not watching 1 channel(s) this Windows user may not read"), 1u);
    api->subscribe_errors["Security"] = platform::ERROR_ACCESS_DENIED;
    // A newly denied channel raises the summary to 2 and names it. The first summary had no
    // "including", so that word appears once.
    update_subscriptions(state, {"Security"}, {}, now());
    EXPECT_EQ(log.count(logger::Level::Info,
                        "[alerts] Not watching 2 channel(s) this Windows user may not read, including Security"),
              1u);
    EXPECT_EQ(log.count(logger::Level::Info, "including"), 1u);
}

TEST_F(AlertWatcherTest, WarningsAreThrottledToOneIn30Seconds) {
    logger::CaptureLog log;
    // Sends five warnings 2 s apart: the first is logged and the four after it are held back.
    for (int i = 0; i < 5; ++i) {
        warn_throttled("Could not render an event from System: boom");
        clocks.advance(seconds(2));
    }
    EXPECT_EQ(log.count(logger::Level::Warn, "[alerts] Could not render an event from System: boom"), 1u);
    EXPECT_EQ(log.count(logger::Level::Warn, "(0 similar warnings held back)"), 1u);
    clocks.advance(seconds(20));  // 30 s after the line
    // The loop's 10 s plus 20 s reach the 30 s mark, so this warning is logged and reports the
    // four held back.
    warn_throttled("again");
    EXPECT_EQ(log.count(logger::Level::Warn, "[alerts] again (4 similar warnings held back)"), 1u);
}

TEST_F(AlertWatcherTest, RetryDelaysDoubleUpToAnHour) {
    std::vector<seconds> delays;
    // Each call doubles the delay, starting at 60 s. 1920 s would double to 3840 s, so the delay
    // stops at 3600 s.
    for (int i = 0; i < 9; ++i) {
        schedule_retry(state, "X", now());
        delays.push_back(state.retries.at("X").delay);
    }
    EXPECT_EQ(delays, (std::vector<seconds>{seconds(60), seconds(120), seconds(240), seconds(480), seconds(960),
                                            seconds(1920), seconds(3600), seconds(3600), seconds(3600)}));
    // retry_at is the time of the call plus the current delay.
    EXPECT_EQ(state.retries.at("X").retry_at, now() + seconds(3600));
}

TEST_F(AlertWatcherTest, ReportedFailureReleasesOnceAndRetries) {
    update_subscriptions(state, {"System"}, {}, now());
    ASSERT_EQ(api->open_handles(), 1u);
    // System is reported twice and an unknown channel once. The handle is closed once, the unknown
    // name is ignored, and the retry is scheduled once, so the delay is 60 s, not 120 s.
    update_subscriptions(state, {}, {"System", "System", "Unknown"}, now());
    EXPECT_EQ(api->open_handles(), 0u);
    EXPECT_EQ(state.retries.at("System").delay, seconds(60));  // scheduled once
    EXPECT_EQ(api->bad_closes, 0);
}

TEST_F(AlertWatcherTest, FailingChannelLaterDeniedKeepsItsRetryEntry) {
    api->subscribe_errors["X"] = platform::ERROR_EVT_INVALID_QUERY;
    update_subscriptions(state, {"X"}, {}, now());
    api->subscribe_errors["X"] = platform::ERROR_ACCESS_DENIED;
    // At its retry X is denied, yet its retry entry stays, so X is listed both as failing and as
    // denied.
    update_subscriptions(state, {"X"}, {}, now() + seconds(60));
    auto c = publish_coverage(state, true);
    EXPECT_EQ(c.failing, std::vector<std::string>{"X"});
    EXPECT_EQ(c.denied, std::vector<std::string>{"X"});
}

TEST_F(AlertWatcherTest, PassesPublishAndStopReleases) {
    // Before any pass, coverage says nothing was checked.
    EXPECT_EQ(coverage_to_json(alert_coverage()).dump(),
              R"({"checked":false,"channels_listed":false,"watching":0,"denied":[],"failing":[],"unsupported":0})");
    // With no channels listed, the pass still marks coverage as checked.
    run_watcher_pass();  // no channels listed
    auto empty = alert_coverage();
    EXPECT_TRUE(empty.checked);
    EXPECT_FALSE(empty.channels_listed);
    EXPECT_EQ(empty.watching, 0u);

    // The channel list is cached, so the cache is cleared for the fake's new list to be read.
    events::reset_channel_cache_for_testing();
    api->channel_paths = {u"System", u"Application"};
    run_watcher_pass();
    EXPECT_EQ(alert_coverage().watching, 2u);
    EXPECT_EQ(api->open_handles(), 2u);

    // A subscription error travels back through the pending list to the next pass.
    api->report_error("System", 15001);
    // The reported error moves System to failing on this pass.
    run_watcher_pass();
    EXPECT_EQ(alert_coverage().failing, std::vector<std::string>{"System"});
    EXPECT_EQ(alert_coverage().watching, 1u);

    stop_alert_watcher();
    EXPECT_EQ(api->open_handles(), 0u);
    // A second stop finds nothing open and closes nothing.
    stop_alert_watcher();  // twice: nothing
    EXPECT_EQ(api->bad_closes, 0);
}

TEST_F(AlertWatcherTest, DeliveredEventsOfAlertLevelsReachTheList) {
    api->channel_paths = {u"System"};
    run_watcher_pass();
    auto time = format_rfc3339_utc(clocks.utc.load() - seconds(2));
    // Level 4 is below the alert levels, so nothing is recorded.
    api->deliver("System", testing::event_xml("System", 5, time, 4));  // Information: ignored
    EXPECT_TRUE(alert_data().empty());
    // A level 2 event with id 41; its data item becomes "name: value" in the message.
    api->deliver("System", testing::event_xml("System", 6, time, 2, 41, "<Data Name='Disk'>C:</Data>"));
    // XML that is not a full event is dropped, so only one row results.
    api->deliver("System", "<Event>not an event</Event>");
    auto rows = alert_data();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["event_id"], "41");
    EXPECT_EQ(rows[0]["level_display_name"], "Error");
    EXPECT_EQ(rows[0]["message"], "Disk: C:");
    EXPECT_EQ(rows[0]["log_name"], "System");
}

}  // namespace
}  // namespace quillmar::read::alerts
