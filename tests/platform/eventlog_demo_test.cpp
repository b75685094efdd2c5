// The demo machine's event logs: their shape, what the Event Log API makes of
// them, and that a refresh appends exactly what a generation would hold.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/events/event_store_builder.hpp"
#include "platform/sim/events/demo_events.hpp"
#include "platform/sim/events/sim_event_log.hpp"

namespace quillmar::platform::sim::events {
namespace {

using testing::StoreBuilder;
using testing::TempFolder;

namespace fs = std::filesystem;

// 2026-12-01T12:34:56Z.
const std::chrono::system_clock::time_point REFERENCE = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} +
                                                        std::chrono::hours(12) + std::chrono::minutes(34) +
                                                        std::chrono::seconds(56);
// FILETIME ticks are 100 ns each, so one day is 86,400 s × 10^7 ticks = 864,000,000,000.
constexpr std::uint64_t TICKS_PER_DAY = 864000000000ull;

// Calls `f(line, index)` for each line of `file`, without holding the file.
template <class F>
void for_each_line(const fs::path& file, F&& f) {
    // Reads the file in 1 MiB chunks and gathers any line split across two chunks in carry. Text
    // after the last newline is kept in carry and is never passed to f.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::string carry;
    std::size_t index = 0;
    // The read that reaches end of file clears the stream's state, but gcount still gives the
    // partial chunk, which is handled before the loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(in.gcount()));
        // Each line is passed either as a view into the buffer or as the carried prefix joined to
        // it; these views are only valid during the call to f.
        for (std::size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
            if (carry.empty()) {
                f(chunk.substr(0, nl), index++);
            } else {
                carry.append(chunk.substr(0, nl));
                f(std::string_view(carry), index++);
                carry.clear();
            }
        }
        // Keeps whatever follows the last newline so the next read can complete it.
        carry.append(chunk);
    }
}

// Copies every line, because the views that for_each_line hands out die after each callback.
std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    for_each_line(file, [&](std::string_view line, std::size_t) { lines.emplace_back(line); });
    return lines;
}

// The text between `open` and the next `close`, or nothing.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
    // For example, between("<a>12</a>", "<a>", "</a>") finds a = 0 and b = 5 and returns the
    // substring of length 2 at offset 3, "12".
    const std::size_t a = text.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string_view::npos) return std::nullopt;
    return text.substr(a + open.size(), b - a - open.size());
}

// A line without an id gives 0; stoull throws if the text between the tags is not a number.
std::uint64_t record_of(std::string_view line) {
    auto text = between(line, "<EventRecordID>", "</EventRecordID>");
    return text ? std::stoull(std::string(*text)) : 0;
}
// Returns 0 when the attribute is missing or does not parse; otherwise the result is compared
// below with filetime_from values, so it uses the same ticks.
std::uint64_t time_of(std::string_view line) {
    auto text = between(line, "SystemTime='", "'");
    return text ? parse_system_time(*text).value_or(0) : 0;
}
// Erases the opening tag and the number but keeps the closing tag, so two lines that differ only
// in their record id compare equal.
std::string without_record_id(std::string_view line) {
    const std::size_t a = line.find("<EventRecordID>");
    const std::size_t b = line.find("</EventRecordID>");
    std::string out(line);
    if (a != std::string_view::npos && b != std::string_view::npos) out.erase(a, b - a);
    return out;
}

// One generated demo machine. Generating takes a second or two, so the checks
// below share one.
struct DemoStore {
    // The folder owns the generated store for as long as the test runs; the manifest is filled in
    // after generation.
    TempFolder folder;
    Manifest manifest;

    fs::path events() const { return folder.path() / "events"; }
    // An unknown name records a failure and returns the first channel, so the caller still gets a
    // reference and goes on.
    const ChannelInfo& channel(std::string_view name) const {
        for (const ChannelInfo& c : manifest.channels)
            if (c.name == name) return c;
        ADD_FAILURE() << "no channel " << name;
        return manifest.channels.front();
    }
    std::shared_ptr<SimEventLog> open_api(bool elevated) const {
        // Opens the store with an elevation callback that answers `elevated` and a clock fixed at
        // REFERENCE. When opening fails, it records a failure and returns null.
        auto api = SimEventLog::open(events(), {[elevated] { return elevated; }, [] { return REFERENCE; }});
        EXPECT_TRUE(api) << (api ? "" : api.error().alternate());
        return api ? *api : nullptr;
    }
};

void has_the_channels_and_volume_of_a_busy_pc(const DemoStore& demo) {
    const auto& channels = demo.manifest.channels;
    EXPECT_GE(channels.size(), 40u);
    std::size_t operational = 0;
    // A name counts as operational when it starts with "Microsoft-Windows-" and contains a slash,
    // such as "Microsoft-Windows-Ntfs/Operational".
    for (const ChannelInfo& c : channels) operational += c.name.starts_with("Microsoft-Windows-") && c.name.find('/') != std::string::npos;
    EXPECT_GE(operational, 30u);
    for (const char* name : {"Application", "System", "Setup", "Windows PowerShell", "ForwardedEvents"}) {
        EXPECT_EQ(demo.channel(name).access, ChannelAccess::User) << name;
    }
    EXPECT_EQ(demo.channel("Security").access, ChannelAccess::Admin);
    std::size_t stopping = 0, unqueryable = 0;
    for (const ChannelInfo& c : channels) {
        // Exactly one channel has an injected error after some events, and exactly one cannot be
        // queried.
        stopping += c.faults.next_error_after.has_value();
        unqueryable += !c.query;
    }
    EXPECT_EQ(stopping, 1u);
    EXPECT_EQ(unqueryable, 1u);

    const std::uint64_t reference = filetime_from(REFERENCE);
    std::uint64_t total = 0;
    std::size_t busiest_day = 0;
    std::size_t unconvertible = 0, unrenderable = 0;
    for (const ChannelInfo& c : channels) {
        SCOPED_TRACE(c.name);
        std::map<std::uint64_t, std::size_t> per_day;
        std::uint64_t previous_record = 0, previous_time = 0;
        std::size_t out_of_order = 0;
        for_each_line(demo.events() / c.file, [&](std::string_view line, std::size_t) {
            ++total;
            const std::uint64_t record = record_of(line);
            const std::uint64_t time = time_of(line);
            // The window is the 30 days that end at REFERENCE: the start is excluded and REFERENCE
            // itself is included.
            const bool in_window = time > reference - 30 * TICKS_PER_DAY && time <= reference;
            // Times must never go back, and each record id must be one more than the last; a
            // previous id of 0 skips the id check for the first line.
            const bool in_order = time >= previous_time && (previous_record == 0 || record == previous_record + 1);
            if (!in_window || !in_order) {
                // Only the first two offending lines of a channel are printed, but out_of_order
                // counts all of them.
                if (++out_of_order < 3) ADD_FAILURE() << (in_window ? "out of order: " : "outside the window: ") << line;
            }
            previous_record = record;
            previous_time = time;
            // Groups events by whole-day index of the tick count, so busiest_day is the largest
            // number of events on one day in any channel.
            ++per_day[time / TICKS_PER_DAY];
            // Lines with an empty channel or an empty event id count as unconvertible, and a
            // "fault" key marks a line that will not render; each kind must number between 2 and
            // 40.
            unconvertible += line.find("<Channel></Channel>") != std::string::npos ||
                             line.find("'></EventID>") != std::string::npos || line.find("<EventID></EventID>") != std::string::npos;
            unrenderable += line.find(R"("fault":)") != std::string::npos;
        });
        EXPECT_EQ(out_of_order, 0u);
        for (const auto& [day, count] : per_day) busiest_day = std::max(busiest_day, count);
    }
    EXPECT_GE(total, 300000u);
    EXPECT_GT(busiest_day, 5000u);
    EXPECT_GE(unconvertible, 2u);
    EXPECT_LE(unconvertible, 40u);
    EXPECT_GE(unrenderable, 2u);
    EXPECT_LE(unrenderable, 40u);
}

void events_are_well_formed_and_name_their_machine(const DemoStore& demo) {
    std::set<std::string> providers;
    std::size_t sampled = 0, with_data = 0;
    for (const ChannelInfo& c : demo.manifest.channels) {
        for_each_line(demo.events() / c.file, [&](std::string_view line, std::size_t i) {
            if (i % 37 != 0) return;
            const auto j = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(j.is_object() && j["xml"].is_string()) << line;
            const std::string xml = j["xml"].get<std::string>();
            const SystemValues v = read_system_values(xml);
            ASSERT_TRUE(v.provider_name && v.time_created && v.record_id && v.level) << xml;
            EXPECT_LE(*v.level, 5) << xml;
            if (!v.channel) return;  // one of the few events that cannot be converted
            // Forwarded events name the channel and computer they came from, so both must differ
            // from this store's.
            if (c.name == "ForwardedEvents") {
                EXPECT_NE(*v.channel, c.name);
                EXPECT_NE(v.computer, DEMO_COMPUTER_NAME);
            } else {
                EXPECT_EQ(*v.channel, c.name) << xml;
                EXPECT_EQ(v.computer, DEMO_COMPUTER_NAME);
            }
            providers.insert(*v.provider_name);
            with_data += xml.find("<Data") != std::string::npos || xml.find("<UserData>") != std::string::npos;
            ++sampled;
        });
    }
    EXPECT_GE(providers.size(), 40u);
    // More than nine tenths of the sampled events must carry event data; for 1000 sampled, at
    // least 901.
    EXPECT_GT(with_data, sampled * 9 / 10);
}

void the_api_sees_security_only_when_elevated_and_the_odd_channels(const DemoStore& demo) {
    auto user = demo.open_api(false);
    auto admin = demo.open_api(true);
    ASSERT_TRUE(user && admin);
    const DWORD flags = EvtQueryChannelPath | EvtQueryReverseDirection;
    // Security is refused without elevation, and the analytic channel is refused even with it;
    // each failure has its own error.
    EXPECT_EQ(user->EvtQuery(nullptr, u"Security", u"*", flags), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(admin->EvtQuery(nullptr, u"Microsoft-Windows-Kernel-EventTracing/Analytic", u"*", flags), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // Drains a query in batches of 16, closing every event handle so the open-handle counts can
    // return to zero. It can store the error that ended the loop.
    auto count = [&](EventLogApi& api, const char16_t* path, const char16_t* xpath, DWORD* end_error = nullptr) {
        EVT_HANDLE q = api.EvtQuery(nullptr, path, xpath, flags);
        EXPECT_NE(q, nullptr);
        std::size_t n = 0;
        EVT_HANDLE batch[16];
        DWORD returned = 0;
        while (api.EvtNext(q, 16, batch, 1000, 0, &returned)) {
            n += returned;
            for (DWORD i = 0; i < returned; ++i) api.EvtClose(batch[i]);
        }
        if (end_error) *end_error = GetLastError();
        api.EvtClose(q);
        return n;
    };
    EXPECT_GT(count(*admin, u"Security", u"*"), 60000u);

    // DistributedCOM 10016 is frequent noise in System, and the noise clause
    // removes exactly it.
    const std::size_t system = count(*user, u"System", u"*");
    const std::size_t dcom =
        count(*user, u"System", u"*[System[Provider[@Name='Microsoft-Windows-DistributedCOM'] and EventID=10016]]");
    const std::size_t quiet = count(
        *user, u"System", u"*[System[(Provider[@Name!='Microsoft-Windows-DistributedCOM'] or EventID!=10016)]]");
    // 30u * 20 means more than 600 such events, which is more than 20 a day over the 30-day
    // window.
    EXPECT_GT(dcom, 30u * 20);
    // By De Morgan's law the second filter is the exact negation of the first, so the two counts
    // together must make up all of System.
    EXPECT_EQ(dcom + quiet, system);

    // The damaged log stops part way with an error, not with the end.
    DWORD end = 0;
    EXPECT_EQ(count(*user, u"Microsoft-Windows-Ntfs/Operational", u"*", &end), 100u);
    EXPECT_EQ(end, 1500u);
    // Every query and event handle opened by count must have been closed.
    EXPECT_EQ(user->open_handles(), 0u);
    EXPECT_EQ(admin->open_handles(), 0u);
}

void refresh_appends_what_a_generation_would_hold(const DemoStore& demo) {
    TempFolder behind;
    // Generates a store as of 26 hours before REFERENCE, so the refresh below has a day and two
    // hours to catch up on.
    ASSERT_TRUE(generate_demo_events(behind.path(), REFERENCE - std::chrono::hours(26)));
    const fs::path store = behind.path() / "events";
    // Two processes starting at once both refresh; the events land once.
    Status first, second;
    // Both refreshes run against the same store at once, and both must report success.
    std::thread other([&] { second = refresh_demo_events(behind.path(), REFERENCE); });
    first = refresh_demo_events(behind.path(), REFERENCE);
    other.join();
    ASSERT_TRUE(first) << first.error().alternate();
    ASSERT_TRUE(second) << second.error().alternate();

    // The channels with boot and shutdown events, quirks, forwarded events and
    // a busy day; the others are made the same way.
    const std::uint64_t window_start = filetime_from(REFERENCE) - 30 * TICKS_PER_DAY;
    std::size_t compared = 0;
    for (const char* name : {"System", "Application", "ForwardedEvents", "Setup", "Microsoft-Windows-DNS-Client/Operational",
                             "Microsoft-Windows-Diagnostics-Performance/Operational", "HardwareEvents"}) {
        const ChannelInfo& c = demo.channel(name);
        SCOPED_TRACE(c.name);
        const auto fresh = read_lines(demo.events() / c.file);
        const auto old = read_lines(store / c.file);
        std::vector<std::string> recent;
        std::uint64_t previous = 0;
        // Record ids must keep counting up across the old and appended events. Only events after
        // the window start are compared, with their ids removed, against a store generated fresh
        // at REFERENCE.
        for (const std::string& line : old) {
            if (previous != 0) {
                ASSERT_EQ(record_of(line), previous + 1);  // numbering goes on
            }
            previous = record_of(line);
            if (time_of(line) > window_start) recent.push_back(without_record_id(line));
        }
        // The refreshed store must hold the same number of recent events as the fresh one, and the
        // same text line for line.
        ASSERT_EQ(recent.size(), fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(recent[i], without_record_id(fresh[i]));
        compared += fresh.size();
    }
    EXPECT_GE(compared, 50000u);

    // Already up to date, or asked for an earlier time: nothing changes.
    const auto size_before = fs::file_size(store / demo.channel("System").file);
    ASSERT_TRUE(refresh_demo_events(behind.path(), REFERENCE));
    // Neither call may change the file, so its size stays the same.
    ASSERT_TRUE(refresh_demo_events(behind.path(), REFERENCE - std::chrono::hours(5)));
    EXPECT_EQ(fs::file_size(store / demo.channel("System").file), size_before);
}

// A store built by StoreBuilder is not recognised as a demo store, so refreshing it succeeds,
// leaves its channel file unchanged and leaves no temporary manifest behind.
TEST(DemoEvents, RefreshLeavesOtherStoresAlone) {
    TempFolder other;
    StoreBuilder b(other.path() / "events");
    fs::create_directories(other.path() / "events");
    b.channel("System").events(3);
    b.write();
    EXPECT_FALSE(is_demo_event_store(other.path() / "events"));
    const auto before = read_lines(other.path() / "events" / "ch0.jsonl");
    ASSERT_TRUE(refresh_demo_events(other.path(), REFERENCE));
    EXPECT_EQ(read_lines(other.path() / "events" / "ch0.jsonl"), before);
    EXPECT_FALSE(fs::exists(other.path() / "events" / "manifest.json.tmp"));
}

// Generates one store and runs the four groups of checks on it in turn, each under its own trace
// label so a failure names its group.
TEST(DemoEvents, GeneratedLogsAndTheirRefresh) {
    DemoStore demo;
    auto made = generate_demo_events(demo.folder.path(), REFERENCE);
    ASSERT_TRUE(made) << made.error().alternate();
    EXPECT_TRUE(is_demo_event_store(demo.events()));
    auto manifest = load_manifest(demo.events());
    ASSERT_TRUE(manifest) << manifest.error().alternate();
    // The manifest is copied into demo before any check runs, because channel() and every check
    // read it.
    demo.manifest = *manifest;

    {
        SCOPED_TRACE("channels and volume");
        has_the_channels_and_volume_of_a_busy_pc(demo);
    }
    {
        SCOPED_TRACE("well-formed events");
        events_are_well_formed_and_name_their_machine(demo);
    }
    {
        SCOPED_TRACE("through the Event Log API");
        the_api_sees_security_only_when_elevated_and_the_odd_channels(demo);
    }
    {
        SCOPED_TRACE("refresh");
        refresh_appends_what_a_generation_would_hold(demo);
    }
}

}  // namespace
}  // namespace quillmar::platform::sim::events
