// The program ends (a quit, exit_app) while a write of its files is under way:
// the write finishes first, so no temporary file or half-done change stays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/runtime.hpp"
#include "polling.hpp"
#include "store/files.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs in the death test's child: a replace that a slow disk holds up until
// the process has been asked to end, and the end of the process meanwhile.
void end_while_a_write_runs(const fs::path& target, bool stuck) {
    static std::atomic<bool> replacing{false};
    static std::atomic<bool> ending{false};
    testing::set_rename([stuck](const fs::path& from, const fs::path& to) {
        replacing = true;
        while (!ending || stuck) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The disk is slower than the end of a process that does not wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    });
    std::thread([target] { (void)write_file_atomic({target.parent_path(), target}, "new"); }).detach();
    if (!polling::until([] { return replacing.load(); })) {
        std::fprintf(stderr, "the write never reached its replace\n");
        std::_Exit(2);
    }
    std::fprintf(stderr, "ending during the write\n");
    ending = true;
    runtime::end_process(0);
}

TEST(ProcessEnd, AWriteInProgressFinishesBeforeTheProcessEnds) {
    test::TempFolder folder;
    const fs::path target = folder.path() / "settings.json";
    test::write_bytes(target, "old");
    EXPECT_EXIT(end_while_a_write_runs(target, false), ::testing::ExitedWithCode(0), "ending during the write");
    EXPECT_EQ(test::read_bytes(target), "new");
    EXPECT_EQ(entries_of(folder.path()), std::vector<std::string>{"settings.json"});
}

TEST(ProcessEnd, AStuckWriteHoldsTheEndOnlyForABoundedTime) {
    test::TempFolder folder;
    const fs::path target = folder.path() / "settings.json";
    test::write_bytes(target, "old");
    runtime::testing::set_exit_write_wait(std::chrono::milliseconds(100));
    EXPECT_EXIT(end_while_a_write_runs(target, true), ::testing::ExitedWithCode(0), "ending during the write");
    runtime::testing::set_exit_write_wait(std::nullopt);
    EXPECT_EQ(test::read_bytes(target), "old");
}

}  // namespace
}  // namespace quillmar::store
