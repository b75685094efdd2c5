/*
 * Pins the grant table through is_allowed and allowed_names: which window label may make which
 * call, and how many names each label holds. It also checks that the permission layer's command
 * list matches the dispatcher's names and sync flags. Labels and names match exactly, case
 * included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "framework/permissions.hpp"
#include "handlers.hpp"

namespace quillmar::framework {
namespace {

// The eight command-kind names the alerts window is granted, as opposed to its event or window
// calls.
const std::set<std::string_view> ALERT_COMMANDS = {"focus_main_window", "get_alert_coverage", "get_alert_data",
                                                   "is_always_on_top",  "open_external",      "read_settings",
                                                   "set_always_on_top", "set_snap_overlay"};

// Each case is an exact label and name pair; anything not granted to a label is refused, including
// other casings and unknown or empty labels.
TEST(Permissions, WindowAndNameDecideTheCall) {
    struct Case {
        std::string_view window, name;
        bool allowed;
    } cases[] = {
        {"utility-alert", "write_settings", false},
        {"utility-alert", "read_events", false},
        {"utility-alert", "exit_app", false},
        {"utility-alert", "read_settings", true},
        {"utility-alert", "get_alert_data", true},
        {"utility-alert", "set_snap_overlay", true},
        {"utility-alert", "open_external", true},
        {"main", "write_settings", true},
        {"main", "exit_app", true},
        // Events: main sends to all windows, the alerts window to one named window.
        {"main", "event.emit", true},
        {"main", "event.emitTo", false},
        {"utility-alert", "event.emit", false},
        {"utility-alert", "event.emitTo", true},
        {"utility-alert", "app.version", false},
        {"main", "app.version", true},
        {"utility-alert", "window.isMaximized", false},
        {"main", "window.isMaximized", true},
        {"utility-alert", "window.close", true},
        {"utility-alert", "window.startDragging", true},
        // Nothing for other labels, other names, or names differing in case.
        {"settings", "read_settings", false},
        {"", "read_settings", false},
        {"Main", "read_settings", false},
        {"main", "Read_Settings", false},
        {"main", "opener.open", false},
        {"main", "window.setTitle", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed(c.name, c.window), c.allowed) << c.window << " " << c.name;
}

// Main holds 59 names and the alerts window 23, yet together they make 60. So 22 are shared and
// exactly one alerts name is missing from main, which the case table shows to be event.emitTo.
// find_callable's result is dereferenced, so every granted name must be callable.
TEST(Permissions, GrantCountsMatchTheTable) {
    auto main_names = allowed_names("main");
    auto alert_names = allowed_names("utility-alert");
    EXPECT_EQ(main_names.size(), 59u);
    EXPECT_EQ(alert_names.size(), 23u);
    std::set<std::string_view> all(main_names.begin(), main_names.end());
    all.insert(alert_names.begin(), alert_names.end());
    EXPECT_EQ(all.size(), 60u);
    std::set<std::string_view> alert_commands;
    for (auto n : alert_names)
        if (find_callable(n)->kind == CallableKind::Command) alert_commands.insert(n);
    EXPECT_EQ(alert_commands, ALERT_COMMANDS);
    for (auto n : command_names()) EXPECT_TRUE(is_allowed(n, "main")) << n;
}

// Both sides must list the same 42 command names, and for each one the permission layer's sync
// flag must equal the dispatcher's.
TEST(Permissions, CommandListAgreesWithTheDispatcher) {
    auto ours = command_names();
    const auto& dispatcher = handlers::command_names();
    EXPECT_EQ(std::set<std::string_view>(ours.begin(), ours.end()),
              std::set<std::string_view>(dispatcher.begin(), dispatcher.end()));
    EXPECT_EQ(ours.size(), 42u);
    for (auto n : ours) EXPECT_EQ(find_callable(n)->sync, handlers::is_sync_command(n)) << n;
}

}  // namespace
}  // namespace quillmar::framework
