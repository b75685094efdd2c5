#pragma once
// The inventory reader: one of five named tables of the local machine as a page
// of flat, de-duplicated JSON row objects stamped with the time of the read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "handlers.hpp"
#include "read/inventory/local_time.hpp"

namespace quillmar::read::inventory {

enum class InventoryTable : std::uint8_t { TaskInfo, StartupApps, ServiceInfo, DeviceDrivers, InstalledSoftware };

// The canonical (lower-case) name of a table.
std::string_view table_name(InventoryTable table) noexcept;
// The identity fields of a table's rows, in order.
std::span<const std::string_view> row_identity_keys(InventoryTable table) noexcept;

// The table whose name equals `name` once its ASCII letters A-Z are lower-cased.
std::optional<InventoryTable> parse_table_name(std::string_view name) noexcept;

// A typed row as the keys and JSON values it hands to the row object.
using RowPairs = std::vector<std::pair<std::string, nlohmann::json>>;

struct InventoryPage {
    std::vector<nlohmann::json> rows;
    std::uint32_t skipped = 0;
};
nlohmann::json to_json(const InventoryPage& page);

// One compact JSON text per identity field ("" when the row lacks the key).
using IdentityKey = std::vector<std::string>;
IdentityKey identity_key(const nlohmann::json& row, std::span<const std::string_view> fields);

// Builds the row objects (keys in byte order, `timestamp` set) and keeps one row
// per identity: at the place of its first appearance, with the last values.
std::vector<nlohmann::json> assemble_rows(std::vector<RowPairs> typed_rows, std::span<const std::string_view> fields,
                                          std::string_view timestamp);

// A duration as "84.2715ms": the largest of s, ms, µs, ns in which it is at
// least 1, with the fraction digits it needs.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// What a read uses besides the platform: the local time zone and the clock.
struct ReadOptions {
    const TimeZone* zone = nullptr;  // null: the system's zone
    std::function<std::chrono::system_clock::time_point()> now;  // empty: the system clock
};

// Reads one table by its canonical name (no case folding). Blocks for the whole read.
Result<InventoryPage> read_table(std::string_view name);
Result<InventoryPage> read_table(std::string_view name, const ReadOptions& options);

// The body of the command `read_inventory`, with the table reader it hands the read to.
using TableReader = std::function<Result<InventoryPage>(std::string_view canonical_name)>;
void read_inventory_command(const handlers::Call& call, const TableReader& reader, handlers::Respond respond);

// Registers `read_inventory`.
Status register_inventory_commands(handlers::Dispatcher& dispatcher);

}  // namespace quillmar::read::inventory
