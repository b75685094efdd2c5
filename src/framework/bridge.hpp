#pragma once
// The named-command bridge between pages and the host, shared by the desktop
// windows and the loopback test host: the permission check, the routing of
// commands to the dispatcher and of framework operations to the window layer,
// the reply envelope, and the page-side script that defines `window.__quillmar`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "handlers.hpp"

namespace quillmar::framework {

// The calling page's own window, as far as the bridge needs it.
class PageWindow {
public:
    virtual ~PageWindow() = default;
    virtual std::string label() const = 0;
    // Runs one window operation ("window.minimize", ...) on this window and answers.
    virtual void window_operation(std::string_view op, const nlohmann::json& args,
                                  std::function<void(handlers::Reply)> respond) = 0;
};

struct PageCall {
    std::string name;  // a command or a framework operation
    nlohmann::json args = nlohmann::json::object();
};

// How the bridge reaches the dispatcher (the process-wide one unless a test says otherwise).
using InvokeFn = std::function<bool(handlers::Call)>;

// Checks and routes one call whose transport already established that it
// comes from the top frame of one of our own pages in `window`. `respond` is
// called exactly once.
void route_page_call(PageCall call, PageWindow& window, const std::shared_ptr<AppHandle>& app,
                     const InvokeFn& invoke, std::function<void(handlers::Reply)> respond);

// How deep a page's arguments may nest: as deep as the store keeps a value.
inline constexpr std::size_t MAX_ARGS_DEPTH = 128;

// True when the JSON text nests no deeper than `limit` arrays and objects.
// Counted on the text, before anything parses, copies, prints or compares the
// value, each of which recurses once per level.
bool nesting_within(std::string_view json_text, std::size_t limit);
// The refusal of a message nested deeper than its arguments may be.
std::string too_deep_text();

// The bridge's own rejections (not command errors: they carry no kind).
std::string refusal_text(std::string_view name, std::string_view label);
std::string not_found_text(std::string_view name);

// {"ok": true, "value": v} or {"ok": false, "error": e}, in that order, the
// value keeping the key order it was answered with.
handlers::Value reply_envelope(const handlers::Reply& reply);

// The page-side bridge for a desktop window: posts to the script message
// handler "quillmar" with `token`, and takes events through __quillmarDeliver.
// `drag_threshold` is the desktop's, in logical pixels: how far a held pointer
// goes before a press on a drag region moves the window.
std::string webkit_bridge_script(std::string_view label, std::string_view token, bool freeze_prototype,
                                 int drag_threshold);
// The page-side bridge for the test host: /invoke and /events on its own origin.
std::string http_bridge_script(bool freeze_prototype);

}  // namespace quillmar::framework
