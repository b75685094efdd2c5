/*
 * Turns launch arguments into window and page requests and carries them out on the program's two
 * windows. parse_startup_arguments reads the list through the choice tables.
 * handle_startup_arguments then quits, or calls ensure_window to show or rebuild a window, and
 * either stores the route in the shared StartupPage at first launch or emits it to the page on
 * later launches. The StartupPage sits behind a process-wide mutex, is created by
 * register_startup_page, and startup_page returns null before that. The alerts window is built
 * hidden, and a background thread later shows it on the main thread only if it was never on
 * screen.
 */
#include "app/windows.hpp"

#include <algorithm>
#include <thread>

#include "app/system_tray.hpp"
#include "core/runtime.hpp"
#include "logger.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::app";

// One accepted option value and what it maps to: a window label or a front-end route.
struct Choice {
    std::string_view value, result;
};
// "--show-window alert" yields ALERT_LABEL; a value not in a table yields no request at all.
constexpr Choice WINDOW_CHOICES[] = {{"main", MAIN_LABEL}, {"alert", ALERT_LABEL}};
constexpr Choice PAGE_CHOICES[] = {
    {"dashboard", "/dashboard"},
    {"event-logs", "/data/EVENT_LOGS"},
    {"toolbox", "/toolbox/applications"},
    {"settings", "/settings/appearance"},
};

// The first occurrence of `option` decides: its next argument must be listed.
template <size_t N>
std::optional<std::string> first_option(std::span<const std::string> args, std::string_view option,
                                        const Choice (&choices)[N]) {
    // Only the first occurrence is looked at, even when its value is unlisted: "--page foo --page
    // settings" gives nullopt.
    auto it = std::find(args.begin(), args.end(), option);
    // An option given as the last argument has no value and counts as absent.
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    for (const auto& c : choices)
        if (*(it + 1) == c.value) return std::string(c.result);
    return std::nullopt;
}

struct ManagedStartupPage {
    std::mutex lock;
    std::unique_ptr<StartupPage> page;
};
ManagedStartupPage& managed() {
    // Allocated once and never deleted, so the holder and its mutex are never destroyed during
    // static destruction at exit.
    static ManagedStartupPage& m = *new ManagedStartupPage;
    return m;
}

}  // namespace

StartupRequest parse_startup_arguments(std::span<const std::string> args) {
    StartupRequest r;
    // --quit counts wherever it appears in the list.
    r.quit = std::find(args.begin(), args.end(), "--quit") != args.end();
    r.window = first_option(args, "--show-window", WINDOW_CHOICES);
    r.route = first_option(args, "--page", PAGE_CHOICES);
    return r;
}

void StartupPage::store(std::string route) {
    std::lock_guard guard(lock_);
    route_ = std::move(route);
}

std::optional<std::string> StartupPage::take() {
    std::lock_guard guard(lock_);
    // Leaves nullopt behind, so a second take returns nothing.
    return std::exchange(route_, std::nullopt);
}

StartupPage& register_startup_page() {
    auto& m = managed();
    std::lock_guard guard(m.lock);
    // Repeat calls return the existing object instead of replacing it, so a route already stored
    // survives.
    if (!m.page) m.page = std::make_unique<StartupPage>();
    return *m.page;
}

StartupPage* startup_page() noexcept {
    auto& m = managed();
    std::lock_guard guard(m.lock);
    return m.page.get();
}

std::optional<std::string> take_startup_page(StartupPage& state) { return state.take(); }

Status focus_if_shown(WindowHandle& window) {
    auto visible = window.is_visible();
    if (!visible) return std::unexpected(visible.error());
    // A hidden window is left untouched, and that counts as success.
    if (!*visible) return {};
    return window.set_focus();
}

Result<std::shared_ptr<WindowHandle>> build_alert_window(AppHandle& app, bool focused) {
    return app.build_window(ALERT_LABEL, focused);
}

void ensure_window(AppHandle& app, std::string_view label) {
    // An existing window is brought forward; each step's failure is ignored so the remaining steps
    // still run.
    if (auto window = app.get_window(label)) {
        QM_INFO("Showing existing window: {}", label);
        (void)window->show();
        (void)window->unminimize();
        (void)window->set_focus();
        // No new alerts window or page load follows here, so the page learns of the repeated
        // request through this event.
        if (label == ALERT_LABEL) (void)app.emit("alert-window-respawn", nullptr);
        return;
    }
    // Each build branch overwrites this; an unknown label returns before it is read.
    Result<std::shared_ptr<WindowHandle>> built = std::unexpected(Error(""));
    if (label == MAIN_LABEL) {
        built = app.build_window(MAIN_LABEL, true);
    } else if (label == ALERT_LABEL) {
        built = build_alert_window(app, true);
        // Built hidden: its page places it before showing it, and focusing must not show it early.
        if (built) (void)focus_if_shown(**built);
    } else {
        return;
    }
    if (built) QM_INFO("Successfully recreated window: {}", label);
    else QM_ERROR("Failed to recreate window '{}': {}", label, built.error().message);
}

bool open_alert_window_for_new_alert(AppHandle& app) {
    // An alerts window that already exists, shown or hidden, is left as it is, and the result is
    // false.
    if (app.get_window(ALERT_LABEL)) return false;
    auto built = build_alert_window(app, false);
    if (!built) {
        QM_ERROR("Failed to open the alert window: {}", built.error().message);
        return false;
    }
    QM_INFO("Opened the alert window for a new alert");
    // The toggle item now offers to hide, while the window itself stays hidden until its page
    // shows it.
    set_tray_item_text_if_present("toggle_alerts", "Hide Alerts");
    return true;
}

void show_alert_window_never_shown(AppHandle& app) {
    auto window = app.get_window(ALERT_LABEL);
    if (!window) return;
    auto shown = window->was_ever_shown();
    // When the window cannot report whether it was shown, it is left alone.
    if (!shown) return;
    // Once it has been on screen the window is the person's: closed or hidden, it stays so.
    if (*shown) {
        QM_DEBUG("The alerts window was on screen before the wait for its page ended");
        return;
    }
    QM_WARN("The alert page did not show its window; showing it without placement");
    (void)window->show();
}

void show_alert_window_if_page_silent(std::weak_ptr<AppHandle> app, std::chrono::milliseconds wait) {
    // The page places and shows the window itself; this only covers a page that never started.
    auto started = runtime::spawn_thread("alert-show-fallback", [app, wait] {
        std::this_thread::sleep_for(wait);
        auto strong = app.lock();
        // The application is already gone, so there is nothing to show.
        if (!strong) return;
        (void)strong->run_on_main_thread([app] {
            if (auto a = app.lock()) show_alert_window_never_shown(*a);
        });
    });
    if (!started) QM_WARN("Could not wait for the alert page: {}", started.error().message);
}

void handle_startup_arguments(AppHandle& app, std::span<const std::string> args, bool at_startup) {
    StartupRequest request;
    // An empty list asks for nothing at start-up. From a later launch it goes on with an empty
    // request and ends by showing the main window.
    if (!args.empty()) request = parse_startup_arguments(args);
    else if (at_startup) return;
    if (request.quit) {
        QM_INFO("Received --quit argument, exiting...");
        app.exit(0);
        return;
    }
    if (request.window) {
        QM_INFO("CLI: Requesting window show for '{}'", *request.window);
        ensure_window(app, *request.window);
    }
    if (request.route) {
        QM_INFO("CLI: Requesting navigation to page '{}'", *request.route);
        // A route always brings up the main window, which hosts the page.
        ensure_window(app, MAIN_LABEL);
        // At start-up the route is held for the main page to take once, and it is dropped if no
        // StartupPage was registered; later launches send it as an event.
        if (at_startup) {
            if (StartupPage* page = startup_page()) page->store(*request.route);
        } else {
            (void)app.emit("navigate-to-page", *request.route);
        }
        return;
    }
    // Reached only without a route: an explicit window request or a first launch adds nothing
    // more.
    if (request.window || at_startup) return;
    QM_INFO("A second launch asked for nothing; showing the main window");
    ensure_window(app, MAIN_LABEL);
}

}  // namespace quillmar::app
