/*
 * Adapts the toolbox functions to dispatcher commands. get_all_toolbox_items answers with the
 * catalogue JSON. run_tool_command reads the toolboxId argument, starts the tool and answers with
 * placeholder output. register_tool_commands moves deps into the run_tool_command handler, so
 * every call uses that stored copy.
 */
#include "tools/commands.hpp"

#include "logger.hpp"

namespace quillmar::tools {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::tools::commands";

}  // namespace

handlers::Reply get_all_toolbox_items_command(const handlers::Call&) {
    QM_TRACE("IPC: Entering get_all_toolbox_items");
    QM_INFO("IPC: get_all_toolbox_items requested");
    return get_all_toolbox_items();
}

handlers::Reply run_tool_command_command(const handlers::Call& call, const LaunchDeps& deps) {
    // A missing or unreadable argument is answered with the arg_string error as is, before
    // anything is logged or started.
    auto id = handlers::arg_string(call, "toolboxId");
    if (!id) return std::unexpected(id.error());
    QM_TRACE("IPC: Entering run_tool_command");
    QM_INFO("IPC: run_tool_command toolbox_id='{}'", *id);
    auto ran = run_tool_command(*id, deps);
    if (!ran) {
        QM_ERROR("IPC: run_tool_command failure: {}", ran.error().message);
        return handlers::reject(ran.error());
    }
    // The tool is not waited for, so there is no output and no exit code to report.
    handlers::Value result = handlers::Value::object();
    result["stdout"] = "";
    result["stderr"] = "";
    // -1 stands for "no exit code", since the started tool is never waited for.
    result["exit_code"] = -1;
    return result;
}

Status register_tool_commands(handlers::Dispatcher& dispatcher, LaunchDeps deps) {
    // If the first registration fails, run_tool_command is not registered at all.
    if (auto s = dispatcher.register_command("get_all_toolbox_items", get_all_toolbox_items_command); !s) return s;
    return dispatcher.register_command("run_tool_command", [deps = std::move(deps)](const handlers::Call& call) {
        return run_tool_command_command(call, deps);
    });
}

}  // namespace quillmar::tools
