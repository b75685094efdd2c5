#pragma once
// Starting a toolbox item: look-up by id, the cmd.exe command line and the
// start itself. The tool is never waited for and its output never read.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "handlers.hpp"
#include "tools/mod.hpp"

namespace quillmar::tools {

enum class ToolKind { GUI, CMD, CMDAdmin };
std::string_view tool_kind_name(ToolKind kind) noexcept;

// Starts `application` with the whole `command_line` (Windows style: the
// program's quoted path first) in a window of its own, without waiting. Fails
// with the system's description of the failure.
using StartProgram = std::function<Status(std::u16string_view application, std::u16string_view command_line)>;
// GetSystemDirectoryW: writes the folder into `buffer` and answers its length,
// the size needed when `size` is too small, or 0 on failure.
using GetSystemDirectory = std::function<std::uint32_t(char16_t* buffer, std::uint32_t size)>;

struct LaunchDeps {
    GetSystemDirectory get_system_directory;
    StartProgram start_program;
};

struct ToolProcess {
    std::u16string application;   // cmd_exe_path
    std::u16string command_line;  // "<application>" /C <raw text>
};

std::u16string cmd_exe_path(const GetSystemDirectory& get_system_directory);

// Words by POSIX shell rules; the error is the splitter's reason.
std::expected<std::vector<std::string>, std::string> shell_split(std::string_view text);

std::expected<StaticToolboxItem, handlers::CommandError> find_toolbox_item(std::string_view id);
std::expected<ToolProcess, handlers::CommandError> build_tool_command(std::string_view command, ToolKind kind,
                                                                      const LaunchDeps& deps);
std::expected<void, handlers::CommandError> execute_command(std::string_view command, ToolKind kind,
                                                            const LaunchDeps& deps);
// The whole body of run_tool_command after argument decoding.
std::expected<void, handlers::CommandError> run_tool_command(std::string_view toolbox_id, const LaunchDeps& deps);

}  // namespace quillmar::tools
