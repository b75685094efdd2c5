#include "auth/config.hpp"

#include <mutex>

namespace quillmar::auth {

namespace {

struct Overrides {
    std::mutex lock;
    std::optional<std::string> identifier;
    std::optional<std::string> base;
};

Overrides& overrides() {
    static Overrides& state = *new Overrides;
    return state;
}

bool is_blank_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string application_identifier() {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    return o.identifier ? *o.identifier : std::string(QUILLMAR_AUTH_CLIENT_ID);
}

bool is_configured() {
    for (char c : application_identifier())
        if (!is_blank_ascii(c)) return true;
    return false;
}

std::string identity_base() {
    std::string base;
    {
        auto& o = overrides();
        std::lock_guard guard(o.lock);
        base = o.base ? *o.base : std::string(QUILLMAR_IDENTITY_BASE);
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string authority() { return identity_base() + "/organizations/oauth2/v2.0"; }

std::string token_endpoint() { return authority() + "/token"; }

namespace testing {
void set_application_identifier(std::optional<std::string> value) {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    o.identifier = std::move(value);
}
void set_identity_base(std::optional<std::string> value) {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    o.base = std::move(value);
}
}  // namespace testing

}  // namespace quillmar::auth
