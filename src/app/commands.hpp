#pragma once
// The front-end's commands for the two windows, ending the program, the
// start-up page and updates.
#include "handlers.hpp"

namespace quillmar::app {

inline constexpr std::string_view UPDATE_BY_STORE = "This copy is updated by the Microsoft Store.";

handlers::Reply focus_alert_window(const handlers::Call& call);
handlers::Reply focus_main_window(const handlers::Call& call);
handlers::Reply set_always_on_top(const handlers::Call& call);
handlers::Reply is_always_on_top(const handlers::Call& call);
handlers::Reply exit_app(const handlers::Call& call);
handlers::Reply check_for_updates(const handlers::Call& call);
handlers::Reply apply_update(const handlers::Call& call);
handlers::Reply get_startup_page(const handlers::Call& call);
handlers::Reply set_snap_overlay(const handlers::Call& call);

// Registers the commands above, except `get_startup_page`, which setup
// registers together with the StartupPage state.
Status register_window_commands(handlers::Dispatcher& dispatcher);
Status register_startup_page_command(handlers::Dispatcher& dispatcher);

}  // namespace quillmar::app
