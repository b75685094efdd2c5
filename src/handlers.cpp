#include "handlers.hpp"

#include <array>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/runtime.hpp"
#include "core/text.hpp"

namespace quillmar::handlers {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 42> COMMANDS = {
    "read_events",          "list_event_channels",   "get_alert_data",
    "get_alert_coverage",   "read_inventory",        "read_settings",
    "write_settings",       "read_flagged",          "flag_event",
    "unflag_event",         "verify_evidence",       "export_evidence",
    "delete_my_data",       "get_startup_page",      "set_snap_overlay",
    "is_updater_enabled",   "focus_alert_window",    "focus_main_window",
    "set_always_on_top",    "is_always_on_top",      "exit_app",
    "check_for_updates",    "apply_update",          "relaunch_as_admin",
    "is_running_as_admin",  "is_running_as_different_account", "open_log_folder",
    "open_external",        "sign_in",               "sign_out",
    "cancel_sign_in",       "get_auth_state",        "get_team_site_status",
    "set_team_site_confirmed", "push_inventory",     "read_display_settings",
    "get_display_sync_status", "enable_display_sync", "disable_display_sync",
    "run_tool_command",     "get_all_toolbox_items", "get_remote_search_endpoints",
};

bool is_known_command(std::string_view name) noexcept {
    for (auto known : COMMANDS) {
        if (known == name) return true;
    }
    return false;
}

// JSON text of a value for a message; bytes that are not UTF-8 become U+FFFD so
// that the message itself always serialises.
std::string safe_dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// How a decoding failure names the value it found.
std::string unexpected_text(const json& value) {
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
        case json::value_t::discarded: break;
    }
    return "value";
}

std::string invalid_type(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}

const json* find_arg(const Call& call, std::string_view key) {
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

json missing(const Call& call, std::string_view key) {
    return invalid_args(key, call.command, fmt::format("command {} missing required key {}", call.command, key));
}

bool valid_utf8(std::string_view s) noexcept { return text::is_valid_utf8(s); }

// Whether every string (and key) in `value` is UTF-8, so that it can be written
// as JSON text. Walks the value instead of writing it out.
bool serialisable(const json& value) {
    switch (value.type()) {
        case json::value_t::string: return valid_utf8(value.get_ref<const std::string&>());
        case json::value_t::array:
            for (const auto& item : value) {
                if (!serialisable(item)) return false;
            }
            return true;
        case json::value_t::object:
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!valid_utf8(it.key()) || !serialisable(it.value())) return false;
            }
            return true;
        default: return true;
    }
}

// The text of the failure that writing `value` as JSON meets.
std::string serialisation_failure(const json& value) {
    try {
        (void)value.dump();
    } catch (const json::exception& e) {
        return e.what();
    }
    return "the answer could not be serialised";
}

Reply checked(Reply reply) {
    if (reply && !serialisable(*reply)) return std::unexpected(json(serialisation_failure(*reply)));
    if (!reply && !serialisable(reply.error())) return std::unexpected(json(serialisation_failure(reply.error())));
    return reply;
}

Reply run_body(const CommandFn& body, const Call& call) {
    try {
        return checked(body(call));
    } catch (const std::exception& e) {
        runtime::report_fatal({__FILE__, __LINE__, std::string(e.what())});
        return std::unexpected(json(fmt::format("command {} failed unexpectedly", call.command)));
    } catch (...) {
        runtime::report_fatal({__FILE__, __LINE__, std::nullopt});
        return std::unexpected(json(fmt::format("command {} failed unexpectedly", call.command)));
    }
}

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

}  // namespace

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

json command_error_to_invoke_error(const CommandError& error) {
    json value = json::object();
    value["kind"] = error_kind_word(error.kind);
    value["message"] = error.message;
    if (!serialisable(value)) return json(serialisation_failure(value));
    return value;
}

json invalid_args(std::string_view key, std::string_view command, std::string_view why) {
    std::string text = fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
    if (!valid_utf8(text)) text = text::utf16_to_utf8(text::utf8_to_utf16(text));
    return json(std::move(text));
}

std::expected<std::string, json> arg_string(const Call& call, std::string_view key) {
    const json* value = find_arg(call, key);
    if (value == nullptr) return std::unexpected(missing(call, key));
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
    if (value == nullptr || value->is_null()) return std::nullopt;
    return *value;
}

const std::vector<std::string_view>& command_names() {
    static const std::vector<std::string_view>& names = *new std::vector<std::string_view>(COMMANDS.begin(), COMMANDS.end());
    return names;
}

bool is_sync_command(std::string_view name) noexcept {
    return name == "get_startup_page" || name == "set_snap_overlay" || name == "is_updater_enabled";
}

struct Dispatcher::Table {
    std::mutex lock;
    std::unordered_map<std::string_view, std::shared_ptr<const CommandFn>> bodies;
};

Dispatcher::Dispatcher() : table_(std::make_shared<Table>()) {}

Status Dispatcher::register_command(std::string_view name, CommandFn body) {
    if (!is_known_command(name)) return fail(fmt::format("`{}` is not a known command", name));
    if (name == "is_updater_enabled") return fail("`is_updater_enabled` is answered by the dispatcher itself");
    if (!body) return fail(fmt::format("no body given for command `{}`", name));
    std::lock_guard guard(table_->lock);
    // The map's keys view the static table, which outlives every dispatcher.
    std::string_view key = *std::find(COMMANDS.begin(), COMMANDS.end(), name);
    auto [it, inserted] = table_->bodies.try_emplace(key, std::make_shared<const CommandFn>(std::move(body)));
    if (!inserted) return fail(fmt::format("command `{}` is already registered", name));
    return {};
}

bool Dispatcher::invoke_handler(Call call) {
    if (!is_known_command(call.command)) return false;
    if (call.command == "is_updater_enabled") {
        answer(call, json(false));
        return true;
    }
    std::shared_ptr<const CommandFn> body;
    {
        std::lock_guard guard(table_->lock);
        auto it = table_->bodies.find(call.command);
        if (it != table_->bodies.end()) body = it->second;
    }
    if (!body) {
        if (call.command == "get_startup_page") {
            answer(call, std::unexpected(json(
                             "state not managed for field `state` on command `get_startup_page`: the start-up page "
                             "is not registered yet")));
            return true;
        }
        return false;
    }
    if (is_sync_command(call.command)) {
        answer(call, run_body(*body, call));
        return true;
    }
    runtime::spawn([body = std::move(body), call = std::move(call)] { answer(call, run_body(*body, call)); });
    return true;
}

Dispatcher& dispatcher() {
    static Dispatcher& instance = *new Dispatcher;
    return instance;
}

}  // namespace quillmar::handlers
