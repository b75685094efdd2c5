/*
 * Dispatches front-end calls to command bodies by looking the name up in the generated command
 * table and answering through the call's respond function. invoke_handler answers fixed-answer
 * commands at once, rejects unregistered commands that carry a rejection text, runs sync commands
 * on the calling thread and every other command on a runtime task. A body either returns its Reply
 * at once or, when deferred, receives a Respond that a shared LaterAnswer guards, so only the
 * first answer counts and a dropped responder rejects the call. Every reply passes through checked
 * before it is sent, and the arg_* helpers decode keyed arguments into values or ready-made
 * rejection JSON.
 */
#include "handlers.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "handlers.generated.hpp"

namespace quillmar::handlers {

namespace {

using nlohmann::json;

// Linear scan comparing names byte for byte; the pointer refers into the generated table, and null
// means the name is unknown.
const CommandRow* find_command(std::string_view name) noexcept {
    for (const auto& row : generated::COMMANDS) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// JSON text of a value for a message; bytes that are not UTF-8 become U+FFFD so
// that the message itself always serialises.
std::string safe_dump(const json& value) {
    // Indent -1 gives compact text, and the replace handler substitutes bad bytes instead of
    // throwing, so this never fails on strings.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// How a decoding failure names the value it found.
std::string unexpected_text(const json& value) {
    // Feeds invalid_type, e.g. 7 gives "integer `7`" and "abc" gives "string \"abc\""; strings go
    // through safe_dump so stray bytes cannot throw here.
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
        case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        case json::value_t::string: return fmt::format("string {}", safe_dump(value));
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        // A discarded value falls through to the generic word below.
        case json::value_t::discarded: break;
    }
    return "value";
}

// E.g. the value 7 with "a string" expected gives "invalid type: integer `7`, expected a string".
std::string invalid_type(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}

// Args that are not an object (an array, null) are treated as having no keys, so every lookup
// reports the key as missing.
const json* find_arg(const Call& call, std::string_view key) {
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

// The key appears twice, e.g. key path of command open gives "invalid args `path` for command
// `open`: command open missing required key path".
json missing(const Call& call, std::string_view key) {
    return invalid_args(key, call.command, fmt::format("command {} missing required key {}", call.command, key));
}

bool valid_utf8(std::string_view s) noexcept { return text::is_valid_utf8(s); }

// Whether every string (and key) in `value` is UTF-8, so that it can be written
// as JSON text. Walks the value instead of writing it out.
template <class J>
bool serialisable(const J& value) {
    // Recursive; numbers, booleans, null and binary count as writable. Being a template, it checks
    // both json arguments and ordered Value answers.
    switch (value.type()) {
        case J::value_t::string: return valid_utf8(value.template get_ref<const std::string&>());
        case J::value_t::array:
            for (const auto& item : value) {
                if (!serialisable(item)) return false;
            }
            return true;
        case J::value_t::object:
            for (auto it = value.begin(); it != value.end(); ++it) {
                // Keys are checked as well as values, since writing a bad key fails just like
                // writing a bad string.
                if (!valid_utf8(it.key()) || !serialisable(it.value())) return false;
            }
            return true;
        default: return true;
    }
}

// The text of the failure that writing `value` as JSON meets.
template <class J>
std::string serialisation_failure(const J& value) {
    // Every caller reaches this only after serialisable found bad text, so the dump is expected to
    // throw and its message becomes the rejection; the fixed text covers a dump that succeeds
    // anyway.
    try {
        (void)value.dump();
    } catch (const nlohmann::json::exception& e) {
        return e.what();
    }
    return "the answer could not be serialised";
}

// Both sides are checked: an ok reply holding bad text turns into a rejection, and a bad rejection
// is replaced by one carrying the failure text, so respond only ever receives writable JSON.
Reply checked(Reply reply) {
    if (reply && !serialisable(*reply)) return std::unexpected(Value(serialisation_failure(*reply)));
    if (!reply && !serialisable(reply.error())) return std::unexpected(Value(serialisation_failure(reply.error())));
    return reply;
}

Reply failed_unexpectedly(const Call& call) {
    return std::unexpected(Value(fmt::format("command {} failed unexpectedly", call.command)));
}

// An exception from the body is reported as fatal to the runtime, yet the call still gets a
// generic rejection, so it is answered either way.
Reply run_body(const CommandFn& body, const Call& call) {
    try {
        return checked(body(call));
    } catch (const std::exception& e) {
        runtime::report_fatal({__FILE__, __LINE__, std::string(e.what())});
        return failed_unexpectedly(call);
    } catch (...) {
        runtime::report_fatal({__FILE__, __LINE__, std::nullopt});
        return failed_unexpectedly(call);
    }
}

// A call without respond is dropped silently; an exception from respond is reported and swallowed
// so it never reaches the dispatcher or a worker.
void answer(const Call& call, Reply reply) {
    if (!call.respond) return;
    try {
        call.respond(std::move(reply));
    } catch (const std::exception& e) {
        runtime::report_fatal({__FILE__, __LINE__, std::string(e.what())});
    } catch (...) {
        runtime::report_fatal({__FILE__, __LINE__, std::nullopt});
    }
}

// The one answer of a call whose body answers later, from whichever thread its
// work ends on. When the last holder lets go unanswered, the call is rejected
// as failed, so the page never waits for an answer that cannot come.
class LaterAnswer {
public:
    explicit LaterAnswer(Call call) : call_(std::move(call)) {}
    LaterAnswer(const LaterAnswer&) = delete;
    LaterAnswer& operator=(const LaterAnswer&) = delete;
    // The atomic exchange decides between give and destruction: whichever flips answered_ first
    // sends the one answer, the other does nothing.
    ~LaterAnswer() {
        if (!answered_.exchange(true)) answer(call_, failed_unexpectedly(call_));
    }

    // Calls after the first are ignored; the reply is checked the same way as an immediate body's.
    void give(Reply reply) {
        if (!answered_.exchange(true)) answer(call_, checked(std::move(reply)));
    }
    const Call& call() const noexcept { return call_; }

private:
    Call call_;
    std::atomic<bool> answered_{false};
};

// The LaterAnswer is shared by every copy of respond; once the body and all copies are gone
// unanswered, its destructor rejects the call. If the body answered and then threw, the respond in
// the handler is ignored.
void run_deferred(const DeferredCommandFn& body, Call call) {
    auto later = std::make_shared<LaterAnswer>(std::move(call));
    // Capturing the shared pointer keeps the call alive for as long as any work holds the
    // responder.
    Respond respond = [later](Reply reply) { later->give(std::move(reply)); };
    try {
        body(later->call(), respond);
    } catch (const std::exception& e) {
        runtime::report_fatal({__FILE__, __LINE__, std::string(e.what())});
        respond(failed_unexpectedly(later->call()));
    } catch (...) {
        runtime::report_fatal({__FILE__, __LINE__, std::nullopt});
        respond(failed_unexpectedly(later->call()));
    }
}

}  // namespace

// These words become the "kind" member; a value outside the enumerators falls back to "io".
std::string_view error_kind_word(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::Storage: return "storage";
        case ErrorKind::NotFound: return "notFound";
        case ErrorKind::Io: return "io";
        case ErrorKind::Window: return "window";
        case ErrorKind::Update: return "update";
        case ErrorKind::Tool: return "tool";
    }
    return "io";
}

// Built as an ordered Value so "kind" precedes "message"; a message that is not UTF-8 turns the
// whole error into a JSON string holding the dump failure.
Value command_error_to_invoke_error(const CommandError& error) {
    Value value = Value::object();
    value["kind"] = error_kind_word(error.kind);
    value["message"] = error.message;
    if (!serialisable(value)) return Value(serialisation_failure(value));
    return value;
}

json invalid_args(std::string_view key, std::string_view command, std::string_view why) {
    std::string text = fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
    // Text that is not UTF-8, such as a key or command with stray bytes, goes through the UTF-16
    // conversion and back, and the result of that round trip is what gets stored.
    if (!valid_utf8(text)) text = text::utf16_to_utf8(text::utf8_to_utf16(text));
    return json(std::move(text));
}

std::expected<std::string, json> arg_string(const Call& call, std::string_view key) {
    const json* value = find_arg(call, key);
    if (value == nullptr) return std::unexpected(missing(call, key));
    // A key that is present but not a string, null included, is rejected naming the type it holds.
    if (!value->is_string()) return std::unexpected(invalid_args(key, call.command, invalid_type(*value, "a string")));
    return value->get<std::string>();
}

std::expected<bool, json> arg_bool(const Call& call, std::string_view key) {
    const json* value = find_arg(call, key);
    if (value == nullptr) return std::unexpected(missing(call, key));
    if (!value->is_boolean()) {
        return std::unexpected(invalid_args(key, call.command, invalid_type(*value, "a boolean")));
    }
    return value->get<bool>();
}

std::expected<std::int32_t, json> arg_i32(const Call& call, std::string_view key) {
    const json* value = find_arg(call, key);
    if (value == nullptr) return std::unexpected(missing(call, key));
    // The parser stores non-negative integers as unsigned, so both branches are needed: 3000000000
    // is refused as above INT32_MAX, -5 arrives signed and passes, and 1.0 falls through to the
    // type error.
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(INT32_MAX)) {
            return std::unexpected(invalid_args(key, call.command,
                                                fmt::format("invalid value: integer `{}`, expected i32", n)));
        }
        return static_cast<std::int32_t>(n);
    }
    if (value->is_number_integer()) {
        auto n = value->get<std::int64_t>();
        if (n < INT32_MIN || n > INT32_MAX) {
            return std::unexpected(invalid_args(key, call.command,
                                                fmt::format("invalid value: integer `{}`, expected i32", n)));
        }
        return static_cast<std::int32_t>(n);
    }
    return std::unexpected(invalid_args(key, call.command, invalid_type(*value, "i32")));
}

std::expected<std::optional<std::uint32_t>, json> arg_optional_u32(const Call& call, std::string_view key) {
    const json* value = find_arg(call, key);
    // Absent and null both mean not given, unlike the required decoders that report an absent key
    // as missing.
    if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>{};
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        if (n > UINT32_MAX) {
            return std::unexpected(invalid_args(key, call.command,
                                                fmt::format("invalid value: integer `{}`, expected u32", n)));
        }
        return std::optional<std::uint32_t>(static_cast<std::uint32_t>(n));
    }
    if (value->is_number_integer()) {
        // Signed here means negative: the parser stores non-negative numbers unsigned.
        return std::unexpected(invalid_args(
            key, call.command, fmt::format("invalid value: integer `{}`, expected u32", value->get<std::int64_t>())));
    }
    return std::unexpected(invalid_args(key, call.command, invalid_type(*value, "u32")));
}

std::optional<json> arg_raw(const Call& call, std::string_view key) {
    const json* value = find_arg(call, key);
    // Returns a copy of the member, so the caller may keep it after the call is gone.
    if (value == nullptr || value->is_null()) return std::nullopt;
    return *value;
}

const std::vector<std::string_view>& command_names() {
    // Built on first use and never deleted, so it stays valid during static destruction; its views
    // point at the names in the generated table.
    static const std::vector<std::string_view>& names = *[] {
        auto* list = new std::vector<std::string_view>;
        for (const auto& row : generated::COMMANDS) list->push_back(row.name);
        return list;
    }();
    return names;
}

bool is_sync_command(std::string_view name) noexcept {
    const CommandRow* row = find_command(name);
    // An unknown name counts as not sync.
    return row != nullptr && row->sync;
}

// register_command fills only now and register_deferred only later, so exactly one is set;
// invoke_handler tests now to choose.
struct Dispatcher::Body {
    CommandFn now;            // answers when it returns
    DeferredCommandFn later;  // answers through its responder
};

struct Dispatcher::Table {
    std::mutex lock;
    // Bodies are shared pointers so invoke_handler can keep one after releasing the lock and while
    // a task still runs it.
    std::unordered_map<std::string_view, std::shared_ptr<const Body>> bodies;
};

Dispatcher::Dispatcher() : table_(std::make_shared<Table>()) {}

// Checks run in this order: unknown name, fixed-answer command, empty body, then duplicate; given
// arrives separately because the body is already moved into the Body.
Status Dispatcher::add(std::string_view name, bool given, std::shared_ptr<const Body> body) {
    const CommandRow* row = find_command(name);
    if (row == nullptr) return fail(fmt::format("`{}` is not a known command", name));
    if (row->built_in_answer) return fail(fmt::format("`{}` is answered by the dispatcher itself", name));
    if (!given) return fail(fmt::format("no body given for command `{}`", name));
    std::lock_guard guard(table_->lock);
    // The map's keys view the generated table, which outlives every dispatcher.
    auto [it, inserted] = table_->bodies.try_emplace(row->name, std::move(body));
    // A second registration leaves the first body in place.
    if (!inserted) return fail(fmt::format("command `{}` is already registered", name));
    return {};
}

Status Dispatcher::register_command(std::string_view name, CommandFn body) {
    // Read before the move below, which leaves body empty.
    bool given = static_cast<bool>(body);
    return add(name, given, std::make_shared<const Body>(Body{std::move(body), {}}));
}

Status Dispatcher::register_deferred(std::string_view name, DeferredCommandFn body) {
    bool given = static_cast<bool>(body);
    return add(name, given, std::make_shared<const Body>(Body{{}, std::move(body)}));
}

// Returning false means the dispatcher neither answers nor keeps the call.
bool Dispatcher::invoke_handler(Call call) {
    const CommandRow* row = find_command(call.command);
    if (row == nullptr) return false;
    if (row->built_in_answer) {
        // A fixed-answer command never consults the table, so registering a body for it is refused
        // in add.
        answer(call, Value::parse(*row->built_in_answer));
        return true;
    }
    std::shared_ptr<const Body> body;
    {
        // The lock covers only the lookup; the body runs without it, so a body may itself register
        // or invoke without deadlocking.
        std::lock_guard guard(table_->lock);
        auto it = table_->bodies.find(call.command);
        if (it != table_->bodies.end()) body = it->second;
    }
    if (!body) {
        // A command without a body but with a rejection text is answered with that text rather
        // than being released unanswered.
        if (row->unregistered_rejection) {
            answer(call, std::unexpected(Value(std::string(*row->unregistered_rejection))));
            return true;
        }
        return false;
    }
    // Sync commands run on the calling thread before invoke_handler returns.
    if (row->sync) {
        if (body->now) answer(call, run_body(body->now, call));
        else run_deferred(body->later, std::move(call));
        return true;
    }
    // Body and call are moved into the task, so both live until it runs.
    runtime::spawn([body = std::move(body), call = std::move(call)]() mutable {
        if (body->now) answer(call, run_body(body->now, call));
        else run_deferred(body->later, std::move(call));
    });
    return true;
}

Dispatcher& dispatcher() {
    // Allocated once and never deleted, so the dispatcher remains usable during static
    // destruction.
    static Dispatcher& instance = *new Dispatcher;
    return instance;
}

}  // namespace quillmar::handlers
