/*
 * Finds the program file a start-up entry runs, fills in that file's facts, and lists the start-up
 * folders as entries. read_startup_folder yields rows whose command is a whole file path.
 * fill_file_facts takes the expanded command, or the raw one, and finds a file on a fixed drive in
 * one of two ways: the whole path for folder rows, or find_executable's word probing for the rest.
 * It follows a .lnk to its target when the target is also such a file, then reads size and times
 * from the final path. Paths stay UTF-8 and become UTF-16 only at each Windows call.
 */
#include "read/inventory/startup_files.hpp"

#include "core/text.hpp"
#include "platform/files.hpp"
#include "read/inventory/shell_link.hpp"
#include "read/inventory/text.hpp"

namespace quillmar::read::inventory {
namespace {

using namespace quillmar::platform;

// The extension of a path's last component: none without a dot, or when the
// only dot leads the name.
std::optional<std::string_view> extension_of(std::string_view path) {
    // A name like ".profile" has no extension, while "a." has an empty one; "Tool.LNK" gives
    // "LNK", which callers lower-case before comparing.
    std::string_view name = file_name_of(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Attributes, size and times come from one call; a path that is missing or cannot be read gives
// none.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> metadata(std::string_view path) {
    std::u16string wide = utf8_to_utf16(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), &data)) return std::nullopt;
    return data;
}

bool is_regular(const WIN32_FILE_ATTRIBUTE_DATA& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0; }

// Fails on a high surrogate not followed by a low one and on any low surrogate on its own, such as
// a lone 0xDC00; a proper pair passes.
bool valid_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool is_startup_extension(std::string_view name) {
    auto ext = extension_of(name);
    if (!ext) return false;
    std::string lower = text::ascii_lower(*ext);
    return lower == "lnk" || lower == "bat" || lower == "cmd" || lower == "exe";
}

}  // namespace

std::string_view file_name_of(std::string_view path) noexcept {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string expand_environment(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::u16string source = utf8_to_utf16(text);
    // Called first with no buffer, it returns the size needed including the terminating null; the
    // second call fills a buffer of exactly that size.
    DWORD size = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
    if (size == 0) return std::string(text);
    std::u16string buffer(size, u'\0');
    DWORD written = ExpandEnvironmentStringsW(source.c_str(), buffer.data(), size);
    // A count above the buffer size means the needed size grew between the two calls; that case
    // and a zero count leave the text unchanged. The count includes the null, hence written - 1.
    if (written < 1 || written > size) return std::string(text);
    return utf16_to_utf8(std::u16string_view(buffer.data(), written - 1));
}

bool is_fixed_drive_file(std::string_view text) {
    if (text.size() < 3 || !is_ascii_letter(text[0]) || text[1] != ':' || (text[2] != '\\' && text[2] != '/')) {
        return false;
    }
    // GetDriveTypeW takes a root with its trailing backslash, so "d:/x.exe" is checked as "d:\".
    // UNC, relative, removable and network paths are refused before any file access.
    std::u16string root{static_cast<char16_t>(text[0]), u':', u'\\'};
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) return false;
    auto data = metadata(text);
    return data && is_regular(*data);
}

std::optional<std::string> read_link_target(std::string_view path) {
    std::u16string wide = utf8_to_utf16(path);
    std::vector<std::uint8_t> bytes;
    if (read_whole_file(wide.c_str(), MAX_SHELL_LINK_BYTES, &bytes) != ERROR_SUCCESS) return std::nullopt;
    // The reader is given the limit, but a longer result is still refused here, so
    // parse_link_target never sees more than the limit.
    if (bytes.size() > MAX_SHELL_LINK_BYTES) return std::nullopt;
    return parse_link_target(bytes);
}

std::optional<std::string> find_executable(std::string_view command,
                                           const std::function<bool(std::string_view)>& is_file) {
    std::string_view text = trim_white_space(command);
    if (text.empty()) return std::nullopt;
    // An unclosed quote skips this branch. A quoted path that is not a file falls through to the
    // word probes below; with is_fixed_drive_file as is_file, their candidates start with the
    // quote and never pass.
    if (text.front() == '"') {
        std::size_t close = text.find('"', 1);
        if (close != std::string_view::npos) {
            std::string_view quoted = text.substr(1, close - 1);
            if (is_file(quoted)) return std::string(quoted);
        }
    }
    // Each candidate is the text before the next blank, then the whole text.
    for (std::size_t end = text.find(' ');; end = text.find(' ', end + 1)) {
        // For "C:\Program Files\App\app.exe -x", the probes try "C:\Program" and "C:\Program.exe"
        // first, then "C:\Program Files\App\app.exe", which is returned. On the last pass, substr
        // with npos takes the whole text.
        std::string_view candidate = text.substr(0, end);
        if (is_file(candidate)) return std::string(candidate);
        // ".exe" is added only when the last component has no dot, so "notepad" is tried as
        // "notepad.exe" but "app.v2" is never extended.
        if (!extension_of(candidate)) {
            std::string with_exe = std::string(candidate) + ".exe";
            if (is_file(with_exe)) return with_exe;
        }
        if (end == std::string_view::npos) break;
    }
    return std::nullopt;
}

void fill_file_facts(StartupAppRow& row, const TimeZone& zone) {
    std::string_view text = trim_white_space(row.expanded_command ? *row.expanded_command : row.command);
    if (text.empty()) return;
    std::optional<std::string> path;
    if (row.command_is_path) {
        // A start-up folder file is named by its whole path; probing its words
        // could pick some other file that merely shares a prefix.
        if (is_fixed_drive_file(text)) path = std::string(text);
    } else {
        path = find_executable(text, is_fixed_drive_file);
    }
    if (!path) return;

    // A shell link is followed only when its own size is within the limit, checked before it is
    // read. A target that is not a fixed-drive regular file leaves the link itself as the program
    // path.
    if (auto ext = extension_of(*path); ext && text::ascii_lower(*ext) == "lnk") {
        auto link = metadata(*path);
        if (link && file_size_of(link->nFileSizeHigh, link->nFileSizeLow) <= MAX_SHELL_LINK_BYTES) {
            if (auto target = read_link_target(*path); target && is_fixed_drive_file(*target)) path = std::move(target);
        }
    }

    auto first = metadata(*path);
    if (!first || !is_regular(*first)) return;
    // executable_path is set only for a regular file; if the facts cannot be read afterwards, size
    // and times stay empty.
    row.executable_path = *path;
    auto facts = metadata(*path);
    if (!facts) return;
    row.file_size_bytes = file_size_of(facts->nFileSizeHigh, facts->nFileSizeLow);
    // The three times are formatted in the caller's zone, not the machine's.
    row.creation_time = format_file_time(zone, filetime_ticks(facts->ftCreationTime));
    row.last_access_time = format_file_time(zone, filetime_ticks(facts->ftLastAccessTime));
    row.last_write_time = format_file_time(zone, filetime_ticks(facts->ftLastWriteTime));
}

std::vector<StartupAppRow> read_startup_folder(StartupFolder folder, std::string_view location,
                                               std::string_view user_context) {
    std::vector<StartupAppRow> rows;
    std::u16string folder_path;
    const GUID& id = folder == StartupFolder::User ? FOLDERID_Startup : FOLDERID_CommonStartup;
    // A folder path that is not valid UTF-16 is refused rather than converted, so every command
    // built below names the folder exactly. A folder that does not exist also yields no rows.
    if (failed(SHGetKnownFolderPath(id, 0, nullptr, &folder_path)) || !valid_utf16(folder_path)) return rows;
    WIN32_FILE_ATTRIBUTE_DATA folder_data{};
    if (!GetFileAttributesExW(folder_path.c_str(), &folder_data)) return rows;

    std::u16string pattern = folder_path + u"\\*";
    WIN32_FIND_DATAW entry{};
    UniqueFindHandle find(FindFirstFileW(pattern.c_str(), &entry));
    if (!find) return rows;
    std::string folder_text = utf16_to_utf8(folder_path);
    do {
        // cFileName is a fixed MAX_PATH array, and the name ends at its first null.
        std::u16string_view raw_name(entry.cFileName, MAX_PATH);
        raw_name = raw_name.substr(0, raw_name.find(u'\0'));
        if (raw_name == u"." || raw_name == u"..") continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        std::string file_name = utf16_to_utf8(raw_name);
        if (!is_startup_extension(file_name)) continue;
        StartupAppRow row;
        // The extension test above guarantees a dot, so "Tool.LNK" is named "Tool".
        row.name = file_name.substr(0, file_name.rfind('.'));
        row.command = folder_text + "\\" + file_name;
        row.command_is_path = true;
        row.approved_name = raw_name;
        row.location = location;
        row.user_context = user_context;
        rows.push_back(std::move(row));
    } while (FindNextFileW(find.get(), &entry));
    return rows;
}

}  // namespace quillmar::read::inventory
