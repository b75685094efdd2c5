/*
 * Tests how the arguments of a launch become actions. parse_startup_arguments turns a list into a
 * quit flag, a window label and a route, and handle_startup_arguments acts on them against a
 * FakeApp whose log records each window call. On the first launch a route is stored in the
 * registered startup page so the page can take it later; on later launches it is emitted to every
 * window instead. The alert window helpers are covered as well: building the window hidden for a
 * new alert, and showing it after a wait only if its page never did. SetUp registers the startup
 * page and drains it, so no route stored by another test leaks in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "app/fake_app.hpp"
#include "app/windows.hpp"
#include "logger.hpp"
#include "polling.hpp"

namespace quillmar::app {
namespace {

using testing::FakeApp;
using testing::Log;

// Only the first occurrence of an option counts, even when its value is unknown: "--page nowhere
// --page dashboard" yields no route. Names and values match exactly, so "--page=settings",
// "--PAGE" and "Settings" give nothing. An option with no value gives nothing. Words that are not
// options, such as the program path or a stray "x", are skipped. The value "alert" names the label
// utility-alert.
TEST(ParseStartupArguments, OnlyTheFirstOccurrenceOfEachOptionCounts) {
    struct Case {
        std::vector<std::string> args;
        bool quit;
        std::optional<std::string> window, route;
    } cases[] = {
        {{}, false, {}, {}},
        {{"--page", "settings"}, false, {}, "/settings/appearance"},
        {{"--page", "dashboard"}, false, {}, "/dashboard"},
        {{"--page", "event-logs"}, false, {}, "/data/EVENT_LOGS"},
        {{"--page", "toolbox"}, false, {}, "/toolbox/applications"},
        {{"--show-window", "main"}, false, "main", {}},
        {{"--show-window", "alert"}, false, "utility-alert", {}},
        {{"--page", "nowhere", "--page", "dashboard"}, false, {}, {}},
        {{"--show-window"}, false, {}, {}},
        {{"--page=settings"}, false, {}, {}},
        {{"--PAGE", "settings"}, false, {}, {}},
        {{"--page", "Settings"}, false, {}, {}},
        {{"--show-window", "alert", "--page", "toolbox", "x"}, false, "utility-alert", "/toolbox/applications"},
        {{"--show-window", "main", "--quit"}, true, "main", {}},
        {{"/usr/bin/quillmar", "--quit"}, true, {}, {}},
    };
    for (const auto& c : cases) {
        auto r = parse_startup_arguments(c.args);
        // Printing the argument list gives each case a readable name in failure messages.
        std::string name = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.quit, c.quit) << name;
        EXPECT_EQ(r.window, c.window) << name;
        EXPECT_EQ(r.route, c.route) << name;
    }
}

class StartupArguments : public ::testing::Test {
protected:
    void SetUp() override {
        // The take discards whatever an earlier test stored, so every test starts with an empty
        // startup page.
        register_startup_page();
        (void)startup_page()->take();
        app.add("main");
    }
    FakeApp app;
    Log& log() { return *app.log; }
};

// On a first launch main is brought forward and the route is stored. The second take returns
// nothing, which shows that reading the route consumes it.
TEST_F(StartupArguments, FirstLaunchWithPageStoresTheRouteOnce) {
    std::vector<std::string> args{"--page", "settings"};
    handle_startup_arguments(app, args, true);
    EXPECT_EQ(log(), (Log{"main.show", "main.unminimize", "main.set_focus"}));
    EXPECT_EQ(take_startup_page(*startup_page()), "/settings/appearance");
    EXPECT_EQ(take_startup_page(*startup_page()), std::nullopt);
}

// A first launch without arguments does not even focus main, since the window is presumably coming
// up by itself.
TEST_F(StartupArguments, FirstLaunchWithoutArgumentsDoesNothing) {
    handle_startup_arguments(app, {}, true);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(startup_page()->take(), std::nullopt);
}

// A later launch focuses main first and then emits the route to every window; the startup page is
// left empty.
TEST_F(StartupArguments, LaterLaunchNavigatesEveryWindowAndLeavesTheStartupPage) {
    std::vector<std::string> args{"/usr/bin/quillmar", "--page", "toolbox"};
    handle_startup_arguments(app, args, false);
    EXPECT_EQ(log(), (Log{"main.show", "main.unminimize", "main.set_focus",
                          "emit-all navigate-to-page \"/toolbox/applications\""}));
    EXPECT_EQ(startup_page()->take(), std::nullopt);
}

// Both a list holding only the program path and an empty list bring main forward.
TEST_F(StartupArguments, LaterLaunchAskingForNothingShowsMain) {
    std::vector<std::string> args{"/usr/bin/quillmar"};
    handle_startup_arguments(app, args, false);
    EXPECT_EQ(log(), (Log{"main.show", "main.unminimize", "main.set_focus"}));
    log().clear();
    handle_startup_arguments(app, {}, false);
    EXPECT_EQ(log(), (Log{"main.show", "main.unminimize", "main.set_focus"}));
}

// A first request builds the alert window focused but leaves it invisible. Once its page has shown
// it and it has been hidden again, the same request shows, unminimizes and focuses it, then emits
// alert-window-respawn to every window.
TEST_F(StartupArguments, ShowAlertBuildsItFocusedOrShowsItWithRespawn) {
    std::vector<std::string> args{"/usr/bin/quillmar", "--show-window", "alert"};
    handle_startup_arguments(app, args, false);
    // Built hidden, and it stays so until its page has placed it.
    EXPECT_EQ(log(), (Log{"build utility-alert focused"}));
    auto alert = app.windows.at("utility-alert");
    EXPECT_FALSE(alert->visible);
    alert->shown_by_page();
    ASSERT_TRUE(alert->hide());
    log().clear();
    handle_startup_arguments(app, args, false);
    EXPECT_EQ(log(), (Log{"utility-alert.show", "utility-alert.unminimize", "utility-alert.set_focus",
                          "emit-all alert-window-respawn"}));
}

// Only the exit is logged, with none of the window calls, and on a first launch the route is not
// stored either.
TEST_F(StartupArguments, QuitWinsOverEverythingElse) {
    std::vector<std::string> args{"--show-window", "main", "--page", "dashboard", "--quit"};
    handle_startup_arguments(app, args, false);
    EXPECT_EQ(log(), (Log{"exit 0"}));
    handle_startup_arguments(app, args, true);
    EXPECT_EQ(startup_page()->take(), std::nullopt);
}

TEST_F(StartupArguments, FailuresOfTheHostsOwnFlowsAreSwallowed) {
    // Even though show and unminimize fail, all three calls are still logged, so the flow carries
    // on past each failure.
    app.windows["main"]->failing = {"show", "unminimize"};
    std::vector<std::string> args{"--show-window", "main"};
    handle_startup_arguments(app, args, false);
    EXPECT_EQ(log(), (Log{"main.show", "main.unminimize", "main.set_focus"}));

    app.windows.erase("main");
    app.fail_builds = true;
    log().clear();
    // With builds failing, the build is still attempted and logged, and no error escapes
    // ensure_window.
    ensure_window(app, "main");
    EXPECT_EQ(log(), (Log{"build main focused"}));
    log().clear();
    // ensure_window does not build this label, so nothing is logged.
    ensure_window(app, "settings");
    EXPECT_TRUE(log().empty());
}

// The return value says whether a window was built: true on the first call, which builds it
// unfocused, and false once the window already exists, with nothing logged.
TEST_F(StartupArguments, NewAlertBuildsAMissingAlertsWindowHiddenAndUnfocusedOnly) {
    EXPECT_TRUE(open_alert_window_for_new_alert(app));
    EXPECT_EQ(log(), (Log{"build utility-alert unfocused"}));
    log().clear();
    EXPECT_FALSE(open_alert_window_for_new_alert(app));
    EXPECT_TRUE(log().empty());
}

// Forwards to the fake and says when work posted to the main thread has run.
struct MainThreadSignal final : AppHandle {
    explicit MainThreadSignal(FakeApp& app) : inner(app) {}
    FakeApp& inner;
    std::promise<void> ran;
    std::shared_ptr<WindowHandle> get_window(std::string_view label) override { return inner.get_window(label); }
    Result<std::shared_ptr<WindowHandle>> create_window(std::string_view label) override {
        return inner.create_window(label);
    }
    Status emit(std::string_view event, const nlohmann::json& payload) override { return inner.emit(event, payload); }
    Status run_on_main_thread(std::function<void()> work) override {
        work();
        ran.set_value();
        return {};
    }
    void exit(int code) override { inner.exit(code); }
};

// No window, or a window that was already shown, means nothing happens. With both flags reset, a
// zero wait posts the show to the main thread, and the test waits up to polling::DEADLINE for that
// to run.
TEST_F(StartupArguments, AnAlertsWindowItsPageNeverShowedIsShownAfterTheWait) {
    show_alert_window_never_shown(app);  // no window: nothing to do
    EXPECT_TRUE(log().empty());

    auto window = app.add("utility-alert");
    show_alert_window_never_shown(app);  // the page showed it already
    EXPECT_TRUE(log().empty());

    window->visible = window->ever_shown = false;
    auto signalling = std::make_shared<MainThreadSignal>(app);
    auto ran = signalling->ran.get_future();
    show_alert_window_if_page_silent(signalling, std::chrono::milliseconds(0));
    ASSERT_EQ(ran.wait_for(polling::DEADLINE), std::future_status::ready);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(log(), (Log{"utility-alert.show"}));
}

// Only a window that has never been on screen is shown. A window that was shown and then hidden,
// by the page, the person or the tray, stays hidden, and so does one whose history cannot be read.
TEST_F(StartupArguments, OnlyAnAlertsWindowThatWasNeverOnScreenIsShownAfterTheWait) {
    logger::CaptureLog capture;
    struct Case {
        std::string name;
        std::function<void(testing::FakeWindow&)> before;
        bool shows, visible_after;
    } cases[] = {
        {"the page never showed it", [](auto&) {}, true, true},
        {"the page showed it", [](auto& w) { w.shown_by_page(); }, false, true},
        {"the person closed it", [](auto& w) { w.shown_by_page(); (void)w.hide(); }, false, false},
        {"the tray showed and hid it", [](auto& w) { (void)w.show(); (void)w.hide(); }, false, false},
        {"it cannot be asked", [](auto& w) { w.failing = {"was_ever_shown"}; }, false, false},
    };
    for (const auto& c : cases) {
        // The window is rebuilt for every case, so each case starts from a window that has never
        // been shown.
        app.windows.erase("utility-alert");
        ASSERT_TRUE(open_alert_window_for_new_alert(app));
        auto& window = *app.windows.at("utility-alert");
        c.before(window);
        log().clear();
        show_alert_window_never_shown(app);
        EXPECT_EQ(window.visible, c.visible_after) << c.name;
        EXPECT_EQ(log(), c.shows ? Log{"utility-alert.show"} : Log{}) << c.name;
    }
    // The warning is logged once in total, for the single case in which the window was shown.
    EXPECT_EQ(capture.count(logger::Level::Warn, "The alert page did not show its window"), 1u);
}

}  // namespace
}  // namespace quillmar::app
