// Evidence log timings: the chain check of a 100,000-entry log beside sha256sum
// of the same file, read_json_lines and load_flagged_events over it, and the latency of one flag at
// 10,000 entries beside one at 3.
//   evidence_bench [entries-for-verify] [entries-for-flag]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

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


template <typename F>
double best_of(int rounds, F&& run) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto start = Steady::now();
        run();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// Flags of new events on two logs, one of 3 lines and one of `entries`, timed
// in alternating blocks so that both meet the same disk (a flag's own flush to
// the disk varies more than anything else in it). Medians in milliseconds.
struct FlagTiming {
    double small_ms = 0;
    double large_ms = 0;
    double first_large_ms = 0;  // the first flag on the large log: it finds the log unseen
    double again_small_ms = 0;  // flagging an event flagged already: the reading alone
    double again_large_ms = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

FlagTiming time_flags(const std::filesystem::path& small, const std::filesystem::path& large, int entries) {
    write_log(evidence_path(small, MACHINE), 3);
    write_log(evidence_path(large, MACHINE), entries);
    ::sync();  // the logs' own write-back is no part of a flag
    int next = 1000000;
    auto flag = [&](const std::filesystem::path& data, int record, bool expected) {
        auto start = Steady::now();
        auto flagged = append_flag(data, MACHINE, event(record), std::chrono::system_clock::now());
        if (!flagged || *flagged != expected) std::exit(1);
        return seconds_since(start) * 1000;
    };
    FlagTiming t;
    t.first_large_ms = flag(large, next++, true);
    std::vector<double> small_runs, large_runs, again_small, again_large;
    for (int block = 0; block < 6; ++block) {
        for (const auto& [data, runs, again] : {std::tuple{small, &small_runs, &again_small},
                                                std::tuple{large, &large_runs, &again_large}}) {
            flag(data, next++, true);  // the first after a switch reads the whole log
            for (int i = 0; i < 7; ++i) runs->push_back(flag(data, next++, true));
            for (int i = 0; i < 3; ++i) again->push_back(flag(data, next - 1, false));
        }
    }
    t.small_ms = median(small_runs);
    t.large_ms = median(large_runs);
    t.again_small_ms = median(again_small);
    t.again_large_ms = median(again_large);
    return t;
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
    const double mib = std::filesystem::file_size(log) / 1048576.0;
    bool verified = true;
    const double verify_s = best_of(3, [&] {
        auto report = verify_evidence_file(data, MACHINE);
        verified = verified && report && report->ok;
    });
    if (!verified) {
        std::fprintf(stderr, "the generated log did not verify\n");
        return 1;
    }
    const std::string command = "sha256sum '" + log.string() + "' > /dev/null";
    int rc = 0;
    const double sha_s = best_of(3, [&] { rc |= std::system(command.c_str()); });
    std::size_t lines = 0;
    double first_lines_s = 0;
    const double lines_s = best_of(3, [&] {
        auto start = Steady::now();
        auto read = read_json_lines({log.parent_path(), log}, [](std::string_view) {});
        lines = read ? *read : 0;
        if (first_lines_s == 0) first_lines_s = seconds_since(start);
    });
    // What its caller builds of them: a value for each event that stays flagged.
    std::size_t events = 0;
    double first_load_s = 0;
    const double load_s = best_of(3, [&] {
        auto start = Steady::now();
        auto loaded = load_flagged_events(data, MACHINE);
        events = loaded ? loaded->size() : 0;
        if (first_load_s == 0) first_load_s = seconds_since(start);
    });
    std::printf("verify_evidence: %d entries, %.1f MiB: %.3f s (%.1f MiB/s); sha256sum: %.3f s%s\n", verify_entries,
                mib, verify_s, mib / verify_s, sha_s, rc == 0 ? "" : " (sha256sum failed)");
    std::printf("  ratio of throughputs, verify / sha256sum: %.2fx\n", sha_s / verify_s);
    // The first read also takes fresh memory from the system for every value;
    // later ones reuse what the one before gave back.
    std::printf("read_json_lines: %zu lines, best %.3f s: %.0f MB/s (the first, %.3f s: %.0f MB/s)\n", lines,
                lines_s, mib * 1.048576 / lines_s, first_lines_s, mib * 1.048576 / first_lines_s);
    std::printf("load_flagged_events: %zu events, best %.3f s: %.0f MB/s (the first, %.3f s: %.0f MB/s)\n", events,
                load_s, mib * 1.048576 / load_s, first_load_s, mib * 1.048576 / first_load_s);

    const std::filesystem::path small = data / "small";
    const FlagTiming f = time_flags(small, data, flag_entries);
    std::printf("flag_event: %.2f ms per flag at 3 entries, %.2f ms at %d (medians of 42); the first at %d: %.2f ms\n",
                f.small_ms, f.large_ms, flag_entries, flag_entries, f.first_large_ms);
    std::printf("flagging an event flagged already (nothing written): %.2f ms at 3 entries, %.2f ms at %d\n",
                f.again_small_ms, f.again_large_ms, flag_entries);
    std::printf("  ratio flag@%d / flag@3: %.2fx\n", flag_entries, f.large_ms / f.small_ms);
    if (std::getenv("QM_BENCH_KEEP")) std::printf("kept %s\n", data.c_str()); else std::filesystem::remove_all(data);
    return 0;
}
