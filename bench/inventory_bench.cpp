// read_inventory's work per table on the demo machine (or QUILLMAR_MACHINE):
// the collector, the row objects, de-duplication and the timestamp.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "read/inventory/tables.hpp"
#include "read/inventory/snapshot.hpp"

namespace {

using quillmar::read::inventory::read_table;

// Each iteration times a whole `read_table` call. An error skips the benchmark with its message.
// `rows` reports the row count of the last page read.
void read_one_table(benchmark::State& state, const char* table) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto page = read_table(table);
        if (!page) {
            state.SkipWithError(page.error().message.c_str());
            return;
        }
        rows = page->rows.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The table is read once before the loop, so only `build_snapshot` is timed. The fixed identifier,
// timestamp and version strings give every iteration the same input. A failed build records 0
// bytes instead of skipping.
void snapshot_of_table(benchmark::State& state, const char* table) {
    auto page = read_table(table);
    if (!page) {
        state.SkipWithError(page.error().message.c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = quillmar::read::inventory::build_snapshot(table, "0123456789abcdef0123456789abcdef",
                                                              "2025-01-01T00:00:00+00:00", "3.0.1", page->rows);
        bytes = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// BENCHMARK_CAPTURE passes the table name as the extra argument. `task_info` and `device_drivers`
// get read timings only, with no snapshot timing.
BENCHMARK_CAPTURE(read_one_table, task_info, "task_info")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_one_table, startup_apps, "startup_apps")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_one_table, service_info, "service_info")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_one_table, device_drivers, "device_drivers")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_one_table, installed_software, "installed_software")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(snapshot_of_table, startup_apps, "startup_apps")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(snapshot_of_table, service_info, "service_info")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(snapshot_of_table, installed_software, "installed_software")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
