// Evidence log timings: the chain check of a 100,000-entry log beside sha256sum
// of the same file, and the latency of one flag at 10,000 entries.
//   evidence_bench [entries-for-verify] [entries-for-flag]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/evidence.hpp"
#include "store/files.hpp"
#include "store/flag.hpp"
#include "store/verify.hpp"

namespace {

using namespace quillmar::store;
using Steady = std::chrono::steady_clock;

constexpr const char* MACHINE = "0123456789abcdef0123456789abcdef";

Json event(int record) {
    return Json{{"v", 1},
                {"id", std::string(MACHINE) + ":System:" + std::to_string(record)},
                {"record_id", record},
                {"log_name", "System"},
                {"computer", "DESKTOP-7QX"},
                {"provider_name", "Service Control Manager"},
                {"level_display_name", "Error"},
                {"time_created", "2026-12-12T09:00:00.000Z"},
                {"event_id", 7000},
                {"message", "The Print Spooler service failed to start due to the following error: Access is denied."}};
}

// A log of `count` flag entries, every fifth one unflagged again.
void write_log(const std::filesystem::path& path, int count) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string prev(GENESIS_HASH);
    auto at = std::chrono::system_clock::now();
    for (int i = 0; i < count; ++i) {
        Json entry = (i % 5 == 4) ? build_entry("unflag", event(i - 1)["id"].get<std::string>(), std::nullopt, at, prev)
                                  : build_entry("flag", event(i)["id"].get<std::string>(), event(i), at, prev);
        prev = entry["hash"];
        out << canonical_json(entry) << '\n';
    }
}

double seconds_since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int verify_entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int flag_entries = argc > 2 ? std::atoi(argv[2]) : 10000;
    char pattern[] = "/tmp/quillmar-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path data = pattern;
    const auto log = evidence_path(data, MACHINE);

    write_log(log, verify_entries);
    const auto bytes = std::filesystem::file_size(log);
    auto start = Steady::now();
    auto report = verify_evidence_file(data, MACHINE);
    const double verify_s = seconds_since(start);
    if (!report || !report->ok) {
        std::fprintf(stderr, "the generated log did not verify\n");
        return 1;
    }
    const std::string command = "sha256sum '" + log.string() + "' > /dev/null";
    start = Steady::now();
    const int rc = std::system(command.c_str());
    const double sha_s = seconds_since(start);
    std::printf("verify_evidence: %d entries, %.1f MiB: %.3f s (%.1f MiB/s); sha256sum of the same file: %.3f s%s\n",
                verify_entries, bytes / 1048576.0, verify_s, bytes / 1048576.0 / verify_s, sha_s,
                rc == 0 ? "" : " (sha256sum failed)");

    write_log(log, flag_entries);
    constexpr int FLAGS = 20;
    start = Steady::now();
    for (int i = 0; i < FLAGS; ++i) {
        auto flagged = append_flag(data, MACHINE, event(1000000 + i), std::chrono::system_clock::now());
        if (!flagged || !*flagged) return 1;
    }
    std::printf("flag_event at %d entries: %.2f ms per flag (mean of %d)\n", flag_entries,
                seconds_since(start) * 1000 / FLAGS, FLAGS);
    if (std::getenv("QM_BENCH_KEEP")) std::printf("kept %s\n", data.c_str()); else std::filesystem::remove_all(data);
    return 0;
}
