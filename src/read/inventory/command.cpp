// The front-end's command `read_inventory`.
#include <fmt/format.h>

#include "core/runtime.hpp"
#include "logger.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::commands";
constexpr std::string_view COMMAND = "read_inventory";
constexpr std::string_view READ_FAILED = "Could not read this list from Windows.";

handlers::Reply reject(handlers::ErrorKind kind, std::string message) {
    return std::unexpected(handlers::command_error_to_invoke_error(handlers::CommandError{kind, std::move(message)}));
}

}  // namespace

handlers::Reply read_inventory_command(const handlers::Call& call, const TableReader& reader) {
    auto table = handlers::arg_string(call, "table");
    if (!table) return std::unexpected(table.error());
    auto parsed = parse_table_name(*table);
    if (!parsed) return reject(handlers::ErrorKind::NotFound, fmt::format("There is no data set named '{}'.", *table));

    std::string canonical(table_name(*parsed));
    QM_DEBUG("IPC: read_inventory for {}", canonical);
    auto task = runtime::spawn_blocking([reader, canonical] { return reader(canonical); });
    auto outcome = task.get();
    if (!outcome) {
        QM_ERROR("{} task failed: {}", COMMAND, outcome.error().text);
        return reject(handlers::ErrorKind::Io, std::string(READ_FAILED));
    }
    if (!*outcome) {
        QM_ERROR("{} failed: {}", COMMAND, outcome->error().alternate());
        return reject(handlers::ErrorKind::Io, std::string(READ_FAILED));
    }
    return to_json(**outcome);
}

Status register_inventory_commands(handlers::Dispatcher& dispatcher) {
    return dispatcher.register_command(COMMAND, [](const handlers::Call& call) {
        return read_inventory_command(call, [](std::string_view name) { return read_table(name); });
    });
}

}  // namespace quillmar::read::inventory
