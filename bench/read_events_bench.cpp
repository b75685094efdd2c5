// Times the first read_events page on the demo machine and the conversion of
// event XML against a DOM parse of the same text. Not run by ctest.
//
//   read_events_bench [rounds] [convert]     ("convert": skip the page timings)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/sim/machine.hpp"
#include "read/events/channels.hpp"
#include "read/events/reader.hpp"

namespace ev = quillmar::read::events;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed milliseconds as a double, on the steady clock.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// For an even count this takes the upper of the two middle values: sorted [1, 2, 3, 4] gives 3. An
// empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// `first_ms`, `records` and `more` come from the first read. `median_ms` and `best_ms` come from
// the later rounds only.
struct PageTiming {
    double first_ms = 0;
    double median_ms = 0;
    double best_ms = 0;
    std::size_t records = 0;
    bool more = false;
};

// Runs `rounds + 1` reads on one backend. Round 0 is timed apart as the cold read. When `next` is
// given, it receives that first page's cursor. A failed read ends the process with exit code 1.
PageTiming time_page(const ev::EventQuery& query, int rounds, std::optional<ev::Cursor>* next = nullptr) {
    ev::WindowsEventBackend backend;
    PageTiming t;
    std::vector<double> runs;
    for (int i = 0; i <= rounds; ++i) {
        auto start = Clock::now();
        auto page = ev::read_event_page(backend, "00000000000000000000000000000000", 7, query, ev::EVENT_PAGE_LIMIT);
        double ms = ms_since(start);
        if (!page) {
            std::fprintf(stderr, "read failed: %s\n", page.error().alternate().c_str());
            std::exit(1);
        }
        if (i == 0) {
            t.first_ms = ms;
            t.records = page->records.size();
            t.more = page->more;
            if (next) *next = page->next;
        } else {
            runs.push_back(ms);
        }
    }
    t.median_ms = median(runs);
    t.best_ms = runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
    return t;
}

// The XML of up to `limit` events, newest first across the channels.
std::vector<std::pair<std::string, std::string>> sample_xml(std::size_t limit) {
    // Channels are walked in listing order with a 30-value default-query filter. Events are taken
    // from each until the source runs dry or `limit` is reached. A channel whose query fails to
    // open is skipped.
    ev::WindowsEventBackend backend;
    std::vector<std::pair<std::string, std::string>> out;
    auto channels = ev::list_channels();
    if (!channels) return out;
    ev::EventQuery query;
    for (const auto& channel : *channels) {
        auto source = backend.open_query(channel, ev::build_event_xpath(30, query, channel));
        if (!source) continue;
        while (out.size() < limit) {
            auto xml = (*source)->take_event_xml();
            if (!xml) break;
            out.emplace_back(channel, std::move(*xml));
        }
        if (out.size() >= limit) break;
    }
    return out;
}

void time_pages(int rounds);
int time_conversion(int rounds);

}  // namespace

// `rounds` is at least 1, even when the argument parses to 0 or less, and defaults to 10. Without
// a demo machine folder nothing is timed and the exit code is 1.
int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const bool convert_only = argc > 2 && std::string_view(argv[2]) == "convert";
    auto folder = quillmar::platform::sim::machine_folder();
    if (!folder) {
        std::fprintf(stderr, "no demo machine: %s\n", folder.error().alternate().c_str());
        return 1;
    }

    if (!convert_only) time_pages(rounds);
    // The exit code is the conversion step's result: 1 when no XML could be sampled.
    return time_conversion(rounds);
}

namespace {

// Channel listing is timed on its own, before any page.
void time_pages(int rounds) {
    ev::EventQuery alerts_levels;
    alerts_levels.levels = std::vector<std::uint8_t>{1, 2, 3};
    auto listing_start = Clock::now();
    auto channels = ev::list_channels();
    double listing_ms = ms_since(listing_start);
    std::printf("channels listed: %zu in %.2f ms\n", channels ? channels->size() : 0, listing_ms);

    // QM_BENCH_OPEN_FIRST=1: open every channel once before the first page, to
    // tell the channels' indexing apart from the rest of a first page.
    if (std::getenv("QM_BENCH_OPEN_FIRST") && channels) {
        ev::WindowsEventBackend backend;
        auto start = Clock::now();
        for (const auto& channel : *channels) (void)backend.open_query(channel, "*");
        std::printf("every channel opened once: %.2f ms\n", ms_since(start));
    }
    // The all-levels first page supplies the cursor for the second-page timing. The second-page
    // query sets only `before`.
    auto levels = time_page(alerts_levels, rounds);
    std::printf("read_events 7 days, levels 1-3: %zu records, more=%s; first %.2f ms, median %.2f ms, best %.2f ms\n",
                levels.records, levels.more ? "true" : "false", levels.first_ms, levels.median_ms, levels.best_ms);
    std::optional<ev::Cursor> next;
    auto all = time_page(ev::EventQuery{}, rounds, &next);
    std::printf("read_events 7 days, all levels: %zu records, more=%s; first %.2f ms, median %.2f ms, best %.2f ms\n",
                all.records, all.more ? "true" : "false", all.first_ms, all.median_ms, all.best_ms);
    // The second-page timing runs only when the first all-levels read returned a cursor.
    if (next) {
        ev::EventQuery second;
        second.before = next;
        auto t = time_page(second, rounds);
        std::printf("read_events 7 days, all levels, second page: %zu records; median %.2f ms, best %.2f ms\n",
                    t.records, t.median_ms, t.best_ms);
    }
}

int time_conversion(int rounds) {
    auto sample = sample_xml(20000);
    std::size_t bytes = 0;
    for (const auto& [c, x] : sample) bytes += x.size();
    std::printf("sample: %zu events, %.1f KiB of XML\n", sample.size(), bytes / 1024.0);
    // An empty sample stops here, before any rate is divided by it.
    if (sample.empty()) return 1;

    std::vector<double> convert_runs, dom_runs;
    std::size_t converted = 0, parsed = 0;
    // Each round runs both, in alternating order, so that neither profits from the other's cache.
    auto run_conversion = [&] {
        auto start = Clock::now();
        converted = 0;
        // `has_value` counts as 0 or 1, so `converted` is the number of events that converted
        // successfully.
        for (const auto& [channel, xml] : sample)
            converted += ev::event_from_xml("00000000000000000000000000000000", channel, xml).has_value();
        convert_runs.push_back(ms_since(start));
    };
    auto run_dom = [&] {
        auto start = Clock::now();
        parsed = 0;
        for (const auto& [channel, xml] : sample) {
            // A fresh document per event puts each parse's allocation and teardown inside the
            // timing, as with conversion.
            pugi::xml_document doc;
            parsed += static_cast<bool>(doc.load_buffer(xml.data(), xml.size()));
        }
        dom_runs.push_back(ms_since(start));
    };
    // Even rounds run conversion first and odd rounds run the DOM parse first.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            run_conversion();
            run_dom();
        } else {
            run_dom();
            run_conversion();
        }
    }
    // A rate is count divided by seconds: 20000 records in 40 ms gives 500000 records/s. A ratio
    // above 1 means conversion took longer than the DOM parse.
    double convert_ms = median(convert_runs), dom_ms = median(dom_runs);
    std::printf("conversion: %zu records in %.2f ms = %.0f records/s\n", converted, convert_ms,
                converted / (convert_ms / 1000.0));
    std::printf("pugixml DOM parse: %zu documents in %.2f ms = %.0f documents/s\n", parsed, dom_ms,
                parsed / (dom_ms / 1000.0));
    std::printf("conversion / DOM parse time: %.2f\n", convert_ms / dom_ms);
    return 0;
}

}  // namespace
