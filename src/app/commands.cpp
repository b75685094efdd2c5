/*
 * Front-end command handlers for the main and alert windows, always-on-top, quitting, the two
 * update commands, the start-up page and the snap overlay, plus the functions that register them
 * with a dispatcher. Each handler takes the application from the call and reports a missing
 * application or window as a rejection. Window errors become Window-kind rejections through the
 * helpers below.
 */
#include "app/commands.hpp"

#include "app/snap_overlay.hpp"
#include "app/windows.hpp"
#include "logger.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::app::commands";

using handlers::CommandError;
using handlers::ErrorKind;
using handlers::Reply;
using nlohmann::json;

// Wraps kind and message in a CommandError and converts it to the invoke error the front end
// receives, returned as the unexpected side of a Reply.
Reply rejection(ErrorKind kind, std::string message) {
    return std::unexpected(handlers::command_error_to_invoke_error(CommandError{kind, std::move(message)}));
}

Reply window_failure(const Error& error) { return rejection(ErrorKind::Window, error.message); }

AppHandle* app_of(const handlers::Call& call) { return call.app.get(); }

}  // namespace

Reply focus_alert_window(const handlers::Call& call) {
    QM_INFO("Command: focus_alert_window");
    auto* app = app_of(call);
    if (app == nullptr) return rejection(ErrorKind::Window, "the application is not running");
    // When the alert window is absent it is created and the reply is null at once; show,
    // unminimize, focus and the respawn event apply only to a window that already existed.
    auto window = app->get_window(ALERT_LABEL);
    if (!window) {
        ensure_window(*app, ALERT_LABEL);
        return json(nullptr);
    }
    // Each step runs only after the previous one succeeded; the first failure is returned, and the
    // respawn event is then not emitted.
    if (auto s = window->show(); !s) return window_failure(s.error());
    if (auto s = window->unminimize(); !s) return window_failure(s.error());
    if (auto s = window->set_focus(); !s) return window_failure(s.error());
    (void)app->emit("alert-window-respawn", nullptr);
    return json(nullptr);
}

Reply focus_main_window(const handlers::Call& call) {
    QM_INFO("Command: focus_main_window");
    auto* app = app_of(call);
    // A missing application and a missing main window both give the same NotFound rejection,
    // unlike focus_alert_window, which gives a Window rejection for a missing application.
    auto window = app ? app->get_window(MAIN_LABEL) : nullptr;
    if (!window) return rejection(ErrorKind::NotFound, "Main window not found");
    // Not shown: a main window hidden to the tray stays hidden.
    if (auto s = window->unminimize(); !s) return window_failure(s.error());
    if (auto s = focus_if_shown(*window); !s) return window_failure(s.error());
    return json(nullptr);
}

Reply set_always_on_top(const handlers::Call& call) {
    // The argument is checked before the window, so a missing or non-boolean onTop is reported
    // even when the calling window is gone; call.window names the window that made the call.
    auto on_top = handlers::arg_bool(call, "onTop");
    if (!on_top) return std::unexpected(on_top.error());
    auto* app = app_of(call);
    auto window = app ? app->get_window(call.window) : nullptr;
    if (!window) return rejection(ErrorKind::Window, "the calling window no longer exists");
    if (auto s = window->set_always_on_top(*on_top); !s) return window_failure(s.error());
    return json(nullptr);
}

Reply is_always_on_top(const handlers::Call& call) {
    auto* app = app_of(call);
    auto window = app ? app->get_window(call.window) : nullptr;
    if (!window) return rejection(ErrorKind::Window, "the calling window no longer exists");
    auto on_top = window->is_always_on_top();
    if (!on_top) return window_failure(on_top.error());
    return json(*on_top);
}

Reply exit_app(const handlers::Call& call) {
    QM_INFO("Command: exit_app triggered");
    // With no application there is nothing to exit, and the reply is still null.
    if (call.app) call.app->exit(0);
    return json(nullptr);
}

// Both update commands always reject with the Update kind and the same fixed message, whatever the
// call holds.
Reply check_for_updates(const handlers::Call&) { return rejection(ErrorKind::Update, std::string(UPDATE_BY_STORE)); }

Reply apply_update(const handlers::Call&) { return rejection(ErrorKind::Update, std::string(UPDATE_BY_STORE)); }

Reply get_startup_page(const handlers::Call&) {
    StartupPage* state = startup_page();
    if (state == nullptr) {
        // A missing state is answered with a bare JSON string rather than a CommandError.
        return std::unexpected(json("state not managed for field `state` on command `get_startup_page`"));
    }
    auto route = take_startup_page(*state);
    return route ? json(*route) : json(nullptr);
}

Reply set_snap_overlay(const handlers::Call& call) {
    std::int32_t values[4];
    const char* keys[] = {"x", "y", "width", "height"};
    // The four integers are read in the order x, y, width, height; the first missing or invalid
    // one ends the command with its error.
    for (int i = 0; i < 4; ++i) {
        auto v = handlers::arg_i32(call, keys[i]);
        if (!v) return std::unexpected(v.error());
        values[i] = *v;
    }
    return place_snap_overlay(call, values[0], values[1], values[2], values[3]);
}

Status register_window_commands(handlers::Dispatcher& dispatcher) {
    const std::pair<std::string_view, handlers::CommandFn> bodies[] = {
        {"focus_alert_window", focus_alert_window},
        {"focus_main_window", focus_main_window},
        {"set_always_on_top", set_always_on_top},
        {"is_always_on_top", is_always_on_top},
        {"exit_app", exit_app},
        {"check_for_updates", check_for_updates},
        {"apply_update", apply_update},
        {"set_snap_overlay", set_snap_overlay},
    };
    // Stops at the first failed registration and returns its status; commands registered before it
    // are not undone here.
    for (const auto& [name, body] : bodies)
        if (auto s = dispatcher.register_command(name, body); !s) return s;
    return {};
}

Status register_startup_page_command(handlers::Dispatcher& dispatcher) {
    return dispatcher.register_command("get_startup_page", get_startup_page);
}

}  // namespace quillmar::app
