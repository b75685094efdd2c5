/*
 * Implements display sync: switching it on through a second browser consent, switching it off,
 * reporting its status, and reading the person's saved display text over Graph. The switch-on runs
 * on the blocking pool with the sign-in busy guard held. It opens the authorize page, waits for
 * the redirect, exchanges the code, and checks that the account matches. It rewrites the saved
 * sign-in under the token lock only if nothing changed it meanwhile. The read walks from the
 * profile to the site host, the tenant's site and the stored preferences, mapping each step's
 * failure to a TeamMapStatus.
 */
#include "auth/display.hpp"

#include <mutex>

#include "auth/config.hpp"
#include "auth/saved.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"

namespace quillmar::auth {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::auth";

// The lines about the switch-on's outcome and the read's token go under their own target.
namespace display_log {
constexpr std::string_view LOG_TARGET = "quillmar_lib::display";
void not_switched_on(SignInFailure failure) {
    QM_WARN("Display sync was not switched on ({})", sign_in_failure_name(failure));
}
}  // namespace display_log

// Scalar values, not bytes; a broken sequence counts as one.
std::size_t scalar_count(std::string_view text) {
    // Advances by the length decode_utf8 reports and counts one per step, so "é" (two bytes in
    // UTF-8) counts as 1.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) i += text::decode_utf8(text, i).second;
    return count;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// What the person's browser consent ends in, once the busy flag is held.
std::expected<void, SignInFailure> run_consent(const Secret& starting) {
    // A flow that cannot be prepared is reported as Failed, with no finer reason.
    auto flow = prepare_browser_flow();
    if (!flow) return std::unexpected(SignInFailure::Failed);
    const std::string url =
        display_sync_authorize_url(flow->client_id, flow->redirect_uri, flow->state, flow->challenge, starting.email);
    if (auto opened = open_authorize_page(url); !opened) return std::unexpected(sign_in_failure_of(opened.error()));

    // Blocks this thread until the browser redirects or the wait ends; any outcome other than a
    // code becomes a failure through redirect_failure_kind.
    auto outcome = redirect_wait_task(std::move(flow->listener), flow->state);
    if (outcome.kind != RedirectOutcome::Kind::Code)
        return std::unexpected(sign_in_failure_of(redirect_failure_kind(outcome)));

    auto fields = exchange_authorization_code(flow->client_id, outcome.text, flow->redirect_uri, flow->verifier,
                                              DISPLAY_SYNC_SCOPE);
    if (!fields) {
        QM_WARN("Display sync: the consent request was not completed");
        return std::unexpected(sign_in_failure_of(check_token_response(fields.error())));
    }
    // The new tokens must belong to the account that started the switch-on; otherwise nothing is
    // saved.
    if (!same_account(starting, *fields)) {
        QM_WARN("Display sync: the browser signed in a different account");
        return std::unexpected(SignInFailure::OtherAccount);
    }

    // Re-reads the record under the token lock, so the check below and the save happen with no
    // other writer in between.
    std::lock_guard guard(TOKEN_LOCK());
    const auto folder = auth_folder();
    auto current = load_saved_sign_in(folder);
    // Signed out, signed in anew or replaced while the browser was open:
    // writing now would bring back a sign-in the person ended.
    if (!current || !*current || (*current)->refresh_token != starting.refresh_token)
        return std::unexpected(SignInFailure::Unavailable);
    // Built from the record as saved now, not from `starting`: name, email and tenant come from
    // it, and only the token, the flag and possibly the object id change.
    Secret updated;
    updated.v = (*current)->v;
    updated.refresh_token = fields->refresh_token;
    updated.name = (*current)->name;
    updated.email = (*current)->email;
    updated.tenant_id = (*current)->tenant_id;
    updated.display_sync = true;
    // The object id from the exchange is used when present; otherwise the saved one is kept.
    updated.object_id = fields->object_id ? fields->object_id : (*current)->object_id;
    // A failed save is logged and becomes Storage.
    if (auto reported = report_display_sync_save_failure(save_sign_in(folder, updated)); !reported) return reported;
    QM_INFO("Display sync switched on");
    return {};
}

}  // namespace

// Every enumerator returns inside the switch; the line after it answers only for a value outside
// the enum.
std::string_view sign_in_failure_word(SignInFailure failure) noexcept {
    switch (failure) {
        case SignInFailure::Unavailable: return "unavailable";
        case SignInFailure::Busy: return "busy";
        case SignInFailure::Browser: return "browser";
        case SignInFailure::TimedOut: return "timedOut";
        case SignInFailure::NotGranted: return "notGranted";
        case SignInFailure::OtherAccount: return "otherAccount";
        case SignInFailure::Failed: return "failed";
        case SignInFailure::Storage: return "storage";
    }
    return "failed";
}

std::string_view sign_in_failure_name(SignInFailure failure) noexcept {
    switch (failure) {
        case SignInFailure::Unavailable: return "Unavailable";
        case SignInFailure::Busy: return "Busy";
        case SignInFailure::Browser: return "Browser";
        case SignInFailure::TimedOut: return "TimedOut";
        case SignInFailure::NotGranted: return "NotGranted";
        case SignInFailure::OtherAccount: return "OtherAccount";
        case SignInFailure::Failed: return "Failed";
        case SignInFailure::Storage: return "Storage";
    }
    return "Failed";
}

std::string_view team_map_word(TeamMapStatus status) noexcept {
    switch (status) {
        case TeamMapStatus::NoMap: return "noMap";
        case TeamMapStatus::Ready: return "ready";
        case TeamMapStatus::NeedsApprover: return "needsApprover";
        case TeamMapStatus::Offline: return "offline";
        case TeamMapStatus::Error: return "error";
        case TeamMapStatus::SignInAgain: return "signInAgain";
        case TeamMapStatus::Off: return "off";
    }
    return "error";
}

// Denied maps to SignInAgain for the profile read but to NeedsApprover for the site reads below;
// Offline and Failed map the same way in both.
TeamMapStatus team_map_of_me_error(GraphError error) noexcept {
    switch (error) {
        case GraphError::Denied: return TeamMapStatus::SignInAgain;
        case GraphError::Offline: return TeamMapStatus::Offline;
        case GraphError::Failed: return TeamMapStatus::Error;
    }
    return TeamMapStatus::Error;
}

TeamMapStatus team_map_of_site_error(GraphError error) noexcept {
    switch (error) {
        case GraphError::Denied: return TeamMapStatus::NeedsApprover;
        case GraphError::Offline: return TeamMapStatus::Offline;
        case GraphError::Failed: return TeamMapStatus::Error;
    }
    return TeamMapStatus::Error;
}

// The three failures that leave no usable token read as Off; a refused refresh asks for a new
// sign-in, and no answer reads as Offline.
TeamMapStatus team_map_of_token_failure(TokenFailure failure) noexcept {
    switch (failure) {
        case TokenFailure::NotConfigured:
        case TokenFailure::Unavailable:
        case TokenFailure::NotSaved: return TeamMapStatus::Off;
        case TokenFailure::Refused: return TeamMapStatus::SignInAgain;
        case TokenFailure::NoAnswer: return TeamMapStatus::Offline;
    }
    return TeamMapStatus::Off;
}

// The two cancel kinds part ways: Cancelled becomes NotGranted, while CancelledByPerson is grouped
// with Failed.
SignInFailure sign_in_failure_of(SignInError kind) noexcept {
    switch (kind) {
        case SignInError::NotConfigured:
        case SignInError::Elevated: return SignInFailure::Unavailable;
        case SignInError::Busy: return SignInFailure::Busy;
        case SignInError::Browser: return SignInFailure::Browser;
        case SignInError::TimedOut: return SignInFailure::TimedOut;
        case SignInError::Cancelled: return SignInFailure::NotGranted;
        case SignInError::CancelledByPerson:
        case SignInError::Failed: return SignInFailure::Failed;
        case SignInError::Storage: return SignInFailure::Storage;
    }
    return SignInFailure::Failed;
}

nlohmann::ordered_json display_sync_status_to_json(SignInStanding standing, std::optional<SignInFailure> outcome) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["standing"] = standing_word(standing);
    // The outcome is null when the action succeeded or when only the status was asked for.
    out["outcome"] = outcome ? nlohmann::ordered_json(sign_in_failure_word(*outcome)) : nlohmann::ordered_json(nullptr);
    return out;
}

nlohmann::ordered_json display_settings_read_to_json(const DisplaySettingsRead& read) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["state"] = team_map_word(read.state);
    out["values"] = text_or_null(read.values);
    return out;
}

DisplaySettingsRead read_display_values(SignInStanding standing, GraphDisplayApi& graph) {
    // No Graph request is made unless display sync is on.
    if (standing != SignInStanding::On) return {TeamMapStatus::Off, std::nullopt};
    auto me = graph.graph_me();
    if (!me) return {team_map_of_me_error(me.error()), std::nullopt};
    // A person without a personal site, or one whose address yields no root host, reads as NoMap.
    if (!me->my_site) return {TeamMapStatus::NoMap, std::nullopt};
    auto host = tenant_root_host(*me->my_site);
    if (!host) return {TeamMapStatus::NoMap, std::nullopt};
    auto site = graph.find_plotwell_site(*host);
    if (!site) return {team_map_of_site_error(site.error()), std::nullopt};
    // The site lookup worked but found no site.
    if (!*site) return {TeamMapStatus::NoMap, std::nullopt};
    // Preferences are read from that site for the person's id; their errors map like the site
    // lookup's.
    auto values = graph.read_user_preferences(**site, me->id);
    if (!values) return {team_map_of_site_error(values.error()), std::nullopt};
    // Missing, empty or over-long text still reads as Ready, only without values: 8000 scalars
    // pass, 8001 are dropped.
    if (!*values || (*values)->empty() || scalar_count(**values) > MAX_DISPLAY_VALUES_CHARS)
        return {TeamMapStatus::Ready, std::nullopt};
    return {TeamMapStatus::Ready, std::move(**values)};
}

std::expected<void, SignInFailure> report_display_sync_save_failure(const Status& saved) {
    if (saved) return {};
    QM_WARN("Display sync: the sign-in could not be saved: {}", saved.error());
    return std::unexpected(SignInFailure::Storage);
}

std::expected<void, SignInFailure> run_enable_display_sync() {
    // An available sign-in and a configured identifier are required before any browser opens.
    if (sign_in_standing() != SignInStanding::Available || !is_configured())
        return std::unexpected(SignInFailure::Unavailable);
    auto starting = load_saved_sign_in(auth_folder());
    if (!starting || !*starting) return std::unexpected(SignInFailure::Unavailable);
    // The guard lives until this function returns, so a concurrent attempt finds it taken and gets
    // Busy.
    auto busy = SignInBusyGuard::take();
    if (!busy) return std::unexpected(SignInFailure::Busy);
    return run_consent(**starting);
}

void enable_display_sync(const handlers::Call&, handlers::Respond respond) {
    // The consent can wait on the browser, so it runs on the blocking pool and answers from its
    // completion.
    runtime::spawn_blocking_then([] { return run_enable_display_sync(); },
                                 [respond](runtime::BlockingResult<std::expected<void, SignInFailure>> result) {
                                     std::optional<SignInFailure> outcome;
                                     // A blocking run that produced no result counts as Failed.
                                     if (!result)
                                         outcome = SignInFailure::Failed;
                                     else if (!*result)
                                         outcome = result->error();
                                     if (outcome) display_log::not_switched_on(*outcome);
                                     // The standing is read after the run, so the reply reflects
                                     // what the switch-on left behind.
                                     respond(display_sync_status_to_json(sign_in_standing(), outcome));
                                 });
}

handlers::Reply disable_display_sync(const handlers::Call&) {
    // A switch-off that cannot be saved is rejected with a Storage error and no status.
    if (!switch_off_display_sync())
        return handlers::reject({handlers::ErrorKind::Storage, "Quillmar could not save that change on this PC."});
    return display_sync_status_to_json(sign_in_standing(), std::nullopt);
}

handlers::Reply get_display_sync_status(const handlers::Call&) {
    return display_sync_status_to_json(sign_in_standing(), std::nullopt);
}

}  // namespace quillmar::auth
