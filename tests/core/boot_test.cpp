/*
 * Tests the two start-up stages and the failure message shown when start-up stops. RecordingBox
 * keeps each error it is asked to show, so a test can check the caption and text without any
 * window appearing. The Stage2 fixture clears the machine id cache before each test. Afterwards it
 * drops the data folder override and clears the cache again, so a folder or id from one test never
 * leaks into the next. Stage 2 is driven against temporary folders laid out to succeed or fail.
 * Stage 1 is run with a logger already installed.
 */
#include "boot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/test_folder.hpp"
#include "logger.hpp"
#include "store/files.hpp"
#include "store/machine.hpp"

namespace quillmar::boot {
namespace {
namespace fs = std::filesystem;
using logger::CaptureLog;
using logger::Level;

// Every call to show_error is appended in order as a (title, message) pair, so a test can tell
// whether the box was shown at all and how many times.
struct RecordingBox : MessageBox {
    std::vector<std::pair<std::string, std::string>> shown;
    void show_error(std::string_view title, std::string_view message) override {
        shown.emplace_back(title, message);
    }
};

class Stage2 : public ::testing::Test {
protected:
    // Without this reset, an id read by an earlier test could be served from the cache instead of
    // from this test's data folder.
    void SetUp() override { store::testing::reset_machine_id_cache(); }
    void TearDown() override {
        // Passing nullopt removes the override that the tests set with set_data_folder.
        store::testing::set_data_folder(std::nullopt);
        store::testing::reset_machine_id_cache();
    }
    test::TempFolder folder;
};

TEST(StartupFailure, TextsAndCaption) {
    // Code 0 selects the data folder text and code 1 the window text; any other code, such as 7,
    // gets the same text as code 1.
    EXPECT_EQ(startup_failure_text(0).size(), 401u);
    EXPECT_EQ(startup_failure_text(1).size(), 229u);
    EXPECT_EQ(startup_failure_text(7), startup_failure_text(1));
    // The first 42 characters are the heading line followed by a blank line.
    EXPECT_EQ(startup_failure_text(0).substr(0, 42), "Quillmar could not open its data folder.\n\n");
    EXPECT_NE(startup_failure_text(0).find("%LOCALAPPDATA%\\Packages\\<Quillmar package>\\LocalCache\\Local;"),
              std::string_view::npos);
    EXPECT_EQ(startup_failure_text(1).substr(0, 37), "Quillmar could not open its window.\n\n");
    RecordingBox box;
    show_startup_failure(box, 1);
    ASSERT_EQ(box.shown.size(), 1u);
    // The caption does not depend on the failure code.
    EXPECT_EQ(box.shown[0].first, "Quillmar could not start");
}

TEST_F(Stage2, ReadyDataFolderAnswersZero) {
    // The data folder does not exist yet under the temporary folder, so stage 2 must create it and
    // write machine.json there.
    store::testing::set_data_folder(folder.path() / "com.quillmar" / "data");
    RecordingBox box;
    CaptureLog log;
    EXPECT_EQ(run_stage_2(box), 0);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "com.quillmar" / "data" / "machine.json"));
    // Each record is joined as "target message", so every expected line checks the logger target
    // as well as the text.
    auto records = log.records();
    std::vector<std::string> lines;
    for (const auto& r : records) lines.push_back(r.target + " " + r.message);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "quillmar Boot: Stage 2 - Initializing Environment..."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "quillmar_lib System initialization: data folder ready."),
              lines.end());
    // The debug line must be logged exactly once.
    EXPECT_EQ(log.count(Level::Debug, "Initializing system: preparing the data folder..."), 1u);
}

TEST_F(Stage2, FailuresLogTheCauseChainShowTheBoxAndAnswerOne) {
    struct Case {
        const char* name;
        // Each arrange step builds a broken layout under a fresh root and returns the path that
        // stage 2 is given as its data folder.
        std::function<fs::path(const fs::path&)> arrange;  // returns the data folder
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"machine.json is a folder",
         [](const fs::path& root) {
             // A directory stands where machine.json should be a file, so reading it fails with os
             // error 21.
             fs::create_directories(root / "data" / "machine.json");
             return root / "data";
         },
         "Boot: Stage 2 Failed (data folder or machine id): Failed to read machine.json: Is a directory (os error 21)"},
        {"data folder cannot be created",
         [](const fs::path& root) {
             // A regular file named blocker sits where a parent folder has to be, so creating the
             // data folder fails with os error 17.
             std::ofstream(root / "blocker") << "x";
             return root / "blocker" / "data";
         },
         "Boot: Stage 2 Failed (data folder or machine id): File exists (os error 17)"},
    };
    for (const auto& c : cases) {
        test::TempFolder root;
        store::testing::set_data_folder(c.arrange(root.path()));
        store::testing::reset_machine_id_cache();
        RecordingBox box;
        CaptureLog log;
        EXPECT_EQ(run_stage_2(box), 1) << c.name;
        ASSERT_EQ(box.shown.size(), 1u) << c.name;
        EXPECT_EQ(box.shown[0].first, "Quillmar could not start") << c.name;
        // Both causes show the data folder text, code 0, not the window text.
        EXPECT_EQ(box.shown[0].second, startup_failure_text(0)) << c.name;
        auto records = log.records();
        // The first Error record holds the stage prefix followed by the cause chain, under the
        // "quillmar" target.
        auto error = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.level == Level::Error; });
        ASSERT_NE(error, records.end()) << c.name;
        EXPECT_EQ(error->target, "quillmar") << c.name;
        EXPECT_EQ(error->message, c.logged) << c.name;
    }
}

TEST_F(Stage2, ALinkBelowTheDataFolderNeverStopsTheStart) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    // A well-formed machine.json with version 1, the id above and an empty createdAt; the third
    // case uses a truncated "{" instead.
    const std::string good = "{\"v\":1,\"machineId\":\"" + id + "\",\"createdAt\":\"\"}";
    struct Case {
        const char* name;
        std::string machine_json;
        std::string link;  // below the data folder, to a folder elsewhere
    };
    const std::vector<Case> cases = {
        {"machines is a link", good, "machines"},
        {"the machine's folder is a link", good, "machines/" + id},
        {"machine.json is damaged and the one machine folder is a link", "{", "machines/" + id},
    };
    for (const auto& c : cases) {
        test::TempFolder root, outside;
        const fs::path data = root.path() / "data";
        // For "machines/<id>", the machines folder must exist before the link can be created
        // inside it.
        fs::create_directories((data / c.link).parent_path());
        std::ofstream(data / "machine.json") << c.machine_json;
        // The link points to a separate empty temporary folder; start-up must succeed without
        // putting anything in it.
        fs::create_symlink(outside.path(), data / c.link);
        store::testing::set_data_folder(data);
        store::testing::reset_machine_id_cache();
        RecordingBox box;
        EXPECT_EQ(run_stage_2(box), 0) << c.name;
        EXPECT_TRUE(box.shown.empty()) << c.name;
        EXPECT_TRUE(fs::is_empty(outside.path())) << c.name << ": written through the link";
    }
}

TEST(Stage1, SecondLoggerLeavesOneCriticalLine) {
    test::TempFolder folder;
    // A logger is installed first, so the install attempted by stage 1 is the second one.
    ASSERT_TRUE(logger::detail::install(folder.path(), "info", false));
    ::testing::internal::CaptureStderr();
    run_stage_1();
    std::string err = ::testing::internal::GetCapturedStderr();
    logger::detail::uninstall_for_tests();
    // rfind with position 0 only matches at the start, so this checks that stderr begins with the
    // critical prefix.
    EXPECT_EQ(err.rfind("CRITICAL: Failed to initialize logger: ", 0), 0u) << err;
    // Exactly one newline means stage 1 printed a single line and nothing more.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace quillmar::boot
