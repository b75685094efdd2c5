#pragma once
// May a signed-in feature work, and how far: decided afresh on every call from
// the build's identifier, the process's rights and the saved sign-in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmar::auth {

enum class SignInStanding : std::uint8_t { NotConfigured = 0, Elevated = 1, SignedOut = 2, Available = 3, On = 4 };

// "notConfigured", "elevated", "signedOut", "available", "on".
std::string_view standing_word(SignInStanding standing) noexcept;

struct Account {
    std::optional<std::string> name;
    std::optional<std::string> email;
    bool operator==(const Account&) const = default;
};

struct AuthState {
    bool configured = false;
    bool elevated = false;
    std::optional<Account> account;
    bool operator==(const AuthState&) const = default;
};

// {"configured", "elevated", "account": {"name", "email"} | null}, in that order.
nlohmann::ordered_json auth_state_to_json(const AuthState& state);

SignInStanding sign_in_standing();
AuthState load_auth_state();

}  // namespace quillmar::auth
