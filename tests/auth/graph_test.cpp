/*
 * Tests the Graph helpers: address and id checks, the product list entry, parsing of the id and
 * eTag, the Graph base override, and GraphClient requests over TLS. The GraphService fixture
 * starts a TLS test server, points the Graph base and CA file at it, answers by exact request
 * target and records every request. That lets tests check what was sent and that refused inputs
 * send nothing. Across the client, 401 and 403 give Denied, other non-success statuses give Failed
 * (a 404 gives none for some reads), and unreadable, oversized or refused input gives Offline.
 */
#include "auth/graph.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "auth/http.hpp"
#include "auth/tls_fake.hpp"
#include "core/test_folder.hpp"
#include "logger.hpp"

namespace quillmar::auth {
namespace {

using nlohmann::json;

const std::string GUID_A = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const std::string GUID_B = "00000000-1111-2222-3333-444444444444";
// SITE and TEAM_SITE differ only in their middle id, so a test can tell which one a read returned.
const std::string SITE = "contoso.sharepoint.com," + GUID_A + "," + GUID_B;
const std::string TEAM_SITE = "contoso.sharepoint.com,11111111-2222-3333-4444-555555555555," + GUID_B;
const std::string USER = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d";
// The product name that find_team_site_entry matches exactly; the tests treat a version with one
// capital letter as another product.
constexpr const char* PRODUCT = "dizizod-avove-divavadod";

// Wraps an optional in the result type so EXPECT_EQ compares values of the same type.
GraphResult<std::optional<std::string>> found(std::optional<std::string> text) { return text; }

// One answer of the fake and what a read makes of it.
struct ReadCase {
    const char* name;
    int status;
    std::string body;
    GraphResult<std::optional<std::string>> want;
};

TEST(TenantRootHost, Addresses) {
    struct Case {
        const char* address;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"https://Contoso-My.SharePoint.COM/personal/ann_contoso_com/", "contoso.sharepoint.com"},
        {"https://contoso-my.sharepoint.com", "contoso.sharepoint.com"},
        {"https://contoso.sharepoint.com/", "contoso.sharepoint.com"},
        {"HTTPS://contoso-my.sharepoint.com/", "contoso.sharepoint.com"},
        {"https://ann@contoso-my.sharepoint.com:443/x", "contoso.sharepoint.com"},
        {"https://a.b-my.sharepoint.com/", "a.b.sharepoint.com"},
        {"https://x-my.sharepoint.com/", "x.sharepoint.com"},
        {"https://my.sharepoint.com/", "my.sharepoint.com"},
        {"http://contoso-my.sharepoint.com/", std::nullopt},
        {"https://-my.sharepoint.com/", std::nullopt},
        {"https://.sharepoint.com/", std::nullopt},
        {"https://sharepoint.com/", std::nullopt},
        {"https://evilsharepoint.com/", std::nullopt},
        {"https://contoso.sharepoint.com.example.net/", std::nullopt},
        {"https://con_toso-my.sharepoint.com/", std::nullopt},
        {"contoso-my.sharepoint.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tenant_root_host(c.address), c.want) << c.address;
}

// Exactly three comma-separated parts: a non-empty host with no underscore or colon, then two
// 36-character ids. Only hex digits (either case) and hyphens are accepted in the ids; their
// positions are not checked, so 36 hyphens pass.
TEST(IsGraphSiteId, Forms) {
    struct Case {
        std::string text;
        bool want;
    };
    const std::vector<Case> cases = {
        {SITE, true},
        {"contoso.sharepoint.com,AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE," + GUID_B, true},
        {"x," + std::string(36, '-') + "," + std::string(36, 'f'), true},
        {"," + GUID_A + "," + GUID_B, false},
        {"con_toso," + GUID_A + "," + GUID_B, false},
        {"contoso:443," + GUID_A + "," + GUID_B, false},
        {"contoso," + GUID_A.substr(1) + "," + GUID_B, false},
        {"contoso," + GUID_A + "," + GUID_B + "0", false},
        {"contoso," + GUID_A + ",g0000000-1111-2222-3333-444444444444", false},
        {"contoso," + GUID_A + "," + GUID_B + ",x", false},
        {"contoso," + GUID_A, false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_graph_site_id(c.text), c.want) << c.text;
}

// Stricter than tenant_root_host. The scheme must be lowercase https, and userinfo, a port, a
// query, a fragment, a backslash, percent signs and spaces are refused. The path must lie under
// /sites/ with a name. "." and ".." segments are refused, but ".." inside a name such as "x..y" is
// kept. Trailing slashes are dropped and the host is lowercased.
TEST(IsTeamSiteUrl, StrictAddresses) {
    struct Case {
        const char* text;
        std::optional<TeamSiteUrl> want;
    };
    const std::vector<Case> cases = {
        {"https://Contoso.SharePoint.com/sites/Team_1/", TeamSiteUrl{"contoso.sharepoint.com", "/sites/Team_1"}},
        {"https://contoso.sharepoint.com/sites/a/b.c-d///", TeamSiteUrl{"contoso.sharepoint.com", "/sites/a/b.c-d"}},
        {"https://a-b.c.sharepoint.com/sites/x..y", TeamSiteUrl{"a-b.c.sharepoint.com", "/sites/x..y"}},
        {"http://contoso.sharepoint.com/sites/Team", std::nullopt},
        {"HTTPS://contoso.sharepoint.com/sites/Team", std::nullopt},
        {"https://contoso.sharepoint.com/sites/Team?x=1", std::nullopt},
        {"https://contoso.sharepoint.com/sites/Team#top", std::nullopt},
        {"https://ann@contoso.sharepoint.com/sites/Team", std::nullopt},
        {"https://contoso.sharepoint.com/sites\\Team", std::nullopt},
        {"https://contoso.sharepoint.com:443/sites/Team", std::nullopt},
        {"https://contoso.sharepoint.com/sites/../admin", std::nullopt},
        {"https://contoso.sharepoint.com/sites/Team/..", std::nullopt},
        {"https://contoso.sharepoint.com/sites/./Team", std::nullopt},
        {"https://contoso.sharepoint.com/teams/Team", std::nullopt},
        {"https://contoso.sharepoint.com/sites/", std::nullopt},
        {"https://contoso.sharepoint.com/sites/My%20Team", std::nullopt},
        {"https://contoso.sharepoint.com/sites/My Team", std::nullopt},
        {"https://contoso.sharepoint.com", std::nullopt},
        {"https://.sharepoint.com/sites/Team", std::nullopt},
        {"https://sharepoint.com/sites/Team", std::nullopt},
        {"https://contososharepoint.com/sites/Team", std::nullopt},
        {"https://con_toso.sharepoint.com/sites/Team", std::nullopt},
        {"https://example.com/sites/Team", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(is_team_site_url(c.text), c.want) << c.text;
}

// Wraps each fields object in an item with id "1" under "value", the shape in which Graph returns
// list items.
json list_answer(const std::vector<json>& fields) {
    json items = json::array();
    for (const auto& f : fields) items.push_back({{"id", "1"}, {"fields", f}});
    return {{"value", items}};
}

// The first item whose Product matches exactly decides. A Status other than the string "enabled"
// gives none even when a later entry is enabled. A valid SiteId wins over SiteUrl. An enabled
// entry naming no usable site gives Failed and is not passed over. Invalid UTF-8 in other fields
// does not stop the read.
TEST(FindTeamSiteEntry, FirstEntryForThisProgramDecides) {
    using Answer = GraphResult<std::optional<TeamSiteEntry>>;
    // none means no entry applies, Failed means an enabled entry that cannot be used, and Offline
    // means an answer that cannot be read as a list.
    const Answer none = std::optional<TeamSiteEntry>();
    const Answer failed = std::unexpected(GraphError::Failed);
    const Answer offline = std::unexpected(GraphError::Offline);
    auto entry = [](json extra) {
        json f = {{"Product", PRODUCT}, {"Status", "enabled"}};
        f.update(extra);
        return f;
    };
    struct Case {
        const char* name;
        std::string body;
        Answer want;
    };
    const std::vector<Case> cases = {
        {"not JSON", "<html>", offline},
        {"no value", R"({"items":[]})", offline},
        {"value not an array", R"({"value":{}})", offline},
        {"empty list", R"({"value":[]})", none},
        {"only other products", list_answer({{{"Product", "other"}, {"Status", "enabled"}, {"SiteId", SITE}}}).dump(), none},
        {"product in another case", list_answer({entry({{"Product", "Dizizod-avove-divavadod"}, {"SiteId", SITE}})}).dump(),
         none},
        {"item without fields", json{{"value", {{{"Product", PRODUCT}, {"Status", "enabled"}, {"SiteId", SITE}}}}}.dump(),
         none},
        {"Enabled with a capital E, later entry enabled",
         list_answer({entry({{"Status", "Enabled"}, {"SiteId", SITE}}), entry({{"SiteId", TEAM_SITE}})}).dump(), none},
        {"status absent", list_answer({{{"Product", PRODUCT}, {"SiteId", SITE}}}).dump(), none},
        {"status of another type", list_answer({entry({{"Status", true}, {"SiteId", SITE}})}).dump(), none},
        {"site id wins over the address",
         list_answer({entry({{"SiteId", TEAM_SITE}, {"SiteUrl", "https://contoso.sharepoint.com/sites/Team"}})}).dump(),
         TeamSiteEntry{TeamSiteId{TEAM_SITE}}},
        {"malformed id, address with trailing slash",
         list_answer({entry({{"SiteId", "contoso,1,2"}, {"SiteUrl", "https://Contoso.sharepoint.com/sites/Team/"}})})
             .dump(),
         TeamSiteEntry{TeamSiteUrl{"contoso.sharepoint.com", "/sites/Team"}}},
        {"address with ..", list_answer({entry({{"SiteUrl", "https://contoso.sharepoint.com/sites/../x"}})}).dump(), failed},
        {"address with ?", list_answer({entry({{"SiteUrl", "https://contoso.sharepoint.com/sites/T?a=b"}})}).dump(), failed},
        {"address with @", list_answer({entry({{"SiteUrl", "https://u@contoso.sharepoint.com/sites/T"}})}).dump(), failed},
        {"address with a port", list_answer({entry({{"SiteUrl", "https://contoso.sharepoint.com:8443/sites/T"}})}).dump(),
         failed},
        {"switched on, names no site", list_answer({entry(json::object())}).dump(), failed},
        {"a broken first entry is not passed over",
         list_answer({entry({{"SiteId", 5}}), entry({{"SiteId", TEAM_SITE}})}).dump(), failed},
        {"invalid UTF-8 elsewhere in the answer",
         R"({"value":[{"fields":{"Title":"caf)" "\xe9" R"(","Product":"dizizod-avove-divavadod","Status":"enabled","SiteId":")" +
             TEAM_SITE + R"("}}]})",
         TeamSiteEntry{TeamSiteId{TEAM_SITE}}},
    };
    for (const auto& c : cases) EXPECT_EQ(find_team_site_entry(c.body), c.want) << c.name;
}

// parse_site_id and take_etag each need a JSON object with a string field; the id must also pass
// is_graph_site_id. Nesting 200 levels deep is refused. An invalid byte inside the eTag is
// replaced by the three-byte replacement character instead of failing the parse.
TEST(ParseAnswers, SiteIdAndETag) {
    const GraphResult<std::string> offline = std::unexpected(GraphError::Offline);
    struct Case {
        const char* name;
        std::string body;
        GraphResult<std::string> site_id;
        GraphResult<std::string> etag;
    };
    const std::vector<Case> cases = {
        {"both present", json{{"id", SITE}, {"eTag", "\"{A1},3\""}}.dump(), SITE, "\"{A1},3\""},
        {"id malformed, eTag a number", json{{"id", "contoso"}, {"eTag", 3}}.dump(), offline, offline},
        {"id a number, eTag null", json{{"id", 7}, {"eTag", nullptr}}.dump(), offline, offline},
        {"absent", "{}", offline, offline},
        {"an array", json::array({SITE}).dump(), offline, offline},
        {"not JSON", "id=" + SITE, offline, offline},
        {"nested too deep", std::string(200, '[') + std::string(200, ']'), offline, offline},
        {"invalid UTF-8 in the eTag", "{\"eTag\":\"a\xff" "b\",\"id\":\"" + SITE + "\"}", SITE, "a\xef\xbf\xbd" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_site_id(c.body), c.site_id) << c.name;
        EXPECT_EQ(take_etag(c.body), c.etag) << c.name;
    }
}

// Without an override the built address is used. Trailing slashes of an override are trimmed. The
// reset at the end keeps the override from leaking into later tests.
TEST(GraphBase, BuiltValueAndOverride) {
    testing::set_graph_base(std::nullopt);
    EXPECT_EQ(graph_base(), "https://graph.microsoft.com/v1.0");
    testing::set_graph_base("https://127.0.0.1:4443/v1.0//");
    EXPECT_EQ(graph_base(), "https://127.0.0.1:4443/v1.0");
    testing::set_graph_base(std::nullopt);
}

// Graph's stand-in: answers by request target, records every request.
class GraphService : public ::testing::Test {
protected:
    // The base is set with a trailing slash, which graph_base trims. The CA file lets the client
    // accept this server's certificate, and the destructor resets both settings.
    GraphService() : fake_(home_.path()) {
        testing::set_graph_base(fake_.base() + "/v1.0/");
        testing::set_ca_file(fake_.ca_file());
    }
    ~GraphService() override {
        testing::set_graph_base(std::nullopt);
        testing::set_ca_file(std::nullopt);
    }

    struct Reply {
        int status;
        std::string body;
    };
    // Answers each listed target (path and query as sent) with its reply, anything else 599.
    void answer(std::map<std::string, Reply> replies) {
        fake_.on([replies = std::move(replies)](const httplib::Request& req, httplib::Response& res) {
            auto it = replies.find(req.target);
            if (it == replies.end()) {
                res.status = 599;
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, "application/json");
        });
    }
    // Sends every request the same reply, for tests about handling a status or body whatever the
    // target.
    void answer_all(int status, std::string body) {
        fake_.on([status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    // One "METHOD target" entry per received request, in the order they arrived.
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const auto& r : fake_.received()) out.push_back(r.method + " " + r.target);
        return out;
    }
    // Returns "(none)" for an absent header, so absence can be compared as a string.
    static std::string header(const test::Received& r, const std::string& name) {
        auto it = r.headers.find(name);
        return it == r.headers.end() ? "(none)" : it->second;
    }

    quillmar::test::TempFolder home_;
    test::TlsFake fake_;
    // The token contains "secret", so tests can check it is sent and never logged.
    GraphClient client_{"T-secret.token"};
};

// A GET carries only the bearer: no If-Match and no Content-Type. At Trace level the client logs
// nothing on success.
TEST_F(GraphService, GraphMeSendsTheBearerTokenAndNothingElseOfOurs) {
    answer({{"/v1.0/me?$select=id,mySite", {200, json{{"id", USER}, {"mySite", "https://c-my.sharepoint.com/"}}.dump()}}});
    logger::CaptureLog log(logger::Level::Trace);
    EXPECT_EQ(client_.graph_me(), (GraphMe{USER, "https://c-my.sharepoint.com/"}));
    auto got = fake_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(header(got[0], "Authorization"), "Bearer T-secret.token");
    EXPECT_EQ(header(got[0], "If-Match"), "(none)");
    EXPECT_EQ(header(got[0], "Content-Type"), "(none)");
    EXPECT_TRUE(log.records().empty());
}

// Any success status is accepted, 201 included, while an empty 204 body is unreadable and gives
// Offline. The id must be 36 hex digits or hyphens. A mySite that is absent, null or not a string
// gives nullopt, not an error. 401 and 403 give Denied, and 404, 429 and 500 give Failed.
TEST_F(GraphService, GraphMeAnswers) {
    const GraphResult<GraphMe> offline = std::unexpected(GraphError::Offline);
    struct Case {
        const char* name;
        int status;
        std::string body;
        GraphResult<GraphMe> want;
    };
    const std::vector<Case> cases = {
        {"no site", 200, json{{"id", USER}}.dump(), GraphMe{USER, std::nullopt}},
        {"site null", 200, json{{"id", USER}, {"mySite", nullptr}}.dump(), GraphMe{USER, std::nullopt}},
        {"site a number", 200, json{{"id", USER}, {"mySite", 3}}.dump(), GraphMe{USER, std::nullopt}},
        {"36 hyphens", 201, json{{"id", std::string(36, '-')}}.dump(), GraphMe{std::string(36, '-'), std::nullopt}},
        {"id of 35", 200, json{{"id", USER.substr(1)}}.dump(), offline},
        {"id with g", 200, json{{"id", "g" + USER.substr(1)}}.dump(), offline},
        {"id a number", 200, R"({"id":5})", offline},
        {"not JSON", 200, "<html></html>", offline},
        {"empty", 204, "", offline},
        {"401", 401, "{}", std::unexpected(GraphError::Denied)},
        {"403", 403, "{}", std::unexpected(GraphError::Denied)},
        {"404", 404, json{{"id", USER}}.dump(), std::unexpected(GraphError::Failed)},
        {"429", 429, "{}", std::unexpected(GraphError::Failed)},
        {"500", 500, "{}", std::unexpected(GraphError::Failed)},
    };
    for (const auto& c : cases) {
        answer_all(c.status, c.body);
        EXPECT_EQ(client_.graph_me(), c.want) << c.name;
    }
}

TEST_F(GraphService, BodyLimitIsExact) {
    const std::string head = R"({"id":")" + USER + R"(","pad":")";
    // Pads a valid answer to exactly size bytes: head, then size minus head minus 2 letters x,
    // then the two closing characters.
    auto body_of = [&](std::size_t size) { return head + std::string(size - head.size() - 2, 'x') + "\"}"; };
    // The limit is inclusive: GRAPH_BODY_LIMIT bytes are read, and one byte more gives Offline
    // even when the status is 500.
    answer_all(200, body_of(GRAPH_BODY_LIMIT));
    EXPECT_EQ(client_.graph_me(), (GraphMe{USER, std::nullopt}));
    answer_all(200, body_of(GRAPH_BODY_LIMIT + 1));
    EXPECT_EQ(client_.graph_me(), std::unexpected(GraphError::Offline));
    // An error answer past the limit is no answer either.
    answer_all(500, std::string(GRAPH_BODY_LIMIT + 1, 'x'));
    EXPECT_EQ(client_.graph_me(), std::unexpected(GraphError::Offline));
}

// A 302 counts as Failed and is not followed, so only the first request reaches the server.
TEST_F(GraphService, RedirectIsNotFollowed) {
    fake_.on([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/elsewhere") {
            res.set_content(json{{"id", USER}}.dump(), "application/json");
        } else {
            res.set_redirect("/elsewhere", 302);
        }
    });
    EXPECT_EQ(client_.graph_me(), std::unexpected(GraphError::Failed));
    EXPECT_EQ(targets(), std::vector<std::string>{"GET /v1.0/me?$select=id,mySite"});
}

// A CR or LF in the If-Match value or the token, a NUL in the token, or the method DELETE gives
// Offline before anything is sent. The same call with clean values returns the status and body as
// received.
TEST_F(GraphService, UnsafeHeaderValuesAreRefusedBeforeSending) {
    answer_all(200, "{}");
    const std::string url = graph_base() + "/me";
    EXPECT_EQ(graph_request("T", "GET", url, "\"e\"\r\nX-Evil: 1", std::nullopt), std::unexpected(GraphError::Offline));
    EXPECT_EQ(graph_request("T\nX-Evil: 1", "GET", url, std::nullopt, std::nullopt),
              std::unexpected(GraphError::Offline));
    EXPECT_EQ(GraphClient(std::string("T\0x", 3)).graph_me(), std::unexpected(GraphError::Offline));
    EXPECT_EQ(graph_request("T", "DELETE", url, std::nullopt, std::nullopt), std::unexpected(GraphError::Offline));
    EXPECT_TRUE(fake_.received().empty());
    // The same request with clean values goes out.
    auto reply = graph_request("T", "GET", url, "\"e\"", std::nullopt);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "{}");
}

// This server's certificate is not in the CA file the client trusts, so the TLS connection fails
// with Offline and no request ever arrives.
TEST_F(GraphService, UntrustedCertificateIsNoAnswer) {
    quillmar::test::TempFolder other;
    test::TlsFake rogue(other.path(), false);
    rogue.on([](const httplib::Request&, httplib::Response& res) {
        res.set_content(json{{"id", USER}}.dump(), "application/json");
    });
    testing::set_graph_base(rogue.base() + "/v1.0");
    EXPECT_EQ(client_.graph_me(), std::unexpected(GraphError::Offline));
    EXPECT_TRUE(rogue.received().empty());
}

// The lookup addresses the site by host, a colon and the site path, and selects only the id. Here
// a 404 gives none, while the same lookup inside read_products gives Failed. Hosts holding a
// slash, colon, question mark or space, or an empty host, are refused without a request.
TEST_F(GraphService, FindPlotwellSite) {
    const std::string target = "/v1.0/sites/contoso.sharepoint.com:/sites/Corvanta-Plotwell-v1?$select=id";
    const std::vector<ReadCase> cases = {
        {"found", 200, json{{"id", SITE}}.dump(), SITE},
        {"404 is none", 404, "{}", std::nullopt},
        {"500 is Failed", 500, "{}", std::unexpected(GraphError::Failed)},
        {"403 is Denied", 403, "{}", std::unexpected(GraphError::Denied)},
        {"malformed id", 200, json{{"id", "contoso"}}.dump(), std::unexpected(GraphError::Offline)},
    };
    for (const auto& c : cases) {
        answer({{target, {c.status, c.body}}});
        EXPECT_EQ(client_.find_plotwell_site("contoso.sharepoint.com"), c.want) << c.name;
    }
    const auto sent = fake_.received().size();
    for (const char* host : {"", "contoso.sharepoint.com/x", "contoso.sharepoint.com:443", "a?b", "a b"})
        EXPECT_EQ(client_.find_plotwell_site(host), std::unexpected(GraphError::Offline)) << host;
    EXPECT_EQ(fake_.received().size(), sent);
}

TEST_F(GraphService, ReadUserPreferencesFormEncodesItsQuery) {
    // The query is form-encoded: $ as %24, slash as %2F, quote as %27 and spaces as +.
    const std::string target = "/v1.0/sites/" + SITE +
                               "/lists/UserPreferences/items?%24expand=fields&%24filter=fields%2FUserId+eq+%27" +
                               USER + "%27";
    std::string upper = USER;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto items = [](std::vector<json> fields) { return list_answer(fields).dump(); };
    // UserId is matched ignoring case but at full length. Items whose Values is not a string are
    // passed over, and the first matching string wins even when an exact-case match comes later.
    const std::vector<ReadCase> cases = {
        {"match differing in case, the one without text passed over", 200,
         items({{{"UserId", GUID_B}, {"Values", "theirs"}},
                {{"UserId", upper}, {"Values", 5}},
                {{"UserId", upper}, {"Values", "mine"}},
                {{"UserId", USER}, {"Values", "later"}}}),
         "mine"},
        {"longer id is no match", 200, items({{{"UserId", USER + "0"}, {"Values", "x"}}}), std::nullopt},
        {"no match", 200, items({{{"UserId", GUID_B}, {"Values", "x"}}}), std::nullopt},
        {"404 is none", 404, "{}", std::nullopt},
        {"500", 500, "{}", std::unexpected(GraphError::Failed)},
        {"401", 401, "{}", std::unexpected(GraphError::Denied)},
        {"value missing", 200, "{}", std::unexpected(GraphError::Offline)},
    };
    for (const auto& c : cases) {
        answer({{target, {c.status, c.body}}});
        EXPECT_EQ(client_.read_user_preferences(SITE, USER), c.want) << c.name;
    }
    const auto sent = fake_.received().size();
    // A malformed site id, or a user id holding a quote, is refused before any request is sent.
    EXPECT_EQ(client_.read_user_preferences("contoso", USER), std::unexpected(GraphError::Offline));
    EXPECT_EQ(client_.read_user_preferences(SITE, USER + "' or 1 eq 1"), std::unexpected(GraphError::Offline));
    EXPECT_EQ(fake_.received().size(), sent);
}

// A valid SiteId is returned without a second request. Unlike the preferences query, this query is
// sent with $ unencoded.
TEST_F(GraphService, ReadProductsWithASiteIdAsksOnce) {
    const std::string list = "/v1.0/sites/" + SITE + "/lists/Products/items?$expand=fields&$top=200";
    answer({{list, {200, list_answer({{{"Product", PRODUCT}, {"Status", "enabled"}, {"SiteId", TEAM_SITE}}}).dump()}}});
    EXPECT_EQ(client_.read_products(SITE), found(TEAM_SITE));
    EXPECT_EQ(targets(), std::vector<std::string>{"GET " + list});
}

// A SiteUrl entry costs a second request that looks up the site by host and path. A 404 from that
// lookup is Failed, not none, since the enabled entry named that site.
TEST_F(GraphService, ReadProductsResolvesASiteAddress) {
    const std::string list = "/v1.0/sites/" + SITE + "/lists/Products/items?$expand=fields&$top=200";
    const std::string lookup = "/v1.0/sites/contoso.sharepoint.com:/sites/Team?$select=id";
    const std::string entry =
        list_answer({{{"Product", PRODUCT}, {"Status", "enabled"}, {"SiteId", "x"},
                   {"SiteUrl", "https://Contoso.sharepoint.com/sites/Team/"}}})
            .dump();
    answer({{list, {200, entry}}, {lookup, {200, json{{"id", TEAM_SITE}}.dump()}}});
    EXPECT_EQ(client_.read_products(SITE), found(TEAM_SITE));
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET " + list, "GET " + lookup}));

    const std::vector<ReadCase> lookups = {
        {"404 is Failed", 404, "{}", std::unexpected(GraphError::Failed)},
        {"403 is Denied", 403, "{}", std::unexpected(GraphError::Denied)},
        {"malformed id", 200, json{{"id", "x"}}.dump(), std::unexpected(GraphError::Offline)},
    };
    for (const auto& c : lookups) {
        answer({{list, {200, entry}}, {lookup, {c.status, c.body}}});
        EXPECT_EQ(client_.read_products(SITE), c.want) << c.name;
    }
}

TEST_F(GraphService, ReadProductsAnswers) {
    const std::string list = "/v1.0/sites/" + SITE + "/lists/Products/items?$expand=fields&$top=200";
    const std::vector<ReadCase> cases = {
        {"capital E decides even before an enabled entry", 200,
         list_answer({{{"Product", PRODUCT}, {"Status", "Enabled"}, {"SiteId", TEAM_SITE}},
                   {{"Product", PRODUCT}, {"Status", "enabled"}, {"SiteId", TEAM_SITE}}})
             .dump(),
         std::nullopt},
        {"address with a port", 200,
         list_answer({{{"Product", PRODUCT}, {"Status", "enabled"}, {"SiteUrl", "https://c.sharepoint.com:443/sites/T"}}})
             .dump(),
         std::unexpected(GraphError::Failed)},
        {"list missing is Failed", 404, "{}", std::unexpected(GraphError::Failed)},
        {"403", 403, "{}", std::unexpected(GraphError::Denied)},
        {"not JSON", 200, "nope", std::unexpected(GraphError::Offline)},
    };
    // Each case sends exactly one request: an entry that cannot be used is not followed by a
    // lookup.
    for (const auto& c : cases) {
        answer({{list, {c.status, c.body}}});
        const auto before = fake_.received().size();
        EXPECT_EQ(client_.read_products(SITE), c.want) << c.name;
        EXPECT_EQ(fake_.received().size(), before + 1) << c.name;
    }
    EXPECT_EQ(client_.read_products("not a site"), std::unexpected(GraphError::Offline));
}

// The eTag is read from the item at drive/root: plus the path. A 404 gives none, a 500 gives
// Failed and a non-string eTag gives Offline.
TEST_F(GraphService, ReadETag) {
    const std::string target =
        "/v1.0/sites/" + SITE + "/drive/root:/machines/" + GUID_A + "/inventory/service_info.json?$select=eTag";
    const std::string path = "machines/" + GUID_A + "/inventory/service_info.json";
    answer({{target, {200, R"({"eTag":"\"{1A},4\""})"}}});
    EXPECT_EQ(client_.read_etag(SITE, path), found("\"{1A},4\""));
    answer({{target, {404, "{}"}}});
    EXPECT_EQ(client_.read_etag(SITE, path), found(std::nullopt));
    answer({{target, {500, "{}"}}});
    EXPECT_EQ(client_.read_etag(SITE, path), std::unexpected(GraphError::Failed));
    answer({{target, {200, R"({"eTag":1})"}}});
    EXPECT_EQ(client_.read_etag(SITE, path), std::unexpected(GraphError::Offline));

    // Nothing in a path can end it early or climb out of the drive.
    answer({});
    EXPECT_EQ(client_.read_etag(SITE, "a b/c?d#e:f%"), std::unexpected(GraphError::Failed));
    // Slashes are kept, while space, ?, #, : and % are percent-encoded, so none of them can end
    // the path or start a query.
    EXPECT_EQ(targets().back(), "GET /v1.0/sites/" + SITE + "/drive/root:/a%20b/c%3Fd%23e%3Af%25?$select=eTag");
    const auto sent = fake_.received().size();
    // Paths with "." or ".." segments, or a malformed site id, are refused without a request.
    EXPECT_EQ(client_.read_etag(SITE, "machines/../../x"), std::unexpected(GraphError::Offline));
    EXPECT_EQ(client_.read_etag(SITE, "./x"), std::unexpected(GraphError::Offline));
    EXPECT_EQ(client_.read_etag("bad", path), std::unexpected(GraphError::Offline));
    EXPECT_EQ(fake_.received().size(), sent);
}

// Uploads are PUT to the path plus ":/content" with the JSON body and Content-Type. If-Match is
// sent only when an eTag is given.
TEST_F(GraphService, UploadFile) {
    const std::string target = "/v1.0/sites/" + SITE + "/drive/root:/machines/m/inventory/os_info.json:/content";
    const std::string doc = R"({"rows":[]})";
    answer({{target, {201, "{}"}}});
    EXPECT_TRUE(client_.upload_file(SITE, "machines/m/inventory/os_info.json", doc, std::nullopt));
    EXPECT_TRUE(client_.upload_file(SITE, "machines/m/inventory/os_info.json", doc, "\"{1A},4\""));
    auto got = fake_.received();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& r : got) {
        EXPECT_EQ(r.method + " " + r.target, "PUT " + target);
        EXPECT_EQ(r.body, doc);
        EXPECT_EQ(header(r, "Content-Type"), "application/json");
        EXPECT_EQ(header(r, "Authorization"), "Bearer T-secret.token");
    }
    EXPECT_EQ(header(got[0], "If-Match"), "(none)");
    EXPECT_EQ(header(got[1], "If-Match"), "\"{1A},4\"");

    struct Case {
        int status;
        GraphError want;
    };
    // Precondition failed (412), not found and conflict give Failed, and 401 and 403 give Denied.
    for (const auto& c : std::vector<Case>{{412, GraphError::Failed},
                                           {404, GraphError::Failed},
                                           {409, GraphError::Failed},
                                           {401, GraphError::Denied},
                                           {403, GraphError::Denied}}) {
        answer({{target, {c.status, "{}"}}});
        EXPECT_EQ(client_.upload_file(SITE, "machines/m/inventory/os_info.json", doc, "\"e\""), std::unexpected(c.want))
            << c.status;
    }
    // A bad site id, a ".." path, or a newline in the eTag is refused before anything is sent.
    const auto sent = fake_.received().size();
    EXPECT_EQ(client_.upload_file("bad", "x.json", doc, std::nullopt), std::unexpected(GraphError::Offline));
    EXPECT_EQ(client_.upload_file(SITE, "../x.json", doc, std::nullopt), std::unexpected(GraphError::Offline));
    EXPECT_EQ(client_.upload_file(SITE, "x.json", doc, "\"e\"\n"), std::unexpected(GraphError::Offline));
    EXPECT_EQ(fake_.received().size(), sent);
}

}  // namespace
}  // namespace quillmar::auth
