/*
 * Answers read_display_settings in two blocking steps. The first reads the sign-in standing and,
 * only when it is On, refreshes an access token. The second runs the Graph read with that token.
 * Each step's outcome, including a blocking run that yields nothing, becomes a DisplaySettingsRead
 * sent through the same respond.
 */
#include "auth/display.hpp"

#include "core/runtime.hpp"
#include "logger.hpp"

namespace quillmar::auth {

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::display";

using TokenResult = std::expected<std::string, TokenFailure>;

void answer(const handlers::Respond& respond, const DisplaySettingsRead& read) {
    respond(display_settings_read_to_json(read));
}
}  // namespace

DisplaySettingsRead display_read_task(const std::string& token, SignInStanding standing) {
    // A Graph client bound to this token for this one read.
    GraphClient graph(token);
    return read_display_values(standing, graph);
}

void read_display_settings(const handlers::Call&, handlers::Respond respond) {
    // The standing and the refresh read token.bin and wait on the token
    // endpoint, so they too stay off the workers.
    struct Start {
        SignInStanding standing;
        std::optional<TokenResult> token;  // none: no request was made
    };
    runtime::spawn_blocking_then(
        []() -> Start {
            const SignInStanding standing = sign_in_standing();
            if (standing != SignInStanding::On) return {standing, std::nullopt};
            return {standing, refresh_access_token()};
        },
        [respond](runtime::BlockingResult<Start> start) {
            // The first step produced nothing, which is reported as Error.
            if (!start) return answer(respond, {TeamMapStatus::Error, std::nullopt});
            // No token was requested, because the standing was not On.
            if (!start->token) return answer(respond, {TeamMapStatus::Off, std::nullopt});
            if (!*start->token) {
                QM_WARN("Display sync: no access token for this read");
                return answer(respond, {team_map_of_token_failure(start->token->error()), std::nullopt});
            }
            runtime::spawn_blocking_then(
                [token = std::move(**start->token), standing = start->standing] {
                    return display_read_task(token, standing);
                },
                [respond](runtime::BlockingResult<DisplaySettingsRead> read) {
                    // A second step that yields nothing reads as Error with no values.
                    answer(respond, read ? *read : DisplaySettingsRead{TeamMapStatus::Error, std::nullopt});
                });
        });
}

}  // namespace quillmar::auth
