/*
 * Collects programs started at sign-in from six Run and RunOnce keys, Winlogon's Userinit and
 * Shell values, and the user and common Startup folders. Each row is tagged with a location and a
 * user context. Every row goes through fill_file_facts with the given time zone. Rows from sources
 * that have a StartupApproved subkey get their status from the first byte of the matching value
 * there. Rows come out in this order: Run key sources in table order, then Winlogon, then the user
 * folder, then the common folder. row_pairs turns a row into columns.
 */
#include "read/inventory/startup.hpp"

#include <algorithm>
#include <array>

#include "logger.hpp"
#include "read/inventory/startup_files.hpp"
#include "read/inventory/text.hpp"

namespace quillmar::read::inventory {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::inventory::startup";

using namespace quillmar::platform;

// approved_subkey names the StartupApproved subkey consulted for this source. The RunOnce sources
// have none, so their rows' status is never set here.
struct RunKeySource {
    HKEY hive;
    std::u16string_view path;
    std::string_view location;
    std::string_view user_context;
    std::optional<std::u16string_view> approved_subkey;
};

// Built once on first use. This order is the order in which Run key rows appear.
const std::array<RunKeySource, 6>& run_key_sources() {
    static const std::array<RunKeySource, 6> sources{{
        {HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "HKCU", "Current", u"Run"},
        {HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "HKLM", "All Users", u"Run"},
        {HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "HKCU RunOnce", "Current",
         std::nullopt},
        {HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "HKLM RunOnce", "All Users",
         std::nullopt},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "HKLM Run (32-bit)",
         "All Users", u"Run32"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
         "HKLM RunOnce (32-bit)", "All Users", std::nullopt},
    }};
    return sources;
}

constexpr std::u16string_view WINLOGON_PATH = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr std::u16string_view STARTUP_APPROVED_PATH =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";

// The same number serves as the data buffer's bytes and the name buffer's UTF-16 units.
constexpr DWORD RUN_BUFFER_SIZE = 16'384;  // bytes of data, and units of name
// The limit on enlargements for each value index, not for the key as a whole.
constexpr int MAX_MORE_DATA_RETRIES = 3;
// A key whose values keep failing one index after another would otherwise be
// enumerated forever; this many failures in a row end it.
constexpr int MAX_FAILING_VALUES_IN_A_ROW = 64;
// The first buffer size for a single value. It is enlarged at most MAX_VALUE_QUERIES - 1 times.
constexpr DWORD FIRST_VALUE_BUFFER = 4'096;
constexpr int MAX_VALUE_QUERIES = 4;

// Only these two types are treated as command lines. All other values are skipped.
bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

std::vector<StartupAppRow> read_run_key(HKEY hive, std::u16string_view path, std::string_view location,
                                        std::string_view user_context) {
    std::vector<StartupAppRow> rows;
    std::u16string key_path(path);
    HKEY raw{};
    // A key that cannot be opened yields no rows and no error.
    if (RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return rows;
    UniqueHkey key(raw);

    // Both buffers live across all indexes, and the data buffer only grows.
    std::vector<std::uint8_t> data(RUN_BUFFER_SIZE);
    std::vector<char16_t> name(RUN_BUFFER_SIZE);
    int failing_in_a_row = 0;
    for (DWORD index = 0;; ++index) {
        int retries = 0;
        LSTATUS status = ERROR_SUCCESS;
        DWORD name_size = 0;
        DWORD data_size = 0;
        DWORD type = 0;
        for (;;) {
            std::fill(name.begin(), name.end(), u'\0');
            // The sizes are reset on every call because RegEnumValueW overwrites them with the
            // lengths it actually used.
            name_size = RUN_BUFFER_SIZE;
            data_size = static_cast<DWORD>(data.size());
            status = RegEnumValueW(key.get(), index, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
            // Retries happen only for ERROR_MORE_DATA. After three enlargements the status stays
            // ERROR_MORE_DATA and the value counts as failing.
            if (status != ERROR_MORE_DATA || retries >= MAX_MORE_DATA_RETRIES) break;
            // The buffer doubles or jumps straight to the reported size. For example, 16384 bytes
            // with 40000 reported becomes max(32768, 40000) = 40000.
            data.resize(std::max<std::size_t>(data.size() * 2, data_size), 0);
            ++retries;
        }
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) {
            QM_DEBUG("[inventory] Skipped Run value {}: WIN32_ERROR({})", index, status);
            // Only consecutive failures count: any successful read resets the counter before the
            // type check.
            if (++failing_in_a_row >= MAX_FAILING_VALUES_IN_A_ROW) break;
            continue;
        }
        failing_in_a_row = 0;
        // A non-string value still counts as a successful read, so it has already cleared the
        // failure run.
        if (!is_string_type(type)) continue;
        StartupAppRow row;
        // The raw UTF-16 name is kept for the StartupApproved lookup in read_startup_apps.
        // row.name is its UTF-8 form.
        row.approved_name.assign(name.data(), std::min<DWORD>(name_size, RUN_BUFFER_SIZE));
        row.name = utf16_to_utf8(row.approved_name);
        row.command = registry_string(std::span(data).first(std::min<std::size_t>(data_size, data.size())));
        if (type == REG_EXPAND_SZ) {
            std::string expanded = expand_environment(row.command);
            // expanded_command is set only when expansion actually changed the text.
            if (expanded != row.command) row.expanded_command = std::move(expanded);
        }
        row.location = location;
        row.user_context = user_context;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<RegistryValue> read_registry_value(HKEY hive, std::u16string_view path, std::u16string_view value_name) {
    std::u16string key_path(path);
    HKEY raw{};
    if (RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return std::nullopt;
    UniqueHkey key(raw);
    std::u16string name(value_name);
    std::vector<std::uint8_t> buffer(FIRST_VALUE_BUFFER);
    // Example: a value of 10000 bytes fails the first query with a reported size of 10000, the
    // buffer grows to max(8192, 10000) = 10000, and the second query succeeds.
    for (int query = 1; query <= MAX_VALUE_QUERIES; ++query) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buffer.size());
        LSTATUS status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, buffer.data(), &size);
        if (status == ERROR_SUCCESS) {
            // The buffer is cut to the bytes actually written.
            buffer.resize(std::min<std::size_t>(size, buffer.size()));
            return RegistryValue{type, std::move(buffer)};
        }
        if (status != ERROR_MORE_DATA) return std::nullopt;
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, size), 0);
    }
    // Reached only when all four queries reported ERROR_MORE_DATA, meaning the value kept growing.
    return std::nullopt;
}

std::string startup_approved_status(HKEY hive, std::u16string_view subkey, std::u16string_view entry_name) {
    std::u16string path(STARTUP_APPROVED_PATH);
    path += subkey;
    auto value = read_registry_value(hive, path, entry_name);
    // A missing value, a non-binary type or empty data all count as "Enabled".
    if (!value || value->type != REG_BINARY || value->data.empty()) return "Enabled";
    // Only the low bit of the first byte decides the status: 0x03 gives "Disabled", 0x02 gives
    // "Enabled".
    return (value->data[0] & 1) != 0 ? "Disabled" : "Enabled";
}

// Splits on commas, trims each part and drops empty ones. For example, " a.exe, ,b.exe," gives
// ["a.exe", "b.exe"].
std::vector<std::string> split_userinit(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        auto part = trim_white_space(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (!part.empty()) parts.emplace_back(part);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parts;
}

std::vector<StartupAppRow> read_winlogon_entries() {
    std::vector<StartupAppRow> rows;
    // Every Winlogon row shares the same location and user context.
    auto make = [](std::string name, std::string command) {
        StartupAppRow row;
        row.name = std::move(name);
        row.command = std::move(command);
        row.location = "HKLM Winlogon";
        row.user_context = "All Users";
        return row;
    };
    if (auto userinit = read_registry_value(HKEY_LOCAL_MACHINE, WINLOGON_PATH, u"Userinit");
        userinit && is_string_type(userinit->type)) {
        // Each comma-separated part becomes its own row, and every one of them is named
        // "Userinit".
        for (auto& part : split_userinit(registry_string(userinit->data))) rows.push_back(make("Userinit", part));
    }
    if (auto shell = read_registry_value(HKEY_LOCAL_MACHINE, WINLOGON_PATH, u"Shell");
        shell && is_string_type(shell->type)) {
        // Shell is never split: its whole trimmed text forms a single row, or no row if it is
        // empty.
        std::string text(trim_white_space(registry_string(shell->data)));
        if (!text.empty()) rows.push_back(make("Shell", std::move(text)));
    }
    return rows;
}

std::vector<StartupAppRow> read_startup_apps(const TimeZone& zone) {
    std::vector<StartupAppRow> rows;
    for (const auto& source : run_key_sources()) {
        for (auto& row : read_run_key(source.hive, source.path, source.location, source.user_context)) {
            // File facts are filled for every row, whatever its source.
            fill_file_facts(row, zone);
            if (source.approved_subkey) {
                // The lookup uses the source's own hive and the row's raw UTF-16 name.
                row.status = startup_approved_status(source.hive, *source.approved_subkey, row.approved_name);
            }
            rows.push_back(std::move(row));
        }
    }
    for (auto& row : read_winlogon_entries()) {
        fill_file_facts(row, zone);
        rows.push_back(std::move(row));
    }
    struct FolderPlace {
        StartupFolder folder;
        std::string_view location;
        std::string_view user_context;
        HKEY hive;
    };
    // The hive says where to look up StartupApproved: the common folder's status is read under the
    // local machine.
    for (const auto& place : {FolderPlace{StartupFolder::User, "User Startup Folder", "Current", HKEY_CURRENT_USER},
                              FolderPlace{StartupFolder::Common, "Common Startup Folder", "All Users", HKEY_LOCAL_MACHINE}}) {
        for (auto& row : read_startup_folder(place.folder, place.location, place.user_context)) {
            fill_file_facts(row, zone);
            row.status = startup_approved_status(place.hive, u"StartupFolder", row.approved_name);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// A missing file size becomes JSON null, while the other missing fields become empty strings.
RowPairs row_pairs(const StartupAppRow& row) {
    return {
        {"name", row.name},
        {"command", row.command},
        {"location", row.location},
        {"user_context", row.user_context},
        {"status", row.status},
        {"executable_path", row.executable_path.value_or(std::string())},
        {"file_size_bytes", row.file_size_bytes ? nlohmann::json(*row.file_size_bytes) : nlohmann::json(nullptr)},
        {"creation_time", row.creation_time.value_or(std::string())},
        {"last_access_time", row.last_access_time.value_or(std::string())},
        {"last_write_time", row.last_write_time.value_or(std::string())},
    };
}

}  // namespace quillmar::read::inventory
