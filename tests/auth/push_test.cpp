/*
 * Tests push_snapshots, which writes five inventory tables as JSON documents to a team site
 * through a GraphApi, and the push commands that decide whether a push may run at all.
 * ScriptedGraph answers each Graph call from fields set before the run and records every call and
 * upload in order, while reader_of supplies table rows, so a test can compare exact call lists and
 * bodies. PushCommand points the identity endpoint, CA file and data folder at a TLS fake under a
 * temporary home, and swaps the team-site run for a lambda that records what it was given.
 * PushThroughGraph serves Graph from the same fake and keeps uploaded files with their eTags, so a
 * whole push runs through the dispatcher.
 */
#include "auth/push.hpp"

#include <fstream>
#include <future>
#include <map>
#include <regex>

#include "auth/auth_fixture.hpp"
#include "auth/commands.hpp"
#include "auth/http.hpp"
#include "auth/tls_fake.hpp"
#include "logger.hpp"
#include "read/inventory/snapshot.hpp"
#include "read/inventory_machine.hpp"
#include "store/erase.hpp"
#include "store/files.hpp"
#include "store/machine.hpp"

namespace quillmar::auth {
namespace {

using nlohmann::json;
using read::inventory::SNAPSHOT_MAX_BYTES;

// A machine id of 32 lower-case hex digits, used in every expected document path.
constexpr std::string_view MACHINE = "0123456789abcdef0123456789abcdef";
// Comma-joined site ids. ScriptedGraph tags a call with " on <site>" when it targets any site
// other than TEAM_SITE, so an expected call list shows which site was written.
const std::string TEAM_SITE = "contoso.sharepoint.com,11111111-2222-3333-4444-555555555555,66666666-7777-8888-9999-000000000000";
const std::string PLOTWELL = "contoso.sharepoint.com,aaaaaaaa-2222-3333-4444-555555555555,bbbbbbbb-7777-8888-9999-000000000000";

std::string path_of(std::string_view table) { return push_document_path(MACHINE, table); }

// Graph as one test scripts it: each answer is set up front, every call is
// written down in order, and each upload's body and If-Match are kept.
struct ScriptedGraph final : GraphApi {
    // The host in mySite is mixed-case on purpose: site_calls expects find_plotwell_site to get it
    // lower-case and without the -my part.
    GraphResult<GraphMe> me = GraphMe{"00000000-1111-2222-3333-444444444444", "https://Contoso-my.SharePoint.com/personal/ann"};
    GraphResult<std::optional<std::string>> plotwell = PLOTWELL;
    GraphResult<std::optional<std::string>> products = TEAM_SITE;
    // By document path; a path not listed has no file yet.
    std::map<std::string, GraphResult<std::optional<std::string>>> etags;
    // By the number of the upload (0 for the first); not listed: success.
    std::map<int, GraphError> upload_failures;

    struct Upload {
        std::string path, body;
        std::optional<std::string> if_match;
    };
    std::vector<std::string> calls;
    std::vector<Upload> uploads;

    GraphResult<GraphMe> graph_me() override {
        calls.push_back("me");
        return me;
    }
    GraphResult<std::optional<std::string>> find_plotwell_site(const std::string& host) override {
        calls.push_back("plotwell " + host);
        return plotwell;
    }
    GraphResult<std::optional<std::string>> read_user_preferences(const std::string&, const std::string&) override {
        calls.push_back("preferences");
        return std::optional<std::string>{};
    }
    GraphResult<std::optional<std::string>> read_products(const std::string& site_id) override {
        calls.push_back("products " + site_id);
        return products;
    }
    // A path with no entry in etags answers nullopt, which the push treats as a new file and
    // uploads with no If-Match.
    GraphResult<std::optional<std::string>> read_etag(const std::string& site_id, const std::string& path) override {
        calls.push_back("etag " + path + (site_id == TEAM_SITE ? "" : " on " + site_id));
        auto it = etags.find(path);
        return it == etags.end() ? GraphResult<std::optional<std::string>>(std::nullopt) : it->second;
    }
    GraphResult<void> upload_file(const std::string& site_id, const std::string& path, const std::string& body,
                                  const std::optional<std::string>& if_match) override {
        // The call line holds the If-Match value when one is sent, so a test can see which uploads
        // were conditional.
        calls.push_back("upload " + path + (if_match ? " if " + *if_match : "") + (site_id == TEAM_SITE ? "" : " on " + site_id));
        // Uploads are numbered before this one is recorded, so upload_failures keys count from 0.
        // A failed upload still appears in uploads.
        const int n = static_cast<int>(uploads.size());
        uploads.push_back({path, body, if_match});
        if (auto it = upload_failures.find(n); it != upload_failures.end()) return std::unexpected(it->second);
        return {};
    }
};

// One small row per table, with a credential in each field that hides them
// and in one that does not.
std::map<std::string, std::vector<json>, std::less<>> fixture_rows() {
    // Expected documents redact the user:password part in service_info, startup_apps and
    // installed_software, but leave device_drivers' name and the task row unchanged.
    return {
        {"device_drivers", {json{{"name", "Disk //u:p@h"}, {"status", "OK"}}}},
        {"service_info", {json{{"binary_path", "C:\\svc.exe --url https://svc:pw@example.org/x"}, {"name", "Svc"}}}},
        {"startup_apps", {json{{"command", "run //ann:s3cret@host //x"}, {"name", "A"}}}},
        {"task_info", {json{{"name", "T"}, {"enabled", true}}}},
        {"installed_software", {json{{"display_name", "App"}, {"uninstall_string", "msiexec //u:p@h /x"}}}},
    };
}

// A table missing from the map fails to read, which lets a test break one table mid-run.
PushTableReader reader_of(std::map<std::string, std::vector<json>, std::less<>> rows) {
    return [rows = std::move(rows)](std::string_view table) -> Result<std::vector<json>> {
        auto it = rows.find(table);
        if (it == rows.end()) return fail("could not read " + std::string(table));
        return it->second;
    };
}

// Runs with a fixed time stamp, and defaults to a confirmed person signed in with standing On.
PushResult run(ScriptedGraph& graph, const PushTableReader& reader, std::string_view machine = MACHINE,
               bool confirmed = true, SignInStanding standing = SignInStanding::On) {
    return push_snapshots(confirmed, standing, graph, reader, machine, "2025-11-04T09:15:02+01:00", PUSH_APP_VERSION);
}

// The three Graph calls made before any table: who is signed in, the site looked up by host, and
// the products list on that site.
std::vector<std::string> site_calls() {
    return {"me", "plotwell contoso.sharepoint.com", "products " + PLOTWELL};
}
std::vector<std::string> with(std::vector<std::string> calls, std::initializer_list<std::string> more) {
    calls.insert(calls.end(), more);
    return calls;
}

TEST(PushSnapshots, WritesTheFiveDocumentsByteForByte) {
    // POSIX zone strings invert the sign, so "XXX-1" is one hour ahead of UTC, which gives the
    // +01:00 in every expected stamp.
    auto zone = read::inventory::PosixTimeZone::parse("XXX-1");
    ASSERT_TRUE(zone);
    using namespace std::chrono;
    const system_clock::time_point base{seconds{1762244102}};  // 2025-11-04T08:15:02Z
    struct Case {
        nanoseconds extra;
        const char* taken_at;
    };
    // The fraction is printed with 3, 6 or 9 digits to suit the precision: 123 ms gives ".123",
    // 123456 us gives ".123456", 123456700 ns keeps nine digits with its trailing zeroes, and
    // whole seconds give no fraction.
    const Case cases[] = {
        {0ns, "2025-11-04T09:15:02+01:00"},
        {123ms, "2025-11-04T09:15:02.123+01:00"},
        {123456us, "2025-11-04T09:15:02.123456+01:00"},
        {123456700ns, "2025-11-04T09:15:02.123456700+01:00"},
    };
    for (const auto& c : cases) {
        const std::string taken_at = push_time_stamp(*zone, base + duration_cast<system_clock::duration>(c.extra));
        EXPECT_EQ(taken_at, c.taken_at);
        ScriptedGraph graph;
        auto result = push_snapshots(true, SignInStanding::On, graph, reader_of(fixture_rows()), MACHINE, taken_at,
                                     PUSH_APP_VERSION);
        EXPECT_EQ(result, (PushResult{PushState::Done, 5, {}})) << c.taken_at;
        // Keys come out sorted (app_version, machine_id, rows, table, taken_at, v), and row keys
        // too: the task row was built name-first but is expected as {"enabled":true,"name":"T"}.
        const std::string head = R"({"app_version":"3.0.1","machine_id":"0123456789abcdef0123456789abcdef","rows":)";
        const std::string tail = std::string(R"(,"taken_at":")") + c.taken_at + R"(","v":1})";
        // Uploads follow a fixed table order (device_drivers, service_info, startup_apps,
        // task_info, installed_software), not the rows map's alphabetical order. Each credential
        // is replaced by REDACTED before the @.
        const std::vector<std::pair<std::string, std::string>> want = {
            {"machines/0123456789abcdef0123456789abcdef/inventory/device_drivers.json",
             head + R"([{"name":"Disk //u:p@h","status":"OK"}],"table":"device_drivers")" + tail},
            {"machines/0123456789abcdef0123456789abcdef/inventory/service_info.json",
             head + R"([{"binary_path":"C:\\svc.exe --url https://REDACTED@example.org/x","name":"Svc"}],"table":"service_info")" + tail},
            {"machines/0123456789abcdef0123456789abcdef/inventory/startup_apps.json",
             head + R"([{"command":"run //REDACTED@host //x","name":"A"}],"table":"startup_apps")" + tail},
            {"machines/0123456789abcdef0123456789abcdef/inventory/task_info.json",
             head + R"([{"enabled":true,"name":"T"}],"table":"task_info")" + tail},
            {"machines/0123456789abcdef0123456789abcdef/inventory/installed_software.json",
             head + R"([{"display_name":"App","uninstall_string":"msiexec //REDACTED@h /x"}],"table":"installed_software")" + tail},
        };
        ASSERT_EQ(graph.uploads.size(), want.size()) << c.taken_at;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(graph.uploads[i].path, want[i].first) << c.taken_at;
            EXPECT_EQ(graph.uploads[i].body, want[i].second) << c.taken_at;
        }
    }
}

TEST(PushSnapshots, GatesGraphAnswersAndStops) {
    // For each table in order the push reads the path's eTag and then uploads, giving 3 + 10 calls
    // when all five succeed.
    const auto all_written = with(site_calls(), {"etag " + path_of("device_drivers"), "upload " + path_of("device_drivers"),
                                                 "etag " + path_of("service_info"), "upload " + path_of("service_info"),
                                                 "etag " + path_of("startup_apps"), "upload " + path_of("startup_apps"),
                                                 "etag " + path_of("task_info"), "upload " + path_of("task_info"),
                                                 "etag " + path_of("installed_software"),
                                                 "upload " + path_of("installed_software")});
    struct Case {
        const char* name;
        std::function<void(ScriptedGraph&)> script;
        bool confirmed = true;
        SignInStanding standing = SignInStanding::On;
        std::string_view machine = MACHINE;
        PushResult want;
        std::vector<std::string> calls;
    };
    // Confirmation is checked first, then the standing: Available maps to NeedsSwitchOn, and
    // Elevated, SignedOut and NotConfigured map to SignedOut, all before any Graph call. A Denied
    // from me maps to SignInAgain, but later Denied answers map to NoAccess. Offline maps to
    // Offline and Failed to Error. In "third upload 403", written is 2 and the calls stop after 3
    // + 3×2 = 9. A bad machine id fails after the site calls and before any eTag read.
    const std::vector<Case> cases = {
        {"not confirmed", {}, false, SignInStanding::On, MACHINE, {PushState::NotConfirmed, 0, {}}, {}},
        {"not confirmed beats elevated", {}, false, SignInStanding::Elevated, MACHINE, {PushState::NotConfirmed, 0, {}}, {}},
        {"available", {}, true, SignInStanding::Available, MACHINE, {PushState::NeedsSwitchOn, 0, {}}, {}},
        {"elevated", {}, true, SignInStanding::Elevated, MACHINE, {PushState::SignedOut, 0, {}}, {}},
        {"signed out", {}, true, SignInStanding::SignedOut, MACHINE, {PushState::SignedOut, 0, {}}, {}},
        {"not configured", {}, true, SignInStanding::NotConfigured, MACHINE, {PushState::SignedOut, 0, {}}, {}},
        {"me denied: the token is refused", [](auto& g) { g.me = std::unexpected(GraphError::Denied); }, true,
         SignInStanding::On, MACHINE, {PushState::SignInAgain, 0, {}}, {"me"}},
        {"me offline", [](auto& g) { g.me = std::unexpected(GraphError::Offline); }, true, SignInStanding::On, MACHINE,
         {PushState::Offline, 0, {}}, {"me"}},
        {"me failed", [](auto& g) { g.me = std::unexpected(GraphError::Failed); }, true, SignInStanding::On, MACHINE,
         {PushState::Error, 0, {}}, {"me"}},
        {"no own site", [](auto& g) { g.me->my_site.reset(); }, true, SignInStanding::On, MACHINE,
         {PushState::NoMap, 0, {}}, {"me"}},
        {"own site gives no tenant host", [](auto& g) { g.me->my_site = "http://contoso-my.sharepoint.com/x"; }, true,
         SignInStanding::On, MACHINE, {PushState::NoMap, 0, {}}, {"me"}},
        {"no Plotwell site", [](auto& g) { g.plotwell = std::nullopt; }, true, SignInStanding::On, MACHINE,
         {PushState::NoMap, 0, {}}, {"me", "plotwell contoso.sharepoint.com"}},
        {"Plotwell site denied", [](auto& g) { g.plotwell = std::unexpected(GraphError::Denied); }, true,
         SignInStanding::On, MACHINE, {PushState::NoAccess, 0, {}}, {"me", "plotwell contoso.sharepoint.com"}},
        {"no switched-on entry", [](auto& g) { g.products = std::nullopt; }, true, SignInStanding::On, MACHINE,
         {PushState::NotEnabled, 0, {}}, site_calls()},
        {"entry without a usable site", [](auto& g) { g.products = std::unexpected(GraphError::Failed); }, true,
         SignInStanding::On, MACHINE, {PushState::Error, 0, {}}, site_calls()},
        {"list denied", [](auto& g) { g.products = std::unexpected(GraphError::Denied); }, true, SignInStanding::On,
         MACHINE, {PushState::NoAccess, 0, {}}, site_calls()},
        {"first upload 403", [](auto& g) { g.upload_failures[0] = GraphError::Denied; }, true, SignInStanding::On,
         MACHINE, {PushState::NoAccess, 0, {}},
         with(site_calls(), {"etag " + path_of("device_drivers"), "upload " + path_of("device_drivers")})},
        {"third upload 403", [](auto& g) { g.upload_failures[2] = GraphError::Denied; }, true, SignInStanding::On,
         MACHINE, {PushState::NoAccess, 2, {}},
         std::vector<std::string>(all_written.begin(), all_written.begin() + 9)},
        {"changed since its eTag was read (412)", [](auto& g) { g.upload_failures[1] = GraphError::Failed; }, true,
         SignInStanding::On, MACHINE, {PushState::Error, 1, {}},
         std::vector<std::string>(all_written.begin(), all_written.begin() + 7)},
        {"eTag read offline", [](auto& g) { g.etags[path_of("service_info")] = std::unexpected(GraphError::Offline); },
         true, SignInStanding::On, MACHINE, {PushState::Offline, 1, {}},
         std::vector<std::string>(all_written.begin(), all_written.begin() + 6)},
        {"existing files go with their eTag",
         [](auto& g) {
             // Paths with a known eTag must be uploaded with that eTag as If-Match, while the
             // other paths go unconditionally.
             g.etags[path_of("service_info")] = std::optional<std::string>{"\"{E1},3\""};
             g.etags[path_of("installed_software")] = std::optional<std::string>{"\"{E2},1\""};
         },
         true, SignInStanding::On, MACHINE, {PushState::Done, 5, {}},
         with(site_calls(), {"etag " + path_of("device_drivers"), "upload " + path_of("device_drivers"),
                             "etag " + path_of("service_info"), "upload " + path_of("service_info") + " if \"{E1},3\"",
                             "etag " + path_of("startup_apps"), "upload " + path_of("startup_apps"),
                             "etag " + path_of("task_info"), "upload " + path_of("task_info"),
                             "etag " + path_of("installed_software"),
                             "upload " + path_of("installed_software") + " if \"{E2},1\""})},
        {"machine identity that would leave its folder", {}, true, SignInStanding::On, "../0123", {PushState::Error, 0, {}},
         site_calls()},
        {"empty machine identity", {}, true, SignInStanding::On, "", {PushState::Error, 0, {}}, site_calls()},
        {"machine identity with a blank", {}, true, SignInStanding::On, "ab cd", {PushState::Error, 0, {}}, site_calls()},
        {"all written", {}, true, SignInStanding::On, MACHINE, {PushState::Done, 5, {}}, all_written},
    };
    // Each case gets a fresh ScriptedGraph, so no recorded calls or scripted failures carry over.
    for (const auto& c : cases) {
        ScriptedGraph graph;
        if (c.script) c.script(graph);
        EXPECT_EQ(run(graph, reader_of(fixture_rows()), c.machine, c.confirmed, c.standing), c.want) << c.name;
        EXPECT_EQ(graph.calls, c.calls) << c.name;
    }
}

TEST(PushSnapshots, ATableThatCannotBeReadStopsTheRun) {
    auto rows = fixture_rows();
    // task_info is the fourth table, so the run uploads three documents, then stops with Error and
    // written 3 without trying installed_software.
    rows.erase("task_info");
    ScriptedGraph graph;
    EXPECT_EQ(run(graph, reader_of(rows)), (PushResult{PushState::Error, 3, {}}));
    EXPECT_EQ(graph.uploads.size(), 3u);
}

TEST(PushSnapshots, TooLargeTablesAreSkippedAndNamed) {
    // Padding that makes the software document exactly the limit long.
    auto software = [](std::size_t pad) {
        return std::vector<json>{json{{"display_name", std::string(pad, 'x')}}};
    };
    // Measures the document with an empty display name, so the padding needed to reach the limit
    // is the limit minus that size.
    auto empty = read::inventory::build_snapshot("installed_software", MACHINE, "2025-11-04T09:15:02+01:00",
                                                 PUSH_APP_VERSION, software(0));
    ASSERT_TRUE(empty);
    const std::size_t pad = SNAPSHOT_MAX_BYTES - empty->size();

    auto rows = fixture_rows();
    rows["installed_software"] = software(pad);
    ScriptedGraph exact;
    EXPECT_EQ(run(exact, reader_of(rows)), (PushResult{PushState::Done, 5, {}}));
    ASSERT_EQ(exact.uploads.size(), 5u);
    // A document exactly SNAPSHOT_MAX_BYTES long is still uploaded.
    EXPECT_EQ(exact.uploads[4].body.size(), SNAPSHOT_MAX_BYTES);

    // One byte over the limit skips the table: written drops to 4 and the table is named in the
    // result.
    rows["installed_software"] = software(pad + 1);
    ScriptedGraph over;
    EXPECT_EQ(run(over, reader_of(rows)), (PushResult{PushState::TooLarge, 4, {"installed_software"}}));
    EXPECT_EQ(over.uploads.size(), 4u);
    // A table that is too large gets neither an eTag read nor an upload.
    for (const auto& call : over.calls) EXPECT_EQ(call.find("installed_software"), std::string::npos) << call;

    // A large table in the middle does not stop the ones after it.
    rows["service_info"] = std::vector<json>{json{{"name", std::string(SNAPSHOT_MAX_BYTES, 's')}}};
    ScriptedGraph two;
    EXPECT_EQ(run(two, reader_of(rows)), (PushResult{PushState::TooLarge, 3, {"service_info", "installed_software"}}));
}

TEST(PushWords, ResultAndStatusKeepTheirKeyOrder) {
    // The expected text is not alphabetical (state, written, tooLarge), so these words keep the
    // order they were built in.
    EXPECT_EQ(push_result_to_json({PushState::TooLarge, 4, {"installed_software"}}).dump(),
              R"({"state":"tooLarge","written":4,"tooLarge":["installed_software"]})");
    EXPECT_EQ(push_result_to_json({PushState::NotConfirmed, 0, {}}).dump(),
              R"({"state":"notConfirmed","written":0,"tooLarge":[]})");
    EXPECT_EQ(team_site_status_to_json(true, SignInStanding::Available).dump(),
              R"({"confirmed":true,"standing":"available"})");
    // One word for each of the eleven PushState values, in lower camel case.
    const std::pair<PushState, const char*> words[] = {
        {PushState::NotConfirmed, "notConfirmed"}, {PushState::SignedOut, "signedOut"},
        {PushState::NeedsSwitchOn, "needsSwitchOn"}, {PushState::NoMap, "noMap"},
        {PushState::NotEnabled, "notEnabled"}, {PushState::NoAccess, "noAccess"},
        {PushState::Offline, "offline"}, {PushState::Done, "done"},
        {PushState::SignInAgain, "signInAgain"}, {PushState::Error, "error"},
        {PushState::TooLarge, "tooLarge"},
    };
    for (const auto& [state, word] : words) EXPECT_EQ(push_state_word(state), word);
}

// The push command's own steps against a stand-in identity platform, with the
// team-site run replaced by one that notes what it was given.
class PushCommand : public test::AuthWorld {
protected:
    // Points the identity endpoint and CA file at the fake and the data folder under the temporary
    // home, and resets the cached machine id so each test reads its own.
    PushCommand() : fake_(home_.path()) {
        testing::set_identity_base(fake_.base());
        testing::set_ca_file(fake_.ca_file());
        store::testing::set_data_folder(data());
        store::testing::reset_machine_id_cache();
    }
    // Puts every override back and clears the cache again, so later tests do not see this
    // fixture's folders or fake.
    ~PushCommand() override {
        testing::set_identity_base(std::nullopt);
        testing::set_ca_file(std::nullopt);
        store::testing::set_data_folder(std::nullopt);
        store::testing::reset_machine_id_cache();
    }

    std::filesystem::path data() const { return home_.path() / "local" / "com.quillmar" / "data"; }
    std::filesystem::path team_site_file() const { return data() / TEAM_SITE_FILE; }
    // Creates the data folder first, because a case may have removed it.
    void write_team_site(std::string_view text) {
        std::filesystem::create_directories(data());
        std::ofstream(team_site_file(), std::ios::binary) << text;
    }
    std::string read_team_site() const {
        std::ifstream in(team_site_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every request to the fake gets this status and body, whatever its path.
    void answer(int status, std::string body) {
        fake_.on([status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    static handlers::Call call_with(json args) {
        handlers::Call call;
        call.args = std::move(args);
        return call;
    }

    struct Given {
        std::string token, machine;
        bool confirmed = false;
        SignInStanding standing = SignInStanding::NotConfigured;
    };
    // The lambda takes the place of the team-site run, so given stays empty unless every gate and
    // the token fetch pass.
    PushResult push(std::optional<Given>& given) {
        return run_push_inventory([&given](std::string token, std::string machine, bool confirmed, SignInStanding standing) {
            given = Given{std::move(token), std::move(machine), confirmed, standing};
            return PushResult{PushState::Done, 5, {}};
        });
    }

    test::TlsFake fake_;
};

TEST_F(PushCommand, TheFileDecidesWhetherThePersonConfirmed) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool confirmed;
    };
    // Only a JSON object whose confirmed is the boolean true counts. Text, numbers, arrays, bad
    // JSON and an empty file all read as not confirmed.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"true", R"({"confirmed":true})", true},
        {"true with blanks", " {\"confirmed\" : true }\n", true},
        {"false", R"({"confirmed":false})", false},
        {"a text, not a boolean", R"({"confirmed":"true"})", false},
        {"a number", R"({"confirmed":1})", false},
        {"not JSON", "confirmed", false},
        {"not an object", "[true]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // Clears the data folder before each case, so an earlier case's file cannot carry over.
        std::filesystem::remove_all(data());
        if (c.file) write_team_site(*c.file);
        auto status = get_team_site_status(call_with(json::object()));
        ASSERT_TRUE(status) << c.name;
        // The sign-in was saved with true, which these tests show as standing "on".
        EXPECT_EQ(status->dump(), std::string(R"({"confirmed":)") + (c.confirmed ? "true" : "false") + R"(,"standing":"on"})")
            << c.name;
        if (c.file) {
            // Reading the status must never rewrite or reformat the file.
            EXPECT_EQ(read_team_site(), *c.file) << c.name;  // left as it is
        } else {
            EXPECT_FALSE(std::filesystem::exists(team_site_file())) << c.name;
        }
    }
}

TEST_F(PushCommand, ConfirmingWritesTheCompactFileAndAnswersTheStanding) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    // Saved with false, the standing reads "available", and the file is written compactly whatever
    // was there before.
    auto on = set_team_site_confirmed(call_with({{"confirmed", true}}));
    ASSERT_TRUE(on);
    EXPECT_EQ(on->dump(), R"({"confirmed":true,"standing":"available"})");
    EXPECT_EQ(read_team_site(), R"({"confirmed":true})");

    auto off = set_team_site_confirmed(call_with({{"confirmed", false}}));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->dump(), R"({"confirmed":false,"standing":"available"})");
    EXPECT_EQ(read_team_site(), R"({"confirmed":false})");

    // A string "true" is refused and the saved file keeps its last value.
    EXPECT_FALSE(set_team_site_confirmed(call_with({{"confirmed", "true"}})));  // the dispatcher's argument error
    EXPECT_EQ(read_team_site(), R"({"confirmed":false})");
}

TEST_F(PushCommand, AnAnswerThatCannotBeSavedIsRefused) {
    // A regular file where the data folder belongs makes saving fail.
    std::filesystem::create_directories(data().parent_path());
    std::ofstream(data()) << "a file where the data folder belongs";
    logger::CaptureLog log(logger::Level::Warn);
    auto answer = set_team_site_confirmed(call_with({{"confirmed", true}}));
    ASSERT_FALSE(answer);
    // The caller gets a storage error with a fixed message, while the cause goes only to one Warn
    // record under the push target.
    EXPECT_EQ(answer.error().dump(), R"({"kind":"storage","message":"Quillmar could not save that change on this PC."})");
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "quillmar_lib::push");
    EXPECT_EQ(records[0].message.rfind("[Push] could not save the team-site answer: ", 0), 0u) << records[0].message;
}

TEST_F(PushCommand, GatesAskForNoToken) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool saved, sync, elevated;
        PushState want;
    };
    // Every gate here must stop the push before any token is asked for. "available" is a saved
    // sign-in made with false, and "elevated" is an admin override with an otherwise usable
    // sign-in.
    const Case cases[] = {
        {"no file", std::nullopt, true, true, false, PushState::NotConfirmed},
        {"a text true", R"({"confirmed":"true"})", true, true, false, PushState::NotConfirmed},
        {"signed out", R"({"confirmed":true})", false, false, false, PushState::SignedOut},
        {"available", R"({"confirmed":true})", true, false, false, PushState::NeedsSwitchOn},
        {"elevated", R"({"confirmed":true})", true, true, true, PushState::SignedOut},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(data());
        std::filesystem::remove_all(folder());
        if (c.file) write_team_site(*c.file);
        if (c.saved) {
            ASSERT_TRUE(save_sign_in(folder(), saved("R", c.sync)));
        }
        platform::set_is_user_an_admin_override(c.elevated);
        std::optional<Given> given;
        EXPECT_EQ(push(given), (PushResult{c.want, 0, {}})) << c.name;
        EXPECT_FALSE(given) << c.name;
    }
    // No request reached the fake in any case, so no token was fetched.
    EXPECT_TRUE(fake_.received().empty());
}

TEST_F(PushCommand, TokenFailuresBecomeTheirWords) {
    write_team_site(R"({"confirmed":true})");
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    struct Case {
        const char* name;
        int status;
        const char* body;
        PushState want;
    };
    // A 400 with invalid_grant maps to SignInAgain, while a 500 with HTML and a 200 without
    // access_token both map to Offline.
    const Case cases[] = {
        {"refused", 400, R"({"error":"invalid_grant","error_description":"expired"})", PushState::SignInAgain},
        {"no usable answer", 500, "<html>down</html>", PushState::Offline},
        {"no access token", 200, R"({"token_type":"Bearer"})", PushState::Offline},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        logger::CaptureLog log(logger::Level::Warn);
        std::optional<Given> given;
        EXPECT_EQ(push(given), (PushResult{c.want, 0, {}})) << c.name;
        EXPECT_FALSE(given) << c.name;
        bool logged = false;
        for (const auto& r : log.records()) {
            // Only the last matching record decides, so the message must be logged under the push
            // target.
            if (r.message == "[Push] no access token for this push") logged = r.target == "quillmar_lib::push";
        }
        EXPECT_TRUE(logged) << c.name;
    }
    // These token failures map to SignedOut, like the gates that stop before any token.
    EXPECT_EQ(token_failure_state(TokenFailure::NotConfigured), PushState::SignedOut);
    EXPECT_EQ(token_failure_state(TokenFailure::Unavailable), PushState::SignedOut);
    EXPECT_EQ(token_failure_state(TokenFailure::NotSaved), PushState::SignedOut);
}

TEST_F(PushCommand, TheRunGetsTheTokenTheMachineAndTheGates) {
    write_team_site(R"({"confirmed":true})");
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    // Only access_token is handed to the run. The refresh token in the answer is not part of what
    // given records.
    answer(200, R"({"access_token":"A-1","refresh_token":"R-2"})");
    std::optional<Given> given;
    EXPECT_EQ(push(given), (PushResult{PushState::Done, 5, {}}));
    ASSERT_TRUE(given);
    EXPECT_EQ(given->token, "A-1");
    EXPECT_EQ(given->machine, store::current_machine_id().value());
    EXPECT_TRUE(store::is_machine_id(given->machine));
    EXPECT_TRUE(given->confirmed);
    EXPECT_EQ(given->standing, SignInStanding::On);
}

TEST_F(PushCommand, NoMachineIdentityIsAnError) {
    write_team_site(R"({"confirmed":true})");
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    answer(200, R"({"access_token":"A-1"})");
    // machine.json cannot be written where a folder of that name stands, nor read.
    std::filesystem::create_directories(data() / "machine.json");
    std::optional<Given> given;
    EXPECT_EQ(push(given), (PushResult{PushState::Error, 0, {}}));
    EXPECT_FALSE(given);
}

TEST_F(PushCommand, TheCommandsAnswerThroughTheDispatcher) {
    handlers::Dispatcher dispatcher;
    ASSERT_TRUE(register_auth_commands(dispatcher));
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    // respond fulfils the promise, so get() blocks until the handler has answered, whichever
    // thread it runs on.
    auto invoke = [&dispatcher](std::string command, json args) {
        std::promise<handlers::Reply> reply;
        handlers::Call call;
        call.command = std::move(command);
        call.args = std::move(args);
        call.window = "main";
        call.respond = [&reply](handlers::Reply r) { reply.set_value(std::move(r)); };
        EXPECT_TRUE(dispatcher.invoke_handler(std::move(call)));
        return reply.get_future().get();
    };
    auto status = invoke("get_team_site_status", json::object());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dump(), R"({"confirmed":false,"standing":"on"})");
    auto confirmed = invoke("set_team_site_confirmed", {{"confirmed", true}});
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->dump(), R"({"confirmed":true,"standing":"on"})");
    EXPECT_EQ(read_team_site(), R"({"confirmed":true})");
    // A call with no confirmed argument is refused with a string error, and the saved answer stays
    // true.
    auto missing = invoke("set_team_site_confirmed", json::object());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_string()) << missing.error().dump();
    EXPECT_EQ(read_team_site(), R"({"confirmed":true})");
    store::set_token_lock_hook(nullptr);
}

// The whole push through the dispatcher: the stand-in serves both the
// identity platform and Graph, and keeps the team site's files.
class PushThroughGraph : public PushCommand {
protected:
    // Inventory for TinyMachine: one service whose binary path holds a credential, one device and
    // one task.
    PushThroughGraph()
        : machine_(json{
              {"services",
               json::array({{{"name", "Svc"}, {"binary_path", "C:\\svc.exe --url https://svc:pw@example.org/x"}}})},
              {"devices", json::array({{{"instance_id", "PCI\\VEN_1"}, {"properties", {{"DeviceDesc", "Disk"}}}}})},
              {"tasks", {{"tasks", json::array({{{"name", "A"}, {"state", "ready"}}})}}},
          }) {
        // Graph calls go to the same fake under /v1.0, and this handler replaces any earlier
        // answer for every path.
        testing::set_graph_base(fake_.base() + "/v1.0");
        fake_.on([this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    }
    ~PushThroughGraph() override { testing::set_graph_base(std::nullopt); }

    void serve(const httplib::Request& req, httplib::Response& res) {
        // serve runs on the fake's threads while tests read files_ and if_matches_, so both sides
        // take lock_.
        std::lock_guard guard(lock_);
        auto reply = [&res](int status, const json& body) {
            res.status = status;
            res.set_content(body.dump(), "application/json");
        };
        // The token endpoint needs no bearer. Every other request must carry "Bearer A-1" or it
        // gets a 401.
        if (req.path == "/organizations/oauth2/v2.0/token") return reply(200, {{"access_token", "A-1"}});
        if (req.get_header_value("Authorization") != "Bearer A-1") return reply(401, json::object());
        const std::string drive = "/v1.0/sites/" + TEAM_SITE + "/drive/root:/";
        if (req.method == "GET" && req.path == "/v1.0/me") {
            return reply(200, {{"id", "00000000-1111-2222-3333-444444444444"},
                               {"mySite", "https://contoso-my.sharepoint.com/personal/ann_contoso_com"}});
        }
        if (req.method == "GET" && req.path == "/v1.0/sites/contoso.sharepoint.com:/sites/Corvanta-Plotwell-v1") {
            return reply(200, {{"id", PLOTWELL}});
        }
        if (req.method == "GET" && req.path == "/v1.0/sites/" + PLOTWELL + "/lists/Products/items") {
            // The products list has one item, and its Status comes from products_status_, so a
            // test can turn the entry off.
            return reply(200, {{"value", json::array({{{"fields", {{"Product", "dizizod-avove-divavadod"},
                                                                   {"Status", products_status_},
                                                                   {"SiteId", TEAM_SITE}}}}})}});
        }
        if (req.method == "GET" && req.path.starts_with(drive)) {
            // The file name is the path after the drive prefix. An unknown file answers 404, which
            // reads as no file yet.
            auto it = files_.find(req.path.substr(drive.size()));
            if (it == files_.end()) return reply(404, json::object());
            return reply(200, {{"eTag", it->second.etag}});
        }
        if (req.method == "PUT" && req.path.starts_with(drive) && req.path.ends_with(":/content")) {
            // Drops the drive prefix and the 9 characters of ":/content" to get the file name.
            const std::string name = req.path.substr(drive.size(), req.path.size() - drive.size() - 9);
            auto& file = files_[name];
            // A new file has an empty eTag, so any If-Match sent for it fails with 412, just as a
            // stale one does.
            if (req.has_header("If-Match") && req.get_header_value("If-Match") != file.etag) return reply(412, json::object());
            file.body = req.body;
            // The eTag ends with the version, so a first write gives ",1\"" and a second ",2\"".
            file.etag = "\"{" + name + "}," + std::to_string(++file.version) + "\"";
            if_matches_.push_back(req.has_header("If-Match") ? req.get_header_value("If-Match") : "(none)");
            return reply(201, json::object());
        }
        // Any request that matches nothing answers 599, so an unexpected call fails the push and
        // does not pass quietly.
        reply(599, json::object());
    }

    json push() {
        handlers::Dispatcher dispatcher;
        EXPECT_TRUE(register_auth_commands(dispatcher));
        std::promise<handlers::Reply> reply;
        handlers::Call call;
        call.command = "push_inventory";
        call.window = "main";
        call.respond = [&reply](handlers::Reply r) { reply.set_value(std::move(r)); };
        EXPECT_TRUE(dispatcher.invoke_handler(std::move(call)));
        auto answer = reply.get_future().get();
        // Clears the token lock hook after each dispatched push.
        store::set_token_lock_hook(nullptr);
        EXPECT_TRUE(answer);
        // Parsing the dump again into json sorts the keys, which is why the checks below expect
        // state, tooLarge, written.
        return answer ? json::parse(answer->dump()) : json();
    }

    struct File {
        std::string body, etag;
        int version = 0;
    };
    read::inventory::testing::TinyMachine machine_;
    std::mutex lock_;
    // Must equal "enabled" exactly: the test below shows "Enabled" is not taken as switched on.
    std::string products_status_ = "enabled";
    std::map<std::string, File> files_;
    std::vector<std::string> if_matches_;
};

TEST_F(PushThroughGraph, WritesTheFiveRedactedDocuments) {
    write_team_site(R"({"confirmed":true})");
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    const std::string id = store::current_machine_id().value();

    auto first = push();
    EXPECT_EQ(first.dump(), R"({"state":"done","tooLarge":[],"written":5})");
    // Holds lock_ for the rest of the test, because serve also writes files_ and if_matches_.
    std::lock_guard guard(lock_);
    ASSERT_EQ(files_.size(), 5u);
    for (std::string_view table : PUSH_TABLE_ORDER) {
        auto it = files_.find(push_document_path(id, table));
        ASSERT_NE(it, files_.end()) << table;
        auto doc = json::parse(it->second.body);
        EXPECT_EQ(doc["table"], table);
        EXPECT_EQ(doc["machine_id"], id);
        EXPECT_EQ(doc["app_version"], "3.0.1");
        EXPECT_TRUE(doc["rows"].is_array());
        // The credential from the service's binary path must appear in none of the five documents.
        EXPECT_EQ(it->second.body.find("svc:pw"), std::string::npos) << table;
    }
    auto services = json::parse(files_[push_document_path(id, "service_info")].body);
    ASSERT_EQ(services["rows"].size(), 1u);
    EXPECT_EQ(services["rows"][0]["binary_path"], "C:\\svc.exe --url https://REDACTED@example.org/x");
    // One time stamp for the run, in the form the rows carry.
    const auto taken_at = services["taken_at"].get<std::string>();
    // Accepts no fraction or one of 3, 6 or 9 digits, as push_time_stamp prints it, followed by a
    // signed hh:mm offset.
    EXPECT_TRUE(std::regex_match(taken_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")))
        << taken_at;
    for (const auto& [name, file] : files_) EXPECT_EQ(json::parse(file.body)["taken_at"], taken_at) << name;
    // Nothing existed before the first run, so no upload was conditional.
    EXPECT_EQ(if_matches_, std::vector<std::string>(5, "(none)"));
}

TEST_F(PushThroughGraph, ASecondRunReplacesTheFilesByTheirETags) {
    write_team_site(R"({"confirmed":true})");
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    EXPECT_EQ(push()["state"], "done");
    EXPECT_EQ(push()["state"], "done");
    std::lock_guard guard(lock_);
    ASSERT_EQ(if_matches_.size(), 10u);
    for (std::size_t i = 5; i < 10; ++i) {
        // The second run reads each file's eTag from the first write and sends it as If-Match, so
        // the fake accepts it and moves the file to version 2.
        EXPECT_TRUE(if_matches_[i].ends_with(",1\"")) << if_matches_[i];
    }
    for (const auto& [name, file] : files_) EXPECT_EQ(file.version, 2) << name;
}

TEST_F(PushThroughGraph, AnEntryThatIsNotSwitchedOnWritesNothing) {
    write_team_site(R"({"confirmed":true})");
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    // A different case alone is enough to make the entry not count as switched on.
    products_status_ = "Enabled";
    EXPECT_EQ(push().dump(), R"({"state":"notEnabled","tooLarge":[],"written":0})");
    {
        std::lock_guard guard(lock_);
        EXPECT_TRUE(files_.empty());
        // Restored while lock_ is held, since serve reads products_status_ on the fake's threads.
        products_status_ = "enabled";
    }
    EXPECT_EQ(push()["written"], 5);
}

}  // namespace
}  // namespace quillmar::auth
