#pragma once
// What the program does once its application is ready, and the assembly of the
// command dispatcher from every subsystem's commands.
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

}  // namespace quillmar::setup
