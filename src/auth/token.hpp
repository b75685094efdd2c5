#pragma once
// The identity platform's token endpoint: the authorization-code grant that
// ends a sign-in, the refresh grant that gives an access token for Graph, the
// reading of their answers and the storing of a rotated refresh token.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/saved.hpp"

namespace quillmar::auth {

struct ExchangeFailure {
    enum class Kind : std::uint8_t { DidNotComplete, Refused, NoRefreshToken } kind;
    std::string error_code;  // the cleaned code of a refusal
    bool operator==(const ExchangeFailure&) const = default;
};

enum class TokenFailure : std::uint8_t { NotConfigured = 0, Unavailable = 1, Refused = 2, NoAnswer = 3, NotSaved = 4 };

struct RefreshAnswer {
    std::string access_token;
    std::optional<std::string> rotated_refresh_token;
};
struct RefreshFailure {
    bool refused = false;    // false: no usable answer
    std::string error_code;  // the cleaned code of a refusal
};

// Whole-request limit of every token call, and the largest answer read.
inline constexpr std::chrono::seconds TOKEN_REQUEST_TIMEOUT{20};
inline constexpr std::size_t TOKEN_BODY_CAP = 1 << 20;

// The one lock that keeps two refreshes from sending the same refresh token.
// Taken before TOKEN_LOCK, never after it.
std::mutex& REFRESH_LOCK();

std::expected<SignInFields, ExchangeFailure> exchange_authorization_code(const std::string& client_id,
                                                                         const std::string& code,
                                                                         const std::string& redirect_uri,
                                                                         const std::string& verifier,
                                                                         const std::string& scope);
std::expected<SignInFields, ExchangeFailure> parse_token_response(long status, std::string_view body);

// An access token for Graph, or why there is none. Blocks its thread for the
// request: run it on the blocking pool.
std::expected<std::string, TokenFailure> refresh_access_token();
std::expected<RefreshAnswer, RefreshFailure> parse_refresh_response(long status, std::string_view body);
// Stores a rotated refresh token when the record still holds the one used.
std::expected<void, TokenFailure> save_renewed_sign_in(const std::filesystem::path& folder,
                                                       const std::string& used_refresh_token,
                                                       const std::optional<std::string>& rotated);

// Only A-Z, a-z, 0-9 and "_", at most 64 of them.
std::string clean_error_code(std::string_view text);
// Without control characters, at most 200 characters (not bytes).
std::string clean_display_text(std::string_view text);

}  // namespace quillmar::auth
