// The XPath subset: what it accepts, what it rejects, and that the filters the
// reader sends select exactly the events a plain predicate selects.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "fixtures/events/event_store_builder.hpp"
#include "platform/sim/events/sim_event_log.hpp"
#include "platform/sim/events/xpath.hpp"

namespace quillmar::platform::sim::events {
namespace {

using testing::BASE_TIME;
using testing::StoreBuilder;
using testing::TempFolder;
using testing::TICKS_PER_SECOND;

// FILETIME ticks are 100 ns, so one millisecond is 10000 ticks.
constexpr std::uint64_t TICKS_PER_MS = 10000;

// Accepted forms include the empty query, spaces around `=`, double-quoted strings and nested
// parentheses. Rejected are unknown fields, other attributes, ordering on names, `timediff`
// without a comparison, non-ISO times, EventData, and anything outside a single `*[...]`.
TEST(EventLogXPath, AcceptsTheSubsetAndRejectsTheRest) {
    const char* valid[] = {
        "",
        "*",
        "*[System]",
        "*[System[Level=2]]",
        "*[System[(Level=1 or Level=2 or Level=3) and (Provider[@Name!='Microsoft-Windows-DistributedCOM'] or "
        "EventID!=10016)]]",
        "*[System[(Level=1 or Level=2 or Level=3) and TimeCreated[timediff(@SystemTime) <= 604800000] and "
        "EventRecordID<81234]]",
        "*[System[((EventID>=1000 and EventID<=1010)) or (EventID=4624)]]",
        "*[System[EventRecordID=42]]",
        "*[System[Provider[@Name=\"Service Control Manager\"] and Task>0 and Opcode=0 and Version>=0]]",
        "*[System[TimeCreated[@SystemTime>='2026-12-01T00:00:00.000Z']]]",
        "Event[System[Level = 4]]",
    };
    for (const char* q : valid) EXPECT_TRUE(XPathFilter::compile(q).has_value()) << q;
    const char* invalid[] = {
        "**",
        "*[System[Level=2]",
        "*[System[Level=]]",
        "*[System[Level=2 and]]",
        "*[System[Level=two]]",
        "*[System[Level=2.5]]",
        "*[System[Keywords=1]]",
        "*[System[Provider[@Guid='x']]]",
        "*[System[Provider[@Name<'x']]]",
        "*[System[TimeCreated[timediff(@SystemTime)]]]",
        "*[System[TimeCreated[@SystemTime>='yesterday']]]",
        "*[EventData[Data[@Name='x']='y']]",
        "*[System[Level=2]] and *",
        "*[System[Level=2 or or Level=3]]",
        "*[System[(Level=2]]",
        "*[System[Provider[@Name='unterminated]]]",
        "<QueryList/>",
    };
    for (const char* q : invalid) EXPECT_FALSE(XPathFilter::compile(q).has_value()) << q;
}

// An absent field makes every comparison on it false, `!=` included. So for `none`, both sides of
// the noise test fail and the event is left out, while `*` still matches.
TEST(EventLogXPath, MissingElementsCompareFalse) {
    EventFacts none;
    EventFacts dcom;
    dcom.provider = "Microsoft-Windows-DistributedCOM";
    dcom.event_id = 10016;
    EventFacts other;
    other.provider = "Other";
    other.event_id = 10016;
    struct Case {
        const char* query;
        const EventFacts& facts;
        bool expected;
    };
    const Case cases[] = {
        {"*[System[Level=0]]", none, false},
        {"*[System[Level!=0]]", none, false},
        {"*[System[Provider[@Name!='X']]]", none, false},
        {"*[System[TimeCreated[timediff(@SystemTime) <= 1000]]]", none, false},
        {"*", none, true},
        {"*[System[(Provider[@Name!='Microsoft-Windows-DistributedCOM'] or EventID!=10016)]]", dcom, false},
        {"*[System[(Provider[@Name!='Microsoft-Windows-DistributedCOM'] or EventID!=10016)]]", other, true},
        {"*[System[(Provider[@Name!='Microsoft-Windows-DistributedCOM'] or EventID!=10016)]]", none, false},
    };
    for (const Case& c : cases) {
        auto f = XPathFilter::compile(c.query);
        ASSERT_TRUE(f.has_value()) << c.query;
        EXPECT_EQ(f->matches(c.facts, BASE_TIME), c.expected) << c.query;
    }
}

// What the reader asks for, and the plain predicate it means.
struct Filter {
    std::optional<std::vector<int>> levels;
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> ranges;
    bool hide_noise = false;
    std::uint64_t window_ms = 0;
    std::optional<std::uint64_t> before;
};

struct Ev {
    std::uint64_t record_id;
    std::uint64_t time;
    int level;
    std::uint32_t event_id;
    std::string provider;
};

// Joins the parts with "or" inside parentheses; the callers below always pass at least one part.
std::string group(const std::vector<std::string>& parts) {
    std::string s = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? " or " : "") + parts[i];
    return s + ")";
}

// Levels above 5 are dropped, range ends are put in order, and an equal pair becomes a single
// `EventID=`. The time clause is always present. Example: levels {2,7}, range (1010,1000) and a
// 1-day window give `*[System[(Level=2) and ((EventID>=1000 and EventID<=1010)) and
// TimeCreated[timediff(@SystemTime) <= 86400000]]]`.
std::string xpath_of(const Filter& f) {
    std::vector<std::string> clauses;
    if (f.levels) {
        std::vector<std::string> parts;
        for (int l : *f.levels) {
            if (l <= 5) parts.push_back("Level=" + std::to_string(l));
        }
        clauses.push_back(group(parts));
    }
    if (f.ranges) {
        std::vector<std::string> parts;
        for (auto [a, b] : *f.ranges) {
            const auto lo = std::min(a, b), hi = std::max(a, b);
            parts.push_back(lo == hi ? "EventID=" + std::to_string(lo)
                                     : "(EventID>=" + std::to_string(lo) + " and EventID<=" + std::to_string(hi) + ")");
        }
        clauses.push_back(group(parts));
    }
    if (f.hide_noise) clauses.push_back("(Provider[@Name!='Microsoft-Windows-DistributedCOM'] or EventID!=10016)");
    clauses.push_back("TimeCreated[timediff(@SystemTime) <= " + std::to_string(f.window_ms) + "]");
    if (f.before) clauses.push_back("EventRecordID<" + std::to_string(*f.before));
    std::string joined;
    for (std::size_t i = 0; i < clauses.size(); ++i) joined += (i ? " and " : "") + clauses[i];
    return "*[System[" + joined + "]]";
}

// Applies the same rules directly to an event.
bool predicate(const Filter& f, const Ev& e, std::uint64_t now) {
    if (f.levels && std::none_of(f.levels->begin(), f.levels->end(), [&](int l) { return l <= 5 && l == e.level; }))
        return false;
    if (f.ranges && std::none_of(f.ranges->begin(), f.ranges->end(), [&](auto r) {
            return e.event_id >= std::min(r.first, r.second) && e.event_id <= std::max(r.first, r.second);
        }))
        return false;
    if (f.hide_noise && e.provider == "Microsoft-Windows-DistributedCOM" && e.event_id == 10016) return false;
    // Age is in whole milliseconds, truncated; events in the future get a negative age and always
    // pass the window.
    const std::int64_t age_ms = (static_cast<std::int64_t>(now) - static_cast<std::int64_t>(e.time)) / 10000;
    // Only an age above the window fails, so an age equal to the window passes, matching `<=`.
    if (age_ms > static_cast<std::int64_t>(f.window_ms)) return false;
    if (f.before && e.record_id >= *f.before) return false;
    return true;
}

TEST(EventLogXPath, ReaderFiltersSelectExactlyWhatThePredicateSelects) {
    std::mt19937_64 rng(20261213);
    // `now` is 40 days after `BASE_TIME`, so even a 35-day-old event stays after `BASE_TIME`.
    const std::uint64_t now = BASE_TIME + 40ull * 86400 * TICKS_PER_SECOND;
    const std::vector<std::string> providers = {"Microsoft-Windows-DistributedCOM", "Service Control Manager",
                                                "Microsoft-Windows-Kernel-General", "O'Brien & Sons <x>"};
    // Includes the extremes 0 and 65535 and both ends of the 1000 to 1010 range.
    const std::vector<std::uint32_t> ids = {0, 1, 7, 1000, 1005, 1010, 4624, 7036, 10016, 65535};
    std::vector<Ev> events;
    TempFolder folder;
    StoreBuilder b(folder.path());
    b.channel("System");
    for (std::uint64_t r = 1; r <= 600; ++r) {
        Ev e;
        e.record_id = r;
        // Whole milliseconds, up to 35 days old and a few in the future.
        e.time = now - (rng() % (35ull * 86400 * 1000)) * TICKS_PER_MS + (r % 50 == 0 ? 5000 * TICKS_PER_MS : 0);
        // Levels 0 to 7, so some events have levels that no level clause can select.
        e.level = static_cast<int>(rng() % 8);
        e.event_id = ids[rng() % ids.size()];
        e.provider = providers[rng() % providers.size()];
        EventXml x = testing::sample_event(e.record_id, e.time, static_cast<std::uint8_t>(e.level), e.event_id, e.provider);
        b.event(x);
        events.push_back(e);
    }
    b.write();
    SimEventLogOptions options;
    options.now = [&] { return time_from_filetime(now); };
    auto log = SimEventLog::open(folder.path(), options);
    ASSERT_TRUE(log.has_value());
    EVT_HANDLE context = (*log)->EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem);

    for (int round = 0; round < 300; ++round) {
        Filter f;
        if (rng() % 3 != 0) {
            std::vector<int> levels;
            const int n = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < n; ++i) levels.push_back(static_cast<int>(rng() % 8));
            // The level list is kept only if some entry is at most 5, so `group` never gets an
            // empty list.
            if (std::any_of(levels.begin(), levels.end(), [](int l) { return l <= 5; })) f.levels = levels;
        }
        if (rng() % 2 == 0) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
            const int n = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) ranges.emplace_back(ids[rng() % ids.size()], ids[rng() % ids.size()]);
            f.ranges = ranges;
        }
        f.hide_noise = rng() % 2 == 0;
        const std::uint64_t days[] = {1, 7, 30};
        f.window_ms = days[rng() % 3] * 86400000ull;
        // `before` runs from 1 to 650; values above 601 exclude no record of the 600.
        if (rng() % 3 == 0) f.before = 1 + rng() % 650;

        const std::string xpath = xpath_of(f);
        std::vector<std::uint64_t> expected;
        // Walks newest first, because the query uses `EvtQueryReverseDirection`.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (predicate(f, *it, now)) expected.push_back(it->record_id);
        }
        EVT_HANDLE q = (*log)->EvtQuery(nullptr, u"System", to_utf16(xpath).c_str(),
                                        EvtQueryChannelPath | EvtQueryReverseDirection);
        ASSERT_NE(q, nullptr) << xpath;
        std::vector<std::uint64_t> got;
        EVT_HANDLE handles[16];
        DWORD returned = 0;
        std::vector<std::uint64_t> buffer(64);
        // Fetches up to 16 handles at a time until `EvtNext` returns false; the next assert
        // requires that to mean no more items.
        while ((*log)->EvtNext(q, 16, handles, 2000, 0, &returned)) {
            for (DWORD i = 0; i < returned; ++i) {
                DWORD used = 0, count = 0;
                ASSERT_TRUE((*log)->EvtRender(context, handles[i], EvtRenderEventValues, 512, buffer.data(), &used, &count));
                got.push_back(reinterpret_cast<const EVT_VARIANT*>(buffer.data())[EvtSystemEventRecordId].UInt64Val);
                (*log)->EvtClose(handles[i]);
            }
        }
        ASSERT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
        (*log)->EvtClose(q);
        ASSERT_EQ(got, expected) << xpath;
    }
    (*log)->EvtClose(context);
    EXPECT_EQ((*log)->open_handles(), 0u);
}

}  // namespace
}  // namespace quillmar::platform::sim::events
