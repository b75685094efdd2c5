#pragma once
// Display sync: the second browser consent that lets this program read the
// display settings a person saved in Tessary, the switch that turns it off
// again, and the read of those settings from the tenant's Plotwell site.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/graph.hpp"
#include "auth/mod.hpp"
#include "auth/signin.hpp"
#include "auth/token.hpp"
#include "core/error.hpp"
#include "handlers.hpp"

namespace quillmar::auth {

// Why a switch-on failed; the order is the numeric value.
enum class SignInFailure : std::uint8_t {
    Unavailable = 0,
    Busy = 1,
    Browser = 2,
    TimedOut = 3,
    NotGranted = 4,
    OtherAccount = 5,
    Failed = 6,
    Storage = 7,
};

// The states of one display read; the order is the numeric value.
enum class TeamMapStatus : std::uint8_t {
    NoMap = 0,
    Ready = 1,
    NeedsApprover = 2,
    Offline = 3,
    Error = 4,
    SignInAgain = 5,
    Off = 6,
};

struct DisplaySettingsRead {
    TeamMapStatus state = TeamMapStatus::Off;
    std::optional<std::string> values;
    bool operator==(const DisplaySettingsRead&) const = default;
};

// A display-settings text is handed over only with 1 to this many characters.
inline constexpr std::size_t MAX_DISPLAY_VALUES_CHARS = 8000;

// "unavailable", "busy", ... for the page; "Unavailable", "Busy", ... for the log.
std::string_view sign_in_failure_word(SignInFailure failure) noexcept;
std::string_view sign_in_failure_name(SignInFailure failure) noexcept;
// "noMap", "ready", ...
std::string_view team_map_word(TeamMapStatus status) noexcept;

// The word tables that turn each step's failure into a state or an outcome.
TeamMapStatus team_map_of_me_error(GraphError error) noexcept;
TeamMapStatus team_map_of_site_error(GraphError error) noexcept;
TeamMapStatus team_map_of_token_failure(TokenFailure failure) noexcept;
SignInFailure sign_in_failure_of(SignInError kind) noexcept;

// {"standing", "outcome"} and {"state", "values"}, in that order.
nlohmann::ordered_json display_sync_status_to_json(SignInStanding standing, std::optional<SignInFailure> outcome);
nlohmann::ordered_json display_settings_read_to_json(const DisplaySettingsRead& read);

// Reads the person's display-settings text through `graph`. Blocking.
DisplaySettingsRead read_display_values(SignInStanding standing, GraphDisplayApi& graph);

// The blocking-pool part of read_display_settings: the display read on Graph
// with the given access token.
DisplaySettingsRead display_read_task(const std::string& token, SignInStanding standing);

// The final save's result: success, or Storage after logging why.
std::expected<void, SignInFailure> report_display_sync_save_failure(const Status& saved);

// The whole switch-on up to the saved record; blocks its thread up to the
// redirect deadline and logs nothing of its own failed outcome.
std::expected<void, SignInFailure> run_enable_display_sync();

// The commands. The two that wait for the browser or the network answer
// through `respond` from the blocking pool.
void enable_display_sync(const handlers::Call& call, handlers::Respond respond);
handlers::Reply disable_display_sync(const handlers::Call& call);
handlers::Reply get_display_sync_status(const handlers::Call& call);
void read_display_settings(const handlers::Call& call, handlers::Respond respond);

}  // namespace quillmar::auth
