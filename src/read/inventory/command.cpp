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

// Packs a kind and a message into the error side of a reply, in the form the invoke layer expects.
handlers::Reply reject(handlers::ErrorKind kind, std::string message) {
    return std::unexpected(handlers::command_error_to_invoke_error(handlers::CommandError{kind, std::move(message)}));
}

}  // namespace

// Unknown table names are answered with NotFound and echo the text as given. The canonical name
// goes to the reader on a blocking thread. A failed task and a failed read are both logged with
// detail, but the caller only sees the same generic Io message.
void read_inventory_command(const handlers::Call& call, const TableReader& reader, handlers::Respond respond) {
    auto table = handlers::arg_string(call, "table");
    if (!table) return respond(std::unexpected(table.error()));
    auto parsed = parse_table_name(*table);
    if (!parsed) {
        return respond(reject(handlers::ErrorKind::NotFound, fmt::format("There is no data set named '{}'.", *table)));
    }

    std::string canonical(table_name(*parsed));
    QM_DEBUG("IPC: read_inventory for {}", canonical);
    // The reader and the name are captured by value because the work runs after this function
    // returns. respond is moved into the completion, which sends exactly one reply on every path.
    runtime::spawn_blocking_then([reader, canonical] { return reader(canonical); },
                                 [respond = std::move(respond)](runtime::BlockingResult<Result<InventoryPage>> outcome) {
                                     if (!outcome) {
                                         QM_ERROR("{} task failed: {}", COMMAND, outcome.error().text);
                                         return respond(reject(handlers::ErrorKind::Io, std::string(READ_FAILED)));
                                     }
                                     if (!*outcome) {
                                         QM_ERROR("{} failed: {}", COMMAND, outcome->error().alternate());
                                         return respond(reject(handlers::ErrorKind::Io, std::string(READ_FAILED)));
                                     }
                                     respond(to_json(**outcome));
                                 });
}

// Registered as deferred because the reply is sent later from the completion of the blocking read,
// not from the handler itself.
Status register_inventory_commands(handlers::Dispatcher& dispatcher) {
    return dispatcher.register_deferred(COMMAND, [](const handlers::Call& call, handlers::Respond respond) {
        read_inventory_command(call, [](std::string_view name) { return read_table(name); }, std::move(respond));
    });
}

}  // namespace quillmar::read::inventory
