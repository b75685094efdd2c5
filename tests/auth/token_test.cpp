/*
 * Tests turning token endpoint answers into sign-in fields or refresh results, the cleaning of
 * error codes and display texts, and refresh_access_token against a local HTTPS fake. The
 * TokenEndpoint fixture points the identity base and the trusted CA file at the fake and resets
 * both on teardown; each test sets the fake's answer, then checks what the fake received and what
 * the saved sign-in file holds afterwards. Further tests cover concurrent refreshes, a record
 * switched off, replaced or damaged while a request is out, refused redirects and untrusted
 * certificates, and the form encoder and header check of the HTTP helper.
 */
#include "auth/token.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "auth/auth_fixture.hpp"
#include "auth/http.hpp"
#include "auth/mod.hpp"
#include "auth/signin.hpp"
#include "auth/tls_fake.hpp"
#include "logger.hpp"

namespace quillmar::auth {
namespace {

// Builds an id token as three dot-joined parts: a fixed header segment, the claims as base64url,
// and the text sig.
std::string id_token(std::string_view claims) { return "eyJhbGciOiJub25lIn0." + base64url_encode(claims) + ".sig"; }

// A token answer carrying refresh token R and the given id token.
std::string token_body(std::string_view id) {
    return nlohmann::json{{"refresh_token", "R"}, {"id_token", std::string(id)}, {"token_type", "Bearer"}}.dump();
}

TEST(ParseTokenResponse, AnswersAndClaims) {
    using Kind = ExchangeFailure::Kind;
    const std::string tid = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    const std::string oid = "00000000-1111-2222-3333-444444444444";
    struct Case {
        const char* name;
        long status;
        std::string body;
        std::expected<SignInFields, ExchangeFailure> want;
    };
    // The name holds a tab and a newline that cleaning drops, giving AnnExample, and the
    // upper-case tid comes back lower-case.
    const std::string claims_ok = nlohmann::json{{"tid", tid}, {"oid", oid}, {"name", "Ann\tEx\nample"},
                                                 {"preferred_username", "ann@upn"}, {"email", "ann@mail"}}
                                      .dump();
    // The payload is followed by '=', which makes it unreadable, so no claim is taken while the
    // refresh token is still kept.
    const std::string padded = "h." + base64url_encode(R"({"tid":"x"})") + "=.s";
    // An error field refuses even at 200 beside a refresh token, its code is cleaned (the newline
    // goes) and error_description is never kept. Without a string error, a non-200 status or a
    // body that is not JSON is DidNotComplete. A claim of the wrong type drops every claim, and so
    // does a tid of 35 characters or an oid holding g, while an id token without a second dot
    // still yields its name.
    const std::vector<Case> cases = {
        {"refused with 400", 400, R"({"error":"invalid_grant\nmore","error_description":"secret text"})",
         std::unexpected(ExchangeFailure{Kind::Refused, "invalid_grantmore"})},
        {"refused with 200", 200, R"({"error":"consent_required","refresh_token":"R"})",
         std::unexpected(ExchangeFailure{Kind::Refused, "consent_required"})},
        {"500 not JSON", 500, "<html>oops</html>", std::unexpected(ExchangeFailure{Kind::DidNotComplete, {}})},
        {"503 JSON without error", 503, R"({"refresh_token":"R"})", std::unexpected(ExchangeFailure{Kind::DidNotComplete, {}})},
        {"error of another type", 400, R"({"error":5})", std::unexpected(ExchangeFailure{Kind::DidNotComplete, {}})},
        {"empty refresh token", 200, R"({"refresh_token":""})", std::unexpected(ExchangeFailure{Kind::NoRefreshToken, {}})},
        {"no refresh token", 200, R"({"access_token":"A"})", std::unexpected(ExchangeFailure{Kind::NoRefreshToken, {}})},
        {"all claims", 200, token_body(id_token(claims_ok)),
         SignInFields{"R", "AnnExample", "ann@mail", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", oid}},
        {"preferred_username stands in for email", 200, token_body(id_token(R"({"preferred_username":"ann@upn"})")),
         SignInFields{"R", std::nullopt, "ann@upn", std::nullopt, std::nullopt}},
        {"email cleaned to nothing", 200, token_body(id_token(R"({"email":"\u0001","preferred_username":"ann@upn"})")),
         SignInFields{"R", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"padded payload", 200, token_body(padded), SignInFields{"R", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"no dot", 200, token_body("abc"), SignInFields{"R", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"payload without second dot", 200, token_body("h." + base64url_encode(R"({"name":"Ann"})")),
         SignInFields{"R", "Ann", std::nullopt, std::nullopt, std::nullopt}},
        {"claim of another type", 200, token_body(id_token(R"({"name":"Ann","tid":7})")),
         SignInFields{"R", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"tid of 35 characters, oid with g", 200,
         token_body(id_token(R"({"tid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeee","oid":"g0000000-1111-2222-3333-444444444444"})")),
         SignInFields{"R", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    // The case name is streamed into the failure message so a mismatch names its case.
    for (const auto& c : cases) EXPECT_EQ(parse_token_response(c.status, c.body), c.want) << c.name;
}

TEST(CleanTexts, ErrorCodesAndDisplayTexts) {
    // Control bytes, the colon and the blank are dropped while underscore stays; a 100-character
    // code is cut to 64.
    EXPECT_EQ(clean_error_code("invalid_grant\r\nAADSTS70000: x"), "invalid_grantAADSTS70000x");
    EXPECT_EQ(clean_error_code(std::string(100, 'a')), std::string(64, 'a'));
    // Display texts lose control characters, DEL and C1 (U+0085 here) included, keep the no-break
    // space, and are cut to 200 characters.
    EXPECT_EQ(clean_display_text("Ann\tB\nC\x7f"), "AnnBC");
    EXPECT_EQ(clean_display_text("a\xc2\x85" "b\xc2\xa0" "c"), "ab\xc2\xa0" "c");  // C1 dropped, NBSP kept
    EXPECT_EQ(clean_display_text(std::string(300, 'x')), std::string(200, 'x'));
    // 200 characters, not bytes.
    std::string wide;
    // 250 two-byte characters; the first 200 of them are 400 bytes.
    for (int i = 0; i < 250; ++i) wide += "\xc3\xa9";
    EXPECT_EQ(clean_display_text(wide), wide.substr(0, 400));
}

TEST(ParseRefreshResponse, Answers) {
    // An empty rotated refresh token counts as none; an error field is a refusal even at 200,
    // while an empty access token, a 429 or a duplicated access_token key fail without being
    // refusals.
    auto good = parse_refresh_response(200, R"({"access_token":"A","refresh_token":"N","expires_in":3599})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->access_token, "A");
    EXPECT_EQ(good->rotated_refresh_token, "N");
    EXPECT_EQ(parse_refresh_response(200, R"({"access_token":"A","refresh_token":""})")->rotated_refresh_token,
              std::nullopt);
    EXPECT_TRUE(parse_refresh_response(200, R"({"error":"invalid_grant","access_token":"A"})").error().refused);
    EXPECT_FALSE(parse_refresh_response(200, R"({"access_token":""})").error().refused);
    EXPECT_FALSE(parse_refresh_response(429, R"({"access_token":"A"})").error().refused);
    EXPECT_FALSE(parse_refresh_response(200, R"({"access_token":"A","access_token":"B"})").error().refused);
}

class TokenEndpoint : public test::AuthWorld {
protected:
    // The fake writes its CA file into the test home; the identity base and CA file are pointed at
    // it here and reset in the destructor, so later tests reach neither.
    TokenEndpoint() : fake_(home_.path()) {
        testing::set_identity_base(fake_.base());
        http_testing_ca(fake_.ca_file());
    }
    ~TokenEndpoint() override {
        testing::set_identity_base(std::nullopt);
        http_testing_ca(std::nullopt);
    }
    static void http_testing_ca(std::optional<std::filesystem::path> file) { auth::testing::set_ca_file(std::move(file)); }

    // Answers every token request with `status` and `body`.
    void answer(int status, std::string body) {
        fake_.on([status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    test::TlsFake fake_;
};

TEST_F(TokenEndpoint, GoodRefreshStoresTheRotatedToken) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-old", true)));
    answer(200, R"({"token_type":"Bearer","access_token":"A-1","refresh_token":"R-new"})");
    auto token = refresh_access_token();
    ASSERT_TRUE(token) << static_cast<int>(token.error());
    EXPECT_EQ(*token, "A-1");
    auto got = fake_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/organizations/oauth2/v2.0/token");
    // The refresh form sends client_id, grant_type, refresh_token and scope in that order, the
    // scope's blank as '+'.
    EXPECT_EQ(got[0].body,
              "client_id=11111111-2222-3333-4444-555555555555&grant_type=refresh_token&refresh_token=R-old"
              "&scope=User.Read+Sites.Selected");
    // The rotated token replaces the old one and display sync stays on.
    EXPECT_EQ(*load_saved_sign_in(folder()).value(), saved("R-new", true));

    // Without a rotated token nothing is written.
    answer(200, R"({"access_token":"A-2"})");
    const auto before = read_raw();
    EXPECT_EQ(refresh_access_token(), "A-2");
    EXPECT_EQ(read_raw(), before);
}

TEST_F(TokenEndpoint, FailuresMapToTheirValues) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        TokenFailure want;
    };
    // Only an error field maps to Refused and logs the refused warning; every other bad answer, a
    // body longer than TOKEN_BODY_CAP included, is NoAnswer, and none changes the saved file.
    const std::vector<Case> cases = {
        {"invalid_grant", 400, R"({"error":"invalid_grant","error_description":"AADSTS700082 expired"})",
         TokenFailure::Refused},
        {"refused with 200", 200, R"({"error":"interaction_required","access_token":"A"})", TokenFailure::Refused},
        {"throttled", 429, R"({"access_token":"A"})", TokenFailure::NoAnswer},
        {"server error not JSON", 503, "Service Unavailable", TokenFailure::NoAnswer},
        {"500 JSON without error", 500, R"({"x":1})", TokenFailure::NoAnswer},
        {"no access token", 200, R"({"refresh_token":"R-new"})", TokenFailure::NoAnswer},
        {"oversize body", 200, R"({"access_token":"A","pad":")" + std::string(TOKEN_BODY_CAP, 'x') + "\"}",
         TokenFailure::NoAnswer},
    };
    ASSERT_TRUE(save_sign_in(folder(), saved("R-old", true)));
    const auto before = read_raw();
    for (const auto& c : cases) {
        answer(c.status, c.body);
        logger::CaptureLog log(logger::Level::Warn);
        auto token = refresh_access_token();
        ASSERT_FALSE(token) << c.name;
        EXPECT_EQ(token.error(), c.want) << c.name;
        EXPECT_EQ(log.count(logger::Level::Warn, "Display sync: Microsoft refused the saved sign-in"),
                  c.want == TokenFailure::Refused ? 1u : 0u)
            << c.name;
        EXPECT_EQ(read_raw(), before) << c.name;
    }
}

TEST_F(TokenEndpoint, RedirectIsNotFollowed) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-old", true)));
    // A 307 to another path must not be followed: the fake sees only the first request and the
    // refresh is NoAnswer, though the other path would answer with a token.
    fake_.on([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/elsewhere") {
            res.set_content(R"({"access_token":"A"})", "application/json");
        } else {
            res.set_redirect("/elsewhere", 307);
        }
    });
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::NoAnswer));
    auto got = fake_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/organizations/oauth2/v2.0/token");
}

TEST_F(TokenEndpoint, UntrustedCertificateIsRefused) {
    const auto rogue_folder = home_.path() / "rogue";
    std::filesystem::create_directory(rogue_folder);
    // The rogue server's certificate chains to an authority not in the CA file, so no request
    // reaches its handler and the refresh is NoAnswer.
    test::TlsFake rogue(rogue_folder, false);
    testing::set_identity_base(rogue.base());
    rogue.on([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":"A"})", "application/json");
    });
    ASSERT_TRUE(save_sign_in(folder(), saved("R-old", true)));
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::NoAnswer));
    EXPECT_TRUE(rogue.received().empty());
}

TEST_F(TokenEndpoint, UnavailableWithoutAnOnStanding) {
    // Each of the four conditions ends the refresh before any request, as the fake's empty record
    // shows.
    answer(200, R"({"access_token":"A"})");
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::Unavailable));  // no saved sign-in
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::Unavailable));  // display sync off
    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    testing::set_application_identifier("  ");
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::Unavailable));  // not configured
    testing::set_application_identifier("id");
    platform::set_is_user_an_admin_override(true);
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::Unavailable));  // elevated
    EXPECT_TRUE(fake_.received().empty());
}

TEST_F(TokenEndpoint, SwitchedOffDuringTheRequestStillStoresTheRotatedToken) {
    // Switching display sync off while the request is out ends the refresh as Unavailable, yet the
    // rotated token is still written, with display sync left off.
    ASSERT_TRUE(save_sign_in(folder(), saved("R-old", true)));
    fake_.on([](const httplib::Request&, httplib::Response& res) {
        // The request is out without TOKEN_LOCK held, and under REFRESH_LOCK.
        EXPECT_TRUE(switch_off_display_sync());
        EXPECT_FALSE(REFRESH_LOCK().try_lock());
        res.set_content(R"({"access_token":"A","refresh_token":"R-new"})", "application/json");
    });
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::Unavailable));
    EXPECT_EQ(*load_saved_sign_in(folder()).value(), saved("R-new", false));
}

// A record replaced by another sign-in while the request is out is kept as it is, and the refresh
// is Unavailable.
TEST_F(TokenEndpoint, ReplacedRecordIsLeftAlone) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-old", true)));
    auto other = saved("R-other", true);
    other.email = "bob@example.com";
    fake_.on([&](const httplib::Request&, httplib::Response& res) {
        EXPECT_TRUE(save_sign_in(folder(), other));
        res.set_content(R"({"access_token":"A","refresh_token":"R-new"})", "application/json");
    });
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::Unavailable));
    EXPECT_EQ(*load_saved_sign_in(folder()).value(), other);
}

// The record turns damaged during the request, so the rotated token is not stored: the refresh is
// NotSaved and the damaged-record warning is logged once.
TEST_F(TokenEndpoint, RotatedTokenThatCannotBeSavedIsNotSaved) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-old", true)));
    fake_.on([&](const httplib::Request&, httplib::Response& res) {
        write_sealed(R"({"v":1})");
        res.set_content(R"({"access_token":"A","refresh_token":"R-new"})", "application/json");
    });
    logger::CaptureLog log(logger::Level::Warn);
    EXPECT_EQ(refresh_access_token(), std::unexpected(TokenFailure::NotSaved));
    EXPECT_EQ(log.count(logger::Level::Warn,
                        "Display sync: the saved sign-in could not be read: the saved sign-in is damaged"),
              1u);
}

// Two threads refresh at once; the handler counts requests in flight and checks each sends the
// token the previous one rotated. Worked: the first sends R-0 and stores R-1, the second sends R-1
// and stores R-2, so most stays 1 and the file ends at R-2 only if the refreshes run one after the
// other.
TEST_F(TokenEndpoint, TwoRefreshesRunOneAfterTheOther) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-0", true)));
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    std::atomic<int> served{0};
    fake_.on([&](const httplib::Request& req, httplib::Response& res) {
        int now = ++in_flight;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        int n = ++served;
        --in_flight;
        EXPECT_EQ(req.get_param_value("refresh_token"), "R-" + std::to_string(n - 1));
        res.set_content(nlohmann::json{{"access_token", "A"}, {"refresh_token", "R-" + std::to_string(n)}}.dump(),
                        "application/json");
    });
    std::expected<std::string, TokenFailure> first, second;
    std::thread a([&] { first = refresh_access_token(); });
    std::thread b([&] { second = refresh_access_token(); });
    a.join();
    b.join();
    EXPECT_EQ(first, "A");
    EXPECT_EQ(second, "A");
    EXPECT_EQ(most, 1);
    EXPECT_EQ(load_saved_sign_in(folder()).value()->refresh_token, "R-2");
}

TEST_F(TokenEndpoint, ExchangeSendsTheCodeGrant) {
    answer(200, token_body(id_token(R"({"name":"Ann","email":"ann@x"})")));
    // Worked encoding: code C&=1 is sent as C%26%3D1, the redirect URI's ':' and '/' as %3A and
    // %2F, in the order client_id, grant_type, code, redirect_uri, code_verifier, scope.
    auto fields = exchange_authorization_code("cid", "C&=1", "http://127.0.0.1:5000/", "V", "openid profile");
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (SignInFields{"R", "Ann", "ann@x", std::nullopt, std::nullopt}));
    EXPECT_EQ(fake_.received().at(0).body,
              "client_id=cid&grant_type=authorization_code&code=C%26%3D1"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2F&code_verifier=V&scope=openid+profile");
}

TEST_F(TokenEndpoint, NoSecretReachesTheLog) {
    // Tokens, and an error description repeating them, pass through a success, a refusal and a
    // state load; no line may hold the secret marker, and every line must carry the auth target.
    logger::CaptureLog log(logger::Level::Trace);
    ASSERT_TRUE(save_sign_in(folder(), saved("R-secret-1", true)));
    answer(200, R"({"access_token":"A-secret-2","refresh_token":"R-secret-3"})");
    EXPECT_TRUE(refresh_access_token());
    answer(400, R"({"error":"invalid_grant","error_description":"R-secret-3 A-secret-2"})");
    EXPECT_FALSE(refresh_access_token());
    (void)load_auth_state();
    ASSERT_FALSE(log.records().empty());
    for (const auto& r : log.records()) {
        EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
        EXPECT_EQ(r.target, "quillmar_lib::auth");
    }
}

// Only letters, digits and * - . _ stay as they are; a blank becomes '+', so a literal '+' must be
// %2B, and '~' is escaped too.
TEST(Http, FormEncodingKeepsOnlyTheFormSerializersSafeBytes) {
    struct Case {
        const char* name;
        FormPairs pairs;
        const char* encoded;
    };
    const Case cases[] = {
        {"letters, digits and *-._ stay", {{"k", "aZ09*-._"}}, "k=aZ09*-._"},
        {"tilde is escaped", {{"k", "a~b"}}, "k=a%7Eb"},
        {"blank becomes plus, plus is escaped", {{"scope", "openid profile+x"}}, "scope=openid+profile%2Bx"},
        {"reserved bytes are escaped", {{"u", "http://h/?a=1&b"}}, "u=http%3A%2F%2Fh%2F%3Fa%3D1%26b"},
        {"non-ASCII as UTF-8 bytes", {{"n", "\xC3\xA9"}}, "n=%C3%A9"},
        {"names are encoded too, pairs keep their order", {{"a b", "1"}, {"~", "*"}}, "a+b=1&%7E=*"},
        {"empty value", {{"k", ""}}, "k="},
    };
    for (const auto& c : cases) EXPECT_EQ(form_encode(c.pairs), c.encoded) << c.name;
}

TEST(Http, RefusesHeaderValuesWithControlCharacters) {
    // A CR LF inside a header value is refused with this exact message; a plain http URL is
    // refused as well, and port 1 on loopback is used so nothing answers.
    auto sent = post_form("https://127.0.0.1:1/", {}, {{"Authorization", "Bearer A\r\nX-Evil: 1"}},
                          std::chrono::seconds(1), 10);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "a request header holds a control character");
    EXPECT_FALSE(post_form("http://127.0.0.1:1/", {}, {}, std::chrono::seconds(1), 10));  // https only
}

}  // namespace
}  // namespace quillmar::auth
