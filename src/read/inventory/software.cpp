/*
 * Lists programs registered for removal under three Uninstall roots: the 64-bit and 32-bit views
 * of the local machine, and the current user. Each subkey of a root is opened by its full path,
 * and its string values are read through read_uninstall_value. Programs without a non-empty
 * DisplayName are dropped. A root that cannot be opened is skipped, and enumeration of a root's
 * subkeys stops at its first error. row_pairs writes any absent value as an empty string.
 */
#include "read/inventory/software.hpp"

#include <algorithm>
#include <array>

#include "read/inventory/startup_files.hpp"
#include "read/inventory/text.hpp"

namespace quillmar::read::inventory {
namespace {

using namespace quillmar::platform;

struct UninstallRoot {
    HKEY hive;
    std::string_view path;
};

// Built once on first use. This order is the order in which rows come out.
const std::array<UninstallRoot, 3>& uninstall_roots() {
    static const std::array<UninstallRoot, 3> roots{{
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    }};
    return roots;
}

// Registry key names are at most 255 characters, so 256 UTF-16 units hold a name and its
// terminator.
constexpr DWORD SUBKEY_NAME_UNITS = 256;

std::string optional_text(const std::optional<std::string>& value) { return value.value_or(std::string()); }

}  // namespace

std::optional<std::string> read_uninstall_value(HKEY key, std::u16string_view name) {
    std::u16string value_name(name);
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only asks for the type and byte size.
    if (RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // Any value that is not a string type is treated as absent.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::string text;
    // For an empty value, a zero-length query confirms that the value can still be read, and the
    // text stays empty.
    if (size == 0) {
        std::uint8_t empty = 0;
        DWORD empty_size = 0;
        if (RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, &empty, &empty_size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
    } else {
        std::vector<std::uint8_t> data(size);
        // got can come back smaller than size if the value shrank between the two queries. The min
        // keeps the slice inside data. A value that grew makes the query fail, giving none.
        DWORD got = size;
        if (RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, data.data(), &got) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        text = registry_string(std::span(data).first(std::min<std::size_t>(got, data.size())));
    }
    // Expansion happens before trimming, so white space introduced by the expansion is trimmed as
    // well.
    if (type == REG_EXPAND_SZ) text = expand_environment(text);
    // A value made only of white space becomes an empty string, not none.
    return std::string(trim_white_space(text));
}

// Only exactly eight ASCII digits are reshaped, as 4-2-2. The digits are not checked as a date, so
// "99999999" becomes "9999-99-99".
std::string format_install_date(std::string text) {
    if (text.size() != 8) return text;
    for (char c : text) {
        if (c < '0' || c > '9') return text;
    }
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

std::vector<SoftwareRow> read_installed_software() {
    std::vector<SoftwareRow> rows;
    // One name buffer is reused for every subkey of every root.
    std::array<char16_t, SUBKEY_NAME_UNITS> name{};
    for (const auto& root : uninstall_roots()) {
        std::u16string root_path = utf8_to_utf16(root.path);
        HKEY raw{};
        if (RegOpenKeyExW(root.hive, root_path.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) continue;
        UniqueHkey root_key(raw);
        for (DWORD index = 0;; ++index) {
            name.fill(u'\0');
            // Reset on each call because RegEnumKeyExW overwrites it with the length it copied.
            DWORD name_size = SUBKEY_NAME_UNITS;
            if (RegEnumKeyExW(root_key.get(), index, name.data(), &name_size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            // On success name_size is the length without its terminator. The min keeps the view
            // inside the buffer.
            std::u16string_view subkey(name.data(), std::min<DWORD>(name_size, SUBKEY_NAME_UNITS));
            std::u16string program_path = root_path + u"\\" + std::u16string(subkey);
            HKEY program_raw{};
            // The program key is opened from the hive by its full path, not relative to root_key.
            // A failure skips only this program.
            if (RegOpenKeyExW(root.hive, program_path.c_str(), 0, KEY_READ, &program_raw) != ERROR_SUCCESS) continue;
            UniqueHkey program(program_raw);
            SoftwareRow row;
            auto display_name = read_uninstall_value(program.get(), u"DisplayName");
            row.version = read_uninstall_value(program.get(), u"DisplayVersion");
            row.publisher = read_uninstall_value(program.get(), u"Publisher");
            row.install_date = read_uninstall_value(program.get(), u"InstallDate");
            row.install_location = read_uninstall_value(program.get(), u"InstallLocation");
            row.uninstall_string = read_uninstall_value(program.get(), u"UninstallString");
            // The key is closed as soon as all six values have been read.
            program.reset();
            if (row.install_date) row.install_date = format_install_date(std::move(*row.install_date));
            // The check comes after all reads, so the other values of a dropped program are simply
            // discarded.
            if (!display_name || display_name->empty()) continue;
            row.display_name = std::move(*display_name);
            // The recorded path is the root's path without its hive.
            row.registry_path = std::string(root.path) + "\\" + utf16_to_utf8(subkey);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

RowPairs row_pairs(const SoftwareRow& row) {
    return {
        {"display_name", row.display_name},
        {"version", optional_text(row.version)},
        {"publisher", optional_text(row.publisher)},
        {"install_date", optional_text(row.install_date)},
        {"install_location", optional_text(row.install_location)},
        {"uninstall_string", optional_text(row.uninstall_string)},
        {"registry_path", row.registry_path},
    };
}

}  // namespace quillmar::read::inventory
