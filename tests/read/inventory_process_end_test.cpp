// The program is asked to quit while the page's first inventory reads still run
// on other threads: the process must end with the code it was given, not in the
// destruction of the machine's interfaces that those reads are still using.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/runtime.hpp"
#include "inventory_machine.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {
namespace {

using nlohmann::json;
using testing::TinyMachine;

constexpr std::array<std::string_view, 3> TABLES = {"device_drivers", "installed_software", "service_info"};
constexpr int READERS = 6;

// Runs in the death test's child: readers that never stop, then the end of the
// process once each of them is between reads or inside one.
void end_while_reads_run() {
    static std::array<std::atomic<long>, READERS> passes{};
    for (int i = 0; i < READERS; ++i) {
        std::thread([i] {
            for (;;) {
                (void)read_table(TABLES[i % TABLES.size()]);
                ++passes[i];
            }
        }).detach();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto all_read = [] {
        for (const auto& p : passes)
            if (p.load() < 2) return false;
        return true;
    };
    while (!all_read()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::string seen;
            for (const auto& p : passes) seen += " " + std::to_string(p.load());
            std::fprintf(stderr, "readers never got going; passes:%s\n", seen.c_str());
            std::_Exit(2);
        }
        // Sleep rather than spin: on two busy cores a spinning poller starves the readers.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fprintf(stderr, "reads in flight\n");
    runtime::end_process(0);
}

TEST(ProcessEnd, EndsWithItsCodeWhileInventoryReadsRun) {
    json devices = json::array();
    for (int i = 0; i < 20; ++i)
        devices.push_back({{"instance_id", "PCI\\DEV_" + std::to_string(i)},
                           {"properties", {{"FriendlyName", "Device " + std::to_string(i)}, {"Class", "Net"}}}});
    TinyMachine machine(json{{"devices", devices}});
    // The race is narrow: each round is a fresh process that ends under running reads.
    for (int round = 0; round < 10; ++round) {
        EXPECT_EXIT(end_while_reads_run(), ::testing::ExitedWithCode(0), "reads in flight") << "round " << round;
    }
}

}  // namespace
}  // namespace quillmar::read::inventory
