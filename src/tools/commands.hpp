#pragma once
// The two toolbox commands the front-end calls.
#include "core/error.hpp"
#include "handlers.hpp"
#include "tools/command_prompt.hpp"

namespace quillmar::tools {

// Registers get_all_toolbox_items and run_tool_command; `deps` starts the tools.
Status register_tool_commands(handlers::Dispatcher& dispatcher, LaunchDeps deps);

handlers::Reply get_all_toolbox_items_command(const handlers::Call& call);
handlers::Reply run_tool_command_command(const handlers::Call& call, const LaunchDeps& deps);

}  // namespace quillmar::tools
