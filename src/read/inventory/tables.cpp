/*
 * Maps the five inventory tables to their names and identity fields and runs one read from start
 * to finish. read_table finds the table by exact name, runs its collector, stamps the rows with
 * one local RFC 3339 time, merges rows whose identity fields match, and logs the row count and
 * elapsed time. Each collector's typed rows become RowPairs through a row_pairs overload, and
 * assemble_rows turns those into JSON objects. Only the scheduled-task reader reports places it
 * could not read.
 */
#include "read/inventory/tables.hpp"

#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text.hpp"
#include "logger.hpp"
#include "read/inventory/collectors.hpp"

namespace quillmar::read::inventory {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::inventory";

struct TableInfo {
    InventoryTable table;
    std::string_view name;
    std::span<const std::string_view> identity;
};

constexpr std::array<std::string_view, 1> TASK_KEYS{"path"};
// Name, command and location together form the identity, so two entries that share a name but come
// from different places stay separate rows.
constexpr std::array<std::string_view, 3> STARTUP_KEYS{"name", "command", "location"};
constexpr std::array<std::string_view, 1> SERVICE_KEYS{"name"};
constexpr std::array<std::string_view, 1> DEVICE_KEYS{"device_id"};
constexpr std::array<std::string_view, 1> SOFTWARE_KEYS{"registry_path"};

constexpr std::array<TableInfo, 5> TABLES{{
    {InventoryTable::TaskInfo, "task_info", TASK_KEYS},
    {InventoryTable::StartupApps, "startup_apps", STARTUP_KEYS},
    {InventoryTable::ServiceInfo, "service_info", SERVICE_KEYS},
    {InventoryTable::DeviceDrivers, "device_drivers", DEVICE_KEYS},
    {InventoryTable::InstalledSoftware, "installed_software", SOFTWARE_KEYS},
}};

const TableInfo& info(InventoryTable table) noexcept {
    for (const auto& t : TABLES) {
        if (t.table == table) return t;
    }
    return TABLES[0];
}

// Unlike parse_table_name, this compares bytes exactly, so read_table does not find "Task_Info".
std::optional<InventoryTable> exact_table(std::string_view name) noexcept {
    for (const auto& t : TABLES) {
        if (t.name == name) return t.table;
    }
    return std::nullopt;
}

struct IdentityKeyHash {
    std::size_t operator()(const IdentityKey& key) const noexcept {
        std::size_t h = key.size();
        // The hash starts from the number of parts and folds in each part's hash in turn, so the
        // same texts in another order usually hash differently.
        for (const auto& part : key) h = h * 1099511628211ULL ^ std::hash<std::string>{}(part);
        return h;
    }
};

std::string compact(const nlohmann::json& value) {
    // Produces one-line JSON text, with invalid UTF-8 replaced instead of throwing. A string keeps
    // its quotes, so an empty string gives two quote marks, which differs from the empty text of a
    // missing key.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Collected {
    std::vector<RowPairs> rows;
    std::uint32_t skipped = 0;
};

template <class Row>
std::vector<RowPairs> to_pairs(const std::vector<Row>& rows) {
    std::vector<RowPairs> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(row_pairs(row));
    return out;
}

// Only the task, service and driver readers can fail as a whole. The startup and
// installed-software reads always give a list, possibly empty, and report no skips.
Result<Collected> run_collector(InventoryTable table, const TimeZone& zone) {
    switch (table) {
        case InventoryTable::TaskInfo: {
            auto tasks = read_scheduled_tasks(zone);
            if (!tasks) return std::unexpected(tasks.error());
            return Collected{to_pairs(tasks->rows), tasks->skipped};
        }
        case InventoryTable::StartupApps:
            return Collected{to_pairs(read_startup_apps(zone)), 0};
        case InventoryTable::ServiceInfo: {
            auto services = read_services();
            if (!services) return std::unexpected(services.error());
            return Collected{to_pairs(*services), 0};
        }
        case InventoryTable::DeviceDrivers: {
            auto devices = read_device_drivers();
            if (!devices) return std::unexpected(devices.error());
            return Collected{to_pairs(*devices), 0};
        }
        case InventoryTable::InstalledSoftware:
            return Collected{to_pairs(read_installed_software()), 0};
    }
    return fail("unknown table");
}

}  // namespace

std::string_view table_name(InventoryTable table) noexcept { return info(table).name; }

std::span<const std::string_view> row_identity_keys(InventoryTable table) noexcept { return info(table).identity; }

std::optional<InventoryTable> parse_table_name(std::string_view name) noexcept {
    for (const auto& t : TABLES) {
        if (text::iequals_ascii(name, t.name)) return t.table;
    }
    return std::nullopt;
}

nlohmann::json to_json(const InventoryPage& page) {
    nlohmann::json out = nlohmann::json::object();
    out["rows"] = nlohmann::json::array_t(page.rows.begin(), page.rows.end());
    out["skipped"] = page.skipped;
    return out;
}

IdentityKey identity_key(const nlohmann::json& row, std::span<const std::string_view> fields) {
    IdentityKey key;
    key.reserve(fields.size());
    for (auto field : fields) {
        // The field is looked up in the finished object, so a key that no pair supplied yields an
        // empty part.
        auto it = row.find(std::string(field));
        key.push_back(it == row.end() ? std::string() : compact(*it));
    }
    return key;
}

std::vector<nlohmann::json> assemble_rows(std::vector<RowPairs> typed_rows, std::span<const std::string_view> fields,
                                          std::string_view timestamp) {
    std::vector<nlohmann::json> rows;
    rows.reserve(typed_rows.size());
    std::unordered_map<IdentityKey, std::size_t, IdentityKeyHash> seen;
    seen.reserve(typed_rows.size());
    for (auto& pairs : typed_rows) {
        nlohmann::json object = nlohmann::json::object();
        // A later pair with the same key overwrites an earlier one. The default nlohmann::json
        // object is a sorted map, which gives the key order.
        for (auto& [key, value] : pairs) object[key] = std::move(value);
        // Set after the pairs, so it overrides any "timestamp" pair a row carries.
        object["timestamp"] = std::string(timestamp);
        IdentityKey key = identity_key(object, fields);
        // seen maps each identity to the index its first row took. For rows A, B, A' where A'
        // shares A's identity, the result is [A', B]: A' replaces A whole, and no fields are
        // merged.
        auto [it, inserted] = seen.try_emplace(std::move(key), rows.size());
        if (inserted) {
            rows.push_back(std::move(object));
        } else {
            rows[it->second] = std::move(object);
        }
    }
    return rows;
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    // A negative duration is clamped to zero.
    auto ns = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
    std::uint64_t unit = 1;
    std::string_view suffix = "ns";
    if (ns >= 1'000'000'000) {
        unit = 1'000'000'000, suffix = "s";
    } else if (ns >= 1'000'000) {
        unit = 1'000'000, suffix = "ms";
    } else if (ns >= 1'000) {
        unit = 1'000, suffix = "µs";
    }
    // For example, 1500 ns gives "1.5µs", 2000 ns gives "2µs" with no dot, and 999 ns stays
    // "999ns".
    std::string out = std::to_string(ns / unit);
    std::uint64_t fraction = ns % unit;
    if (fraction != 0) {
        int digits = 0;
        // digits counts the zeros in unit, and the fraction is zero-padded to that width before
        // trailing zeros are cut. For 1'050'000 ns the unit is 1'000'000 and the fraction 50'000,
        // padded to "050000" and shown as "1.05ms".
        for (std::uint64_t u = unit; u > 1; u /= 10) ++digits;
        std::string text = fmt::format("{:0{}}", fraction, digits);
        while (!text.empty() && text.back() == '0') text.pop_back();
        out += '.';
        out += text;
    }
    out += suffix;
    return out;
}

Result<InventoryPage> read_table(std::string_view name) { return read_table(name, ReadOptions{}); }

Result<InventoryPage> read_table(std::string_view name, const ReadOptions& options) {
    auto table = exact_table(name);
    if (!table) return fail(fmt::format("no inventory table named {}", name));
    const TimeZone& zone = options.zone ? *options.zone : system_time_zone();
    std::string_view canonical = table_name(*table);

    // The timing covers collection and row assembly, up to the log line.
    auto started = std::chrono::steady_clock::now();
    auto collected = run_collector(*table, zone);
    if (!collected) return fail(fmt::format("reading {} failed: {}", canonical, collected.error().message));

    // The stamp is taken after collection finishes, and every row of the page gets the same text.
    auto now = options.now ? options.now() : std::chrono::system_clock::now();
    std::string timestamp = format_rfc3339_local(zone, now);

    InventoryPage page;
    page.rows = assemble_rows(std::move(collected->rows), row_identity_keys(*table), timestamp);
    // Only the task reader counts skipped places; every other table reports zero.
    page.skipped = *table == InventoryTable::TaskInfo ? collected->skipped : 0;
    QM_DEBUG("[read] {} row(s) of {} in {}, {} place(s) not read", page.rows.size(), canonical,
             format_elapsed(std::chrono::steady_clock::now() - started), page.skipped);
    return page;
}

}  // namespace quillmar::read::inventory
