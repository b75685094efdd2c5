/*
 * Answers which window may call which name by scanning the generated grant table, and exposes the
 * same entries as Callable records. Lookups are exact and linear and follow the table's order.
 * Only the main and alert window labels can ever be granted anything.
 */
#include "framework/permissions.hpp"

#include <algorithm>

#include "config.generated.hpp"

namespace quillmar::framework {
namespace {

// Linear scan: the first entry with exactly this name wins, and null comes back when none matches.
const generated::Grant* find_grant(std::string_view name) noexcept {
    for (const auto& g : generated::GRANTS)
        if (g.name == name) return &g;
    return nullptr;
}

// Any label other than the two known windows is refused.
bool grant_allows(const generated::Grant& g, std::string_view label) noexcept {
    if (label == MAIN_WINDOW) return g.main;
    if (label == ALERT_WINDOW) return g.utility_alert;
    return false;
}

}  // namespace

const Callable* find_callable(std::string_view name) noexcept {
    // Built once, on the first call, by copying each grant's name, kind and sync flag. The vector
    // is never changed afterwards, so the returned pointers stay valid.
    static const auto table = [] {
        std::vector<Callable> out;
        for (const auto& g : generated::GRANTS)
            out.push_back({g.name, g.kind == generated::CallableKind::Command ? CallableKind::Command
                                                                               : CallableKind::Operation,
                           g.sync});
        return out;
    }();
    auto it = std::find_if(table.begin(), table.end(), [&](const Callable& c) { return c.name == name; });
    return it == table.end() ? nullptr : &*it;
}

bool is_known_window(std::string_view label) noexcept { return label == MAIN_WINDOW || label == ALERT_WINDOW; }

bool is_allowed(std::string_view name, std::string_view label) noexcept {
    const auto* g = find_grant(name);
    // An unknown name is refused for every window.
    return g != nullptr && grant_allows(*g, label);
}

std::vector<std::string_view> allowed_names(std::string_view label) {
    std::vector<std::string_view> out;
    for (const auto& g : generated::GRANTS)
        if (grant_allows(g, label)) out.push_back(g.name);
    return out;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> out;
    for (const auto& g : generated::GRANTS)
        if (g.kind == generated::CallableKind::Command) out.push_back(g.name);
    return out;
}

// Copies the generated event list in its own order.
std::vector<std::string_view> event_names() { return {generated::EVENTS.begin(), generated::EVENTS.end()}; }

}  // namespace quillmar::framework
