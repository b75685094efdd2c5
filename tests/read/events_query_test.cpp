/*
 * Tests the conversion of a JSON event query into EventQuery, and of EventQuery into the XPath
 * filter sent for one channel. Queries come either from an object with named keys or from a
 * positional array. The XPath joins a level group, an event-id group, a noise exclusion, a time
 * window in milliseconds and, when the cursor names the channel exactly, an EventRecordID bound.
 * The tests pin the exact text, the clamping of days and the length cut-off for lists. The last
 * tests cover cursor JSON and the debug rendering.
 */
#include <gtest/gtest.h>

#include "read/events/query.hpp"

namespace quillmar::read::events {
namespace {

using nlohmann::json;

// Flags a rejected query as a test failure but still returns a default query, so the calling test
// keeps running.
EventQuery parse(const char* text) {
    auto q = query_from_json(json::parse(text));
    EXPECT_TRUE(q.has_value()) << text << ": " << (q ? "" : q.error());
    return q.value_or(EventQuery{});
}

// The window is 7 × 86400000 = 604800000 ms. The cursor adds EventRecordID<81234 for System only,
// so Application gets the same text without it.
TEST(EventXpath, WorkedExampleAndItsOtherChannel) {
    auto q = parse(R"({"levels":[1,2,3],"hide_noise":true,"before":{"positions":{"System":81234}}})");
    EXPECT_EQ(build_event_xpath(7, q, "System"),
              "*[System[(Level=1 or Level=2 or Level=3) and (Provider[@Name!='Microsoft-Windows-DistributedCOM'] or "
              "EventID!=10016) and TimeCreated[timediff(@SystemTime) <= 604800000] and EventRecordID<81234]]");
    EXPECT_EQ(build_event_xpath(7, q, "Application"),
              "*[System[(Level=1 or Level=2 or Level=3) and (Provider[@Name!='Microsoft-Windows-DistributedCOM'] or "
              "EventID!=10016) and TimeCreated[timediff(@SystemTime) <= 604800000]]]");
}

TEST(EventXpath, Cases) {
    struct Case {
        const char* name;
        std::uint32_t days;
        const char* query;
        const char* channel;
        const char* expected;
    };
    // Days 0 become one day, and anything above 30 caps at 2592000000 ms. Levels keep order and
    // repeats, with values above 5 dropped. Reversed ranges are put in order, and a one-value
    // range becomes EventID=.
    const Case cases[] = {
        {"no filter", 7, "{}", "System", "*[System[TimeCreated[timediff(@SystemTime) <= 604800000]]]"},
        {"days 0 reads one day", 0, "{}", "S", "*[System[TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
        {"days 31 capped", 31, "{}", "S", "*[System[TimeCreated[timediff(@SystemTime) <= 2592000000]]]"},
        {"days 1000 capped", 1000, "{}", "S", "*[System[TimeCreated[timediff(@SystemTime) <= 2592000000]]]"},
        {"levels keep order, repeats, 0 and 5; drop 6+", 1, R"({"levels":[5,0,9,5,255]})", "S",
         "*[System[(Level=5 or Level=0 or Level=5) and TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
        {"single level still grouped", 1, R"({"levels":[2]})", "S",
         "*[System[(Level=2) and TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
        {"reversed range", 1, R"({"event_ids":[[1010,1000]]})", "S",
         "*[System[((EventID>=1000 and EventID<=1010)) and TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
        {"single id", 1, R"({"event_ids":[[4624,4624]]})", "S",
         "*[System[(EventID=4624) and TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
        {"ids and levels together", 2, R"({"levels":[3],"event_ids":[[1,1],[5,9]]})", "S",
         "*[System[(Level=3) and (EventID=1 or (EventID>=5 and EventID<=9)) and "
         "TimeCreated[timediff(@SystemTime) <= 172800000]]]"},
        {"cursor for other channels only", 1, R"({"before":{"positions":{"Application":5}}})", "System",
         "*[System[TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
        {"cursor key in other case does not match", 1, R"({"before":{"positions":{"system":5}}})", "System",
         "*[System[TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
        {"hide_noise false", 1, R"({"hide_noise":false})", "S",
         "*[System[TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_event_xpath(c.days, parse(c.query), c.channel), c.expected) << c.name;
}

// The limit counts the list as given: 64 entries still filter, 65 add no clause,
// however few distinct levels or separate ranges they hold.
TEST(EventXpath, ListsLongerThanSixtyFourAddNoClause) {
    // The time window alone, which is what an over-long list falls back to.
    const std::string no_filter = "*[System[TimeCreated[timediff(@SystemTime) <= 86400000]]]";
    EventQuery levels;
    levels.levels = std::vector<std::uint8_t>(64, 4);
    std::string group = "(Level=4";
    for (int i = 1; i < 64; ++i) group += " or Level=4";
    EXPECT_EQ(build_event_xpath(1, levels, "S"),
              "*[System[" + group + ") and TimeCreated[timediff(@SystemTime) <= 86400000]]]");
    // The 65th entry removes the level clause entirely. The list is not cut back to 64.
    levels.levels->push_back(2);
    EXPECT_EQ(build_event_xpath(1, levels, "S"), no_filter);

    EventQuery ids;
    ids.event_ids.emplace();
    // Sixty-four one-value ranges, 100 to 163, each become an EventID= term.
    for (std::uint32_t i = 0; i < 64; ++i) ids.event_ids->push_back({100 + i, 100 + i});
    const auto kept = build_event_xpath(1, ids, "S");
    EXPECT_NE(kept.find("(EventID=100 or EventID=101 or "), std::string::npos) << kept;
    EXPECT_NE(kept.find(" or EventID=163) and "), std::string::npos) << kept;
    ids.event_ids->push_back({5, 5});
    EXPECT_EQ(build_event_xpath(1, ids, "S"), no_filter);

    // An over-long id list drops only its own clause. A short level list still filters.
    ids.levels = std::vector<std::uint8_t>{3};
    EXPECT_EQ(build_event_xpath(1, ids, "S"),
              "*[System[(Level=3) and TimeCreated[timediff(@SystemTime) <= 86400000]]]");
}

// As the page sends one range per chosen id, a long choice must still be read.
TEST(EventQueryJson, AcceptsAnyNumberOfRanges) {
    // Sixty-five ranges parse fine. Only build_event_xpath applies the 64 limit, so the EventID
    // clause disappears.
    json ids = json::array();
    for (int i = 0; i < 65; ++i) ids.push_back({i * 10, i * 10});
    auto q = query_from_json(json{{"event_ids", ids}});
    ASSERT_TRUE(q.has_value()) << q.error();
    ASSERT_EQ(q->event_ids->size(), 65u);
    EXPECT_EQ(q->event_ids->back(), (EventIdRange{640, 640}));
    EXPECT_EQ(build_event_xpath(1, *q, "S").find("EventID"), std::string::npos);
}

TEST(EventQueryJson, AcceptedForms) {
    // Unknown keys are ignored, and null counts as absent for these four fields.
    EXPECT_EQ(parse(R"({"something":1})"), EventQuery{});
    EXPECT_EQ(parse(R"({"channels":null,"levels":null,"event_ids":null,"before":null})"), EventQuery{});

    // Parsing keeps the edges as given: levels 0 and 255, a reversed range at the uint32 maximum,
    // and a position at the uint64 maximum. The range order is not normalised here.
    auto full = parse(R"({"channels":["System"],"levels":[0,255],"event_ids":[[4294967295,0]],
                         "before":{"positions":{"b":2,"a":18446744073709551615}},"hide_noise":true})");
    ASSERT_TRUE(full.channels && full.levels && full.event_ids && full.before);
    EXPECT_EQ(*full.levels, (std::vector<std::uint8_t>{0, 255}));
    EXPECT_EQ(full.event_ids->front(), (EventIdRange{4294967295u, 0}));
    EXPECT_EQ(full.before->positions.at("a"), UINT64_MAX);
    EXPECT_TRUE(full.hide_noise);

    // Positional form: channels, levels, event_ids, before, then an optional hide_noise. With
    // three elements hide_noise stays false.
    auto arr = parse(R"([["A"],null,null])");
    EXPECT_EQ(arr.channels, std::vector<std::string>{"A"});
    EXPECT_FALSE(arr.hide_noise);
    // In positional form before is itself an array whose first element is the positions map.
    auto arr5 = parse(R"([null,[1],null,[{"X":3}],true])");
    EXPECT_EQ(arr5.before->positions.at("X"), 3u);
    EXPECT_TRUE(arr5.hide_noise);
}

TEST(EventQueryJson, RejectedForms) {
    // Rejections include: hide_noise not a bool, ranges that are not pairs, ids above uint32,
    // levels outside 0..255 or not integers, non-string channels, a before without an object of
    // non-negative integer positions, positional arrays of 2 or 6 elements or with a null fifth,
    // and non-object, non-array roots.
    const char* bad[] = {
        R"({"hide_noise":null})",
        R"({"hide_noise":1})",
        R"({"event_ids":[[5]]})",
        R"({"event_ids":[[1,2,3]]})",
        R"({"event_ids":[5]})",
        R"({"event_ids":[[1,4294967296]]})",
        R"({"levels":[256]})",
        R"({"levels":[-1]})",
        R"({"levels":[1.5]})",
        R"({"levels":"1"})",
        R"({"channels":[1]})",
        R"({"before":{}})",
        R"({"before":{"positions":{"S":-1}}})",
        R"({"before":{"positions":{"S":1.5}}})",
        R"({"before":{"positions":[]}})",
        R"([null,null])",
        R"([null,null,null,null,false,1])",
        R"([null,null,null,null,null])",
        R"("query")",
        R"(7)",
    };
    for (const char* text : bad) EXPECT_FALSE(query_from_json(json::parse(text)).has_value()) << text;
}

TEST(EventQueryJson, CursorRoundTripsInKeyOrder) {
    // Keys are distinct because the comparison is case-sensitive.
    auto c = cursor_from_json(json::parse(R"({"positions":{"b":2,"B":1,"a":3}})"));
    ASSERT_TRUE(c);
    // Keys come back sorted by bytes, so "B" sorts before "a".
    EXPECT_EQ(cursor_to_json(*c).dump(), R"({"positions":{"B":1,"a":3,"b":2}})");
}

TEST(EventQueryDebug, ShowsEveryFieldInOrder) {
    auto q = parse(R"({"channels":["Sys\"tem"],"event_ids":[[1,2]],"before":{"positions":{"S":4}}})");
    // Fields appear in declaration order as Some/None, with quotes escaped inside strings, ranges
    // as tuples and the cursor nested.
    EXPECT_EQ(query_debug(q),
              R"(EventQuery { channels: Some(["Sys\"tem"]), levels: None, event_ids: Some([(1, 2)]), )"
              R"(before: Some(Cursor { positions: {"S": 4} }), hide_noise: false })");
}

}  // namespace
}  // namespace quillmar::read::events
