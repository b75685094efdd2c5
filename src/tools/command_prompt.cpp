/*
 * Turns a toolbox id into a started Windows process. run_tool_command looks the id up with
 * find_toolbox_item, maps the item's type text to a ToolKind and passes its command to
 * execute_command. That function checks with shell_split that the text has at least one word, has
 * build_tool_command wrap it in a cmd.exe /C start line, and hands the application and command
 * line to the starter in LaunchDeps. Both LaunchDeps functions are injected, so the folder lookup
 * and the start can be replaced. Every failure comes back as a handlers::CommandError of kind
 * NotFound, Tool or Io.
 */
#include "tools/command_prompt.hpp"

#include <fmt/ranges.h>

#include "core/text.hpp"
#include "logger.hpp"

namespace quillmar::tools {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::tools::command_prompt";
// cmd_exe_path offers the directory function a buffer of this many UTF-16 units and rejects any
// answer that is not below it.
constexpr std::uint32_t SYSTEM_DIRECTORY_BUFFER = 260;
constexpr std::u16string_view FALLBACK_SYSTEM_DIRECTORY = u"C:\\Windows\\System32";

handlers::CommandError tool_error(std::string message) {
    return {handlers::ErrorKind::Tool, std::move(message)};
}

// Only A to Z are folded, so other bytes, UTF-8 included, must match exactly; "CMD-Admin" equals
// "cmd-admin".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The "?" answer covers a ToolKind value outside the three named ones, such as a cast integer.
std::string_view tool_kind_name(ToolKind kind) noexcept {
    switch (kind) {
        case ToolKind::GUI: return "GUI";
        case ToolKind::CMD: return "CMD";
        case ToolKind::CMDAdmin: return "CMDAdmin";
    }
    return "?";
}

// An empty function, a 0 answer (failure) or an answer of 260 or more (the size the system needs)
// all fall back to the fixed folder. An answer of 19 for "C:\Windows\system32" gives
// "C:\Windows\system32\cmd.exe".
std::u16string cmd_exe_path(const GetSystemDirectory& get_system_directory) {
    std::u16string folder;
    if (get_system_directory) {
        char16_t buffer[SYSTEM_DIRECTORY_BUFFER] = {};
        const auto length = get_system_directory(buffer, SYSTEM_DIRECTORY_BUFFER);
        if (length != 0 && length < SYSTEM_DIRECTORY_BUFFER) folder.assign(buffer, length);
    }
    if (folder.empty()) folder = FALLBACK_SYSTEM_DIRECTORY;
    return folder + u"\\cmd.exe";
}

std::expected<std::vector<std::string>, std::string> shell_split(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // The moved-from word is cleared so the next word starts from a known empty state.
            if (in_word) words.push_back(std::move(word)), word.clear(), in_word = false;
            continue;
        }
        // Set before quotes are handled, so '' or "" alone still yields one empty word.
        in_word = true;
        if (c == '\\') {
            // A backslash at the very end is dropped, but the word still counts, so a lone
            // backslash gives one empty word.
            if (i + 1 < text.size()) word.push_back(text[++i]);
            continue;
        }
        if (c == '\'') {
            // Single quotes keep everything up to the next single quote literally, backslashes
            // included: 'a\b' gives a\b.
            const auto end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return std::unexpected(std::string("missing closing quote"));
            word.append(text.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            for (;; ++j) {
                if (j >= text.size()) return std::unexpected(std::string("missing closing quote"));
                if (text[j] == '"') break;
                // Inside double quotes a backslash escapes only these.
                if (text[j] == '\\' && j + 1 < text.size() &&
                    (text[j + 1] == '"' || text[j + 1] == '\\' || text[j + 1] == '$' || text[j + 1] == '`')) {
                    // Any other backslash stays: "a\nb" keeps the backslash and the n.
                    word.push_back(text[++j]);
                    continue;
                }
                word.push_back(text[j]);
            }
            // i rests on the closing quote, and the loop's ++i steps past it, so "ab"cd gives
            // abcd.
            i = j;
            continue;
        }
        word.push_back(c);
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

// The first entry with this id decides. A hidden entry and a cmd-admin entry both get the same
// NotFound "not available" message; an id with no entry gets "unknown toolbox_id".
std::expected<StaticToolboxItem, handlers::CommandError> find_toolbox_item(std::string_view id) {
    for (const auto& item : TOOLBOX_ITEMS) {
        if (item.id != id) continue;
        if (item.hidden != 0) {
            QM_WARN("Rejected run_tool_command for hidden toolbox_id: {}", id);
            return std::unexpected(handlers::CommandError{handlers::ErrorKind::NotFound,
                                                          fmt::format("toolbox_id is not available: {}", id)});
        }
        if (equals_ignoring_ascii_case(item.type_, "cmd-admin")) {
            QM_WARN("Rejected run_tool_command for elevated toolbox_id: {}", id);
            return std::unexpected(handlers::CommandError{handlers::ErrorKind::NotFound,
                                                          fmt::format("toolbox_id is not available: {}", id)});
        }
        return item;
    }
    QM_WARN("Rejected run_tool_command for unknown toolbox_id: {}", id);
    return std::unexpected(
        handlers::CommandError{handlers::ErrorKind::NotFound, fmt::format("unknown toolbox_id: {}", id)});
}

// For "net start" as CMD the line is "<cmd.exe path>" /C start "" cmd /k net start. The empty ""
// fills start's window-title slot, so a quoted command is not taken as the title, and /k keeps the
// new window open after the command ends.
std::expected<ToolProcess, handlers::CommandError> build_tool_command(std::string_view command, ToolKind kind,
                                                                      const LaunchDeps& deps) {
    std::string raw;
    switch (kind) {
        case ToolKind::GUI: raw = "start \"\" "; break;
        case ToolKind::CMD: raw = "start \"\" cmd /k "; break;
        // run_tool_command never yields CMDAdmin, but execute_command can be called directly with
        // it.
        case ToolKind::CMDAdmin: return std::unexpected(tool_error("elevated tools are not started from the toolbox"));
    }
    raw.append(command);
    ToolProcess process;
    process.application = cmd_exe_path(deps.get_system_directory);
    // The second argument goes in raw, unquoted, so cmd.exe reads the catalogue text as written.
    process.command_line = u"\"" + process.application + u"\" /C " + text::utf8_to_utf16(raw);
    return process;
}

// The split words are only checked and logged; the original text, not the words, goes to cmd.exe.
// So an unbalanced quote or blank text is refused here even though cmd.exe would accept it.
std::expected<void, handlers::CommandError> execute_command(std::string_view command, ToolKind kind,
                                                            const LaunchDeps& deps) {
    QM_TRACE("Entering execute_command");
    QM_DEBUG("Executing tool command: [{}] {}", tool_kind_name(kind), command);
    auto words = shell_split(command);
    if (!words) {
        QM_ERROR("Shell split failed for command '{}': {}", command, words.error());
        return std::unexpected(tool_error(fmt::format("parse error: {}", words.error())));
    }
    QM_TRACE("Successfully split command into {} parts", words->size());
    if (words->empty()) {
        QM_WARN("Received empty command string for execution");
        return std::unexpected(tool_error("empty command"));
    }
    // fmt/ranges.h is what lets this vector of strings be formatted.
    QM_DEBUG("Program: {}, Args: {}", words->front(),
             std::vector<std::string>(words->begin() + 1, words->end()));
    auto process = build_tool_command(command, kind, deps);
    if (!process) {
        QM_WARN("Refused to build a command for [{}] {}: {}", tool_kind_name(kind), command, process.error().message);
        return std::unexpected(process.error());
    }
    QM_TRACE("Spawning {} process in new window", tool_kind_name(kind));
    // A missing starter is treated like a failed start, so the caller gets an Io error "spawn
    // error: no program starter is installed".
    Status started = deps.start_program ? deps.start_program(process->application, process->command_line)
                                        : fail("no program starter is installed");
    if (!started) {
        QM_ERROR("Spawn error ({}) for '{}': {}", tool_kind_name(kind), command, started.error().message);
        return std::unexpected(handlers::CommandError{handlers::ErrorKind::Io,
                                                      fmt::format("spawn error: {}", started.error().message)});
    }
    QM_INFO("Successfully spawned {} tool: {}", tool_kind_name(kind), command);
    return {};
}

// Type text must be exactly "GUI" or "CMD". Any other spelling that is not cmd-admin in some
// letter case gets a Tool error, and lookup errors pass through unchanged.
std::expected<void, handlers::CommandError> run_tool_command(std::string_view toolbox_id, const LaunchDeps& deps) {
    QM_TRACE("Entering run_tool_command");
    auto item = find_toolbox_item(toolbox_id);
    if (!item) return std::unexpected(item.error());
    ToolKind kind;
    if (item->type_ == "GUI") {
        kind = ToolKind::GUI;
    } else if (item->type_ == "CMD") {
        kind = ToolKind::CMD;
    } else {
        QM_ERROR("Toolbox item '{}' has unrecognized type '{}'", item->id, item->type_);
        return std::unexpected(tool_error(fmt::format("unrecognized tool type: {}", item->type_)));
    }
    QM_DEBUG("Resolved toolbox_id '{}' to [{}] {}", item->id, tool_kind_name(kind), item->command);
    return execute_command(item->command, kind, deps);
}

}  // namespace quillmar::tools
