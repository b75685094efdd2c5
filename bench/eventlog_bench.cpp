// The simulated Event Log on the demo machine: how long the demo event logs
// take to generate and to bring up to date, how big they are, and how fast an
// XPath-filtered newest-first scan runs over every channel, the way the reader
// walks them (EvtNext in batches of 16, system values rendered per event).
//
//   eventlog_bench [--keep FOLDER]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/eventlog.hpp"
#include "platform/sim/events/demo_events.hpp"
#include "platform/sim/events/sim_event_log.hpp"
#include "platform/sim/events/text.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = quillmar::platform::sim::events;
using namespace quillmar::platform;
using Clock = std::chrono::steady_clock;

// Elapsed seconds as a double, on the steady clock, so wall-clock changes do not skew the timings.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `events` counts newline characters, so one event per line is assumed.
struct StoreSize {
    std::uint64_t events = 0;
    std::uint64_t bytes = 0;
    std::size_t files = 0;
};

// Looks only at the folder's own entries, not subfolders, and only at `.jsonl` files. Each file is
// read in 1 MiB chunks. Only the `gcount` bytes of each read are counted, so the short final chunk
// is counted correctly. A last line with no newline is not counted.
StoreSize measure(const fs::path& events_folder) {
    StoreSize s;
    for (const auto& entry : fs::directory_iterator(events_folder)) {
        if (entry.path().extension() != ".jsonl") continue;
        ++s.files;
        s.bytes += entry.file_size();
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            s.events += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + in.gcount(), '\n'));
        }
    }
    return s;
}

// On ERROR_INSUFFICIENT_BUFFER the buffer grows to `used` characters and the same entry is fetched
// again. Any other failure, including the end of the enumeration, ends the loop. Each name is
// taken from the buffer up to its terminating zero.
std::vector<std::u16string> channel_names(EventLogApi& api) {
    std::vector<std::u16string> names;
    EVT_HANDLE e = api.EvtOpenChannelEnum(nullptr, 0);
    std::vector<char16_t> buffer(1024);
    for (;;) {
        DWORD used = 0;
        if (!api.EvtNextChannelPath(e, static_cast<DWORD>(buffer.size()), buffer.data(), &used)) {
            if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                buffer.resize(used);
                continue;
            }
            break;
        }
        names.emplace_back(buffer.data());
    }
    api.EvtClose(e);
    return names;
}

// Event count, total UTF-16 XML bytes (XML scans only) and elapsed seconds.
struct ScanResult {
    std::uint64_t events = 0;
    std::uint64_t xml_bytes = 0;
    double seconds = 0;
};

// Every channel, newest first, as the reader does it; `render_xml` also
// renders each event's XML as the conversion would need.
ScanResult scan(EventLogApi& api, const std::vector<std::u16string>& channels, const std::u16string& xpath, bool render_xml) {
    ScanResult r;
    // One system render context serves every event in every channel, so its setup cost lies
    // outside the timed loop.
    EVT_HANDLE context = api.EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem);
    std::vector<std::uint64_t> values(64);
    std::vector<char16_t> xml(4096);
    const auto start = Clock::now();
    for (const std::u16string& channel : channels) {
        // EvtQueryReverseDirection makes each channel yield newest events first.
        EVT_HANDLE q = api.EvtQuery(nullptr, channel.c_str(), xpath.c_str(), EvtQueryChannelPath | EvtQueryReverseDirection);
        if (q == nullptr) continue;  // denied or not supported
        EVT_HANDLE batch[16];
        DWORD returned = 0;
        // Each call asks for up to 16 handles and waits at most 2000 ms. The loop ends when
        // EvtNext fails, for example when no events are left.
        while (api.EvtNext(q, 16, batch, 2000, 0, &returned)) {
            for (DWORD i = 0; i < returned; ++i) {
                DWORD used = 0;
                DWORD count = 0;
                // The buffer size is passed in bytes, so elements times 8. On a too-small buffer,
                // `used` bytes are rounded up to whole 64-bit elements: 530 becomes 67 elements
                // (536 bytes). The buffer is kept across events and channels, so it only ever
                // grows.
                while (!api.EvtRender(context, batch[i], EvtRenderEventValues, static_cast<DWORD>(values.size() * 8),
                                      values.data(), &used, &count) &&
                       GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                    values.resize((used + 7) / 8);
                }
                if (render_xml) {
                    // XML is UTF-16, so capacity is elements times 2 bytes. An odd `used` of 9001
                    // becomes 4501 characters.
                    while (!api.EvtRender(nullptr, batch[i], EvtRenderEventXml, static_cast<DWORD>(xml.size() * 2), xml.data(),
                                          &used, &count) &&
                           GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                        xml.resize((used + 1) / 2);
                    }
                    // `used` comes from the final, successful render, so each event adds its XML
                    // size exactly once.
                    r.xml_bytes += used;
                }
                // Each event handle is closed as soon as it has been rendered. The open-handle
                // count printed at the end shows whether any stayed open.
                api.EvtClose(batch[i]);
                ++r.events;
            }
        }
        api.EvtClose(q);
    }
    r.seconds = seconds_since(start);
    api.EvtClose(context);
    return r;
}

}  // namespace

// With `--keep FOLDER` the store is built there and left in place. Otherwise it goes in a
// temporary folder named after the process id and is removed at the end.
int main(int argc, char** argv) {
    fs::path keep;
    if (argc == 3 && std::string(argv[1]) == "--keep") keep = argv[2];
    const fs::path machine = keep.empty() ? fs::temp_directory_path() / ("qm-eventlog-bench-" + std::to_string(::getpid())) : keep;
    fs::create_directories(machine);
    const auto now = std::chrono::system_clock::now();

    // Generation, three times; the best and the worst run.
    double best = 1e9;
    double worst = 0;
    // All three runs write into the same folder, and the store is measured once, after the third
    // run.
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        auto made = ev::generate_demo_events(machine, now);
        const double s = seconds_since(start);
        if (!made) {
            std::fprintf(stderr, "generation failed: %s\n", made.error().alternate().c_str());
            return 1;
        }
        best = std::min(best, s);
        worst = std::max(worst, s);
    }
    const StoreSize size = measure(machine / "events");
    // The per-event size divides by at least one, so an empty store prints zero instead of
    // dividing by zero.
    std::printf("generate: %.3f s best, %.3f s worst of 3; %llu events in %zu channels, %.1f MB (%.0f bytes/event)\n", best,
                worst, static_cast<unsigned long long>(size.events), size.files, static_cast<double>(size.bytes) / 1e6,
                static_cast<double>(size.bytes) / static_cast<double>(std::max<std::uint64_t>(size.events, 1)));

    // Bringing a store one day behind up to date.
    {
        // A second store is generated as of 24 hours ago, then refreshed to `now`. The appended
        // count is the line difference before and after. The folder is removed afterwards.
        const fs::path behind = machine / "behind";
        fs::create_directories(behind);
        if (!ev::generate_demo_events(behind, now - std::chrono::hours(24))) return 1;
        const StoreSize before = measure(behind / "events");
        const auto start = Clock::now();
        auto refreshed = ev::refresh_demo_events(behind, now);
        const double s = seconds_since(start);
        if (!refreshed) {
            std::fprintf(stderr, "refresh failed: %s\n", refreshed.error().alternate().c_str());
            return 1;
        }
        const StoreSize after = measure(behind / "events");
        std::printf("refresh one day: %.3f s, %llu events appended\n", s,
                    static_cast<unsigned long long>(after.events - before.events));
        fs::remove_all(behind);
    }

    // The log opens with a callback that always returns true and a clock fixed at the generation
    // `now`. This makes `timediff` filters measure from the same instant the events were made for.
    auto opened = ev::SimEventLog::open(machine / "events", {[] { return true; }, [now] { return now; }});
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", opened.error().alternate().c_str());
        return 1;
    }
    EventLogApi& api = **opened;
    const std::vector<std::u16string> channels = channel_names(api);

    struct Query {
        const char* name;
        std::u16string xpath;
    };
    // The `timediff` limits are milliseconds: 2592000000 is 30 × 86400000 (30 days), 604800000 is
    // 7 days and 86400000 is one day.
    const Query queries[] = {
        {"all, 30 days", u"*[System[TimeCreated[timediff(@SystemTime) <= 2592000000]]]"},
        {"critical+error+warning, 7 days, noise hidden",
         u"*[System[(Level=1 or Level=2 or Level=3) and (Provider[@Name!='Microsoft-Windows-DistributedCOM'] or "
         u"EventID!=10016) and TimeCreated[timediff(@SystemTime) <= 604800000]]]"},
        {"event ids 4624, 7000-7045, 30 days",
         u"*[System[(EventID=4624 or (EventID>=7000 and EventID<=7045)) and TimeCreated[timediff(@SystemTime) <= "
         u"2592000000]]]"},
        {"one day, levels 0-5", u"*[System[(Level=0 or Level=1 or Level=2 or Level=3 or Level=4 or Level=5) and "
                                u"TimeCreated[timediff(@SystemTime) <= 86400000]]]"},
    };

    // The first scan also builds every channel's index.
    const ScanResult cold = scan(api, channels, queries[0].xpath, false);
    std::printf("first scan (builds the index): %llu events in %.3f s\n", static_cast<unsigned long long>(cold.events),
                cold.seconds);
    // Each query scans twice, first values only, then values plus XML. Rates divide by at least
    // 1e-9 s, so an instant scan cannot divide by zero.
    for (const Query& q : queries) {
        const ScanResult values = scan(api, channels, q.xpath, false);
        const ScanResult with_xml = scan(api, channels, q.xpath, true);
        std::printf("%-48s %7llu events: %9.0f events/s (values), %9.0f events/s (values + XML, %.1f MB)\n", q.name,
                    static_cast<unsigned long long>(values.events),
                    static_cast<double>(values.events) / std::max(values.seconds, 1e-9),
                    static_cast<double>(with_xml.events) / std::max(with_xml.seconds, 1e-9),
                    static_cast<double>(with_xml.xml_bytes) / 1e6);
    }
    // `opened` is still alive here, so this count covers every handle the scans left open.
    std::printf("handles still open: %zu\n", (*opened)->open_handles());
    // A folder given with `--keep` is never removed.
    if (keep.empty()) fs::remove_all(machine);
    return 0;
}
