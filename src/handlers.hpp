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

// An answer keeps its keys in the order they were put in, so an answer whose
// layout is fixed reaches the page in that layout; a value built as
// nlohmann::json converts into it with its keys in byte order.
using Value = nlohmann::ordered_json;

// {"kind": ..., "message": ...} in that order, or a JSON string with the serialisation failure.
Value command_error_to_invoke_error(const CommandError& error);

// What a call is answered with: a value, or the rejection value.
using Reply = std::expected<Value, Value>;
using Respond = std::function<void(Reply)>;

// The rejection of a failing command.
inline Reply reject(const CommandError& error) { return std::unexpected(command_error_to_invoke_error(error)); }

struct Call {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string window;  // label of the calling window
    std::shared_ptr<AppHandle> app;
    Respond respond;  // called exactly once for a handled call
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
// A body whose answer waits for blocking work: it hands `respond` to that work
// and returns, so no worker waits; `respond` may be called from any thread and
// only its first call counts. A body that loses `respond` unanswered (it threw,
// or its work was dropped) has the call rejected as failed.
using DeferredCommandFn = std::function<void(const Call&, Respond)>;

// Every command name the front-end may call, in the table's order.
const std::vector<std::string_view>& command_names();
bool is_sync_command(std::string_view name) noexcept;

class Dispatcher {
public:
    Dispatcher();

    // Registers the body of one of the known commands (any other name is refused).
    Status register_command(std::string_view name, CommandFn body);
    Status register_deferred(std::string_view name, DeferredCommandFn body);
    // True when the call was taken (it will be answered); false when the name is
    // not a known command or has no body yet (the call is released unanswered).
    bool invoke_handler(Call call);

private:
    struct Body;
    struct Table;
    Status add(std::string_view name, bool given, std::shared_ptr<const Body> body);
    std::shared_ptr<Table> table_;
};

// The process-wide dispatcher.
Dispatcher& dispatcher();

}  // namespace quillmar::handlers
