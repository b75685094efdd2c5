#pragma once
// The command dispatcher: matches a call's name against the known commands,
// decodes its arguments by key and answers it, three commands at once on the
// main thread, every other one from a task of the runtime.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/app_handle.hpp"

namespace quillmar::handlers {

enum class ErrorKind : std::uint8_t { Storage = 0, NotFound = 1, Io = 2, Window = 3, Update = 4, Tool = 5 };

struct CommandError {
    ErrorKind kind;
    std::string message;  // the sentence shown to the person
};

std::string_view error_kind_word(ErrorKind kind) noexcept;  // "storage", "notFound", ...

// {"kind": ..., "message": ...} in that order, or a JSON string with the serialisation failure.
nlohmann::json command_error_to_invoke_error(const CommandError& error);

// What a call is answered with: a value, or the rejection value.
using Reply = std::expected<nlohmann::json, nlohmann::json>;

// The rejection of a failing command.
inline Reply reject(const CommandError& error) { return std::unexpected(command_error_to_invoke_error(error)); }

struct Call {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string window;  // label of the calling window
    std::shared_ptr<AppHandle> app;
    std::function<void(Reply)> respond;  // called exactly once for a handled call
};

// Argument decoding failures reject with the JSON string
// "invalid args `{key}` for command `{command}`: {why}".
using ArgResult = std::expected<void, nlohmann::json>;
std::expected<std::string, nlohmann::json> arg_string(const Call& call, std::string_view key);
std::expected<bool, nlohmann::json> arg_bool(const Call& call, std::string_view key);
std::expected<std::int32_t, nlohmann::json> arg_i32(const Call& call, std::string_view key);
std::expected<std::optional<std::uint32_t>, nlohmann::json> arg_optional_u32(const Call& call, std::string_view key);
// The raw member for a command-specific decoder; nullopt when absent or null.
std::optional<nlohmann::json> arg_raw(const Call& call, std::string_view key);
nlohmann::json invalid_args(std::string_view key, std::string_view command, std::string_view why);

// A command body: decodes its arguments from the call and returns the answer.
// Async bodies run on a worker; sync bodies run inside invoke_handler on the main thread.
using CommandFn = std::function<Reply(const Call&)>;

// Every command name the front-end may call, in the table's order.
const std::vector<std::string_view>& command_names();
bool is_sync_command(std::string_view name) noexcept;

class Dispatcher {
public:
    Dispatcher();

    // Registers the body of one of the known commands (any other name is refused).
    Status register_command(std::string_view name, CommandFn body);
    // True when the call was taken (it will be answered); false when the name is
    // not a known command or has no body yet (the call is released unanswered).
    bool invoke_handler(Call call);

private:
    struct Table;
    std::shared_ptr<Table> table_;
};

// The process-wide dispatcher.
Dispatcher& dispatcher();

}  // namespace quillmar::handlers
