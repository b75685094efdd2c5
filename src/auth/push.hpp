#pragma once
// The team-site push: on the person's request, and only once they have
// confirmed it on this PC, the five inventory tables go as JSON documents into
// the team site that the tenant's Products list names for this program.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/graph.hpp"
#include "auth/mod.hpp"
#include "auth/token.hpp"
#include "core/error.hpp"
#include "handlers.hpp"
#include "read/inventory/local_time.hpp"

namespace quillmar::auth {

inline constexpr std::string_view TEAM_SITE_FILE = "team-site.json";
inline constexpr std::array<std::string_view, 5> PUSH_TABLE_ORDER = {
    "device_drivers", "service_info", "startup_apps", "task_info", "installed_software"};
// The version the documents name as their writer.
inline constexpr std::string_view PUSH_APP_VERSION = "3.0.1";

enum class PushState : std::uint8_t {
    NotConfirmed,
    SignedOut,
    NeedsSwitchOn,
    NoMap,
    NotEnabled,
    NoAccess,
    Offline,
    Done,
    SignInAgain,
    Error,
    TooLarge,
};
// "notConfirmed", "signedOut", ...
std::string_view push_state_word(PushState state) noexcept;

struct PushResult {
    PushState state = PushState::Error;
    std::uint32_t written = 0;
    std::vector<std::string> too_large;  // table names, in push order
    bool operator==(const PushResult&) const = default;
};
// {"state", "written", "tooLarge"}, in that order.
nlohmann::ordered_json push_result_to_json(const PushResult& result);

// {"confirmed", "standing"}, in that order.
nlohmann::ordered_json team_site_status_to_json(bool confirmed, SignInStanding standing);

// What the person answered on this PC; anything but a boolean true in the
// file (missing, unreadable, not JSON, the text "true") is false.
bool read_team_site_file(const std::filesystem::path& data_folder);
// Replaces the file as a whole with {"confirmed":true} or {"confirmed":false}.
Status write_team_site_file(const std::filesystem::path& data_folder, bool confirmed);

// The word each failure of the access-token refresh answers.
PushState token_failure_state(TokenFailure failure) noexcept;

// machines/<machine id>/inventory/<table>.json in the team site's drive.
std::string push_document_path(std::string_view machine_id, std::string_view table);
// The local time of the run, RFC 3339 with its offset and 0, 3, 6 or 9 fraction digits.
std::string push_time_stamp(const read::inventory::TimeZone& zone, std::chrono::system_clock::time_point when);

// A table's rows, or why it could not be read.
using PushTableReader = std::function<Result<std::vector<nlohmann::json>>(std::string_view table)>;
// Reads one table of this machine (the rows only). Blocks.
Result<std::vector<nlohmann::json>> read_push_table(std::string_view table);

// One push run against `graph`, every request after the one before. Blocks.
PushResult push_snapshots(bool confirmed, SignInStanding standing, GraphApi& graph, const PushTableReader& read_table,
                          std::string_view machine_id, std::string_view taken_at, std::string_view app_version);

// The run once the token and the machine identity are had.
using PushTask = std::function<PushResult(std::string access_token, std::string machine_id, bool confirmed,
                                          SignInStanding standing)>;
// The run on the real service: stamps the local time now and pushes this
// machine's tables with a Graph client holding the token. Blocks.
PushResult push_task(std::string access_token, std::string machine_id, bool confirmed, SignInStanding standing);
// The whole of push_inventory on the calling thread: the file, the standing,
// the token, the machine identity, then `task`. Blocks.
PushResult run_push_inventory(const PushTask& task);

handlers::Reply set_team_site_confirmed(const handlers::Call& call);
handlers::Reply get_team_site_status(const handlers::Call& call);
// Answers a PushResult from the blocking pool; never rejects.
void push_inventory(const handlers::Call& call, handlers::Respond respond);

}  // namespace quillmar::auth
