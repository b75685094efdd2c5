/*
 * Tests the alert list, which merges error events with the same message, event id and level into
 * one entry holding per-second occurrence counts, and renders the entries as JSON rows. The
 * fixture installs manual monotonic and UTC clocks, so only the tests move time. Entries are
 * stamped with the monotonic time. Rendering drops entries not updated within 120 s and shows only
 * events from the last 40 s of UTC time, newest first. TearDown resets the clocks so no test leaks
 * its time into another.
 */
#include <gtest/gtest.h>

#include "read/alerts/alert_list.hpp"
#include "read/events/timefmt.hpp"

namespace quillmar::read::alerts {
namespace {

using namespace std::chrono;
using events::EventRecord;

class AlertListTest : public ::testing::Test {
protected:
    void SetUp() override { clocks.install(); }
    void TearDown() override { clock::reset_clocks(); }

    // An event `ago` before the current UTC time.
    EventRecord event(nanoseconds ago, std::string message = "disk full", std::uint32_t id = 7,
                      std::string level = "Error", std::string id_text = "") {
        EventRecord r;
        r.log_name = "System";
        r.message = std::move(message);
        r.event_id = id;
        r.level_display_name = std::move(level);
        // time_created is UTC now minus ago, so a negative ago gives a time in the future.
        r.time_created = format_time(clocks.utc.load() - ago);
        // Each call gets a fresh serial id unless one is given, so a row's id shows which event
        // was newest.
        r.id = id_text.empty() ? "m:System:" + std::to_string(++serial) : id_text;
        return r;
    }
    static std::string format_time(clock::UtcTime t) {
        auto s = format_rfc3339_utc(t);
        // Drops the six-character "+00:00" suffix and ends in Z instead.
        return s.substr(0, s.size() - 6) + "Z";  // Windows writes Z
    }
    nlohmann::json rows() { return alert_data_from(list, clocks.mono.load(), clocks.utc.load()); }

    clock::ManualClocks clocks;
    AlertList list;
    int serial = 0;
};

TEST_F(AlertListTest, SameKeyMergesPerSecond) {
    record_alert(list, event(milliseconds(900)));
    record_alert(list, event(milliseconds(500)));
    record_alert(list, event(milliseconds(100)));
    ASSERT_EQ(list.size(), 1u);
    // Events 900, 500 and 100 ms ago fall into one occurrence with a count of 3.
    EXPECT_EQ(list[0].occurrences.size(), 1u);
    EXPECT_EQ(list[0].occurrences[0].count, 3u);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["duplicates"], "3");
    EXPECT_EQ(r[0]["id"], "m:System:3");  // the newest event's id
    EXPECT_EQ(r[0]["event_id"], "7");

    record_alert(list, event(seconds(3)));
    record_alert(list, event(seconds(5)));
    // Events 3 s and 5 s ago fall in other seconds, each its own occurrence, and duplicates sums
    // the counts: 3 + 1 + 1 = 5.
    EXPECT_EQ(list[0].occurrences.size(), 3u);
    EXPECT_TRUE(std::is_sorted(list[0].occurrences.begin(), list[0].occurrences.end(),
                               [](auto& a, auto& b) { return a.second < b.second; }));
    EXPECT_EQ(rows()[0]["duplicates"], "5");
    EXPECT_EQ(rows()[0]["earliest_time"], list[0].occurrences.front().earliest_text);
}

TEST_F(AlertListTest, KeyPartsMakeSeparateEntries) {
    record_alert(list, event(seconds(1), "m", 7, "Error"));
    // Level is compared with case, so "error" and "Error" make separate entries.
    record_alert(list, event(seconds(1), "m", 7, "error"));
    record_alert(list, event(seconds(1), "other", 7, "Error"));
    record_alert(list, event(seconds(1), "m", 8, "Error"));
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(AlertListTest, FutureTimesAreClamped) {
    // An event five minutes ahead is rendered at the current UTC time, written with a +00:00
    // offset.
    record_alert(list, event(-minutes(5)));
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    auto now_text = format_rfc3339_utc(clocks.utc.load());
    EXPECT_EQ(r[0]["latest_time"], now_text);
    EXPECT_EQ(r[0]["earliest_time"], now_text);
    EXPECT_EQ(now_text.substr(now_text.size() - 6), "+00:00");
}

TEST_F(AlertListTest, LongMessagesAreCutOnACharacterBoundary) {
    std::string message(4095, 'a');
    message += "\xC3\xA9";  // bytes 4095-4096: the cut falls inside it
    message += std::string(900, 'b');
    record_alert(list, event(seconds(1), message));
    // Keeping only the first byte of the two-byte character would leave invalid UTF-8, so the cut
    // moves back before it, leaving 4095 bytes.
    EXPECT_EQ(list[0].message, std::string(4095, 'a'));
    EXPECT_EQ(rows()[0]["message"], std::string(4095, 'a'));
}

TEST_F(AlertListTest, RetentionAndWindow) {
    record_alert(list, event(seconds(1), "old"));
    // Retention runs on the monotonic clock since the last update, not on the event's time.
    clocks.mono.store(clocks.mono.load() + seconds(120));
    EXPECT_EQ(list.size(), 1u);
    rows();
    EXPECT_EQ(list.size(), 1u);  // exactly 120 s is kept
    clocks.mono.store(clocks.mono.load() + nanoseconds(1));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(list.empty());

    // The 40 s window uses event time and includes its edge: an event 41 s ago is hidden, one 40 s
    // ago shows.
    record_alert(list, event(seconds(41), "stale"));
    record_alert(list, event(seconds(40), "edge"));
    auto r = rows();
    EXPECT_EQ(list.size(), 2u);  // still listed, but only the one inside 40 s shows
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["message"], "edge");
}

TEST_F(AlertListTest, OccurrencesOlderThanRetentionAreDropped) {
    // Three minutes ago is past retention, so that occurrence is dropped and duplicates is 1.
    record_alert(list, event(minutes(3)));
    record_alert(list, event(seconds(0)));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].occurrences.size(), 1u);
    EXPECT_EQ(rows()[0]["duplicates"], "1");
}

TEST_F(AlertListTest, CapRemovesTheStalestEntry) {
    // Fills the list to 500 entries, each 1 ms apart on the monotonic clock, so earlier ones are
    // staler.
    for (int i = 0; i < 500; ++i) {
        record_alert(list, event(seconds(1), "m" + std::to_string(i)));
        clocks.mono.store(clocks.mono.load() + milliseconds(1));
    }
    record_alert(list, event(seconds(1), "m0"));  // refreshes m0: m1 is now the stalest
    // The cap evicts m1, the later entries shift up, and the new entry goes at the back.
    record_alert(list, event(seconds(1), "new"));
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list.front().message, "m0");
    EXPECT_EQ(list[1].message, "m2");
    EXPECT_EQ(list.back().message, "new");

    AlertList ties(3);
    for (auto& e : ties) e.last_update = clocks.mono.load();
    // When update times are equal, the first entry counts as stalest.
    EXPECT_EQ(stalest_alert_entry(ties), 0u);
}

TEST_F(AlertListTest, RowsAreNewestFirstAndAtMostAHundred) {
    // Event i is 30000 − 100·i ms old, so m149 is newest at 15.1 s and all of them fall within the
    // 40 s window. The first 100 rows run from m149 down to m50.
    for (int i = 0; i < 150; ++i) record_alert(list, event(milliseconds(30000 - i * 100), "m" + std::to_string(i)));
    auto r = rows();
    ASSERT_EQ(r.size(), 100u);
    EXPECT_EQ(r[0]["message"], "m149");
    EXPECT_EQ(r[99]["message"], "m50");
    // The row's first serialized key is duplicates, and its value is a string.
    EXPECT_EQ(r[0].dump().substr(0, 15), R"({"duplicates":")");
}

TEST_F(AlertListTest, UnparsableTimesAreDropped) {
    auto r = event(seconds(1));
    r.time_created = "yesterday";
    record_alert(list, r);
    EXPECT_TRUE(list.empty());
}

TEST(AlertTime, Rfc3339) {
    using events::EventRecord;
    struct Case {
        const char* text;
        bool ok;
        std::int64_t unix_ns;
    } cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"1970-01-01T00:00:01.1234567Z", true, 1'123'456'700},
        {"1970-01-01T01:00:00+01:00", true, 0},
        {"1970-01-01t00:00:00.5-00:30", true, 1'800'500'000'000},
        {"2024-02-29T00:00:00Z", true, 1'709'164'800'000'000'000},
        {"2023-02-29T00:00:00Z", false, 0},
        {"1970-01-01T00:00:00", false, 0},
        {"1970-01-01T24:00:00Z", false, 0},
        {"1970-01-01T00:00:00.Z", false, 0},
        {"1970-01-01T00:00:00Zx", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Offsets are converted to UTC: 01:00 at +01:00 is epoch 0, and -00:30 adds 1800 s. A
        // seven-digit fraction is read to 100 ns, and a lowercase t is accepted.
        auto t = parse_rfc3339(c.text);
        ASSERT_EQ(t.has_value(), c.ok) << c.text;
        if (t) EXPECT_EQ(t->time_since_epoch().count(), c.unix_ns) << c.text;
    }
    // Formatting writes no fraction when it is zero, and otherwise milliseconds, microseconds or
    // nanoseconds, whichever first holds it exactly. The offset is always +00:00.
    EXPECT_EQ(format_rfc3339_utc(clock::UtcTime{}), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(format_rfc3339_utc(clock::UtcTime{milliseconds(1500)}), "1970-01-01T00:00:01.500+00:00");
    EXPECT_EQ(format_rfc3339_utc(clock::UtcTime{microseconds(1)}), "1970-01-01T00:00:00.000001+00:00");
    EXPECT_EQ(format_rfc3339_utc(clock::UtcTime{nanoseconds(1)}), "1970-01-01T00:00:00.000000001+00:00");
    // Durations are shown in a unit chosen by their size, e.g. 12500 µs as 12.5ms and 40000 ns as
    // 40µs.
    EXPECT_EQ(format_duration(microseconds(12500)), "12.5ms");
    EXPECT_EQ(format_duration(seconds(2)), "2s");
    EXPECT_EQ(format_duration(nanoseconds(40'000)), "40µs");
    EXPECT_EQ(format_duration(nanoseconds(7)), "7ns");
}

}  // namespace
}  // namespace quillmar::read::alerts
