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
    auto previous = framework::set_tray_host(host);
    platform::set_is_user_an_admin_override(true);
    app::reset_tray_menu_items_for_tests();
    ASSERT_TRUE(app::setup_tray(app));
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
    for (auto kind : {Event::Kind::Destroyed, Event::Kind::Focused, Event::Kind::Resized}) {
        Event event{kind};
        handle_window_event(*window, event);
        EXPECT_FALSE(event.prevent_close);
    }
    EXPECT_TRUE(app.log->empty());
}

TEST(SecondInstance, LogsArgumentsWithoutTheProgramPath) {
    EXPECT_EQ(format_argument_list({"/usr/bin/quillmar"}), "[]");
    EXPECT_EQ(format_argument_list({"/usr/bin/quillmar", "--page", "settings"}), R"(["--page", "settings"])");
    EXPECT_EQ(format_argument_list({"q", "a\"b\\c"}), R"(["a\"b\\c"])");
}

TEST(SecondInstance, HandsTheWholeListOnAsALaterLaunch) {
    FakeApp app;
    app.add("main");
    on_second_instance(app, {"/usr/bin/quillmar"});
    EXPECT_EQ(*app.log, (Log{"main.show", "main.unminimize", "main.set_focus"}));
}

}  // namespace
}  // namespace quillmar::lib
