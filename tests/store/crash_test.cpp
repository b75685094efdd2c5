// A writer killed at any moment leaves a log that verifies and keeps every flag
// it answered true.
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store/flag.hpp"
#include "store/verify.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

// Six record ids are cycled through, so every child keeps flagging and unflagging the same few
// records that earlier rounds already touched.
constexpr int RECORDS = 6;

// Each report is one line, a letter and a record id, sent in a single write so the parent can
// split the pipe text on whitespace; the write's result is deliberately discarded.
void report(int fd, char what, int record) {
    std::string line = std::string(1, what) + " " + std::to_string(record) + "\n";
    (void)!::write(fd, line.data(), line.size());
}

// The child: flags and unflags records in turn until it is killed, telling the
// parent before each operation starts (S) and after each true answer (F, U).
[[noreturn]] void flag_and_unflag_forever(const std::filesystem::path& data, int fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The child's own view of which records are flagged is seeded from the log, so a child started
    // after a killed one flags and unflags from the state the log actually holds.
    std::set<int> flagged;
    auto existing = load_flagged_events(data, test::MACHINE);
    if (existing) {
        for (const auto& e : *existing) flagged.insert(e["record_id"].get<int>());
    }
    // The ready line is sent only after the log has been loaded, so the parent's random delay
    // measures time spent appending rather than start-up.
    report(fd, 'R', 0);  // ready: the random delay runs from here
    // The step bound is only a ceiling; the parent kills the child long before it is reached.
    for (unsigned step = 0; step < 1000000; ++step) {
        // Because 7 leaves 1 modulo 6, consecutive steps visit consecutive records, and the pid
        // offset picks the start: with pid 1003 the child begins at record 1, then 2, 3 and so on.
        int record = static_cast<int>((step * 7 + static_cast<unsigned>(::getpid())) % RECORDS);
        // S is written before the call, so a kill during the append leaves this record as the
        // parent's in-flight one.
        report(fd, 'S', record);
        if (flagged.contains(record)) {
            auto answer = append_unflag(data, test::MACHINE, test::make_event(record)["id"].get<std::string>(),
                                        system_now());
            // Only a present, true answer is reported; an error or false answer leaves the child's
            // view unchanged, so the parent is never told of an unconfirmed change.
            if (answer && *answer) {
                flagged.erase(record);
                report(fd, 'U', record);
            }
        } else {
            auto answer = append_flag(data, test::MACHINE, test::make_event(record), system_now());
            if (answer && *answer) {
                flagged.insert(record);
                report(fd, 'F', record);
            }
        }
    }
    ::_exit(0);
}

// Reads into `out` until `done(out)` or the end of the pipe.
template <class Done>
void read_until(int fd, std::string& out, Done done) {
    // Text accumulates across reads, so `done` always sees everything received so far, not just
    // the last chunk.
    char buffer[4096];
    while (!done(out)) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero means end of pipe and a negative value an error; either ends the loop, whether or
        // not `done` was met.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Searching for a newline before the letter works because the R line always arrives ahead of any
// answer.
bool has_answer(const std::string& told) {
    return told.find("\nF ") != std::string::npos || told.find("\nU ") != std::string::npos;
}

// Forty rounds share one data folder: each forks a writer, kills it after a random delay, then
// checks that the log verifies, that every record ever answered flagged has a flag line, and that
// the flagged set matches what the children were told.
TEST(CrashSafety, KilledWriterLeavesAVerifiableLogWithEveryAnsweredFlag) {
    test::TempFolder folder;
    const auto data = folder.path();
    // A fixed seed keeps the kill delays the same from run to run.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay_us(0, 30000);
    std::map<int, bool> believed;  // what the children were told, record by record
    std::set<int> ever_flagged;
    int answered = 0;

    for (int round = 0; round < 40; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            flag_and_unflag_forever(data, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        std::string told;
        // If the child dies before sending R, the read ends at the end of the pipe instead of
        // hanging.
        read_until(pipe_fds[0], told, [](const std::string& t) { return t.find("R 0\n") != std::string::npos; });
        // Every fourth round lets the child answer once first, however slow the build.
        if (round % 4 == 0) read_until(pipe_fds[0], told, has_answer);
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child is dead and the parent closed its write end, so this read drains every line
        // the child wrote and then stops at the end of the pipe.
        read_until(pipe_fds[0], told, [](const std::string&) { return false; });
        ::close(pipe_fds[0]);

        // The last record whose S line has no answer after it; a kill may have stopped it half
        // way.
        std::optional<int> in_flight;
        std::istringstream lines(told);
        char what;
        int record;
        while (lines >> what >> record) {
            if (what == 'R') continue;
            if (what == 'S') {
                in_flight = record;
            } else {
                // An answer closes the open operation, and the record's belief becomes the last
                // outcome the child was told.
                in_flight.reset();
                believed[record] = what == 'F';
                if (what == 'F') ever_flagged.insert(record);
                ++answered;
            }
        }

        SCOPED_TRACE("round " + std::to_string(round));
        auto checked = verify_evidence_file(data, test::MACHINE);
        ASSERT_TRUE(checked) << checked.error().alternate();
        ASSERT_TRUE(checked->ok) << report_to_json(*checked).dump();

        // Flag lines are gathered from the raw log, so a later unflag must not remove the earlier
        // flag line for a record.
        auto values = test::json_line_values(test::log_path(data));
        ASSERT_TRUE(values);
        std::set<std::string> flag_lines;
        for (const auto& v : *values) {
            if (v.value("op", "") == "flag") flag_lines.insert(v.value("id", ""));
        }
        for (int r : ever_flagged) {
            EXPECT_TRUE(flag_lines.contains(test::make_event(r)["id"].get<std::string>())) << "record " << r;
        }
        auto flagged = load_flagged_events(data, test::MACHINE);
        ASSERT_TRUE(flagged);
        std::set<int> now_flagged;
        for (const auto& e : *flagged) now_flagged.insert(e["record_id"].get<int>());
        for (const auto& [r, is_flagged] : believed) {
            // Assigning to an existing key does not invalidate the map iteration.
            if (in_flight == r) {
                // The operation was cut short: either outcome is whole; trust the log from here on.
                believed[r] = now_flagged.contains(r);
                continue;
            }
            EXPECT_EQ(now_flagged.contains(r), is_flagged) << "record " << r;
        }
        // A cut-short first operation on a record has no belief yet; one is taken from the log so
        // later rounds can check it.
        if (in_flight && !believed.contains(*in_flight)) {
            believed[*in_flight] = now_flagged.contains(*in_flight);
        }
        // A cut-short flag that did reach the log must keep its flag line from here on, like any
        // answered flag.
        if (in_flight && now_flagged.contains(*in_flight)) ever_flagged.insert(*in_flight);
    }
    // Every fourth round waits for an answer, so reaching zero means the child never finished an
    // operation at all.
    EXPECT_GT(answered, 0) << "the children never got to answer";
}

}  // namespace
}  // namespace quillmar::store
