/*
 * Tests the merged, paged reading of several event channels against FakeBackend, an in-memory
 * EventBackend. FakeBackend serves canned newest-first lists per channel, applies only the
 * EventRecordID clauses it finds in the XPath text, and counts listings and opens so tests can
 * check that no backend work happened. Its Source hands out one key and then one XML text per
 * event. Most tests call read_event_page in a loop, feeding each page's next cursor back as
 * q.before until more is false. The last three groups cover id parsing, fetching one event by id,
 * and the recent-events cache, which holds state shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>

#include "read/events/reader.hpp"

namespace quillmar::read::events {
namespace {

// One canned event: time is the merge key, record becomes the id's last part, and convertible
// false yields XML without time or record id, which the tests expect the reader to skip.
struct Ev {
    std::uint64_t time;
    std::uint64_t record;
    bool convertible = true;
};

// Seconds come from time / 10000000 and the fraction from time % 10000000, so time 95 gives
// "2026-12-13T10:00:00.0000095Z" and 100 gives "...00.0000100Z". Zero padding keeps text order the
// same as numeric order.
std::string xml_for(const std::string& channel, const Ev& e) {
    // The XML holds only the channel, with no EventID, Level, TimeCreated or EventRecordID.
    if (!e.convertible) return "<Event><System><Channel>" + channel + "</Channel></System></Event>";
    // Text times sort like the numeric times: fixed width.
    char t[64];
    std::snprintf(t, sizeof t, "2026-12-13T10:%02llu:%02llu.%07lluZ", (e.time / 600000000ull) % 60,
                  (e.time / 10000000ull) % 60, e.time % 10000000ull);
    return "<Event><System><EventID>1</EventID><Level>2</Level><TimeCreated SystemTime='" + std::string(t) +
           "'/><EventRecordID>" + std::to_string(e.record) + "</EventRecordID><Channel>" + channel +
           "</Channel></System></Event>";
}

// In-memory channels, newest first; honours the EventRecordID clause of the XPath.
class FakeBackend final : public EventBackend {
public:
    std::vector<std::string> listed;
    std::map<std::string, std::vector<Ev>> events;
    // A channel found here opens as the stored error instead of a source.
    std::map<std::string, SourceOpenError> open_errors;
    // A channel found here makes open_query throw, acting like a failing reader thread.
    std::set<std::string> throw_on_open;
    std::set<std::string> incomplete_after;  // channels that stop with an error after their events
    // Counters are atomic, and xpaths is guarded by lock, because open_query may be called from
    // several threads at once.
    std::atomic<int> opens{0};
    std::atomic<int> lists{0};
    std::vector<std::string> xpaths;
    std::mutex lock;

    Result<std::vector<std::string>> backend_list_channels() override {
        ++lists;
        return listed;
    }

    // The call is counted and its XPath recorded before the throw or error checks, so failed opens
    // still show up in opens and xpaths.
    OpenResult open_query(std::string_view channel, std::string_view xpath) override {
        ++opens;
        std::string name(channel);
        {
            std::lock_guard g(lock);
            xpaths.emplace_back(xpath);
        }
        if (throw_on_open.contains(name)) throw std::runtime_error("reader failed");
        if (auto e = open_errors.find(name); e != open_errors.end()) return std::unexpected(e->second);
        // With no "EventRecordID<" clause, every record passes. The 14 skipped characters are the
        // clause text. stoull stops at the first non-digit, so "EventRecordID<81234]]" gives
        // 81234.
        std::uint64_t below = UINT64_MAX;
        if (auto p = xpath.find("EventRecordID<"); p != std::string_view::npos)
            below = std::stoull(std::string(xpath.substr(p + 14)));
        std::optional<std::uint64_t> exact;
        // An "EventRecordID=" clause, as read_event_by_id sends, keeps only that one record.
        if (auto p = xpath.find("EventRecordID="); p != std::string_view::npos)
            exact = std::stoull(std::string(xpath.substr(p + 14)));
        std::vector<Ev> list;
        // A channel with no stored events yields an empty source.
        for (const auto& e : events[name])
            if (e.record < below && (!exact || e.record == *exact)) list.push_back(e);
        return std::make_unique<Source>(name, std::move(list), incomplete_after.contains(name));
    }

    class Source final : public EventSource {
    public:
        Source(std::string c, std::vector<Ev> l, bool inc) : channel(std::move(c)), list(std::move(l)), inc(inc) {}
        // Peeks without moving, so repeated calls return the same key until take_event_xml
        // advances pos.
        std::optional<EventKey> next_event() override {
            if (pos >= list.size()) return std::nullopt;
            return EventKey{list[pos].time, list[pos].record};
        }
        std::optional<std::string> take_event_xml() override {
            if (pos >= list.size()) return std::nullopt;
            return xml_for(channel, list[pos++]);
        }
        // The channel reports incomplete only once every event has been taken, like a reader that
        // fails after its last event.
        bool is_incomplete() const override { return inc && pos >= list.size(); }
        std::uint64_t skipped_count() const override { return 0; }
        std::string channel;
        std::vector<Ev> list;
        std::size_t pos = 0;
        bool inc;
    };
};

// Collects the page's record ids in page order, for comparing against expected sequences.
std::vector<std::string> ids(const EventPage& p) {
    std::vector<std::string> out;
    for (const auto& r : p.records) out.push_back(r.id);
    return out;
}

// Three channels with interleaved times, a tie across channels and an unconvertible event.
std::unique_ptr<FakeBackend> three_channels() {
    auto b = std::make_unique<FakeBackend>();
    b->listed = {"A", "B", "C"};
    // A:30 and B:9 share time 100. B's record 7 at time 60 is unconvertible, so twelve stored
    // events give eleven records.
    b->events["A"] = {{100, 30}, {80, 29}, {50, 28}, {45, 27}, {10, 26}};
    b->events["B"] = {{100, 9}, {90, 8}, {60, 7, false}, {20, 6}};
    b->events["C"] = {{95, 500}, {40, 499}, {30, 498}};
    return b;
}

// Each limit must give the same eleven ids across its pages. Limit 11 holds everything except the
// skipped event, and limits 1 and 100 are the extremes.
TEST(EventMerge, PageAfterPageReturnsEveryEventOnceInOrder) {
    for (std::size_t limit : {1u, 2u, 3u, 5u, 11u, 100u}) {
        auto bp = three_channels();
        auto& b = *bp;
        EventQuery q;
        std::vector<std::string> all;
        std::uint64_t skipped = 0;
        int pages = 0;
        while (true) {
            // Machine "m" becomes the id prefix and 7 is the day window. Only before changes
            // between calls.
            auto page = read_event_page(b, "m", 7, q, limit);
            ASSERT_TRUE(page);
            ASSERT_LE(page->records.size(), limit);
            // page echoes the requested limit even when fewer records came back.
            EXPECT_EQ(page->page, limit);
            auto page_ids = ids(*page);
            all.insert(all.end(), page_ids.begin(), page_ids.end());
            skipped += page->skipped;
            ++pages;
            // Guards against a cursor that never moves, which would otherwise loop forever.
            ASSERT_LT(pages, 50);
            if (!page->more) {
                EXPECT_FALSE(page->next);
                break;
            }
            ASSERT_TRUE(page->next);
            // The cursor holds a position per channel, so the next page starts below the last
            // record taken from each channel.
            q.before = page->next;
        }
        // Newest first; on equal times the channel listed first; B's record 7 is skipped once.
        EXPECT_EQ(all, (std::vector<std::string>{"m:A:30", "m:B:9", "m:C:500", "m:B:8", "m:A:29", "m:A:28", "m:A:27",
                                                 "m:C:499", "m:C:498", "m:B:6", "m:A:26"}))
            << "limit " << limit;
        EXPECT_EQ(skipped, 1u) << "limit " << limit;
    }
}

// one is the size of a record with only its id set, so the limits range from below one record up
// to about five.
TEST(EventMerge, APageEndsEarlyAtItsByteBoundAndTheNextGoesOnWhereItStopped) {
    const auto one = [] {
        EventRecord r;
        r.id = "m:A:30";
        return record_bytes(r);
    }();
    for (std::size_t byte_limit : {std::size_t{1}, one, 2 * one + 10, 5 * one}) {
        auto bp = three_channels();
        EventQuery q;
        std::vector<std::string> all;
        int pages = 0;
        while (true) {
            auto page = read_event_page(*bp, "m", 7, q, 100, byte_limit);
            ASSERT_TRUE(page);
            // A page that returned nothing while more is true would loop with the same cursor.
            ASSERT_FALSE(page->records.empty()) << "every page makes progress";
            std::size_t bytes = 0, largest = 0;
            for (const auto& r : page->records) {
                bytes += record_bytes(r);
                largest = std::max(largest, record_bytes(r));
            }
            // Removing the largest record must bring the sum under the bound. For limit 1 this
            // means any page holds a single record.
            EXPECT_LT(bytes - largest, byte_limit) << "only the last record taken may cross the bound";
            auto page_ids = ids(*page);
            all.insert(all.end(), page_ids.begin(), page_ids.end());
            ASSERT_LT(++pages, 50);
            if (!page->more) break;
            ASSERT_TRUE(page->next);
            q.before = page->next;
        }
        EXPECT_EQ(all, (std::vector<std::string>{"m:A:30", "m:B:9", "m:C:500", "m:B:8", "m:A:29", "m:A:28", "m:A:27",
                                                 "m:C:499", "m:C:498", "m:B:6", "m:A:26"}))
            << "byte limit " << byte_limit;
        // Eleven records need eleven pages. B:7 is consumed inside some page without adding a page
        // of its own.
        if (byte_limit == 1) {
            EXPECT_EQ(pages, 11) << "one event a page (the unconvertible one rides along)";
        }
    }
}

// The incoming cursor names a channel that is not listed. Its position must pass through
// unchanged.
TEST(EventMerge, FullPageCarriesCursorAndKeepsUnreadPositions) {
    auto bp = three_channels();
        auto& b = *bp;
    EventQuery q;
    q.before = Cursor{{{"Other", 77}}};
    auto page = read_event_page(b, "m", 7, q, 3);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->more);
    ASSERT_TRUE(page->next);
    // After taking A:30, B:9 and C:500, each channel's position is the record last returned from
    // it, and Other keeps its 77.
    EXPECT_EQ(page->next->positions, (std::map<std::string, std::uint64_t>{{"A", 30}, {"B", 9}, {"C", 500}, {"Other", 77}}));
    // Positions serialise with sorted keys inside a "positions" object.
    EXPECT_EQ(page_to_json(*page)["next"].dump(), R"({"positions":{"A":30,"B":9,"C":500,"Other":77}})");
}

// The page fills on the channel's last event. The reader must find that nothing follows rather
// than treat a full page as having more.
TEST(EventMerge, PageThatFillsOnTheLastEventHasNoCursor) {
    FakeBackend b;
    b.listed = {"A"};
    b.events["A"] = {{3, 3}, {2, 2}};
    auto page = read_event_page(b, "m", 7, {}, 2);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->records.size(), 2u);
    EXPECT_FALSE(page->more);
    EXPECT_FALSE(page->next);
}

TEST(EventMerge, EqualTimeTextsSortByIdAscending) {
    FakeBackend b;
    b.listed = {"Z", "A"};
    b.events["Z"] = {{5, 2}};
    // A holds two events at the same time. Their ids "m:A:1" and "m:A:10" compare as bytes, so
    // "m:A:1" comes first.
    b.events["A"] = {{5, 10}, {5, 1}};
    auto page = read_event_page(b, "m", 7, {}, 10);
    // The merge takes Z first (listed first), the page orders equal texts by id bytes.
    EXPECT_EQ(ids(*page), (std::vector<std::string>{"m:A:1", "m:A:10", "m:Z:2"}));
}

// Each query can match nothing: no channels, no levels, only levels above 5 (which the XPath
// builder drops), or no id ranges.
TEST(EventMerge, ExcludingQueriesAnswerAtOnce) {
    const char* queries[] = {R"({"channels":[]})", R"({"levels":[]})", R"({"levels":[6,7]})", R"({"event_ids":[]})"};
    for (const char* text : queries) {
        auto bp = three_channels();
        auto& b = *bp;
        auto q = query_from_json(nlohmann::json::parse(text));
        auto page = read_event_page(b, "m", 7, *q, 5000);
        ASSERT_TRUE(page) << text;
        EXPECT_EQ(page_to_json(*page).dump(),
                  R"({"records":[],"unreadable_channels":[],"incomplete_channels":[],"more":false,"skipped":0,)"
                  R"("next":null,"page":5000})")
            << text;
        // No channel listing and no open may happen for such a query.
        EXPECT_EQ(b.lists.load(), 0) << text;
        EXPECT_EQ(b.opens.load(), 0) << text;
    }
}

TEST(EventMerge, ChannelOutcomesAreReported) {
    auto bp = three_channels();
        auto& b = *bp;
    // C is left out of this list, and the four new names have no stored events of their own apart
    // from Cut.
    b.listed = {"A", "Denied", "Unsupported", "Broken", "B", "Cut"};
    b.open_errors.emplace("Denied", SourceOpenError::denied());
    b.open_errors.emplace("Unsupported", SourceOpenError::unsupported());
    b.open_errors.emplace("Broken", SourceOpenError::failed("The specified query is invalid. (0x80073A99)"));
    b.events["Cut"] = {{1, 1}};
    b.incomplete_after.insert("Cut");
    auto page = read_event_page(b, "m", 7, {}, 5000);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->unreadable_channels, std::vector<std::string>{"Denied"});
    // Only a channel that stopped part way is incomplete; one that would not open is counted as skipped.
    EXPECT_EQ(page->incomplete_channels, std::vector<std::string>{"Cut"});
    // 9 = 5 from A + 3 convertible from B + 1 from Cut.
    EXPECT_EQ(page->records.size(), 9u);
    // The one skipped event is B's unconvertible record 7. Unsupported and Broken add nothing here
    // and appear in neither list.
    EXPECT_EQ(page->skipped, 1u);
}

TEST(EventMerge, RequestedChannelsMatchIgnoringAsciiCase) {
    auto bp = three_channels();
        auto& b = *bp;
    EventQuery q;
    // "a" and "c" match A and C. "Missing" matches nothing and gives no error.
    q.channels = std::vector<std::string>{"a", "c", "Missing"};
    auto page = read_event_page(b, "m", 7, q, 5000);
    ASSERT_TRUE(page);
    for (const auto& r : page->records) EXPECT_NE(r.log_name, "B");
    EXPECT_EQ(page->records.front().log_name, "A");  // the listed form
    // Only ASCII letters fold. "sYS" keeps "Sys", "äB" keeps "äb" because only B folds, and "ÄB"
    // is dropped because Ä and ä differ.
    EXPECT_EQ(retain_requested_channels({"Sys", "ÄB", "äb"}, {"sYS", "äB"}), (std::vector<std::string>{"Sys", "äb"}));

    q.channels = std::vector<std::string>{"Missing"};
    auto none = read_event_page(b, "m", 7, q, 5000);
    // Asking only for an unknown channel yields an empty final page.
    EXPECT_TRUE(none->records.empty());
    EXPECT_FALSE(none->more);
}

TEST(EventMerge, FailingReaderThreadMarksItsWholeChunk) {
    FakeBackend b;
    // Thirteen channels, C10 to C22, each hold one event with a distinct time.
    for (int i = 0; i < 13; ++i) {
        auto name = "C" + std::to_string(10 + i);
        b.listed.push_back(name);
        b.events[name] = {{static_cast<std::uint64_t>(100 + i), 1}};
    }
    b.throw_on_open.insert("C15");  // second chunk: C14..C17
    auto page = read_event_page(b, "m", 7, {}, 5000);
    ASSERT_TRUE(page);
    // One throw in C15 marks all four channels of its chunk incomplete, and their events are lost:
    // 13 - 4 = 9 records.
    EXPECT_EQ(page->incomplete_channels, (std::vector<std::string>{"C14", "C15", "C16", "C17"}));
    EXPECT_EQ(page->records.size(), 9u);
}

TEST(EventMerge, ChunksOfTheChannelList) {
    FakeBackend b;
    // The backend is reused, so later sizes re-add the earlier names. The order of the result must
    // follow the input for an empty list, a small one and one longer than a chunk.
    for (std::size_t n : {0u, 3u, 13u}) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < n; ++i) names.push_back("c" + std::to_string(i));
        for (auto& name : names) b.events[name] = {};
        auto opened = open_sources_parallel(names, b, 7, {});
        ASSERT_TRUE(opened);
        ASSERT_EQ(opened->opened.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(opened->opened[i].channel, names[i]);
    }
}

// Only the last colon splits channel from record, so channels may contain colons. An optional plus
// sign is allowed, and anything beyond UINT64_MAX or any other character fails.
TEST(EventIds, Parser) {
    struct Case {
        const char* id;
        bool ok;
        const char* channel;
        std::uint64_t record;
    } cases[] = {
        {"m:System:81234", true, "System", 81234},
        {"m:Microsoft-Windows-X/Operational:a:b:7", true, "Microsoft-Windows-X/Operational:a:b", 7},
        {"m:System:+5", true, "System", 5},
        {"m:System:18446744073709551615", true, "System", UINT64_MAX},
        {"m:System:18446744073709551616", false, "", 0},
        {"m::5", false, "", 0},
        {":System:5", false, "", 0},
        {"m:System:", false, "", 0},
        {"m:System:5a", false, "", 0},
        {"m:System:+", false, "", 0},
        {"m:System:-5", false, "", 0},
        {"m:5", false, "", 0},
    };
    for (const auto& c : cases) {
        auto p = parse_event_id(c.id);
        ASSERT_EQ(p.has_value(), c.ok) << c.id;
        if (!p) continue;
        EXPECT_EQ(p->machine, "m") << c.id;
        EXPECT_EQ(p->channel, c.channel) << c.id;
        EXPECT_EQ(p->record, c.record) << c.id;
    }
}

// The lookup sends an exact-record XPath with no time window, and the id must round-trip exactly.
TEST(EventIds, ReadEventById) {
    auto bp = three_channels();
        auto& b = *bp;
    auto r = read_event_by_id(b, "m", "m:A:29");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, "m:A:29");
    EXPECT_EQ(b.xpaths.back(), "*[System[EventRecordID=29]]");
    // An id for another machine is refused.
    EXPECT_FALSE(read_event_by_id(b, "m", "other:A:29"));
    EXPECT_FALSE(read_event_by_id(b, "m", "m:A:029"));  // leading zeros are not the record's id
    EXPECT_FALSE(read_event_by_id(b, "m", "m::29"));
    EXPECT_FALSE(read_event_by_id(b, "m", "m:A:2x"));
    // Record 31 is above A's highest record, so the query returns no event.
    EXPECT_FALSE(read_event_by_id(b, "m", "m:A:31"));
    // The open failing as denied also yields no event.
    b.open_errors.emplace("A", SourceOpenError::denied());
    EXPECT_FALSE(read_event_by_id(b, "m", "m:A:29"));
}

TEST(RecentEvents, EvictsOldestAndReplacesInPlace) {
    // The cache outlives a test, so it is cleared on entry and again at the end.
    reset_recent_events_for_testing();
    EXPECT_FALSE(recent_event("m:A:1"));
    // Fills the cache to exactly RECENT_EVENTS_MAX, so the next new id must evict one entry.
    std::vector<EventRecord> records(RECENT_EVENTS_MAX);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].id = "m:A:" + std::to_string(i);
    remember_events(records);
    EventRecord again;
    again.id = "m:A:0";
    again.message = "replaced";
    remember_events({again});  // keeps its place: still the first to go
    EXPECT_EQ(recent_event("m:A:0")->message, "replaced");
    EventRecord extra;
    extra.id = "m:A:new";
    // This new id evicts m:A:0, the oldest entry despite its update, and leaves m:A:1.
    remember_events({extra});
    EXPECT_FALSE(recent_event("m:A:0"));
    EXPECT_TRUE(recent_event("m:A:1"));
    EXPECT_TRUE(recent_event("m:A:new"));
    reset_recent_events_for_testing();
}

}  // namespace
}  // namespace quillmar::read::events
