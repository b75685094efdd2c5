/*
 * Builds the tray icon with its three-item menu. Behind one mutex it keeps the two toggle items
 * and, when the program runs without an icon, the handle needed to end it. Menu choices and
 * left-click releases on the icon both reach toggle_window, which shows or hides a window and then
 * calls update_tray_labels so each toggle item names the opposite of the window's state. Label
 * updates do nothing until setup_tray has registered the items, and never happen on desktops
 * without a tray host.
 */
#include "app/system_tray.hpp"

#include <mutex>

#include "app/windows.hpp"
#include "logger.hpp"
#include "platform/shell.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::app::system_tray";

struct Registered {
    std::mutex lock;
    std::shared_ptr<const TrayMenuItems> items;
    // Set when the program runs without a tray icon that could bring its windows back.
    AppHandle* without_icon = nullptr;
};
Registered& registered() {
    // Never destroyed, so it stays valid through static destruction.
    static Registered& r = *new Registered;
    return r;
}

}  // namespace

std::shared_ptr<const TrayMenuItems> tray_menu_items() {
    std::lock_guard guard(registered().lock);
    return registered().items;
}

void reset_tray_menu_items_for_tests() {
    std::lock_guard guard(registered().lock);
    registered().items.reset();
    registered().without_icon = nullptr;
}

Status setup_tray(AppHandle& app) {
    QM_INFO("Setting up system tray...");
    auto host = framework::tray_host();
    if (!host) {
        QM_DEBUG("No tray on this desktop; windows come back through a later launch");
        // Nothing is registered, so tray_menu_items stays null and every label update is a no-op.
        return {};
    }
    struct Row {
        const char* id;
        const char* text;
    };
    // Order matters: menu[0] and menu[1] below are taken as toggle_main and toggle_alerts. The
    // starting texts assume the main window is shown and the alert window hidden.
    constexpr Row ROWS[] = {{"toggle_main", "Hide Quillmar"}, {"toggle_alerts", "Show Alerts"}, {"quit", "Quit"}};
    std::vector<std::shared_ptr<framework::TrayMenuItem>> menu;
    for (const auto& row : ROWS) {
        auto item = host->create_menu_item(row.id, row.text);
        // Failing here returns before anything is registered.
        if (!item) return std::unexpected(item.error());
        menu.push_back(*item);
    }
    {
        std::lock_guard guard(registered().lock);
        registered().items = std::make_shared<const TrayMenuItems>(TrayMenuItems{menu[0], menu[1]});
    }
    auto icon = host->default_window_icon();
    if (!icon) {
        QM_ERROR("System tray setup: default window icon not found \u2014 skipping tray icon.");
        // The items stay registered without an icon, but without_icon is not set, so closing the
        // main window does not end the program.
        return {};
    }
    // An elevated copy on a desktop whose session bus is its user's own: the bus
    // refuses it, and its icon could not reach that user's panel anyway.
    if (platform::is_user_an_admin()) {
        if (auto reached = host->reach_desktop(); !reached) {
            QM_WARN("System tray setup: running without a tray icon: the desktop's session bus does not accept this "
                    "copy, which runs as administrator ({})",
                    reached.error().message);
            std::lock_guard guard(registered().lock);
            registered().without_icon = &app;
            return {};
        }
    }
    framework::TrayIconOptions options;
    options.icon = std::move(icon);
    options.tooltip = "Quillmar";
    options.menu = std::move(menu);
    // A left click then reaches on_icon_event and toggles the main window instead of opening the
    // menu.
    options.menu_on_left_click = false;
    AppHandle* handle = &app;
    // These lambdas hold a raw pointer, which is why app must outlive the tray.
    options.on_menu_event = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
    options.on_icon_event = [handle](const framework::TrayIconEvent& event) { on_tray_icon_event(*handle, event); };
    return host->build_tray(std::move(options));
}

bool end_on_close_without_icon(std::string_view label) {
    AppHandle* app = nullptr;
    {
        std::lock_guard guard(registered().lock);
        // The pointer is copied under the lock, and exit is called after the lock is released.
        app = registered().without_icon;
    }
    if (app == nullptr || label != MAIN_LABEL) return false;
    QM_INFO("The main window was closed and no tray icon can bring it back; this copy ends");
    app->exit(0);
    return true;
}

void on_tray_menu_event(AppHandle& app, std::string_view id) {
    QM_INFO("Tray menu event: {}", id);
    if (id == "quit") {
        app.exit(0);
    } else if (id == "toggle_main") {
        toggle_window(app, MAIN_LABEL);
    } else if (id == "toggle_alerts") {
        toggle_window(app, ALERT_LABEL);
    }
}

void on_tray_icon_event(AppHandle& app, const framework::TrayIconEvent& event) {
    using Kind = framework::TrayIconEvent::Kind;
    using Button = framework::TrayIconEvent::Button;
    // Only the release of a left click counts, so one click toggles once rather than on both press
    // and release.
    if (event.kind != Kind::Click || event.button != Button::Left || !event.button_up) return;
    QM_TRACE("Tray left-click detected");
    toggle_window(app, MAIN_LABEL);
}

void toggle_window(AppHandle& app, std::string_view label) {
    auto window = app.get_window(label);
    if (!window) {
        // A window that does not exist yet is created and counted as shown.
        ensure_window(app, label);
        update_tray_labels(label, true);
        return;
    }
    auto visible = window->is_visible();
    // A failed visibility read counts as hidden, so the window is shown.
    bool was_visible = visible && *visible;
    QM_INFO("Toggling window '{}' visibility to {}", label, was_visible ? "false" : "true");
    if (was_visible) {
        (void)window->hide();
        update_tray_labels(label, false);
        return;
    }
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
    // Only the alert window's return is announced, app-wide.
    if (label == ALERT_LABEL) (void)app.emit("alert-window-respawn", nullptr);
    update_tray_labels(label, true);
}

void update_tray_labels(std::string_view label, bool visible) {
    auto items = tray_menu_items();
    if (!items) return;
    if (label == MAIN_LABEL) {
        (void)items->toggle_main->set_text(visible ? "Hide Quillmar" : "Show Quillmar");
    } else if (label == ALERT_LABEL) {
        (void)items->toggle_alerts->set_text(visible ? "Hide Alerts" : "Show Alerts");
    }
}

void set_tray_item_text_if_present(std::string_view item, std::string_view text) {
    auto items = tray_menu_items();
    if (!items) return;
    if (item == "toggle_main") (void)items->toggle_main->set_text(text);
    if (item == "toggle_alerts") (void)items->toggle_alerts->set_text(text);
}

}  // namespace quillmar::app
