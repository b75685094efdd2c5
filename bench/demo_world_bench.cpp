// The demo machine's world: how long generating and loading it takes, and how
// large it is; and what one registry value costs through the platform layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/registry.hpp"
#include "platform/sim/apis.hpp"
#include "platform/sim/demo_world.hpp"

namespace {

using namespace quillmar::platform;

// Times text generation alone. The `world_bytes` counter holds the size of the text from the last
// iteration only.
void generate_world(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = sim::generate_demo_world_text();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["world_bytes"] = static_cast<double>(bytes);
}

void load_world(benchmark::State& state) {
    // The text is generated once outside the loop, so each iteration times `parse_world` alone.
    // Bytes processed is iterations times text size: 100 iterations over 2,000,000 bytes report
    // 200,000,000.
    const auto text = sim::generate_demo_world_text();
    for (auto _ : state) {
        auto world = sim::parse_world(text, std::chrono::system_clock::now());
        // A failed parse ends the benchmark with the parser's message, so no time is reported for
        // error paths.
        if (!world) {
            state.SkipWithError(world.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(world);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void open_query_close(benchmark::State& state) {
    // The world is parsed once, so each iteration times one open, one query and one close against
    // the same registry.
    auto world = sim::parse_world(sim::generate_demo_world_text(), std::chrono::system_clock::now());
    sim::SimRegistry reg(world);
    for (auto _ : state) {
        HKEY key{};
        reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, KEY_READ,
                          &key);
        // The data buffer holds 512 bytes. `size` goes in as that capacity and the query call may
        // overwrite it.
        std::uint8_t data[512];
        DWORD size = sizeof data;
        DWORD type = 0;
        reg.RegQueryValueExW(key, u"Userinit", nullptr, &type, data, &size);
        reg.RegCloseKey(key);
        benchmark::DoNotOptimize(data);
    }
}

}  // namespace

BENCHMARK(generate_world)->Unit(benchmark::kMillisecond);
BENCHMARK(load_world)->Unit(benchmark::kMillisecond);
BENCHMARK(open_query_close)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
