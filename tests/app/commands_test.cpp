/*
 * Tests the window command handlers against a FakeApp that logs each window operation as
 * "window.operation" and makes the operations named in a window's `failing` set fail. Each handler
 * takes a handlers::Call built by the fixture and returns a handlers::Reply, either a JSON value
 * or an unexpected JSON error. Command errors are objects with "kind" and "message", while bad
 * arguments yield the decoder's message string instead. The last test registers the commands on a
 * Dispatcher and checks that a reply reaches the call's respond callback.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/commands.hpp"
#include "app/fake_app.hpp"
#include "app/windows.hpp"

namespace quillmar::app {
namespace {

using nlohmann::json;
using testing::FakeApp;
using testing::Log;

// Builds the error a failed window operation produces, with kind "window" and the operation's
// message.
json window_error(const std::string& message) { return json{{"kind", "window"}, {"message", message}}; }

class WindowCommands : public ::testing::Test {
protected:
    // Defaults to the main window with empty arguments; every call carries the fixture's app so
    // handlers can reach its windows.
    handlers::Call call(std::string command, std::string window = "main", json args = json::object()) {
        handlers::Call c;
        c.command = std::move(command);
        c.window = std::move(window);
        c.args = std::move(args);
        c.app = app;
        return c;
    }
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    // The app's log, to which every window operation and emit is appended in order.
    Log& log() { return *app->log; }
};

TEST_F(WindowCommands, FocusAlertWindowStopsAtTheFirstFailure) {
    // `failing` names the operations made to fail and `ops` is the expected log, which stops at
    // the failing step because later steps never run.
    struct Case {
        std::set<std::string> failing;
        Log ops;
        handlers::Reply reply;
    } cases[] = {
        {{}, {"utility-alert.show", "utility-alert.unminimize", "utility-alert.set_focus", "emit-all alert-window-respawn"}, json(nullptr)},
        {{"show"}, {"utility-alert.show"}, std::unexpected(window_error("show failed"))},
        {{"unminimize"}, {"utility-alert.show", "utility-alert.unminimize"}, std::unexpected(window_error("unminimize failed"))},
        {{"set_focus"}, {"utility-alert.show", "utility-alert.unminimize", "utility-alert.set_focus"},
         std::unexpected(window_error("set_focus failed"))},
    };
    for (const auto& c : cases) {
        log().clear();
        app->add("utility-alert")->failing = c.failing;
        // On success the reply is null after an emit of "alert-window-respawn" to all windows; on
        // failure it is the window error naming the step.
        EXPECT_EQ(focus_alert_window(call("focus_alert_window")), c.reply);
        EXPECT_EQ(log(), c.ops);
    }
}

TEST_F(WindowCommands, FocusAlertWindowBuildsAMissingOneAndAnswersNullEvenWhenThatFails) {
    // With no alert window present, the handler builds one focused but not shown and answers null.
    EXPECT_EQ(focus_alert_window(call("focus_alert_window")), json(nullptr));
    // It stays hidden until its page has placed it in its corner.
    EXPECT_EQ(log(), (Log{"build utility-alert focused"}));
    EXPECT_FALSE(app->windows.at("utility-alert")->visible);
    app->windows.clear();
    app->fail_builds = true;
    // A failed build still answers null rather than an error.
    EXPECT_EQ(focus_alert_window(call("focus_alert_window")), json(nullptr));
}

TEST_F(WindowCommands, FocusMainWindowNeverShowsIt) {
    // With no main window the reply is a notFound error, whichever window called.
    EXPECT_EQ(focus_main_window(call("focus_main_window", "utility-alert")),
              handlers::Reply(std::unexpected(json{{"kind", "notFound"}, {"message", "Main window not found"}})));
    auto main = app->add("main");
    EXPECT_EQ(focus_main_window(call("focus_main_window")), json(nullptr));
    // A visible main window is unminimized and focused; show is never called.
    EXPECT_EQ(log(), (Log{"main.unminimize", "main.set_focus"}));
    log().clear();
    main->failing = {"unminimize"};
    EXPECT_EQ(focus_main_window(call("focus_main_window")), handlers::Reply(std::unexpected(window_error("unminimize failed"))));
    // A failing unminimize returns its error before set_focus is tried.
    EXPECT_EQ(log(), (Log{"main.unminimize"}));

    // Hidden to the tray: the settings button of the alerts window leaves it there.
    log().clear();
    main->failing = {};
    main->visible = false;
    // A main window hidden to the tray is only unminimized, not focused, and stays hidden.
    EXPECT_EQ(focus_main_window(call("focus_main_window", "utility-alert")), json(nullptr));
    EXPECT_EQ(log(), (Log{"main.unminimize"}));
    EXPECT_FALSE(main->visible);
    // When visibility cannot be read the reply is the "window is gone" error and the window stays
    // hidden.
    main->failing = {"is_visible"};
    EXPECT_EQ(focus_main_window(call("focus_main_window")), handlers::Reply(std::unexpected(window_error("window is gone"))));
    EXPECT_FALSE(main->visible);
}

TEST_F(WindowCommands, AlwaysOnTopActsOnTheCallingWindowOnly) {
    auto main = app->add("main");
    auto alert = app->add("utility-alert");
    // The boolean onTop applies to the window named in the call, here the alert window, leaving
    // main untouched.
    EXPECT_EQ(set_always_on_top(call("set_always_on_top", "utility-alert", json{{"onTop", true}})), json(nullptr));
    EXPECT_TRUE(alert->on_top);
    EXPECT_FALSE(main->on_top);
    EXPECT_EQ(is_always_on_top(call("is_always_on_top", "utility-alert")), json(true));
    EXPECT_EQ(is_always_on_top(call("is_always_on_top", "main")), json(false));
    // With both operations failing, the query reports the window as gone and the setter returns an
    // error as well.
    alert->failing = {"is_always_on_top", "set_always_on_top"};
    EXPECT_EQ(is_always_on_top(call("is_always_on_top", "utility-alert")),
              handlers::Reply(std::unexpected(window_error("window is gone"))));
    EXPECT_FALSE(set_always_on_top(call("set_always_on_top", "utility-alert", json{{"onTop", false}})));

    // A missing or non-boolean onTop is the decoder's text, not a command error.
    for (json args : {json::object(), json{{"onTop", "yes"}}}) {
        auto reply = set_always_on_top(call("set_always_on_top", "main", args));
        ASSERT_FALSE(reply);
        ASSERT_TRUE(reply.error().is_string());
        // The decoder's text names the onTop field it could not read.
        EXPECT_NE(reply.error().get<std::string>().find("onTop"), std::string::npos);
    }
}

TEST_F(WindowCommands, UpdatesAreTheStoresJobEveryTime) {
    // Both update commands refuse with kind "update" on every call, not just the first.
    const handlers::Reply expected =
        std::unexpected(json{{"kind", "update"}, {"message", "This copy is updated by the Microsoft Store."}});
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(check_for_updates(call("check_for_updates")), expected);
        EXPECT_EQ(apply_update(call("apply_update")), expected);
    }
}

TEST_F(WindowCommands, ExitAppAsksForCodeZero) {
    // Answers null after asking the app to exit with code 0.
    EXPECT_EQ(exit_app(call("exit_app")), json(nullptr));
    EXPECT_EQ(log(), (Log{"exit 0"}));
}

TEST_F(WindowCommands, StartupPageIsAnsweredOnceThenNull) {
    // The stored page is handed out once; the second read finds it consumed and answers null.
    register_startup_page().store("/dashboard");
    EXPECT_EQ(get_startup_page(call("get_startup_page")), json("/dashboard"));
    EXPECT_EQ(get_startup_page(call("get_startup_page")), json(nullptr));
}

TEST_F(WindowCommands, SnapOverlayDecodesItsFourIntegers) {
    // Four integers, negative ones included, decode and the reply is null.
    EXPECT_EQ(set_snap_overlay(call("set_snap_overlay", "main", json{{"x", 1}, {"y", -2}, {"width", 30}, {"height", 30}})),
              json(nullptr));
    // A fractional y is refused and the decoder's text names `y`.
    auto reply = set_snap_overlay(call("set_snap_overlay", "main", json{{"x", 1}, {"y", 2.5}, {"width", 30}}));
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().get<std::string>().find("`y`"), std::string::npos) << reply.error();
}

TEST(WindowCommandRegistration, RegistersEachBodyOnce) {
    handlers::Dispatcher dispatcher;
    // Each registration returns true when all its names are new to the dispatcher.
    ASSERT_TRUE(register_window_commands(dispatcher));
    ASSERT_TRUE(register_startup_page_command(dispatcher));
    EXPECT_FALSE(register_window_commands(dispatcher));  // a second body for a name is refused
    handlers::Call c;
    c.command = "check_for_updates";
    std::promise<handlers::Reply> done;
    // The reply arrives through respond; the promise lets the test wait for it whether it is
    // called inline or later.
    c.respond = [&](handlers::Reply r) { done.set_value(std::move(r)); };
    // True means a handler exists for the command name.
    ASSERT_TRUE(dispatcher.invoke_handler(c));
    auto reply = done.get_future().get();
    EXPECT_EQ(reply.error()["kind"], "update");
}

}  // namespace
}  // namespace quillmar::app
