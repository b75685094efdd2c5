#pragma once
// The program's two windows and the start-up arguments of the first and of
// every later launch; the start-up page the main page collects once.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/app_handle.hpp"

namespace quillmar::app {

inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view ALERT_LABEL = "utility-alert";

// What an argument list asks for. Only the first `--show-window` and the first
// `--page` count; a value the table does not list means no request.
struct StartupRequest {
    bool quit = false;
    std::optional<std::string> window;  // a window label
    std::optional<std::string> route;   // a front-end route
};
StartupRequest parse_startup_arguments(std::span<const std::string> args);

// The application's managed start-up page: a route held until taken once.
class StartupPage {
public:
    void store(std::string route);
    // The route, leaving none behind.
    std::optional<std::string> take();

private:
    std::mutex lock_;
    std::optional<std::string> route_;
};
// Registers an empty StartupPage (done once by setup); the registered one or null.
StartupPage& register_startup_page();
StartupPage* startup_page() noexcept;
std::optional<std::string> take_startup_page(StartupPage& state);

// Focuses a window that is on screen; a hidden one stays hidden and unfocused.
Status focus_if_shown(WindowHandle& window);
// Shows, unminimizes and focuses a window, or builds a missing one. Never fails its caller.
void ensure_window(AppHandle& app, std::string_view label);
Result<std::shared_ptr<WindowHandle>> build_alert_window(AppHandle& app, bool focused);
// Builds the missing alerts window, hidden and unfocused; true when it was built.
bool open_alert_window_for_new_alert(AppHandle& app);

// How long a freshly built alerts window may wait for its page to show it. Only a
// page that never loads needs this, and a first load on a busy machine can take
// well over a quarter of a minute: showing an unplaced window then would be worse.
inline constexpr std::chrono::milliseconds ALERT_PAGE_SHOW_WAIT{60000};
// Shows the alerts window when it exists and has never been on screen.
void show_alert_window_never_shown(AppHandle& app);
// After `wait`, on the main thread: show_alert_window_never_shown.
void show_alert_window_if_page_silent(std::weak_ptr<AppHandle> app,
                                      std::chrono::milliseconds wait = ALERT_PAGE_SHOW_WAIT);
void handle_startup_arguments(AppHandle& app, std::span<const std::string> args, bool at_startup);

}  // namespace quillmar::app
