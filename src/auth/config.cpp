/*
 * Answers the sign-in configuration from the values built into the program, unless a test has set
 * an override. Every read and write of the overrides goes through one mutex-guarded holder. The
 * getters copy the value under the lock and trim it after the lock is released. The authority and
 * token addresses come from appending fixed paths to the trimmed identity base.
 */
#include "auth/config.hpp"

#include <mutex>

#include "auth/graph.hpp"

namespace quillmar::auth {

namespace {

// Each field, when set, replaces the matching built value; nullopt means the build's value is
// used.
struct Overrides {
    std::mutex lock;
    std::optional<std::string> identifier;
    std::optional<std::string> base;
    std::optional<std::string> graph_base;
};

Overrides& overrides() {
    // Allocated once and never deleted, so it is not destroyed at exit.
    static Overrides& state = *new Overrides;
    return state;
}

bool is_blank_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The address a test set in `chosen`, else the built one, without a trailing "/".
std::string base_address(std::optional<std::string> Overrides::*chosen, const char* built) {
    std::string base;
    {
        auto& o = overrides();
        std::lock_guard guard(o.lock);
        // Only the copy happens under the lock; trimming runs after the guard's scope ends.
        base = (o.*chosen) ? *(o.*chosen) : std::string(built);
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

void set_override(std::optional<std::string> Overrides::*chosen, std::optional<std::string> value) {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    // Assigning nullopt sends later reads back to the built value.
    o.*chosen = std::move(value);
}

}  // namespace

std::string application_identifier() {
    std::string id;
    {
        auto& o = overrides();
        std::lock_guard guard(o.lock);
        id = o.identifier ? *o.identifier : std::string(QUILLMAR_AUTH_CLIENT_ID);
    }
    while (!id.empty() && is_blank_ascii(id.back())) id.pop_back();
    std::size_t start = 0;
    while (start < id.size() && is_blank_ascii(id[start])) ++start;
    return id.substr(start);
}

bool is_configured() { return !application_identifier().empty(); }

std::string identity_base() { return base_address(&Overrides::base, QUILLMAR_IDENTITY_BASE); }

// Built from the trimmed base, so no doubled slash appears at the join.
std::string authority() { return identity_base() + "/organizations/oauth2/v2.0"; }

std::string token_endpoint() { return authority() + "/token"; }

std::string graph_base() { return base_address(&Overrides::graph_base, QUILLMAR_GRAPH_BASE); }

namespace testing {
void set_application_identifier(std::optional<std::string> value) {
    set_override(&Overrides::identifier, std::move(value));
}
void set_identity_base(std::optional<std::string> value) { set_override(&Overrides::base, std::move(value)); }
void set_graph_base(std::optional<std::string> value) { set_override(&Overrides::graph_base, std::move(value)); }
}  // namespace testing

}  // namespace quillmar::auth
