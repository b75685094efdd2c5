#include <gtest/gtest.h>

#include "app/fake_app.hpp"
#include "lib.hpp"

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
