/*
 * Tests lib's window and launch hooks with FakeApp windows, whose shared log shows exactly what
 * each hook did. A close request on "main" or "utility-alert" is turned into a hide, with the
 * label matched case-sensitively, while other windows and other events are left alone. When the
 * tray host cannot reach the desktop for an administrator, closing main also exits. The
 * SecondInstance tests cover how launch arguments are written and that a later launch brings main
 * forward.
 */
#include <gtest/gtest.h>

#include "app/fake_app.hpp"
#include "app/fake_tray.hpp"
#include "app/system_tray.hpp"
#include "lib.hpp"
#include "platform/shell.hpp"

namespace quillmar::lib {
namespace {

using app::testing::FakeApp;
using app::testing::Log;
using Event = framework::gtk::WindowEvent;

TEST(WindowEventHook, ClosingEitherWindowHidesItAndOthersClose) {
    struct Case {
        std::string label;
        bool prevented;
        Log ops;
    } cases[] = {
        {"main", true, {"main.hide"}},
        {"utility-alert", true, {"utility-alert.hide"}},
        {"settings", false, {}},
        {"Main", false, {}},
    };
    // Each case gets its own app so its log holds only that one close.
    for (const auto& c : cases) {
        FakeApp app;
        auto window = app.add(c.label);
        Event event{Event::Kind::CloseRequested};
        handle_window_event(*window, event);
        EXPECT_EQ(event.prevent_close, c.prevented) << c.label;
        EXPECT_EQ(*app.log, c.ops) << c.label;
    }
}

TEST(WindowEventHook, AFailedHideStillKeepsTheWindow) {
    FakeApp app;
    auto window = app.add("main");
    window->failing = {"hide"};
    Event event{Event::Kind::CloseRequested};
    handle_window_event(*window, event);
    // The close stays prevented although the hide failed.
    EXPECT_TRUE(event.prevent_close);
}

// An elevated copy that the desktop's session bus refused has no tray icon to
// bring a hidden main window back: closing that window ends the program.
TEST(WindowEventHook, WithoutATrayIconClosingMainEndsTheProgram) {
    FakeApp app;
    auto main = app.add("main");
    auto alerts = app.add("utility-alert");
    auto host = std::make_shared<app::testing::FakeTrayHost>();
    host->unreachable = "The connection is closed";
    // The fake host, whose desktop cannot be reached, is installed for this test; the previous
    // host is put back at the end.
    auto previous = framework::set_tray_host(host);
    platform::set_is_user_an_admin_override(true);
    // Reset before and after so tray items made here do not reach other tests.
    app::reset_tray_menu_items_for_tests();
    ASSERT_TRUE(app::setup_tray(app));
    // The alerts window is closed first and only hides; closing main then hides it and exits with
    // code 0.
    for (const auto& window : {alerts, main}) {
        Event event{Event::Kind::CloseRequested};
        handle_window_event(*window, event);
        EXPECT_TRUE(event.prevent_close) << window->label();
    }
    EXPECT_EQ(*app.log, (Log{"utility-alert.hide", "main.hide", "exit 0"}));
    app::reset_tray_menu_items_for_tests();
    platform::set_is_user_an_admin_override(std::nullopt);
    framework::set_tray_host(previous);
}

TEST(WindowEventHook, OtherEventsChangeNothing) {
    FakeApp app;
    auto window = app.add("main");
    // Only CloseRequested sets prevent_close; these kinds leave the flag false and the log empty.
    for (auto kind : {Event::Kind::Destroyed, Event::Kind::Focused, Event::Kind::Resized}) {
        Event event{kind};
        handle_window_event(*window, event);
        EXPECT_FALSE(event.prevent_close);
    }
    EXPECT_TRUE(app.log->empty());
}

TEST(SecondInstance, LogsArgumentsWithoutTheProgramPath) {
    // The first argument is the program path and is dropped, so a bare launch writes "[]".
    EXPECT_EQ(format_argument_list({"/usr/bin/quillmar"}), "[]");
    EXPECT_EQ(format_argument_list({"/usr/bin/quillmar", "--page", "settings"}), R"(["--page", "settings"])");
}

// A launch passes whatever bytes it was given: each argument is written with the usual
// backslash escapes, and bytes that are no UTF-8 as \xHH, never refused.
TEST(SecondInstance, WritesEveryArgumentWithBackslashEscapes) {
    struct Case {
        std::string argument;
        std::string shown;
    } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\xff\xfe", R"("\xFF\xFE")"},
        {"caf\xc3\xa9 \xc3(", "\"caf\xc3\xa9 \\xC3(\""},
        {"\xed\xa0\x80", R"("\xED\xA0\x80")"},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {"tab\tcr\rlf\n", R"("tab\tcr\rlf\n")"},
        {std::string("nul\0", 4), R"("nul\0")"},
        {"esc\x1b del\x7f c1\xc2\x85", R"("esc\u{1b} del\u{7f} c1\u{85}")"},
        {"it's", R"("it's")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_argument_list({"q", c.argument}), "[" + c.shown + "]") << c.shown;
    // An empty argument is written as a pair of quotes, and arguments are separated by a comma and
    // a space.
    EXPECT_EQ(format_argument_list({"q", "\xff", ""}), R"(["\xFF", ""])");
}

TEST(SecondInstance, HandsTheWholeListOnAsALaterLaunch) {
    FakeApp app;
    app.add("main");
    // A launch with no arguments shows, unminimizes and focuses main, in that order.
    on_second_instance(app, {"/usr/bin/quillmar"});
    EXPECT_EQ(*app.log, (Log{"main.show", "main.unminimize", "main.set_focus"}));
}

}  // namespace
}  // namespace quillmar::lib
