/*
 * Tests the display-sync feature at three levels. read_display_values is driven by a ScriptedGraph
 * whose three steps return set answers and record each call, so a test sees both the result and
 * where the read stopped. The pure mapping and JSON functions are checked directly. The enable,
 * disable and read handlers run end to end through the BrowserWorld fixture, which keeps a sign-in
 * record in a temporary folder, answers token requests and plays the browser. DisplayRead adds
 * Graph routes on the same server and points the Graph base there for its lifetime, restoring the
 * built value afterwards.
 */
#include "auth/display.hpp"

#include <future>
#include <thread>

#include "auth/browser_fake.hpp"
#include "auth/mod.hpp"
#include "logger.hpp"

namespace quillmar::auth {

// Lets the test framework print a DisplaySettingsRead in failure messages as its state word plus
// the byte count of values, or "null"; the values text itself is not printed.
void PrintTo(const DisplaySettingsRead& read, std::ostream* os) {
    *os << team_map_word(read.state) << " with " << (read.values ? std::to_string(read.values->size()) + " bytes" : "null");
}

namespace {

using namespace std::chrono_literals;
using logger::Level;

// Object id that graph_me answers by default; the AsksFor test checks that it reaches
// read_user_preferences as the second argument.
constexpr const char* PERSON = "00000000-1111-2222-3333-444444444444";
// Site id in the host,id,id form that is_graph_site_id accepts (see graph_test.cpp); it is what
// find_plotwell_site answers by default.
constexpr const char* SITE = "contoso.sharepoint.com,aaaaaaaa-0000-0000-0000-000000000001,bbbbbbbb-0000-0000-0000-000000000002";

// Answers each Graph step as scripted and notes what it was asked.
class ScriptedGraph final : public GraphDisplayApi {
public:
    // The defaults make a read that succeeds in three steps. The personal site address is mixed
    // case and carries "-my", so the site lookup must receive the tenant host lowercased and
    // without "-my".
    GraphResult<GraphMe> me = GraphMe{PERSON, "https://Contoso-my.SharePoint.com/personal/ann_contoso_com"};
    GraphResult<std::optional<std::string>> site = std::optional<std::string>(SITE);
    GraphResult<std::optional<std::string>> values = std::optional<std::string>(R"({"sets":{}})");
    // One line per call, in call order; its size tells how far read_display_values got before it
    // stopped.
    std::vector<std::string> asked;

    GraphResult<GraphMe> graph_me() override {
        asked.push_back("me");
        return me;
    }
    // Records the host it was given, so a test can see the value that was derived from my_site.
    GraphResult<std::optional<std::string>> find_plotwell_site(const std::string& host) override {
        asked.push_back("site " + host);
        return site;
    }
    // Records both arguments in order, site id then user id, so a swapped call shows up in the
    // AsksFor test.
    GraphResult<std::optional<std::string>> read_user_preferences(const std::string& site_id,
                                                                  const std::string& user_id) override {
        asked.push_back("values " + site_id + " " + user_id);
        return values;
    }
};

// Concatenates piece times copies, so repeat of a 2-byte piece 3 times gives 6 bytes; the limit
// cases use it to build text whose byte length differs from its character count.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Each case changes one step of a fresh ScriptedGraph, then checks both the result and how many
// Graph calls were made. For example, "me 401" gives SignInAgain after 1 call, which shows the
// read stops at the first step that fails.
TEST(ReadDisplayValues, EveryStepAndItsFailures) {
    using S = TeamMapStatus;
    // An empty optional means the list had no item for this person; the read still counts as
    // Ready, with no values.
    const auto no_text = [](ScriptedGraph& g) { g.values = std::optional<std::string>(); };
    struct Case {
        const char* name;
        std::function<void(ScriptedGraph&)> script;
        DisplaySettingsRead want;
        std::size_t steps;  // how many Graph calls were made
        // Only On reads anything. The first two cases use Available and SignedOut and expect Off
        // with zero Graph calls.
        SignInStanding standing = SignInStanding::On;
    };
    // The limit is counted in characters, not bytes. 8000 two-byte characters (16000 bytes) and
    // 8000 four-byte characters (32000 bytes) are still returned, while one character more gives
    // Ready with values absent rather than an error.
    const std::string exact_ascii(MAX_DISPLAY_VALUES_CHARS, 'x');
    const std::string exact_wide = repeat("\xC3\xA9", MAX_DISPLAY_VALUES_CHARS);         // 2 bytes each
    const std::string exact_astral = repeat("\xF0\x9F\x98\x80", MAX_DISPLAY_VALUES_CHARS);  // 4 bytes each
    // A Denied answer maps by step: at the first step it means SignInAgain, at the site or list
    // step it means NeedsApprover. Offline maps to Offline and Failed to Error at every step. A
    // personal site that is missing, not https or outside the tenant's domain gives NoMap after 1
    // call, and a site lookup answering none gives NoMap after 2.
    const std::vector<Case> cases = {
        {"not on", [](ScriptedGraph&) {}, {S::Off, {}}, 0, SignInStanding::Available},
        {"signed out", [](ScriptedGraph&) {}, {S::Off, {}}, 0, SignInStanding::SignedOut},
        {"read", [](ScriptedGraph&) {}, {S::Ready, R"({"sets":{}})"}, 3},
        {"me 401", [](ScriptedGraph& g) { g.me = std::unexpected(GraphError::Denied); }, {S::SignInAgain, {}}, 1},
        {"me offline", [](ScriptedGraph& g) { g.me = std::unexpected(GraphError::Offline); }, {S::Offline, {}}, 1},
        {"me failed", [](ScriptedGraph& g) { g.me = std::unexpected(GraphError::Failed); }, {S::Error, {}}, 1},
        {"no own site", [](ScriptedGraph& g) { g.me->my_site.reset(); }, {S::NoMap, {}}, 1},
        {"own site not https",
         [](ScriptedGraph& g) { g.me->my_site = "http://contoso-my.sharepoint.com/personal/ann"; },
         {S::NoMap, {}},
         1},
        {"own site elsewhere", [](ScriptedGraph& g) { g.me->my_site = "https://example.com/x"; }, {S::NoMap, {}}, 1},
        {"no Plotwell (404)", [](ScriptedGraph& g) { g.site = std::optional<std::string>(); }, {S::NoMap, {}}, 2},
        {"Plotwell 403", [](ScriptedGraph& g) { g.site = std::unexpected(GraphError::Denied); }, {S::NeedsApprover, {}}, 2},
        {"Plotwell offline", [](ScriptedGraph& g) { g.site = std::unexpected(GraphError::Offline); }, {S::Offline, {}}, 2},
        {"Plotwell 500", [](ScriptedGraph& g) { g.site = std::unexpected(GraphError::Failed); }, {S::Error, {}}, 2},
        {"list 403", [](ScriptedGraph& g) { g.values = std::unexpected(GraphError::Denied); }, {S::NeedsApprover, {}}, 3},
        {"list offline", [](ScriptedGraph& g) { g.values = std::unexpected(GraphError::Offline); }, {S::Offline, {}}, 3},
        {"list 500", [](ScriptedGraph& g) { g.values = std::unexpected(GraphError::Failed); }, {S::Error, {}}, 3},
        {"no item for the person", no_text, {S::Ready, {}}, 3},
        {"empty text", [](ScriptedGraph& g) { g.values = std::optional<std::string>(""); }, {S::Ready, {}}, 3},
        {"8000 characters", [&](ScriptedGraph& g) { g.values = std::optional(exact_ascii); }, {S::Ready, exact_ascii}, 3},
        {"8001 characters", [&](ScriptedGraph& g) { g.values = std::optional(exact_ascii + "x"); }, {S::Ready, {}}, 3},
        {"8000 two-byte characters", [&](ScriptedGraph& g) { g.values = std::optional(exact_wide); },
         {S::Ready, exact_wide}, 3},
        {"8000 four-byte characters", [&](ScriptedGraph& g) { g.values = std::optional(exact_astral); },
         {S::Ready, exact_astral}, 3},
        {"8001 four-byte characters",
         [&](ScriptedGraph& g) { g.values = std::optional(exact_astral + "\xF0\x9F\x98\x80"); },
         {S::Ready, {}},
         3},
    };
    // A new ScriptedGraph per case keeps asked and the scripted answers from carrying over between
    // cases; the case name is streamed into each failure.
    for (const auto& c : cases) {
        ScriptedGraph graph;
        c.script(graph);
        EXPECT_EQ(read_display_values(c.standing, graph), c.want) << c.name;
        EXPECT_EQ(graph.asked.size(), c.steps) << c.name;
    }
}

// Checks the exact arguments of each step: the host taken from my_site, then the site id returned
// by the lookup with the person's id.
TEST(ReadDisplayValues, AsksForTheTenantsPlotwellAndThePersonsItem) {
    ScriptedGraph graph;
    read_display_values(SignInStanding::On, graph);
    EXPECT_EQ(graph.asked, (std::vector<std::string>{"me", "site contoso.sharepoint.com",
                                                     std::string("values ") + SITE + " " + PERSON}));
}

// NotConfigured, Unavailable and NotSaved token failures all mean Off, Refused means SignInAgain
// and NoAnswer means Offline.
TEST(DisplayWords, TablesAndAnswers) {
    using S = TeamMapStatus;
    EXPECT_EQ(team_map_of_token_failure(TokenFailure::NotConfigured), S::Off);
    EXPECT_EQ(team_map_of_token_failure(TokenFailure::Unavailable), S::Off);
    EXPECT_EQ(team_map_of_token_failure(TokenFailure::Refused), S::SignInAgain);
    EXPECT_EQ(team_map_of_token_failure(TokenFailure::NoAnswer), S::Offline);
    EXPECT_EQ(team_map_of_token_failure(TokenFailure::NotSaved), S::Off);

    // Each SignInError goes through sign_in_failure_of and then sign_in_failure_word.
    // NotConfigured and Elevated share "unavailable", Cancelled gives "notGranted", and
    // CancelledByPerson gives "failed".
    const std::vector<std::pair<SignInError, const char*>> outcomes = {
        {SignInError::NotConfigured, "unavailable"}, {SignInError::Elevated, "unavailable"},
        {SignInError::Busy, "busy"},                 {SignInError::Browser, "browser"},
        {SignInError::TimedOut, "timedOut"},         {SignInError::Cancelled, "notGranted"},
        {SignInError::CancelledByPerson, "failed"},  {SignInError::Failed, "failed"},
        {SignInError::Storage, "storage"},
    };
    for (const auto& [kind, word] : outcomes)
        EXPECT_EQ(sign_in_failure_word(sign_in_failure_of(kind)), word) << word;
    // OtherAccount has no SignInError that leads to it, so its word is checked directly.
    // sign_in_failure_name gives the spelling used in log lines such as "(NotGranted)".
    EXPECT_EQ(sign_in_failure_word(SignInFailure::OtherAccount), "otherAccount");
    EXPECT_EQ(sign_in_failure_name(SignInFailure::NotGranted), "NotGranted");

    // The sync status JSON always carries both keys, standing before outcome, and writes null when
    // there is no outcome.
    EXPECT_EQ(display_sync_status_to_json(SignInStanding::Available, SignInFailure::TimedOut).dump(),
              R"({"standing":"available","outcome":"timedOut"})");
    EXPECT_EQ(display_sync_status_to_json(SignInStanding::On, std::nullopt).dump(), R"({"standing":"on","outcome":null})");
    // The settings read JSON works the same way: values is null when absent, and when present it
    // is passed as a string, not parsed into an object.
    EXPECT_EQ(display_settings_read_to_json({S::NeedsApprover, std::nullopt}).dump(),
              R"({"state":"needsApprover","values":null})");
    EXPECT_EQ(display_settings_read_to_json({S::Ready, "{\"sets\":{}}"}).dump(), R"({"state":"ready","values":"{\"sets\":{}}"})");
}

// A success Status returns true and logs nothing. A failure returns Storage and logs one warning
// that holds only the outer message, so the inner "disk full" text does not appear.
TEST(DisplayWords, AFailedFinalSaveIsLoggedAsStorage) {
    // Captures at Warn, so the size of 1 also shows that the success call logged nothing at that
    // level.
    logger::CaptureLog log(Level::Warn);
    EXPECT_TRUE(report_display_sync_save_failure(Status{}));
    EXPECT_EQ(report_display_sync_save_failure(fail("could not write the sign-in", fail("disk full").error())),
              std::unexpected(SignInFailure::Storage));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Display sync: the sign-in could not be saved: could not write the sign-in");
    EXPECT_EQ(records[0].target, "quillmar_lib::auth");
}

// The consent runs through the identity platform's stand-in and the stand-in browser.
class DisplaySync : public test::BrowserWorld {
protected:
    handlers::Reply enable() { return run_deferred(enable_display_sync); }
    // Unwraps two layers of the load result, so it is used only where a saved record must exist.
    Secret record() { return load_saved_sign_in(folder()).value().value(); }
    // Counts the records that match level, target and message exactly; tests compare against
    // counts, so a line logged twice is caught.
    std::size_t logged(Level level, std::string_view target, std::string_view message) const {
        std::size_t n = 0;
        for (const auto& r : capture_.records()) n += r.level == level && r.target == target && r.message == message;
        return n;
    }

    // Set up with the fixture, so it captures every Info-and-above line of the whole test.
    logger::CaptureLog capture_{Level::Info};
};

// The saved record starts with display sync off. The consent's claims keep the same oid but carry
// another name and email. The stored record must end up equal to saved("R-secret-refresh", true):
// the new refresh token and the flag switched on, with the name untouched.
TEST_F(DisplaySync, SwitchingOnAsksForTheSitePermissionAndRecordsIt) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-before", false)));
    // Same person; the claims' own name does not replace the saved one.
    token_answer_ = test::token_answer(
        R"({"name":"Renamed","email":"other@example.com","tid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",)"
        R"("oid":"00000000-1111-2222-3333-444444444444"})");
    auto answer = enable();
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ(answer->dump(), R"({"standing":"on","outcome":null})");

    // Sites.Selected is asked for both in the browser request and in the code exchange, and the
    // login hint comes from the saved email, not from the claims.
    EXPECT_EQ(scope_, "openid offline_access User.Read Sites.Selected");
    EXPECT_EQ(exchange_scope_, "openid offline_access User.Read Sites.Selected");
    EXPECT_EQ(login_hint_, "ann@example.com");
    EXPECT_TRUE(verifier_checked_);
    Secret want = saved("R-secret-refresh", true);
    EXPECT_EQ(record(), want);
    // The busy flag must be released once the flow ends, or the next sign-in would be answered as
    // busy.
    EXPECT_FALSE(SIGN_IN_BUSY().load());
    EXPECT_EQ(get_display_sync_status({})->dump(), R"({"standing":"on","outcome":null})");

    EXPECT_EQ(logged(Level::Info, "quillmar_lib::auth", "Sign-in: opened the browser"), 1u);
    EXPECT_EQ(logged(Level::Info, "quillmar_lib::auth", "Display sync switched on"), 1u);
    // Token values in this fixture contain "secret", so no log line may contain that word, and a
    // successful flow logs no warning.
    for (const auto& r : capture_.records()) {
        EXPECT_NE(r.level, Level::Warn) << r.message;
        EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
    }
}

// Already on, signed out and elevated all answer "unavailable" without opening the browser, and
// each logs one warning, 3 in all.
TEST_F(DisplaySync, UnavailableWithoutOpeningTheBrowser) {
    struct Case {
        const char* name;
        std::optional<Secret> record;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"already on", saved("R", true), R"({"standing":"on","outcome":"unavailable"})"},
        {"signed out", std::nullopt, R"({"standing":"signedOut","outcome":"unavailable"})"},
    };
    for (const auto& c : cases) {
        // Removing the token file first leaves the signed-out case with no record and gives the
        // other case only its own.
        std::filesystem::remove(token_file());
        if (c.record) {
            ASSERT_TRUE(save_sign_in(folder(), *c.record));
        }
        EXPECT_EQ(enable()->dump(), c.answer) << c.name;
    }
    // The answer reads "elevated" even though the last case left no record saved, so elevation is
    // checked before the record.
    platform::set_is_user_an_admin_override(true);
    EXPECT_EQ(enable()->dump(), R"({"standing":"elevated","outcome":"unavailable"})");
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::display", "Display sync was not switched on (Unavailable)"), 3u);
}

// The browser does not answer, so the first enable holds the flow open. A second enable is
// answered busy, and a plain sign-in is refused while the flag stays set. Cancelling ends the
// first flow as "failed" and leaves the saved record unchanged.
TEST_F(DisplaySync, OneBrowserFlowAtATime) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    browser_answers_ = false;
    // Runs on its own thread so the first flow holds the busy flag while this thread probes;
    // opened_page is called first so the probes run only after that flow has reached the browser.
    auto pending = std::async(std::launch::async, [this] { return enable(); });
    opened_page();
    EXPECT_EQ(enable()->dump(), R"({"standing":"available","outcome":"busy"})");
    auto sign_in_answer = run_deferred(sign_in);
    ASSERT_FALSE(sign_in_answer);
    EXPECT_EQ(sign_in_answer.error().at("message"), "A sign-in is already open in your browser.");
    EXPECT_TRUE(SIGN_IN_BUSY().load());

    ASSERT_TRUE(cancel_sign_in({}));
    EXPECT_EQ(pending.get()->dump(), R"({"standing":"available","outcome":"failed"})");
    EXPECT_FALSE(SIGN_IN_BUSY().load());
    EXPECT_EQ(record(), saved("R", false));
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::display", "Display sync was not switched on (Busy)"), 1u);
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::display", "Display sync was not switched on (Failed)"), 1u);
}

// Same email and tenant but a different oid gives otherAccount. The raw file bytes are compared,
// so any rewrite at all would fail the test.
TEST_F(DisplaySync, AnotherAccountInTheBrowserChangesNothing) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    const std::string before = read_raw();
    token_answer_ = test::token_answer(
        R"({"email":"ann@example.com","tid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","oid":"99999999-1111-2222-3333-444444444444"})");
    EXPECT_EQ(enable()->dump(), R"({"standing":"available","outcome":"otherAccount"})");
    EXPECT_EQ(read_raw(), before);
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::auth", "Display sync: the browser signed in a different account"), 1u);
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::display", "Display sync was not switched on (OtherAccount)"), 1u);
}

// Four failures on the same record: refused consent gives notGranted, an invalid_grant token
// answer gives failed plus two auth warnings, no redirect gives timedOut, and an opener that fails
// gives browser. None of them changes the file, and the busy flag ends up released.
TEST_F(DisplaySync, FailedConsentsChangeNothing) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    const std::string before = read_raw();
    deny_ = true;
    EXPECT_EQ(enable()->dump(), R"({"standing":"available","outcome":"notGranted"})");
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::display", "Display sync was not switched on (NotGranted)"), 1u);

    deny_ = false;
    token_answer_ = R"({"error":"invalid_grant"})";
    EXPECT_EQ(enable()->dump(), R"({"standing":"available","outcome":"failed"})");
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::auth", "Display sync: the consent request was not completed"), 1u);
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::auth", "Sign-in: the token request was refused (invalid_grant)"), 1u);

    browser_answers_ = false;
    // Shortens the wait for the redirect so the timedOut case finishes quickly.
    testing::set_redirect_timeout(300ms);
    EXPECT_EQ(enable()->dump(), R"({"standing":"available","outcome":"timedOut"})");
    set_browser_opener([](const std::string&) -> Status { return fail("no browser"); });
    EXPECT_EQ(enable()->dump(), R"({"standing":"available","outcome":"browser"})");
    EXPECT_EQ(read_raw(), before);
    EXPECT_FALSE(SIGN_IN_BUSY().load());
}

// Ending or replacing the sign-in while the browser is open must not bring it back.
TEST_F(DisplaySync, TheSignInEndedDuringTheConsentIsNotWrittenBack) {
    // With no automatic browser answer, the flow waits until follow(page) delivers the redirect,
    // which leaves room to sign out in between.
    browser_answers_ = false;
    for (const bool sign_in_again : {false, true}) {
        ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
        {
            // opened_ is written by the flow's thread under lock_. Clearing it makes opened_page
            // wait for this round's page, not the one from the previous round.
            std::lock_guard guard(lock_);
            opened_.clear();
        }
        auto pending = std::async(std::launch::async, [this] { return enable(); });
        const std::string page = opened_page();
        // Signing out removes the token file, as the signed-out branch checks at the end.
        ASSERT_TRUE(sign_out({}));
        if (sign_in_again) {
            ASSERT_TRUE(save_sign_in(folder(), saved("R-new", false)));
        }
        follow(page);
        auto answer = pending.get();
        if (sign_in_again) {
            // When a new sign-in replaced the old one, the consent result is dropped and the
            // record R-new stays as saved.
            EXPECT_EQ(answer->dump(), R"({"standing":"available","outcome":"unavailable"})");
            EXPECT_EQ(record(), saved("R-new", false));
        } else {
            EXPECT_EQ(answer->dump(), R"({"standing":"signedOut","outcome":"unavailable"})");
            EXPECT_FALSE(std::filesystem::exists(token_file()));
        }
    }
}

// A record saved without an object id takes the one the consent brings,
// and keeps having none when the consent brings none.
TEST_F(DisplaySync, ObjectIdComesFromTheConsentOnlyWhenItHasOne) {
    // The claims email differs in case from the saved one, yet the stored email stays lowercase,
    // so enabling does not take the email from the claims.
    struct Case {
        const char* claims;
        std::optional<std::string> object_id;
    };
    const std::vector<Case> cases = {
        {R"({"email":"ANN@example.com","tid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"})", std::nullopt},
        {R"({"email":"ann@example.com","tid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","oid":"77777777-1111-2222-3333-444444444444"})",
         "77777777-1111-2222-3333-444444444444"},
    };
    for (const auto& c : cases) {
        Secret before = saved("R", false);
        before.object_id.reset();
        ASSERT_TRUE(save_sign_in(folder(), before));
        token_answer_ = test::token_answer(c.claims);
        EXPECT_EQ(enable()->dump(), R"({"standing":"on","outcome":null})") << c.claims;
        Secret after = record();
        EXPECT_TRUE(after.display_sync);
        EXPECT_EQ(after.object_id, c.object_id) << c.claims;
        EXPECT_EQ(after.email, "ann@example.com");
    }
}

// Switching off while signed out answers signedOut and creates no file. With a record, it clears
// the flag and answers available. An unreadable file gives a storage error and is left byte for
// byte as it was.
TEST_F(DisplaySync, SwitchingOff) {
    EXPECT_EQ(disable_display_sync({})->dump(), R"({"standing":"signedOut","outcome":null})");
    EXPECT_FALSE(std::filesystem::exists(token_file()));

    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    EXPECT_EQ(disable_display_sync({})->dump(), R"({"standing":"available","outcome":null})");
    EXPECT_EQ(record(), saved("R", false));

    write_raw("not a sealed record");
    auto refused = disable_display_sync({});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().dump(), R"({"kind":"storage","message":"Quillmar could not save that change on this PC."})");
    EXPECT_EQ(read_raw(), "not a sealed record");
}

// The read behind read_display_settings: the refresh grant at the identity
// platform's stand-in, then Graph on the same stand-in.
class DisplayRead : public DisplaySync {
protected:
    // Graph requests go to the same server under /v1.0, and the refresh grant answers 200 with an
    // access token; the destructor restores the built Graph base for later tests.
    DisplayRead() {
        testing::set_graph_base(fake_.base() + "/v1.0");
        refresh_status_ = 200;
        refresh_answer_ = R"({"access_token":"A-secret-access"})";
    }
    ~DisplayRead() override { testing::set_graph_base(std::nullopt); }

    // Graph's answers: the person, the tenant's Plotwell and its list.
    void serve_graph() {
        // Paths outside /v1.0 fall through to the fixture's own handler, which serves the token
        // endpoint. Every Graph path needs the bearer from the refresh answer or gets 401, and
        // only unknown Graph paths get 404.
        fake_.on([this](const httplib::Request& req, httplib::Response& res) {
            if (!req.path.starts_with("/v1.0/")) return serve(req, res);
            if (req.get_header_value("Authorization") != "Bearer A-secret-access") {
                res.status = 401;
            } else if (req.path == "/v1.0/me") {
                res.set_content(nlohmann::json{{"id", PERSON}, {"mySite", "https://contoso-my.sharepoint.com/personal/ann"}}
                                    .dump(),
                                "application/json");
            } else if (req.path == "/v1.0/sites/contoso.sharepoint.com:/sites/Corvanta-Plotwell-v1") {
                // Only the status changes; the body still carries the site id, so a 403 or 404 is
                // decided by the status alone.
                res.status = plotwell_status_;
                res.set_content(nlohmann::json{{"id", SITE}}.dump(), "application/json");
            } else if (req.path == std::string("/v1.0/sites/") + SITE + "/lists/UserPreferences/items") {
                nlohmann::json item = {{"fields", {{"UserId", PERSON}, {"Values", values_}}}};
                res.set_content(nlohmann::json{{"value", {item}}}.dump(), "application/json");
            } else {
                res.status = 404;
            }
        });
    }
    handlers::Reply read() { return run_deferred(read_display_settings); }

    int plotwell_status_ = 200;
    std::string values_ = R"({"sets":{"cvt-theme":{}}})";
};

// With display sync off in the record, nothing is sent at all, not even a token refresh.
TEST_F(DisplayRead, NotOnReadsNothing) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    serve_graph();
    EXPECT_EQ(read()->dump(), R"({"state":"off","values":null})");
    EXPECT_TRUE(fake_.received().empty());
}

TEST_F(DisplayRead, ReadsThePersonsValuesUnderAFreshToken) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    serve_graph();
    EXPECT_EQ(read()->dump(), R"({"state":"ready","values":"{\"sets\":{\"cvt-theme\":{}}}"})");
    const auto received = fake_.received();
    // Four requests in order: the refresh at the token endpoint, then the person, the site lookup
    // and the list.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].path, "/organizations/oauth2/v2.0/token");
    EXPECT_EQ(received[1].path, "/v1.0/me");

    plotwell_status_ = 403;
    EXPECT_EQ(read()->dump(), R"({"state":"needsApprover","values":null})");
    plotwell_status_ = 404;
    EXPECT_EQ(read()->dump(), R"({"state":"noMap","values":null})");
    for (const auto& r : capture_.records()) EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
}

// A refused refresh (400 invalid_grant) gives signInAgain and a failed one (500) gives offline.
// Each logs one warning, and no Graph request is sent either time.
TEST_F(DisplayRead, NoAccessTokenGivesTheRefreshsWord) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    serve_graph();
    refresh_status_ = 400;
    refresh_answer_ = R"({"error":"invalid_grant"})";
    EXPECT_EQ(read()->dump(), R"({"state":"signInAgain","values":null})");
    refresh_status_ = 500;
    refresh_answer_ = "down";
    EXPECT_EQ(read()->dump(), R"({"state":"offline","values":null})");
    EXPECT_EQ(logged(Level::Warn, "quillmar_lib::display", "Display sync: no access token for this read"), 2u);
    for (const auto& r : fake_.received()) EXPECT_FALSE(r.path.starts_with("/v1.0/")) << r.path;
}

}  // namespace
}  // namespace quillmar::auth
