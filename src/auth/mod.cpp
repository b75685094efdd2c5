/*
 * Works out the sign-in standing and the account state from three sources: whether sign-in is
 * configured, whether the user is an administrator, and the saved sign-in in the auth folder.
 * standing_word and auth_state_to_json turn the results into the words and JSON that callers read.
 */
#include "auth/mod.hpp"

#include "auth/config.hpp"
#include "auth/saved.hpp"
#include "logger.hpp"
#include "platform/shell.hpp"

namespace quillmar::auth {

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::auth";

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
    // An absent name or email becomes JSON null, so both keys are always present.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
}  // namespace

std::string_view standing_word(SignInStanding standing) noexcept {
    switch (standing) {
        case SignInStanding::NotConfigured: return "notConfigured";
        case SignInStanding::Elevated: return "elevated";
        case SignInStanding::SignedOut: return "signedOut";
        case SignInStanding::Available: return "available";
        case SignInStanding::On: return "on";
    }
    // Reached only for a value outside the enumerators, which is then read as signed out.
    return "signedOut";
}

nlohmann::ordered_json auth_state_to_json(const AuthState& state) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["configured"] = state.configured;
    out["elevated"] = state.elevated;
    if (state.account) {
        nlohmann::ordered_json account = nlohmann::ordered_json::object();
        account["name"] = text_or_null(state.account->name);
        account["email"] = text_or_null(state.account->email);
        out["account"] = std::move(account);
    } else {
        // Without a saved account the "account" key is still written, as null.
        out["account"] = nullptr;
    }
    return out;
}

SignInStanding sign_in_standing() {
    const auto folder = auth_folder();
    const bool configured = is_configured();
    const bool elevated = platform::is_user_an_admin();
    // An administrator's saved sign-in is never read. Configured and elevated gives Elevated, and
    // not configured gives NotConfigured whether elevated or not.
    if (configured && !elevated) {
        auto loaded = load_saved_sign_in(folder);
        if (!loaded) {
            QM_WARN("The saved sign-in could not be used: {}", loaded.error());
            // A saved sign-in that cannot be read is logged and treated as signed out rather than
            // failing.
            return SignInStanding::SignedOut;
        }
        if (!*loaded) return SignInStanding::SignedOut;
        // display_sync decides between On and Available.
        return (*loaded)->display_sync ? SignInStanding::On : SignInStanding::Available;
    }
    return configured ? SignInStanding::Elevated : SignInStanding::NotConfigured;
}

AuthState load_auth_state() {
    const auto folder = auth_folder();
    AuthState state;
    state.configured = is_configured();
    state.elevated = platform::is_user_an_admin();
    // Unlike sign_in_standing, this reads the saved account even when sign-in is not configured.
    // An unreadable one is logged and left out.
    if (!state.elevated) {
        auto loaded = load_saved_sign_in(folder);
        if (!loaded) {
            QM_WARN("The saved sign-in could not be used: {}", loaded.error());
        } else if (*loaded) {
            state.account = Account{(*loaded)->name, (*loaded)->email};
        }
    }
    return state;
}

}  // namespace quillmar::auth
