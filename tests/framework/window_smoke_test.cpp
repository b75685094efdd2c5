// The real program in a real window: run by ctest under a virtual display with
// a window manager and a session bus of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "framework/child_process.hpp"

namespace {

using quillmar::testing::ChildProcess;
using quillmar::testing::TempFolder;
namespace polling = quillmar::polling;
using namespace std::chrono_literals;

class WindowSmoke : public ::testing::Test {
protected:
    std::vector<std::string> env() const {
        return {"XDG_DATA_HOME=" + data_.path().string(), "QUILLMAR_LOG=trace"};
    }
    std::optional<int> second_launch(std::vector<std::string> args) {
        args.insert(args.begin(), QM_PROGRAM_BINARY);
        ChildProcess second(args, env());
        return second.wait_exit(polling::DEADLINE);
    }
    TempFolder data_;
};

TEST_F(WindowSmoke, ShowsThePageAnswersCommandsHidesOnCloseAndHandsLaunchesOver) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ChildProcess first({QM_PROGRAM_BINARY}, env());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for("Page loaded in window: main", polling::DEADLINE)) << first.output();
    // A page command makes the whole trip: page -> bridge -> dispatcher -> page.
    ASSERT_TRUE(first.wait_for("IPC: main answered get_startup_page (ok)", polling::DEADLINE)) << first.output();
    if (QM_FALLBACK_PAGES) {
        // The engine enforces the policy header of our scheme and the prototype stays frozen.
        ASSERT_TRUE(first.wait_for("quillmar-page get_startup_page: null", polling::DEADLINE)) << first.output();
        ASSERT_TRUE(first.wait_for("quillmar-page inline script blocked: true", polling::DEADLINE)) << first.output();
        ASSERT_TRUE(first.wait_for("quillmar-page prototype frozen: true", polling::DEADLINE)) << first.output();
    }

    // Closing hides: the process lives on.
    ASSERT_EQ(std::system("wmctrl -F -c Quillmar"), 0);
    ASSERT_TRUE(first.wait_for("Intercepted CloseRequested for window: main. Hiding to tray instead.", polling::DEADLINE))
        << first.output();
    EXPECT_TRUE(first.alive());

    // A second launch reaches the first copy and ends.
    EXPECT_EQ(second_launch({"--page", "settings"}), 0);
    ASSERT_TRUE(first.wait_for(R"(Second launch arguments: ["--page", "settings"])", polling::DEADLINE)) << first.output();
    ASSERT_TRUE(first.wait_for("CLI: Requesting navigation to page '/settings/appearance'", polling::DEADLINE));
    ASSERT_TRUE(first.wait_for("Showing existing window: main", polling::DEADLINE));
    if (QM_FALLBACK_PAGES) {
        ASSERT_TRUE(first.wait_for(R"(navigate-to-page: "/settings/appearance")", polling::DEADLINE)) << first.output();
    }

    // The alerts window: built by a later launch; what it may not call is refused there.
    EXPECT_EQ(second_launch({"--show-window", "alert"}), 0);
    ASSERT_TRUE(first.wait_for("Successfully recreated window: utility-alert", polling::DEADLINE)) << first.output();
    ASSERT_TRUE(first.wait_for("Page loaded in window: utility-alert", polling::DEADLINE)) << first.output();
    if (QM_FALLBACK_PAGES) {
        ASSERT_TRUE(first.wait_for("IPC: refused exit_app from window utility-alert", polling::DEADLINE)) << first.output();
        EXPECT_EQ(first.output().find("Command: exit_app triggered"), std::string::npos);
    }
    EXPECT_TRUE(first.alive());

    // --quit ends the first copy with code 0.
    EXPECT_EQ(second_launch({"--quit"}), 0);
    EXPECT_EQ(first.wait_exit(polling::DEADLINE), 0) << first.output();
    EXPECT_NE(first.output().find("Received --quit argument, exiting..."), std::string::npos);
}

// A launch may carry any bytes: the running copy writes them with escapes and goes on.
TEST_F(WindowSmoke, ASecondLaunchWithBytesThatAreNoTextLeavesTheFirstRunning) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ChildProcess first({QM_PROGRAM_BINARY}, env());
    ASSERT_TRUE(first.wait_for("Page loaded in window: main", polling::DEADLINE)) << first.output();
    EXPECT_EQ(second_launch({"\xff\xfe", "tab\there"}), 0);
    ASSERT_TRUE(first.wait_for(R"(Second launch arguments: ["\xFF\xFE", "tab\there"])", polling::DEADLINE))
        << first.output();
    ASSERT_TRUE(first.wait_for("A second launch asked for nothing; showing the main window", polling::DEADLINE))
        << first.output();
    EXPECT_TRUE(first.alive()) << first.output();
    EXPECT_EQ(second_launch({"--quit"}), 0);
    EXPECT_EQ(first.wait_exit(polling::DEADLINE), 0) << first.output();
}

// A machine with one empty System log, so that an appended event is the only alert.
void write_tiny_machine(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "events");
    std::ofstream(folder / "events" / "manifest.json")
        << R"({"format":1,"channels":[{"name":"System","file":"c001.jsonl","access":"user",)"
        << R"("query":true,"subscribe":true,"retention_days":30}]})";
    std::ofstream(folder / "events" / "c001.jsonl");
}

TEST_F(WindowSmoke, ANewAlertOpensTheAlertsWindow) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    TempFolder machine;
    write_tiny_machine(machine.path());
    auto with_machine = env();
    with_machine.push_back("QUILLMAR_MACHINE=" + machine.path().string());
    ChildProcess first({QM_PROGRAM_BINARY}, with_machine);
    ASSERT_TRUE(first.wait_for("Page loaded in window: main", polling::DEADLINE)) << first.output();
    ASSERT_TRUE(first.wait_for("[alerts] Watching 1 of 1 channel(s)", polling::DEADLINE)) << first.output();
    EXPECT_EQ(first.output().find("utility-alert"), std::string::npos);

    ChildProcess append({QM_APPEND_EVENT_BINARY, "--machine", machine.path().string(), "--channel", "System",
                         "--level", "2", "--event-id", "7031"});
    ASSERT_EQ(append.wait_exit(polling::DEADLINE), 0) << append.output();
    ASSERT_TRUE(first.wait_for("Opened the alert window for a new alert", polling::DEADLINE)) << first.output();
    ASSERT_TRUE(first.wait_for("Page loaded in window: utility-alert", polling::DEADLINE)) << first.output();
    EXPECT_EQ(second_launch({"--quit"}), 0);
    EXPECT_EQ(first.wait_exit(polling::DEADLINE), 0);
}

}  // namespace
