#pragma once
// What the program does once its application is ready, and the assembly of the
// command dispatcher from every subsystem's commands.
#include <memory>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/app_handle.hpp"
#include "handlers.hpp"

namespace quillmar::setup {

// Registers StartupPage, writes the jump list, applies this launch's arguments
// (without the program path) and creates the tray. Only the tray can fail it.
Status init(AppHandle& app, std::span<const std::string> args);

// Registers the body of every command the program has with `dispatcher`.
Status register_commands(handlers::Dispatcher& dispatcher);

// The background services once the application is ready: the alerts-changed
// notifier (opening the alerts window for a new alert) and, once per process,
// the alert watcher. The program and the test host both start them here.
void start_alert_services(const std::shared_ptr<AppHandle>& app);

}  // namespace quillmar::setup
