#pragma once
// The launcher's quick actions: the seven tasks written as Desktop Actions of
// the program's desktop entry ($XDG_DATA_HOME/applications/com.quillmar.desktop),
// rewritten whole at every start. Each starts the program with the task's
// arguments; a running copy receives them through the single-instance hand-off.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quillmar::app {

struct JumpListTask {
    std::string_view title;
    std::string_view arguments;  // one text, split into words by the launcher
    std::string_view description;
    std::string_view icon_file;
};

inline constexpr std::array<JumpListTask, 7> JUMP_LIST_TASKS = {{
    {"Open Quillmar", "--show-window main", "Show the Quillmar main window", "qmar_jl_monitor.png"},
    {"Open Alerts", "--show-window alert", "Show the Alert Monitor", "qmar_jl_bell.png"},
    {"Dashboard", "--page dashboard", "Navigate to Dashboard", "qmar_jl_layout.png"},
    {"Event Logs", "--page event-logs", "Navigate to Event Logs", "qmar_jl_file_text.png"},
    {"Toolbox", "--page toolbox", "Navigate to Toolbox", "qmar_jl_tool.png"},
    {"Settings", "--page settings", "Navigate to Settings", "qmar_jl_settings.png"},
    {"Quit Quillmar", "--quit", "Exit Quillmar", "qmar_jl_power.png"},
}};

inline constexpr std::string_view DESKTOP_FILE_NAME = "com.quillmar.desktop";
// The program's icon in the icon theme, where the install puts it at the usual sizes.
inline constexpr std::string_view APP_ICON_NAME = "com.quillmar";

// One word of an Exec line: quoted and escaped as the Desktop Entry rules ask,
// then escaped as a key file's string value.
std::string desktop_exec_word(std::string_view word);
// The whole desktop entry for `executable`, with icons from `icon_folder` where the file exists.
std::string desktop_entry_text(const std::filesystem::path& executable, const std::filesystem::path& icon_folder);
// The resource folder the program's own files are installed in.
Result<std::filesystem::path> resource_folder(const std::filesystem::path& executable);
// Writes the entry; logs and leaves the old one in place on any failure.
void register_jump_list(const std::filesystem::path& executable);

}  // namespace quillmar::app
