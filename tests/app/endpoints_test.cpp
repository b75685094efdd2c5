/*
 * Exercises the endpoint-list fetch against a real TLS server on the loopback interface. Each
 * FakeService test makes a fresh authority and a localhost certificate signed by it, and writes
 * the authority to a PEM file that options() passes as the fetch's ca_file. The server answers
 * ENDPOINTS_PATH through handler_, which a test replaces with answer or its own lambda before
 * fetching. The tests then check the filtered JSON from fetch_endpoint_config, the text of its
 * errors, and that get_remote_search_endpoints falls back to bundled_endpoint_config whenever the
 * fetch fails. The SiteList tests call the charset parser, the document reader and the bundled
 * list directly, with no server.
 */
#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "app/endpoints.hpp"
#include "core/test_folder.hpp"
#include "core/text.hpp"
#include "polling.hpp"

namespace quillmar::app::endpoints {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// A fresh P-256 key owned by the pointer; a failed generation gives a null Key.
Key make_key() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// Builds one extension from OpenSSL's text syntax and appends it to cert; the context names issuer
// and subject so that values such as "hash" can be worked out from the certificates.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // No config database is attached, so each value string must be complete in itself rather than
    // naming a config section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // Inside this void helper a failed ASSERT returns from the helper only: the test is marked
    // failed and the certificate goes on without the extension.
    ASSERT_NE(ext, nullptr);
    // -1 appends at the end; the certificate keeps its own copy, so the local extension is freed
    // here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `name`, signed by `issuer` (itself when null).
Cert make_cert(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool authority) {
    Cert cert(X509_new(), X509_free);
    // Version value 2 is X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    // One counter for the whole test run, so the authority, the server certificate and those made
    // in later tests get serials 1, 2, 3 and so on, none repeated.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Valid from an hour ago to an hour ahead, so a small clock difference does not make
    // verification fail.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    // The public key is set before the extensions because the subject key identifier "hash" is
    // computed from it.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // A null issuer means self-signed: the issuer name is then the certificate's own subject.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (authority) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signed with the issuer's key when one is given, otherwise with its own; a self-signed call
    // passes null for both issuer and issuer_key.
    X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

// Writes cert as PEM text; a file that cannot be opened fails the test through the ASSERT.
void write_pem(const std::filesystem::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, cert);
    std::fclose(f);
}

// The maker's service, played on 127.0.0.1 by a TLS server whose certificate
// comes from an authority made for this test.
class FakeService : public ::testing::Test {
public:
    // The steps must run in this order: the authority has to exist before it signs the server
    // certificate, and both before the server is built from them.
    void SetUp() override {
        ca_key_ = make_key();
        ca_ = make_cert("Quillmar Test Authority", ca_key_.get(), nullptr, nullptr, true);
        server_key_ = make_key();
        server_cert_ = make_cert("localhost", server_key_.get(), ca_.get(), ca_key_.get(), false);
        ca_file_ = folder_.path() / "authority.pem";
        write_pem(ca_file_, ca_.get());
        server_ = std::make_unique<httplib::SSLServer>(server_cert_.get(), server_key_.get());
        // Records the request's User-Agent and then defers to handler_, so a test can change the
        // answer after the server is already listening.
        server_->Get(std::string(ENDPOINTS_PATH), [this](const httplib::Request& request, httplib::Response& response) {
            user_agent_ = request.get_header_value("User-Agent");
            handler_(response);
        });
        // The system picks a free port on loopback; a non-positive result means nothing was bound.
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // The server listens on its own thread; the loop below waits until it is running so the
        // first request does not reach a port nobody serves yet.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop makes listen_after_bind return, which lets the join finish.
    void TearDown() override {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    // The host is "localhost" rather than the address so that it matches the DNS name in the
    // server certificate; the authority file is the one SetUp wrote.
    FetchOptions options() const {
        FetchOptions o;
        o.host = "localhost:" + std::to_string(port_);
        o.ca_file = ca_file_.string();
        o.time_limit = polling::DEADLINE;
        return o;
    }

    // Replaces handler_ with one that answers this status, body and content type; the lambda owns
    // copies, so answer can be called again between fetches in one test.
    void answer(int status, std::string body, std::string content_type = "application/json") {
        handler_ = [status, body = std::move(body), content_type = std::move(content_type)](httplib::Response& response) {
            response.status = status;
            response.set_content(body, content_type);
        };
    }

    test::TempFolder folder_;
    Key ca_key_{nullptr, EVP_PKEY_free};
    Cert ca_{nullptr, X509_free};
    Key server_key_{nullptr, EVP_PKEY_free};
    Cert server_cert_{nullptr, X509_free};
    std::filesystem::path ca_file_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    // Until a test sets an answer, every request gets status 500.
    std::function<void(httplib::Response&)> handler_ = [](httplib::Response& r) { r.status = 500; };
    std::string user_agent_;
};

// The first entry lists its keys out of order and adds "notes"; metadata adds "extra" and the top
// level adds "more", all of which the expected output leaves out.
constexpr const char* GOOD_LIST = R"({"endpoints":[
  {"notes":"dropped","maxCharacters":300,"status":"beta","urlTemplate":"https://search.example/?q={query}","name":"Example","id":"example"},
  {"id":"plain","name":"Plain","urlTemplate":"http://plain.example/?q={query}","status":"active","maxCharacters":2000}],
 "metadata":{"version":"2027-01-01","extra":true}, "more": 1})";

// The expected dump puts metadata before endpoints and each entry's keys as id, name, urlTemplate,
// status, maxCharacters, with every unknown key dropped.
TEST_F(FakeService, AnswersTheLiveListWithOnlyItsKnownKeysInOrder) {
    answer(200, GOOD_LIST);
    auto live = fetch_endpoint_config(options());
    ASSERT_TRUE(live) << live.error().message;
    // A site that is not https is passed on as it came: the page decides which sites it uses.
    EXPECT_EQ(live->dump(),
              R"({"metadata":{"version":"2027-01-01"},"endpoints":[)"
              R"({"id":"example","name":"Example","urlTemplate":"https://search.example/?q={query}","status":"beta","maxCharacters":300},)"
              R"({"id":"plain","name":"Plain","urlTemplate":"http://plain.example/?q={query}","status":"active","maxCharacters":2000}]})");
    // The handler thread recorded the header this fetch sent.
    EXPECT_EQ(user_agent_, "Quillmar-Desktop");
    // While the fetch succeeds, the fallback-aware call gives the same document as the live fetch.
    EXPECT_EQ(get_remote_search_endpoints(options()), *live);
}

// The command's answer reaches the page in the list's own key order.
TEST_F(FakeService, TheCommandAnswersTheListInItsKeyOrder) {
    answer(200, GOOD_LIST);
    // The command is registered on a fresh dispatcher; its reply comes back only through the
    // call's respond callback.
    handlers::Dispatcher dispatcher;
    ASSERT_TRUE(register_endpoint_commands(dispatcher, options()));
    std::promise<handlers::Reply> replied;
    handlers::Call call;
    call.command = "get_remote_search_endpoints";
    // The promise carries the reply back to the test thread whichever thread the handler responds
    // on.
    call.respond = [&replied](handlers::Reply reply) { replied.set_value(std::move(reply)); };
    ASSERT_TRUE(dispatcher.invoke_handler(std::move(call)));
    auto reply = replied.get_future();
    // Waiting with a limit turns a reply that never comes into a failure instead of a hung test.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto answer = reply.get();
    ASSERT_TRUE(answer);
    // A second fetch serves as the reference: the command's reply must be the same text.
    EXPECT_EQ(answer->dump(), fetch_endpoint_config(options())->dump());
    // rfind at position 0 is a prefix check: the dump must start with metadata and then the first
    // entry's id and name.
    EXPECT_EQ(answer->dump().rfind(R"({"metadata":{"version":"2027-01-01"},"endpoints":[{"id":"example","name":)", 0), 0u)
        << answer->dump();
}

// Each case arranges the server and options; the fetch must then fail with a message holding
// failure_contains, and the fallback-aware call must return the bundled list.
TEST_F(FakeService, FallsBackToTheBundledListOnEveryKindOfFailure) {
    struct Case {
        const char* name;
        std::function<void(FakeService&, FetchOptions&)> arrange;
        const char* failure_contains;
    };
    const Case cases[] = {
        {"status 503", [](FakeService& s, FetchOptions&) { s.answer(503, GOOD_LIST); },
         "Failed to fetch config: 503 Service Unavailable"},
        {"redirect to plain http",
         [](FakeService& s, FetchOptions&) {
             // The redirect is not followed: the failure names the 302 status itself.
             s.handler_ = [](httplib::Response& r) { r.set_redirect("http://127.0.0.1:1/api/config/endpoints"); };
         },
         "Failed to fetch config: 302 Found"},
        {"certificate from another authority",
         [](FakeService& s, FetchOptions& o) {
             // The server still answers correctly with its usual certificate; only the authority
             // the fetch trusts changes.
             s.answer(200, GOOD_LIST);
             auto other_key = make_key();
             // A second self-signed authority that never signed the server certificate, so
             // verification against it fails.
             auto other = make_cert("Other Authority", other_key.get(), nullptr, nullptr, true);
             const auto path = s.folder_.path() / "other.pem";
             write_pem(path, other.get());
             o.ca_file = path.string();
         },
         "certificate"},
        {"oversize body",
         [](FakeService& s, FetchOptions&) { s.answer(200, std::string(MAX_BODY_BYTES + 1, ' ') + GOOD_LIST); },
         "larger than"},
        {"time-out",
         [](FakeService& s, FetchOptions& o) {
             // The handler sleeps 1500 ms while the fetch allows only 300 ms; "imed out" matches
             // the message whether or not it starts with a capital.
             s.handler_ = [](httplib::Response& r) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                 r.set_content(GOOD_LIST, "application/json");
             };
             o.time_limit = std::chrono::milliseconds(300);
         },
         "imed out"},
        {"missing maxCharacters",
         [](FakeService& s, FetchOptions&) {
             // The entry lacks maxCharacters, which the reader requires.
             s.answer(200, R"({"metadata":{"version":"1"},"endpoints":[{"id":"a","name":"A","urlTemplate":"https://a/?q={query}","status":"active"}]})");
         },
         "missing field `maxCharacters`"},
        {"fractional maxCharacters",
         [](FakeService& s, FetchOptions&) {
             // 2000.5 is a number but not a whole one, so it fails the integer check.
             s.answer(200, R"({"metadata":{"version":"1"},"endpoints":[{"id":"a","name":"A","urlTemplate":"https://a/?q={query}","status":"active","maxCharacters":2000.5}]})");
         },
         "not an integer"},
        {"nothing listening", [](FakeService&, FetchOptions& o) { o.host = "127.0.0.1:1"; }, ""},
        {"unknown charset",
         [](FakeService& s, FetchOptions&) { s.answer(200, GOOD_LIST, "application/json; charset=x-no-such-charset"); },
         "error decoding response body: unknown charset \"x-no-such-charset\""},
        {"converter options in the charset",
         [](FakeService& s, FetchOptions&) {
             // The quoted charset carries a converter-style "//IGNORE" suffix; the expected
             // message refuses the charset itself, although the body also ends in a stray 0xFF
             // byte.
             s.answer(200, std::string(GOOD_LIST) + "\xFF", "application/json; charset=\"utf-8//IGNORE\"");
         },
         "error decoding response body: the answer names an unusable charset"},
        {"bytes that are not UTF-8",
         [](FakeService& s, FetchOptions&) {
             std::string list = GOOD_LIST;
             // Swaps the first letter of "Example" for a two-byte sequence that is not valid
             // UTF-8, in a body served with no charset.
             list.replace(list.find("Example"), 1, "\xC3\x28");
             s.answer(200, list);
         },
         "error decoding response body: the body is not valid UTF-8"},
        {"bytes that windows-1252 leaves undefined",
         [](FakeService& s, FetchOptions&) {
             std::string list = GOOD_LIST;
             // Swaps the first letter of "Example" for a single byte that the case name gives as
             // undefined in windows-1252.
             list.replace(list.find("Example"), 1, "\x81");
             s.answer(200, list, "application/json; charset=windows-1252");
         },
         "error decoding response body: the body is not valid windows-1252"},
    };
    // options() is rebuilt for each case, but handler_ carries over from the case before unless
    // arrange replaces it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = options();
        c.arrange(*this, o);
        auto live = fetch_endpoint_config(o);
        ASSERT_FALSE(live);
        // An empty failure_contains, as in the "nothing listening" case, matches any message, so
        // there only the failure and the fallback are checked.
        EXPECT_NE(live.error().message.find(c.failure_contains), std::string::npos) << live.error().message;
        EXPECT_EQ(get_remote_search_endpoints(o), bundled_endpoint_config());
    }
}

// Each status is served with a good body, so only the status can cause the failure, and the
// message must be exactly the prefix plus the code and its phrase.
TEST_F(FakeService, AStatusFailureNamesTheCodeAndItsStandardReasonPhrase) {
    const std::pair<int, const char*> cases[] = {
        {308, "308 Permanent Redirect"},
        {401, "401 Unauthorized"},
        {409, "409 Conflict"},
        {413, "413 Content Too Large"},
        {418, "418 I'm a teapot"},
        {422, "422 Unprocessable Content"},
        {425, "425 Too Early"},
        {451, "451 Unavailable For Legal Reasons"},
        {505, "505 HTTP Version Not Supported"},
        {507, "507 Insufficient Storage"},
        {511, "511 Network Authentication Required"},
        // A code without a standard phrase is named by its number alone.
        {432, "432"},
        {599, "599"},
    };
    for (const auto& [status, text] : cases) {
        SCOPED_TRACE(status);
        // The answer is replaced on every pass while the same server keeps running.
        answer(status, GOOD_LIST);
        auto live = fetch_endpoint_config(options());
        ASSERT_FALSE(live);
        EXPECT_EQ(live.error().message, std::string("Failed to fetch config: ") + text);
    }
}

// `list` (UTF-8) in UTF-16 of the given byte order.
std::string utf16(std::string_view list, bool big_endian) {
    // Converts to UTF-16 code units, then writes each unit as two bytes, high byte first for
    // big-endian: the unit 0x00E9 becomes 00 E9 big-endian and E9 00 little-endian. No byte-order
    // mark is added; the cases prepend one where they want it.
    std::string bytes;
    for (char16_t unit : text::utf8_to_utf16(list)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

TEST_F(FakeService, ReadsTheBodyInTheCharsetTheAnswerNames) {
    // A list whose one name is `name` (UTF-8 here, or as the charset has it).
    auto list = [](std::string_view name) {
        return R"({"metadata":{"version":"v"},"endpoints":[{"id":"cafe","name":")" + std::string(name) +
               R"(","urlTemplate":"https://cafe.example/?q={query}","status":"active","maxCharacters":9}]})";
    };
    // Two bytes, three bytes and a surrogate pair in UTF-16.
    const std::string unicode = "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E";
    // sent is the UTF-8 document; each case re-encodes it or, for windows-1252, builds its own.
    const std::string sent = list(unicode);
    const std::string bom8 = "\xEF\xBB\xBF", bom_le = "\xFF\xFE", bom_be = "\xFE\xFF";
    struct Case {
        const char* name;
        std::string content_type;
        std::string body;
        std::string want_name;
    };
    // The cases cover a named byte order with and without a mark, plain utf-16 told apart by its
    // mark, a mark with no charset at all, a UTF-8 mark, and a charset after a parameter whose
    // quoted value holds a semicolon.
    const Case cases[] = {
        {"UTF-16LE", "application/json; charset=utf-16le", utf16(sent, false), unicode},
        {"UTF-16BE, quoted and in capitals", R"(application/json;CHARSET="UTF-16BE")", utf16(sent, true), unicode},
        {"UTF-16LE with its mark", "application/json; charset=UTF-16LE", bom_le + utf16(sent, false), unicode},
        {"UTF-16 with a little-endian mark", "application/json; charset=utf-16", bom_le + utf16(sent, false), unicode},
        {"UTF-16 with a big-endian mark", "application/json; charset=utf-16", bom_be + utf16(sent, true), unicode},
        {"no charset, a big-endian mark", "application/json", bom_be + utf16(sent, true), unicode},
        {"no charset, a little-endian mark", "application/json", bom_le + utf16(sent, false), unicode},
        {"UTF-8 with its mark", "application/json; charset=utf-8", bom8 + sent, unicode},
        {"no charset, UTF-8 with its mark", "application/json", bom8 + sent, unicode},
        {"windows-1252 after another parameter", R"(application/json; profile="a;b"; charset=Windows-1252)",
         list("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC"},
    };
    // Whatever encoding was sent, the name must arrive as UTF-8 equal to want_name, and the rest
    // of the entry must come through the decoding unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(200, c.body, c.content_type);
        auto live = fetch_endpoint_config(options());
        ASSERT_TRUE(live) << live.error().message;
        ASSERT_EQ((*live)["endpoints"].size(), 1u);
        EXPECT_EQ((*live)["endpoints"][0]["name"], c.want_name);
        EXPECT_EQ((*live)["endpoints"][0]["urlTemplate"], "https://cafe.example/?q={query}");
    }
}

// The parameter name matches in any case and around spaces; a quoted value is unquoted with
// backslash escapes undone; a semicolon inside another parameter's quoted value starts nothing;
// "charsets" is a different name; and "charset=" yields an empty string, unlike a missing
// parameter, which yields nullopt.
TEST(SiteList, FindsTheCharsetParameterOfAContentType) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"application/json", std::nullopt},
        {"application/json; charset=utf-8", "utf-8"},
        {"application/json;Charset=\"UTF-16LE\"", "UTF-16LE"},
        {"application/json; charset = latin1 ", "latin1"},
        {R"(application/json; note="x;charset=no\"pe"; charset="a\"b")", "a\"b"},
        {"application/json; charsets=utf-8", std::nullopt},
        {"application/json; flag; charset=utf-8", "utf-8"},
        {"application/json; charset=", ""},
    };
    for (const auto& [content_type, want] : cases) EXPECT_EQ(content_type_charset(content_type), want) << content_type;
}

// Only the shape of a document is checked: an empty endpoint list is accepted, while a repeated
// key, a wrong type, a missing metadata object, a non-object root or text that is not JSON is
// refused.
TEST(SiteList, ReadsOnlyWellFormedDocuments) {
    struct Case {
        const char* name;
        const char* text;
        bool readable;
    };
    // 2147483648 is one more than the largest signed 32-bit value, so maxCharacters must fit that
    // range.
    const Case cases[] = {
        {"empty list", R"({"metadata":{"version":"v"},"endpoints":[]})", true},
        {"duplicate key", R"({"metadata":{"version":"v"},"endpoints":[],"endpoints":[]})", false},
        {"id not a string", R"({"metadata":{"version":"v"},"endpoints":[{"id":1,"name":"A","urlTemplate":"u","status":"s","maxCharacters":1}]})", false},
        {"maxCharacters above 32 bits", R"({"metadata":{"version":"v"},"endpoints":[{"id":"a","name":"A","urlTemplate":"u","status":"s","maxCharacters":2147483648}]})", false},
        {"maxCharacters as text", R"({"metadata":{"version":"v"},"endpoints":[{"id":"a","name":"A","urlTemplate":"u","status":"s","maxCharacters":"9"}]})", false},
        {"no metadata", R"({"endpoints":[]})", false},
        {"version a number", R"({"metadata":{"version":2},"endpoints":[]})", false},
        {"array", R"([])", false},
        {"not JSON", "<html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_endpoint_config(c.text).has_value(), c.readable);
    }
}

// The shipped list is fixed: its version, nine entries in this id order, each an active https
// template ending in a q={query} parameter.
TEST(SiteList, BundledListHasTheNineShippedHttpsSites) {
    const auto& bundled = bundled_endpoint_config();
    EXPECT_EQ(bundled["metadata"]["version"], "2026-03-31");
    ASSERT_EQ(bundled["endpoints"].size(), 9u);
    const char* ids[] = {"perplexity", "google", "bing", "duckduckgo", "duckai", "chatgpt", "copilot", "claude", "gemini"};
    for (std::size_t i = 0; i < 9; ++i) {
        const auto& site = bundled["endpoints"][i];
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(site["id"], ids[i]);
        const auto url = site["urlTemplate"].get<std::string>();
        EXPECT_EQ(url.rfind("https://", 0), 0u);
        // "{query}" is seven characters, so finding it at size() minus 7 means the template ends
        // with it.
        EXPECT_EQ(url.find("{query}"), url.size() - 7);
        EXPECT_NE(url.find("q={query}"), std::string::npos);
        EXPECT_EQ(site["status"], "active");
    }
    // The dump starts with the metadata key, the same key order the live list is given.
    EXPECT_EQ(bundled.dump().rfind(R"({"metadata":)", 0), 0u);
}

}  // namespace
}  // namespace quillmar::app::endpoints
