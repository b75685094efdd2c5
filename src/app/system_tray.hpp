#pragma once
// The tray icon and its menu: a left click shows or hides the main window, the
// menu does the same for both windows and ends the program. The two toggle
// items name what a click would do, and are kept current here.
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "core/app_handle.hpp"
#include "framework/tray.hpp"

namespace quillmar::app {

// The two toggle items, registered by setup_tray before (and even without) the icon.
struct TrayMenuItems {
    std::shared_ptr<framework::TrayMenuItem> toggle_main;
    std::shared_ptr<framework::TrayMenuItem> toggle_alerts;
};
// The registered items, or null before setup_tray.
std::shared_ptr<const TrayMenuItems> tray_menu_items();
// Test support: forgets the registered items.
void reset_tray_menu_items_for_tests();

// Creates the menu, TrayMenuItems and the tray icon; a build failure is returned.
// An elevated copy that cannot reach the desktop's tray goes on without the icon.
// `app` must outlive the tray (it lives as long as the program).
Status setup_tray(AppHandle& app);
// Without a tray icon nothing could show a hidden main window again, so closing
// it ends the program: true when `label` is that window and the exit was asked for.
bool end_on_close_without_icon(std::string_view label);
void toggle_window(AppHandle& app, std::string_view label);
// Sets the toggle item's text for `label` after it was shown or hidden.
void update_tray_labels(std::string_view label, bool visible);
// Sets one menu item's text when the tray's menu exists.
void set_tray_item_text_if_present(std::string_view item, std::string_view text);
void on_tray_menu_event(AppHandle& app, std::string_view id);
void on_tray_icon_event(AppHandle& app, const framework::TrayIconEvent& event);

}  // namespace quillmar::app
