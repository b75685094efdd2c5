/*
 * Builds the program's desktop entry, with one Desktop Action for each JUMP_LIST_TASKS entry, and
 * writes it into the user's applications folder. desktop_entry_text builds the entry from three
 * escaping layers: key_file_escape for any string value, key_file_value for single-line fields,
 * and desktop_exec_word for the program path on Exec lines. register_jump_list resolves the icon
 * folder through resource_folder, then the data folder, then writes the whole file in one step. It
 * logs any failure and stops there.
 */
#include "app/jump_list.hpp"

#include <fmt/format.h>

#include "core/app_handle.hpp"
#include "core/user_folders.hpp"
#include "logger.hpp"
#include "store/files.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::app::jump_list";

namespace fs = std::filesystem;

// Characters that make the Desktop Entry rules quote an argument.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";

// A key file string value: backslash and the control characters escaped.
std::string key_file_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// A plain line value (Name, Comment, Icon): one line, leading blanks kept.
std::string key_file_value(std::string_view text) {
    std::string out = key_file_escape(text);
    // Only the first character is checked: a key file reader strips a leading space, and "\s"
    // keeps it. Later spaces stay as they are.
    if (!out.empty() && out.front() == ' ') out = "\\s" + out.substr(1);
    return out;
}

// Lower-cases ASCII letters, keeps digits, and turns each run of other characters into one hyphen,
// never a leading one: "Event Logs" gives "event-logs". The same id is used in Actions= and in
// each group's header, so the two match.
std::string action_id(std::string_view title) {
    std::string id;
    for (char c : title) {
        if (c >= 'A' && c <= 'Z') id += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id += c;
        else if (!id.empty() && id.back() != '-') id += '-';
    }
    return id;
}

}  // namespace

std::string desktop_exec_word(std::string_view word) {
    std::string quoted;
    // An empty word must still be quoted to stay one argument, so it becomes "".
    if (word.empty() || word.find_first_of(RESERVED) != std::string_view::npos) {
        quoted = "\"";
        for (char c : word) {
            // Inside double quotes only these four characters take a backslash, e.g. a$b becomes
            // "a\$b".
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = word;
    }
    // A literal percent sign is doubled so that it is no field code.
    std::string exec;
    for (char c : quoted) {
        exec += c;
        if (c == '%') exec += '%';
    }
    // The key file escape comes last because a reader undoes it first: "a\$b" is stored as
    // "a\\$b".
    return key_file_escape(exec);
}

std::string desktop_entry_text(const fs::path& executable, const fs::path& icon_folder) {
    const std::string program = desktop_exec_word(executable.string());
    std::string actions;
    // Each id ends with ";", giving "open-quillmar;open-alerts;..." for the seven tasks.
    for (const auto& task : JUMP_LIST_TASKS) actions += action_id(task.title) + ";";
    std::string out = fmt::format(
        "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Quillmar\nIcon={}\nExec={}\nTerminal=false\n"
        "StartupWMClass={}\nCategories=System;Monitor;\nActions={}\n",
        APP_ICON_NAME, program, WINDOW_CLASS, actions);
    for (const auto& task : JUMP_LIST_TASKS) {
        // task.arguments is appended unquoted, so its words stay separate arguments for the
        // launcher.
        out += fmt::format("\n[Desktop Action {}]\nName={}\nComment={}\nExec={} {}\n", action_id(task.title),
                           key_file_value(task.title), key_file_value(task.description), program, task.arguments);
        std::error_code ec;
        // An error from absolute or is_regular_file leaves this action without an Icon line; the
        // entry is still written.
        fs::path icon = fs::absolute(icon_folder / task.icon_file, ec);
        if (!ec && fs::is_regular_file(icon, ec)) out += "Icon=" + key_file_value(icon.string()) + "\n";
    }
    return out;
}

Result<fs::path> resource_folder(const fs::path& executable) {
    // For /usr/bin/quillmar this is /usr/share/quillmar.
    fs::path folder = executable.parent_path().parent_path() / "share" / "quillmar";
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
    // Run from where it was built: the program's own folder.
    if (executable.has_parent_path()) return executable.parent_path();
    // A bare file name such as "quillmar" has no parent path and ends here.
    return fail(fmt::format("no folder holds the resources of {}", executable.string()));
}

void register_jump_list(const fs::path& executable) {
    auto resources = resource_folder(executable);
    if (!resources) {
        QM_ERROR("[jump_list] Could not resolve resource dir: {}", resources.error().message);
        return;
    }
    fs::path icons = *resources / "icons" / "jumplist";
    QM_INFO("Registering Windows jump list tasks...");
    auto data = user_folders::known_folder(user_folders::KnownFolder::LocalAppData);
    if (!data) {
        QM_ERROR("[jump_list] Failed to register jump list: {}", data.error().message);
        return;
    }
    fs::path folder = *data / "applications";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        QM_ERROR("[jump_list] Failed to register jump list: {}", Error::os(ec.value()).message);
        return;
    }
    if (auto written =
            store::write_file_atomic(store::Below{folder, folder / DESKTOP_FILE_NAME}, desktop_entry_text(executable, icons));
        !written)
        QM_ERROR("[jump_list] Failed to register jump list: {}", written.error().alternate());
}

}  // namespace quillmar::app
