/*
 * Checks and routes one page call. route_page_call refuses unknown windows, unknown names and
 * calls without permission, all with the same text. It then sends framework operations to
 * route_operation and commands to the dispatcher through InvokeFn. Event operations are checked
 * and answered here, emits going through AppHandle; every other operation goes to the window's
 * window_operation. A handlers::Reply is either a JSON value or an unexpected JSON error, and
 * reply_envelope wraps it as the ok/value/error object.
 */
#include "framework/bridge.hpp"

#include <fmt/format.h>

#include "framework/permissions.hpp"

namespace quillmar::framework {
namespace {

// A rejection carries only a JSON string, with no kind.
handlers::Reply reject(std::string text) { return std::unexpected(nlohmann::json(std::move(text))); }

handlers::Reply from_status(const Status& status) {
    // A successful status answers JSON null.
    if (status) return nlohmann::json(nullptr);
    return reject(status.error().message);
}

std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    // A key holding a number or any other non-string counts as absent.
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void route_operation(const PageCall& call, PageWindow& window, const std::shared_ptr<AppHandle>& app,
                     const std::function<void(handlers::Reply)>& respond) {
    const std::string& op = call.name;
    if (op == "event.listen" || op == "event.unlisten") {
        // Listening only checks that `event` is a string, which may be empty; the answer is null
        // and nothing is recorded here.
        auto event = string_arg(call.args, "event");
        if (!event) return respond(reject(fmt::format("invalid args `event` for `{}`", op)));
        return respond(nlohmann::json(nullptr));
    }
    if (op == "event.emit" || op == "event.emitTo") {
        auto event = string_arg(call.args, "event");
        // Unlike listen, an emit refuses an empty event name. A missing payload travels as null.
        if (!event || event->empty()) return respond(reject(fmt::format("invalid args `event` for `{}`", op)));
        nlohmann::json payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json(nullptr);
        if (op == "event.emit") return respond(from_status(app->emit(*event, payload)));
        auto target = string_arg(call.args, "target");
        if (!target) return respond(reject("invalid args `target` for `event.emitTo`"));
        auto handle = app->get_window(*target);
        // An event to a window that does not exist reaches nobody, as with any emit.
        if (!handle) return respond(nlohmann::json(nullptr));
        return respond(from_status(handle->emit(*event, payload)));
    }
    if (op == "app.version") {
        // Filled in by the window layer, which holds the package information.
        return window.window_operation(op, call.args, respond);
    }
    // Operations other than events reach the window layer unchanged, so unsupported names are its
    // to refuse.
    window.window_operation(op, call.args, respond);
}

}  // namespace

bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    // This counts brackets on the raw text without validating JSON. Brackets inside strings,
    // including after an escaped quote, are ignored, and stray closers at depth zero are dropped.
    // With limit 1, "[[1]]" fails on its second '['.
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string too_deep_text() { return fmt::format("a call's arguments may nest at most {} levels", MAX_ARGS_DEPTH); }

std::string refusal_text(std::string_view name, std::string_view label) {
    return fmt::format("{} not allowed on window {}", name, label);
}

std::string not_found_text(std::string_view name) { return fmt::format("command {} not found", name); }

handlers::Value reply_envelope(const handlers::Reply& reply) {
    handlers::Value out = handlers::Value::object();
    if (reply) {
        out["ok"] = true;
        out["value"] = *reply;
    } else {
        out["ok"] = false;
        out["error"] = reply.error();
    }
    return out;
}

void route_page_call(PageCall call, PageWindow& window, const std::shared_ptr<AppHandle>& app,
                     const InvokeFn& invoke, std::function<void(handlers::Reply)> respond) {
    // The label is read once, and the same value is used for the checks, the refusal text and the
    // command's window.
    const std::string label = window.label();
    const Callable* callable = find_callable(call.name);
    if (!is_known_window(label) || callable == nullptr || !is_allowed(call.name, label)) {
        // Unknown names are refused like forbidden ones: a page learns nothing about what exists.
        return respond(reject(refusal_text(call.name, label)));
    }
    // A non-object argument value is replaced by an empty object before any routing.
    if (!call.args.is_object()) call.args = nlohmann::json::object();
    if (callable->kind == CallableKind::Operation) return route_operation(call, window, app, respond);

    handlers::Call command;
    command.command = call.name;
    command.args = std::move(call.args);
    command.window = label;
    command.app = app;
    // The dispatcher answers through `respond` only when it takes the call.
    auto shared_respond = std::make_shared<std::function<void(handlers::Reply)>>(std::move(respond));
    command.respond = [shared_respond](handlers::Reply reply) { (*shared_respond)(std::move(reply)); };
    // The name is copied because `command` is moved into invoke on the next line.
    const std::string name = command.command;
    if (!invoke(std::move(command))) (*shared_respond)(reject(not_found_text(name)));
}

}  // namespace quillmar::framework
