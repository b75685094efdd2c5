/*
 * Tests the system tray. setup_tray builds the icon's options through a FakeTrayHost installed as
 * the process tray host, and the tests then call the captured on_icon_event and on_menu_event
 * callbacks as the desktop would. Menu labels are read back from the host by item id, to check
 * that they follow the visibility of the main and alert windows. SetUp clears the shared menu
 * items and adds main; TearDown restores the previous host and also clears the admin override,
 * because one test sets it. The last tests cover running without an icon, where the items still
 * exist so their labels can be kept current.
 */
#include <gtest/gtest.h>

#include "app/fake_app.hpp"
#include "app/fake_tray.hpp"
#include "app/system_tray.hpp"
#include "app/windows.hpp"
#include "logger.hpp"
#include "platform/shell.hpp"

namespace quillmar::app {
namespace {

using framework::TrayIconEvent;
using testing::FakeApp;
using testing::FakeTrayHost;
using testing::Log;

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        reset_tray_menu_items_for_tests();
        previous = framework::set_tray_host(host);
        app->add(std::string(MAIN_LABEL));
    }
    void TearDown() override {
        framework::set_tray_host(previous);
        reset_tray_menu_items_for_tests();
        platform::set_is_user_an_admin_override(std::nullopt);
    }
    // A value-initialised TrayIconEvent is one the tray acts on as a left-button release: sending
    // it toggles main.
    void left_click() { host->options.on_icon_event(TrayIconEvent{}); }
    std::shared_ptr<FakeTrayHost> host = std::make_shared<FakeTrayHost>();
    std::shared_ptr<framework::TrayHost> previous;
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
};

// Main starts out visible, so its item reads Hide. The items come in the order main, alerts, quit,
// and a left click does not open the menu.
TEST_F(Tray, BuildsTheMenuTooltipAndIcon) {
    ASSERT_TRUE(setup_tray(*app));
    ASSERT_TRUE(host->built);
    EXPECT_EQ(host->options.tooltip, "Quillmar");
    EXPECT_FALSE(host->options.menu_on_left_click);
    std::vector<std::pair<std::string, std::string>> menu;
    for (const auto& item : host->options.menu) menu.emplace_back(item->id(), host->text(item->id()));
    EXPECT_EQ(menu, (std::vector<std::pair<std::string, std::string>>{
                        {"toggle_main", "Hide Quillmar"}, {"toggle_alerts", "Show Alerts"}, {"quit", "Quit"}}));
}

// The first click hides main and its label switches to Show. The second click shows, unminimizes
// and focuses main, and the label switches back.
TEST_F(Tray, LeftClicksToggleMainAndTheLabelFollows) {
    ASSERT_TRUE(setup_tray(*app));
    left_click();
    EXPECT_FALSE(app->windows.at("main")->visible);
    EXPECT_EQ(host->text("toggle_main"), "Show Quillmar");
    app->log->clear();
    left_click();
    EXPECT_EQ(*app->log, (Log{"main.show", "main.unminimize", "main.set_focus"}));
    EXPECT_EQ(host->text("toggle_main"), "Hide Quillmar");
}

TEST_F(Tray, OnlyALeftButtonReleaseActs) {
    ASSERT_TRUE(setup_tray(*app));
    using Kind = TrayIconEvent::Kind;
    using Button = TrayIconEvent::Button;
    // A left click with its last field false, right and middle clicks, a left double click, and
    // enter, move and leave events must all leave the log empty.
    for (auto event : {TrayIconEvent{Kind::Click, Button::Left, false}, TrayIconEvent{Kind::Click, Button::Right, true},
                       TrayIconEvent{Kind::Click, Button::Middle, true}, TrayIconEvent{Kind::DoubleClick, Button::Left, true},
                       TrayIconEvent{Kind::Enter, Button::Left, true}, TrayIconEvent{Kind::Move, Button::Left, true},
                       TrayIconEvent{Kind::Leave, Button::Left, true}})
        host->options.on_icon_event(event);
    EXPECT_TRUE(app->log->empty());
}

// The first Show Alerts builds the window focused but hidden and flips the label. After the page
// shows it, the next toggle hides it. The third toggle brings it back and emits
// alert-window-respawn.
TEST_F(Tray, ShowAlertsBuildsTheWindowThenTogglesItWithARespawn) {
    ASSERT_TRUE(setup_tray(*app));
    host->options.on_menu_event("toggle_alerts");
    EXPECT_EQ(*app->log, (Log{"build utility-alert focused"}));
    EXPECT_EQ(host->text("toggle_alerts"), "Hide Alerts");
    // Hidden until its page has placed it.
    EXPECT_FALSE(app->windows.at("utility-alert")->visible);
    app->windows.at("utility-alert")->shown_by_page();
    host->options.on_menu_event("toggle_alerts");
    EXPECT_EQ(host->text("toggle_alerts"), "Show Alerts");
    app->log->clear();
    host->options.on_menu_event("toggle_alerts");
    EXPECT_EQ(*app->log, (Log{"utility-alert.show", "utility-alert.unminimize", "utility-alert.set_focus",
                              "emit-all alert-window-respawn"}));
    EXPECT_EQ(host->text("toggle_alerts"), "Hide Alerts");
}

// An unknown id is ignored without touching any window. quit exits with code 0 and logs one info
// line.
TEST_F(Tray, QuitEndsWithZeroAndUnknownIdsDoNothing) {
    ASSERT_TRUE(setup_tray(*app));
    logger::CaptureLog capture;
    host->options.on_menu_event("nothing");
    EXPECT_TRUE(app->log->empty());
    host->options.on_menu_event("quit");
    EXPECT_EQ(*app->log, (Log{"exit 0"}));
    EXPECT_EQ(capture.count(logger::Level::Info, "Tray menu event: quit"), 1u);
}

TEST_F(Tray, AWindowWhoseVisibilityCannotBeReadCountsAsHidden) {
    ASSERT_TRUE(setup_tray(*app));
    // A visibility query that fails is taken as hidden, so the click shows main instead of hiding
    // it.
    app->windows.at("main")->failing = {"is_visible"};
    left_click();
    EXPECT_EQ(*app->log, (Log{"main.show", "main.unminimize", "main.set_focus"}));
}

// Without a default icon, setup still succeeds: it logs an error and builds nothing. Labels still
// follow a new alert and direct update_tray_labels calls.
TEST_F(Tray, WithoutAnIconTheItemsStillFollowNewAlerts) {
    host->icon.reset();
    logger::CaptureLog capture;
    ASSERT_TRUE(setup_tray(*app));
    EXPECT_FALSE(host->built);
    EXPECT_EQ(capture.count(logger::Level::Error,
                            "System tray setup: default window icon not found \u2014 skipping tray icon."),
              1u);
    open_alert_window_for_new_alert(*app);
    EXPECT_EQ(host->text("toggle_alerts"), "Hide Alerts");
    update_tray_labels(MAIN_LABEL, false);
    EXPECT_EQ(host->text("toggle_main"), "Show Quillmar");
}

// A failure to create any one item, or to build the tray, makes setup_tray fail; a build failure
// carries the host's message.
TEST_F(Tray, ItemAndBuildFailuresFailTheSetup) {
    host->fail_item = "quit";
    EXPECT_FALSE(setup_tray(*app));
    host->fail_item.clear();
    host->fail_build = true;
    auto failed = setup_tray(*app);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no tray");
}

// A desktop's session bus takes only its owner's connections: an elevated copy
// on it goes on without the icon, and closing its main window then ends it.
TEST_F(Tray, AnElevatedCopyTheDesktopRefusesRunsWithoutTheIconAndEndsOnClose) {
    // Only an elevated copy that cannot reach the session bus goes without an icon, and only that
    // copy exits when main is closed.
    struct Case {
        bool admin;
        bool reachable;
        bool built;
        bool closing_ends;
    } cases[] = {
        {true, false, false, true},
        {true, true, true, false},
        // Any other copy builds its icon as ever (and a failure to do so fails the setup).
        {false, false, true, false},
        {false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "admin " << c.admin << ", reachable " << c.reachable);
        reset_tray_menu_items_for_tests();
        app->log->clear();
        platform::set_is_user_an_admin_override(c.admin);
        host->built = false;
        host->unreachable.reset();
        // This text is what the warning repeats in parentheses at its end.
        if (!c.reachable) host->unreachable = "The connection is closed";
        logger::CaptureLog capture;
        ASSERT_TRUE(setup_tray(*app));
        EXPECT_EQ(host->built, c.built);
        EXPECT_EQ(capture.count(logger::Level::Warn,
                                "System tray setup: running without a tray icon: the desktop's session bus does not "
                                "accept this copy, which runs as administrator (The connection is closed)"),
                  c.built ? 0u : 1u);
        // The items are there all the same, for the texts the windows keep current.
        ASSERT_NE(tray_menu_items(), nullptr);
        // Closing the alert window never ends the program, in any case.
        EXPECT_FALSE(end_on_close_without_icon(ALERT_LABEL));
        EXPECT_TRUE(app->log->empty());
        EXPECT_EQ(end_on_close_without_icon(MAIN_LABEL), c.closing_ends);
        EXPECT_EQ(*app->log, c.closing_ends ? Log{"exit 0"} : Log{});
    }
}

}  // namespace
}  // namespace quillmar::app
