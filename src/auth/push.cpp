/*
 * Runs the team-site push and the small replies around it. A push first passes a gate that makes
 * no request: the confirmation file in the data folder, then the sign-in standing. It then
 * refreshes an access token and reads the machine identity. Graph is asked in turn for the person,
 * the site found on the tenant's root host, and the team site that site's products entry names.
 * Each table in PUSH_TABLE_ORDER is then read, built into a snapshot and uploaded with its current
 * etag. Every failure becomes a PushState word, and push_inventory runs all of it on the blocking
 * pool.
 */
#include "auth/push.hpp"

#include <fmt/format.h>

#include "core/file_io.hpp"
#include "core/runtime.hpp"
#include "logger.hpp"
#include "read/inventory/snapshot.hpp"
#include "read/inventory/tables.hpp"
#include "store/files.hpp"
#include "store/json.hpp"
#include "store/machine.hpp"

namespace quillmar::auth {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::push";

// An early answer: the given state, nothing written and no table listed as too large.
PushResult stop(PushState state) { return PushResult{state, 0, {}}; }

// graph_me speaks for the person's token; every later call for the sites.
PushState me_failure_state(GraphError error) noexcept {
    // A refusal here means the token itself was not accepted, so the person is asked to sign in
    // again; the same refusal on a site request is NoAccess instead.
    switch (error) {
        case GraphError::Denied: return PushState::SignInAgain;
        case GraphError::Offline: return PushState::Offline;
        case GraphError::Failed: return PushState::Error;
    }
    // Reached only for a value outside the enumerators, which is answered as Error.
    return PushState::Error;
}

// Used for every request after graph_me; Denied here is answered as NoAccess rather than as a new
// sign-in.
PushState site_failure_state(GraphError error) noexcept {
    switch (error) {
        case GraphError::Denied: return PushState::NoAccess;
        case GraphError::Offline: return PushState::Offline;
        case GraphError::Failed: return PushState::Error;
    }
    return PushState::Error;
}

// The answers that need no request at all, in the order they are tested.
std::optional<PushState> gate(bool confirmed, SignInStanding standing) {
    // Confirmation is tested before the standing, so an unconfirmed PC answers NotConfirmed even
    // when signed out. Only On goes on (nullopt); not configured, elevated and signed out all look
    // alike to the caller as SignedOut.
    if (!confirmed) return PushState::NotConfirmed;
    switch (standing) {
        case SignInStanding::NotConfigured:
        case SignInStanding::Elevated:
        case SignInStanding::SignedOut: return PushState::SignedOut;
        case SignInStanding::Available: return PushState::NeedsSwitchOn;
        case SignInStanding::On: return std::nullopt;
    }
    // Only a value outside the enumerators gets here.
    return PushState::SignedOut;
}

// The identity becomes a folder name in the team site's path.
bool is_path_safe(std::string_view machine_id) noexcept {
    // Only ASCII letters, digits and hyphens pass, and an empty identity fails, so no slash or dot
    // can reach the folder part of the path: "pc-07" passes, "../x" fails.
    if (machine_id.empty()) return false;
    for (char c : machine_id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string_view push_state_word(PushState state) noexcept {
    switch (state) {
        case PushState::NotConfirmed: return "notConfirmed";
        case PushState::SignedOut: return "signedOut";
        case PushState::NeedsSwitchOn: return "needsSwitchOn";
        case PushState::NoMap: return "noMap";
        case PushState::NotEnabled: return "notEnabled";
        case PushState::NoAccess: return "noAccess";
        case PushState::Offline: return "offline";
        case PushState::Done: return "done";
        case PushState::SignInAgain: return "signInAgain";
        case PushState::Error: return "error";
        case PushState::TooLarge: return "tooLarge";
    }
    // Only a value outside the enumerators gets here.
    return "error";
}

nlohmann::ordered_json push_result_to_json(const PushResult& result) {
    // ordered_json keeps keys in insertion order, which fixes the reply's key order.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["state"] = push_state_word(result.state);
    out["written"] = result.written;
    out["tooLarge"] = result.too_large;
    return out;
}

nlohmann::ordered_json team_site_status_to_json(bool confirmed, SignInStanding standing) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["confirmed"] = confirmed;
    out["standing"] = standing_word(standing);
    return out;
}

bool read_team_site_file(const std::filesystem::path& data_folder) {
    // An empty answer at either level of the read gives false, as do non-object JSON and a
    // "confirmed" that is not boolean true.
    auto bytes = file_io::read_regular_file(file_io::Below{data_folder, data_folder / TEAM_SITE_FILE});
    if (!bytes || !*bytes) return false;
    auto doc = store::parse_json(**bytes);
    if (!doc || !doc->is_object()) return false;
    auto it = doc->find("confirmed");
    return it != doc->end() && it->is_boolean() && it->get<bool>();
}

Status write_team_site_file(const std::filesystem::path& data_folder, bool confirmed) {
    // Each call replaces the whole file with one of two fixed texts, through
    // store::write_file_atomic below the data folder.
    return store::write_file_atomic(store::Below{data_folder, data_folder / TEAM_SITE_FILE},
                                    confirmed ? R"({"confirmed":true})" : R"({"confirmed":false})");
}

PushState token_failure_state(TokenFailure failure) noexcept {
    // Failures before any request could be made read as signed out; a refused refresh asks for a
    // new sign-in, and no answer counts as offline.
    switch (failure) {
        case TokenFailure::NotConfigured:
        case TokenFailure::Unavailable:
        case TokenFailure::NotSaved: return PushState::SignedOut;
        case TokenFailure::Refused: return PushState::SignInAgain;
        case TokenFailure::NoAnswer: return PushState::Offline;
    }
    return PushState::SignedOut;
}

std::string push_document_path(std::string_view machine_id, std::string_view table) {
    // For example machine "pc-07" and table "task_info" give
    // "machines/pc-07/inventory/task_info.json".
    return fmt::format("machines/{}/inventory/{}.json", machine_id, table);
}

std::string push_time_stamp(const read::inventory::TimeZone& zone, std::chrono::system_clock::time_point when) {
    return read::inventory::format_rfc3339_local(zone, when);
}

Result<std::vector<nlohmann::json>> read_push_table(std::string_view table) {
    // Only the rows are kept; a read failure is passed on unchanged.
    auto page = read::inventory::read_table(table);
    if (!page) return std::unexpected(page.error());
    return std::move(page->rows);
}

PushResult push_snapshots(bool confirmed, SignInStanding standing, GraphApi& graph, const PushTableReader& read_table,
                          std::string_view machine_id, std::string_view taken_at, std::string_view app_version) {
    // The same gate runs again here, so a direct caller with an unconfirmed PC or a standing other
    // than On gets the early answer without any Graph request.
    if (auto gated = gate(confirmed, standing)) return stop(*gated);

    // Each request runs only after the one before succeeded. graph_me's my_site yields the
    // tenant's root host, and a missing site or host is NoMap.
    auto me = graph.graph_me();
    if (!me) return stop(me_failure_state(me.error()));
    if (!me->my_site) return stop(PushState::NoMap);
    auto host = tenant_root_host(*me->my_site);
    if (!host) return stop(PushState::NoMap);

    // An empty answer means the host has no such site (NoMap); a request failure goes through
    // site_failure_state instead.
    auto plotwell = graph.find_plotwell_site(*host);
    if (!plotwell) return stop(site_failure_state(plotwell.error()));
    if (!*plotwell) return stop(PushState::NoMap);

    // An empty answer means no team site is named for this tenant, so the push is not enabled.
    auto team_site = graph.read_products(**plotwell);
    if (!team_site) return stop(site_failure_state(team_site.error()));
    if (!*team_site) return stop(PushState::NotEnabled);
    const std::string& site_id = **team_site;

    // written and too_large grow as the loop goes, and stopped keeps them. An early stop therefore
    // still reports how many documents went up before it.
    PushResult result{PushState::Done, 0, {}};
    auto stopped = [&result](PushState state) {
        result.state = state;
        return result;
    };
    for (std::string_view table : PUSH_TABLE_ORDER) {
        // Checked before each path is built; a bad identity stops with Error before that table is
        // read or uploaded.
        if (!is_path_safe(machine_id)) return stopped(PushState::Error);
        const std::string path = push_document_path(machine_id, table);

        // A table that cannot be read stops the whole run with Error, and the tables after it are
        // not tried.
        auto rows = read_table(table);
        if (!rows) return stopped(PushState::Error);

        auto document = read::inventory::build_snapshot(table, machine_id, taken_at, app_version, *rows);
        if (!document) {
            // Only a build error whose message is exactly "tooLarge" skips a table. If only
            // startup_apps is too large, four documents are written and the run ends TooLarge with
            // ["startup_apps"].
            if (document.error().message != "tooLarge") return stopped(PushState::Error);
            result.too_large.emplace_back(table);
            continue;
        }

        // The document's current etag is read first and handed to the upload with the new content.
        auto etag = graph.read_etag(site_id, path);
        if (!etag) return stopped(site_failure_state(etag.error()));
        // A failure of either request stops the run; documents already written are not undone
        // here.
        auto uploaded = graph.upload_file(site_id, path, *document, *etag);
        if (!uploaded) return stopped(site_failure_state(uploaded.error()));
        ++result.written;
    }
    // Done only when every table was uploaded; a single skipped table makes the whole run
    // TooLarge.
    result.state = result.too_large.empty() ? PushState::Done : PushState::TooLarge;
    return result;
}

PushResult push_task(std::string access_token, std::string machine_id, bool confirmed, SignInStanding standing) {
    // Taken once before any request, so every document of one run carries the same time.
    const std::string taken_at =
        push_time_stamp(read::inventory::system_time_zone(), std::chrono::system_clock::now());
    GraphClient graph(std::move(access_token));
    // The client holding the token lives only for this run.
    return push_snapshots(confirmed, standing, graph, read_push_table, machine_id, taken_at, PUSH_APP_VERSION);
}

PushResult run_push_inventory(const PushTask& task) {
    // Gated before the token refresh, so an unconfirmed PC or a standing other than On never
    // refreshes the token.
    const bool confirmed = read_team_site_file(store::data_folder());
    const SignInStanding standing = sign_in_standing();
    if (auto gated = gate(confirmed, standing)) return stop(*gated);

    // A refresh failure is logged without its detail and mapped through token_failure_state.
    auto token = refresh_access_token();
    if (!token) {
        QM_WARN("[Push] no access token for this push");
        return stop(token_failure_state(token.error()));
    }
    auto machine_id = store::current_machine_id();
    if (!machine_id) return stop(PushState::Error);
    // In the app task is push_task; taking it as a parameter lets the run be driven with another
    // one.
    return task(std::move(*token), std::move(*machine_id), confirmed, standing);
}

handlers::Reply set_team_site_confirmed(const handlers::Call& call) {
    // A missing or non-boolean argument rejects the call with the argument's own error and writes
    // nothing.
    auto confirmed = handlers::arg_bool(call, "confirmed");
    if (!confirmed) return std::unexpected(confirmed.error());
    const auto folder = store::data_folder();
    if (auto written = write_team_site_file(folder, *confirmed); !written) {
        QM_WARN("[Push] could not save the team-site answer: {}", written.error());
        return handlers::reject({handlers::ErrorKind::Storage, "Quillmar could not save that change on this PC."});
    }
    // The answer re-reads the file rather than echoing the argument, so it reports what is
    // actually saved.
    return team_site_status_to_json(read_team_site_file(folder), sign_in_standing());
}

handlers::Reply get_team_site_status(const handlers::Call&) {
    // Confirmation and standing are read afresh on every call.
    return team_site_status_to_json(read_team_site_file(store::data_folder()), sign_in_standing());
}

void push_inventory(const handlers::Call&, handlers::Respond respond) {
    runtime::spawn_blocking_then([] { return run_push_inventory(push_task); },
                                 [respond](runtime::BlockingResult<PushResult> result) {
                                     // A job that failed on the pool is answered as the Error
                                     // state, so the caller always gets a PushResult and never a
                                     // rejection.
                                     respond(push_result_to_json(result ? *result : stop(PushState::Error)));
                                 });
}

}  // namespace quillmar::auth
