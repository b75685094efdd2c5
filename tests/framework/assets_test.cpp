/*
 * Tests how an embedded asset table answers page requests: path resolution with fallback to the
 * main page, brotli decoding, content types, and the policy header built for HTML pages. Requests
 * go through answer_asset_request with a configured policy and a nonce source. counter gives
 * predictable nonces, and system_nonce is used where two requests must get different ones.
 * apply_policy is also tested on its own to show how nonces and script hashes are merged into the
 * header and the page.
 */
#include <gtest/gtest.h>

#include <set>

#include "framework/asset_fixture.hpp"
#include "framework/assets.hpp"

namespace quillmar::framework {
namespace {

using testing::AssetFixture;

const std::string PNG_BYTES = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
// The length is given because the bytes start with NUL, which would end a plain string literal at
// once.
const std::string ICO_BYTES = std::string("\x00\x00\x01\x00\x01\x00", 6);
// The configured policy has a style-src but no script-src.
const std::string POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'";

AssetFixture site() {
    return AssetFixture(
        {
            {"/index.html", "<html>main</html>"},
            {"/indexAlert.html", "<style nonce=\"__QUILLMAR_STYLE_NONCE__\">x</style>"},
            {"/assets/main-AAAA.js", "console.log(1)"},
            {"/styles.CSS", "body{}"},
            {"/quit-icon.ico", ICO_BYTES},
            {"/logo.png", PNG_BYTES},
            {"/docs/index.html", "<html>docs</html>"},
        },
        {"'sha256-one'", "'sha256-two'"});
}

// The count lives in a shared pointer so every copy of the returned source advances one counter:
// counter(7) gives 7, then 8.
NonceSource counter(std::uint64_t start = 100) {
    auto n = std::make_shared<std::uint64_t>(start);
    return [n] { return (*n)++; };
}

TEST(AssetPathResolution, FollowsTheFourRules) {
    auto fixture = site();
    struct Case {
        std::string path, key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/indexAlert", "/indexAlert.html"},
        {"/data/EVENT_LOGS", "/index.html"},
        {"/docs", "/docs/index.html"},
        {"/assets/main-AAAA.js", "/assets/main-AAAA.js"},
        {"assets/main-AAAA.js", "/assets/main-AAAA.js"},
        {"/no/such/file.js", "/index.html"},
    };
    // Empty and "/" give the main page, a path without an extension gets ".html", and a folder
    // gets its index.html. The leading slash is optional, and any unknown path falls back to
    // "/index.html".
    for (const auto& c : cases) {
        auto answer = answer_asset_request(fixture.table(), c.path, POLICY, counter());
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->key, c.key) << c.path;
    }
}

TEST(AssetPathResolution, DamagedFileFallsThroughAndMissingMainPageIsNotFound) {
    // A stream that can't be decoded is treated as missing, so the request falls through to the
    // main page.
    AssetFixture damaged({{"/index.html", "<html>main</html>"}, {"/app.js", "x"}}, {}, {"/app.js"});
    auto answer = answer_asset_request(damaged.table(), "/app.js", POLICY, counter());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->key, "/index.html");

    AssetFixture no_main({{"/indexAlert.html", "a"}, {"/index.html", "main"}}, {}, {"/index.html"});
    // When the main page itself is damaged, a path with no file of its own gets no answer, while
    // other pages are still served.
    EXPECT_FALSE(answer_asset_request(no_main.table(), "/elsewhere", POLICY, counter()));
    EXPECT_TRUE(answer_asset_request(no_main.table(), "/indexAlert", POLICY, counter()));
}

TEST(AssetTable, GetDecompressesAndRejectsDamagedOrTrailingBytes) {
    auto fixture = site();
    EXPECT_EQ(fixture.table().get("/assets/main-AAAA.js"), "console.log(1)");
    // Keys are matched case-sensitively.
    EXPECT_FALSE(fixture.table().get("/assets/MAIN-AAAA.js"));
    std::string stream = testing::brotli("hello");
    auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size()); };
    EXPECT_EQ(brotli_decode(bytes(stream)), "hello");
    // Decoding fails on trailing bytes, on a cut-short stream and on empty input.
    EXPECT_FALSE(brotli_decode(bytes(stream + "x")));
    EXPECT_FALSE(brotli_decode(bytes(stream.substr(0, stream.size() - 1))));
    EXPECT_FALSE(brotli_decode({}));
}

TEST(ContentType, ByMagicBytesThenExtensionIgnoringCase) {
    struct Case {
        std::string key, bytes, type;
    } cases[] = {
        {"/index.html", "<html>", "text/html"},
        {"/a.js", "x", "text/javascript"},
        {"/styles.CSS", "x", "text/css"},
        {"/quit-icon.ico", ICO_BYTES, "image/vnd.microsoft.icon"},
        {"/logo.png", PNG_BYTES, "image/png"},
        {"/renamed.bin", PNG_BYTES, "image/png"},
        {"/icon.ICO", "not an icon", "image/vnd.microsoft.icon"},
        {"/blob", "???", "application/octet-stream"},
    };
    // Magic bytes win over the extension, so PNG bytes named .bin are image/png. Otherwise the
    // extension decides, ignoring case, and anything unknown is application/octet-stream.
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, c.bytes), c.type) << c.key;
}

TEST(PagePolicy, MainPageGetsScriptHashesAndKeepsItsStyleSource) {
    auto fixture = site();
    auto answer = answer_asset_request(fixture.table(), "/index.html", POLICY, counter());
    ASSERT_TRUE(answer && answer->policy);
    EXPECT_EQ(answer->content_type, "text/html");
    // With no script-src configured, one is added with 'self' and the table's hashes in order. The
    // main page has no placeholder, so no nonce appears.
    EXPECT_NE(answer->policy->find("script-src 'self' 'sha256-one' 'sha256-two'"), std::string::npos) << *answer->policy;
    EXPECT_NE(answer->policy->find("style-src 'self' 'unsafe-inline';"), std::string::npos) << *answer->policy;
    EXPECT_EQ(answer->policy->find("nonce"), std::string::npos);
    // Every configured directive survives unchanged.
    for (const char* d : {"default-src 'self'", "img-src 'self' data: blob:", "font-src 'self' data:",
                          "connect-src 'self'", "object-src 'none'", "base-uri 'self'", "form-action 'self'"})
        EXPECT_NE(answer->policy->find(d), std::string::npos) << d;
}

TEST(PagePolicy, AlertPageGetsAFreshStyleNonceInHeaderAndPage) {
    auto fixture = site();
    auto first = answer_asset_request(fixture.table(), "/indexAlert.html", POLICY, system_nonce);
    auto second = answer_asset_request(fixture.table(), "/indexAlert.html", POLICY, system_nonce);
    ASSERT_TRUE(first && second);
    auto nonce_of = [](const AssetAnswer& a) {
        // 7 is the length of nonce=", so start points at the first character of the value.
        auto start = a.body.find("nonce=\"") + 7;
        return a.body.substr(start, a.body.find('"', start) - start);
    };
    std::string n1 = nonce_of(*first), n2 = nonce_of(*second);
    // Two requests through system_nonce must give different values.
    EXPECT_NE(n1, n2);
    EXPECT_EQ(first->body.find("__QUILLMAR_STYLE_NONCE__"), std::string::npos);
    // The nonce replaces the placeholder in the page and is appended to the configured style-src.
    EXPECT_NE(first->policy->find("style-src 'self' 'unsafe-inline' 'nonce-" + n1 + "'"), std::string::npos)
        << *first->policy;
    EXPECT_TRUE(std::all_of(n1.begin(), n1.end(), ::isdigit)) << n1;
}

TEST(PagePolicy, ScriptFilesCarryNoPolicy) {
    auto fixture = site();
    auto answer = answer_asset_request(fixture.table(), "/assets/main-AAAA.js", POLICY, counter());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->content_type, "text/javascript");
    // Non-HTML answers carry no policy header.
    EXPECT_FALSE(answer->policy);
}

TEST(ApplyPolicy, NoncesInOrderThenHashesAndScriptSrcCreatedWhenMissing) {
    std::vector<std::string> hashes{"'sha256-a'", "'sha256-b'"};
    std::string page = "<script nonce=\"__QUILLMAR_SCRIPT_NONCE__\"></script><script nonce=\"__QUILLMAR_SCRIPT_NONCE__\">";
    auto result = apply_policy("default-src 'self'", hashes, {}, page, counter(7));
    // Nonces come first, one for each placeholder in page order, then the hashes. When script-src
    // is missing it is appended after "; ".
    EXPECT_EQ(result.header, "default-src 'self'; script-src 'self' 'nonce-7' 'nonce-8' 'sha256-a' 'sha256-b'");
    EXPECT_EQ(result.page, "<script nonce=\"7\"></script><script nonce=\"8\">");

    // 'self' is not added twice; a part with nothing to add is left as configured.
    auto kept = apply_policy("script-src 'self' x;  style-src a", hashes, {}, "", counter());
    // The hashes go at the end of the existing script-src, and the double space before style-src
    // becomes one.
    EXPECT_EQ(kept.header, "script-src 'self' x 'sha256-a' 'sha256-b'; style-src a");
    auto untouched = apply_policy("default-src 'self'", {}, {}, "<p>", counter());
    EXPECT_EQ(untouched.header, "default-src 'self'");
}

}  // namespace
}  // namespace quillmar::framework
