/*
 * Tests WindowsEventBackend and list_channels against FakeEventLog, a fake Windows event log API.
 * ScopedEventLogApi installs the fake, which counts queries, fetches, enumerator opens and open
 * handles. Tests check batching, retries, skip counting, error mapping and the cached channel
 * list. The fixture clears the remembered unsupported channels and the channel cache before and
 * after each test, and resets the clocks afterwards, so state set by one test cannot reach the
 * next.
 */
#include <gtest/gtest.h>

#include "events_fake_api.hpp"
#include "read/events/channels.hpp"
#include "read/events/clock.hpp"
#include "read/events/windows_source.hpp"

namespace quillmar::read::events {
namespace {

using testing::FakeEvent;
using testing::FakeEventLog;

class EventSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_unsupported_channels_for_testing();
        reset_channel_cache_for_testing();
    }
    void TearDown() override {
        reset_unsupported_channels_for_testing();
        reset_channel_cache_for_testing();
        clock::reset_clocks();
    }
    // Members are built in declaration order, so the fake exists before it is installed and
    // backend is built after. Destruction runs in reverse, so backend goes first.
    std::shared_ptr<FakeEventLog> api = std::make_shared<FakeEventLog>();
    platform::ScopedEventLogApi scoped{api};
    WindowsEventBackend backend;

    // Pushes records n down to 1, newest first, with time record × 10.
    void fill(const std::string& channel, int n) {
        auto& list = api->channels[channel];
        for (int i = n; i > 0; --i)
            list.push_back(FakeEvent{static_cast<std::uint64_t>(i) * 10, static_cast<std::uint64_t>(i),
                                     testing::event_xml(channel, i, "2026-12-13T10:00:00Z")});
    }
};

TEST_F(EventSourceTest, OpenErrorsAndTheUnsupportedMemory) {
    api->channels["Open"];
    api->query_errors["Secret"] = platform::ERROR_ACCESS_DENIED;
    api->query_errors["Analytic"] = platform::ERROR_NOT_SUPPORTED;
    api->query_errors["Bad"] = platform::ERROR_EVT_INVALID_QUERY;

    auto kind = [&](const char* name) { return backend.open_query(name, "*").error().kind; };
    EXPECT_EQ(kind("Secret"), SourceOpenError::Kind::Denied);
    EXPECT_EQ(kind("Secret"), SourceOpenError::Kind::Denied);
    // Denied is not remembered, so each open queries the fake again.
    EXPECT_EQ(api->query_calls, 2);  // denied is asked again each time

    EXPECT_EQ(kind("Analytic"), SourceOpenError::Kind::Unsupported);
    EXPECT_EQ(kind("Analytic"), SourceOpenError::Kind::Unsupported);
    EXPECT_EQ(api->query_calls, 3);  // remembered: no second EvtQuery
    // Remembering is by the exact name, so a lowercase spelling is queried afresh.
    api->query_errors["analytic"] = platform::ERROR_NOT_SUPPORTED;
    EXPECT_EQ(kind("analytic"), SourceOpenError::Kind::Unsupported);
    EXPECT_EQ(api->query_calls, 4);  // another spelling is another channel

    auto bad = backend.open_query("Bad", "*");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, SourceOpenError::Kind::Failed);
    // A failed open keeps the Windows code in its text.
    EXPECT_NE(bad.error().text.find("0x80073A99"), std::string::npos) << bad.error().text;
    EXPECT_TRUE(backend.open_query("Open", "*"));
    // Both the temporary source from "Open" and the failed opens leave no handle behind.
    EXPECT_EQ(api->open_handles(), 0u);
}

TEST_F(EventSourceTest, BatchesOfSixteenAndTheEnd) {
    fill("S", 40);
    {
        auto source = std::move(*backend.open_query("S", "*"));
        int taken = 0;
        std::uint64_t expected_record = 40;
        while (auto key = source->next_event()) {
            EXPECT_EQ(key->second, expected_record);
            EXPECT_EQ(source->next_event(), key);  // same pair until taken
            auto xml = source->take_event_xml();
            ASSERT_TRUE(xml);
            EXPECT_NE(xml->find("<EventRecordID>" + std::to_string(expected_record) + "<"), std::string::npos);
            --expected_record;
            ++taken;
        }
        EXPECT_EQ(taken, 40);
        // 40 events arrive as 16 + 16 + 8, and a fourth call reports the end.
        EXPECT_EQ(api->next_calls, 4);  // 16, 16, 8, then the end
        EXPECT_FALSE(source->next_event());
        EXPECT_EQ(api->next_calls, 4);  // ended: Windows is not asked again
        EXPECT_FALSE(source->is_incomplete());
        EXPECT_EQ(source->skipped_count(), 0u);
    }
    EXPECT_EQ(api->open_handles(), 0u);
    EXPECT_EQ(api->bad_closes, 0);
}

TEST_F(EventSourceTest, TimeoutsAreRetriedThreeTimes) {
    fill("S", 2);
    // Three timeouts are retried and the fourth attempt returns data, so the source is not cut
    // short.
    api->next_errors = {platform::ERROR_TIMEOUT, platform::ERROR_TIMEOUT, platform::ERROR_TIMEOUT};
    auto source = std::move(*backend.open_query("S", "*"));
    EXPECT_TRUE(source->next_event());
    EXPECT_FALSE(source->is_incomplete());

    fill("T", 2);
    // Four timeouts exhaust the retries, and the source ends with no event, marked incomplete.
    api->next_errors = {platform::ERROR_TIMEOUT, platform::ERROR_TIMEOUT, platform::ERROR_TIMEOUT,
                        platform::ERROR_TIMEOUT};
    auto cut = std::move(*backend.open_query("T", "*"));
    EXPECT_FALSE(cut->next_event());
    EXPECT_TRUE(cut->is_incomplete());
}

TEST_F(EventSourceTest, SkippedEventsCountWhenTakenOrAtTheEnd) {
    fill("S", 3);
    // The list's front holds records 3 and 2, so the first event offered is record 1.
    api->channels["S"][0].unreadable_values = true;
    api->channels["S"][1].unreadable_values = true;
    {
        auto source = std::move(*backend.open_query("S", "*"));
        EXPECT_EQ(source->next_event()->second, 1u);
        EXPECT_EQ(source->skipped_count(), 0u);  // not final before the take
        EXPECT_TRUE(source->take_event_xml());
        // The two events passed over are counted only once record 1 is taken.
        EXPECT_EQ(source->skipped_count(), 2u);
    }
    {
        auto released = std::move(*backend.open_query("S", "*"));
        EXPECT_TRUE(released->next_event());
    }  // released untaken: nothing counted, every handle closed
    EXPECT_EQ(api->open_handles(), 0u);

    // With all three unreadable, the source reaches its end, and the count becomes final there.
    api->channels["S"][2].unreadable_values = true;
    auto all_bad = std::move(*backend.open_query("S", "*"));
    EXPECT_FALSE(all_bad->next_event());
    EXPECT_EQ(all_bad->skipped_count(), 3u);
}

TEST_F(EventSourceTest, EmptyXmlGivesNothingAndMovesOn) {
    fill("S", 2);
    // Record 2 has empty XML. The take returns nothing but still moves past it.
    api->channels["S"][0].xml = "";
    auto source = std::move(*backend.open_query("S", "*"));
    EXPECT_FALSE(source->take_event_xml());
    EXPECT_EQ(source->next_event()->second, 1u);
}

TEST_F(EventSourceTest, OtherFetchFailureEndsTheSourceIncomplete) {
    fill("S", 20);
    auto source = std::move(*backend.open_query("S", "*"));
    int taken = 0;
    while (source->take_event_xml()) {
        // The failure is set after the first take, while the rest of the first batch of 16 is
        // already queued.
        if (++taken == 1) api->next_errors = {platform::ERROR_INVALID_DATA};
    }
    EXPECT_EQ(taken, 16);  // the queued batch is still handed out
    EXPECT_TRUE(source->is_incomplete());
}

TEST_F(EventSourceTest, ChannelListingIsCachedFor600Seconds) {
    clock::ManualClocks clocks;
    clocks.install();
    // Paths come in as UTF-16 and are listed as UTF-8.
    api->channel_paths = {u"Application", u"System"};
    EXPECT_EQ(*list_channels(), (std::vector<std::string>{"Application", "System"}));
    api->channel_paths.push_back(u"New");
    // 599.9 s in, the cached listing is still used and the enumerator is not reopened.
    clocks.advance(std::chrono::milliseconds(599'900));
    EXPECT_EQ(list_channels()->size(), 2u);
    EXPECT_EQ(api->enum_opens, 1);
    // At exactly 600 s the cache expires and the new channel appears.
    clocks.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(list_channels()->size(), 3u);
    EXPECT_EQ(api->enum_opens, 2);
    EXPECT_EQ(api->open_handles(), 0u);
}

TEST_F(EventSourceTest, ChannelListingEdgeCases) {
    clock::ManualClocks clocks;
    clocks.install();
    std::u16string long_name(2000, u'x');
    // A 2000-character name is kept whole, and the lone surrogate D800 becomes U+FFFD, bytes EF BF
    // BD.
    api->channel_paths = {u"A", long_name, u"B\xD800"};
    auto listed = list_channels();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[1], std::string(2000, 'x'));
    EXPECT_EQ((*listed)[2], "B\xEF\xBF\xBD");

    // A failure half way is reported and neither returns nor replaces the stale listing.
    clocks.advance(std::chrono::seconds(600));
    // Enumeration fails at the second entry, after one name has already been read.
    api->enum_fails_at = {{1, platform::ERROR_INVALID_DATA}};
    auto failed = list_channels();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message.rfind("Error enumerating channels: ", 0), 0u) << failed.error().message;
    EXPECT_EQ(api->open_handles(), 0u);
    api->enum_fails_at.reset();
    api->channel_paths = {};
    // An empty listing is cached like any other.
    EXPECT_TRUE(list_channels()->empty());  // no channels is a listing too
    api->open_enum_fails = platform::ERROR_ACCESS_DENIED;
    // The enumerator failure is not seen while the empty listing is still valid.
    EXPECT_TRUE(list_channels()->empty());  // cached
    clocks.advance(std::chrono::seconds(600));
    // After expiry the open failure is reported with its own prefix.
    EXPECT_EQ(list_channels().error().message.rfind("Failed to open channel enumerator: ", 0), 0u);
}

}  // namespace
}  // namespace quillmar::read::events
