/*
 * Adds to AuthWorld a fake identity platform served over TLS, and a browser that follows each
 * authorize page the program opens back to the program's loopback listener. Construction points
 * the identity base and CA file at the TLS fake, routes its requests to serve, and replaces the
 * browser opener with open; the destructor joins browser threads before removing those overrides.
 * serve records what the authorize request carried and redirects with a code made from the state;
 * the token endpoint grants only when the code, the redirect address and the PKCE verifier match.
 * Fields guarded by lock_ are shared by the test thread, browser threads and the server's handler,
 * and tests set deny_, browser_answers_ and the refresh fields to steer outcomes.
 */
#pragma once
// A browser sign-in world: the identity platform's stand-in over TLS and a
// stand-in browser that follows the pages the program opens.
#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "auth/auth_fixture.hpp"
#include "auth/http.hpp"
#include "auth/signin.hpp"
#include "auth/tls_fake.hpp"
#include "polling.hpp"

namespace quillmar::auth::test {

using namespace std::chrono_literals;

inline std::string b64url(const unsigned char* bytes, std::size_t size) {
    // EVP_EncodeBlock writes four characters per started group of three bytes plus a NUL, hence
    // the extra byte. A 32-byte digest needs 45 bytes, returns 44 characters, and is 43 once its
    // one '=' is stripped.
    std::string b64(4 * ((size + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), bytes, static_cast<int>(size));
    b64.resize(static_cast<std::size_t>(n));
    // Switches to the URL-safe alphabet, as the PKCE challenge and JWT segments use it.
    for (char& c : b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    return b64;
}

// The S256 PKCE challenge: the base64url form of the SHA-256 digest of the verifier, with no
// padding.
inline std::string sha256_base64url(std::string_view text) {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    return b64url(digest, len);
}

// The ID token has a fixed header segment, the given claims encoded as its payload, and a literal
// signature, so only its claims carry meaning here.
inline std::string token_answer(std::string_view claims) {
    const std::string id = "eyJhbGciOiJub25lIn0." +
                           b64url(reinterpret_cast<const unsigned char*>(claims.data()), claims.size()) + ".sig";
    return nlohmann::json{{"refresh_token", "R-secret-refresh"}, {"access_token", "A-secret-access"}, {"id_token", id}}
        .dump();
}

// The stand-in's query parser leaves a form's "+" as it is.
inline std::string plus_to_blank(std::string text) {
    std::replace(text.begin(), text.end(), '+', ' ');
    return text;
}

// The identity platform's stand-in: an authorize page that redirects to the
// loopback address, and a token endpoint that checks the code, the redirect
// address and the PKCE verifier against what the authorize page was given,
// and answers a refresh grant as told. The stand-in browser follows every
// page the program opens unless told not to.
class BrowserWorld : public AuthWorld {
protected:
    // Every override set here points at this instance, which is why the destructor must undo them.
    BrowserWorld() : fake_(home_.path()) {
        testing::set_identity_base(fake_.base());
        auth::testing::set_ca_file(fake_.ca_file());
        fake_.on([this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        set_browser_opener([this](const std::string& url) { return open(url); });
    }
    ~BrowserWorld() override {
        // The browser threads are joined first, so none of them still uses the fake or this object
        // while the overrides are removed.
        join_browsers();
        set_browser_opener(nullptr);
        testing::set_redirect_timeout(std::nullopt);
        testing::set_identity_base(std::nullopt);
        auth::testing::set_ca_file(std::nullopt);
    }

    Status open(const std::string& url) {
        std::lock_guard guard(lock_);
        opened_.push_back(url);
        if (!browser_answers_) return {};
        // The thread captures a copy of url, because the caller's string may be gone before the
        // thread reads it.
        browsers_.emplace_back([this, url] { follow(url); });
        return {};
    }

    // The program answers before the browser has read its page: wait for it.
    void join_browsers() {
        std::vector<std::thread> running;
        {
            std::lock_guard guard(lock_);
            // The threads are moved out under the lock and joined outside it, because follow takes
            // lock_ at its end; joining while holding the lock would block forever.
            running.swap(browsers_);
        }
        for (auto& t : running) t.join();
    }

    // What a browser does: load the authorize page, follow its redirect.
    void follow(const std::string& url) {
        ASSERT_TRUE(url.starts_with(fake_.base()));
        httplib::SSLClient idp(fake_.base().substr(8, fake_.base().rfind(':') - 8),
                               std::stoi(fake_.base().substr(fake_.base().rfind(':') + 1)));
        idp.set_ca_cert_path(fake_.ca_file().string());
        auto page = idp.Get(url.substr(fake_.base().size()));
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 302);
        const std::string location = page->get_header_value("Location");
        ASSERT_TRUE(location.starts_with("http://localhost:"));
        const auto slash = location.find('/', 17);
        const int port = std::stoi(location.substr(17, slash - 17));
        httplib::Client loopback("127.0.0.1", port);
        // Connects to the loopback address but sends the Host header the redirect named, so the
        // listener sees the address it advertised.
        auto done = loopback.Get(location.substr(slash), {{"Host", "localhost:" + std::to_string(port)}});
        ASSERT_TRUE(done);
        std::lock_guard guard(lock_);
        loopback_pages_.push_back(done->body);
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock_);
        if (req.path == "/organizations/oauth2/v2.0/authorize") {
            scope_ = plus_to_blank(req.get_param_value("scope"));
            login_hint_ = req.has_param("login_hint") ? std::optional(req.get_param_value("login_hint")) : std::nullopt;
            // shaped requires every parameter the program must send; either of the two accepted
            // scope lists will do.
            bool shaped = req.get_param_value("client_id") == "11111111-2222-3333-4444-555555555555" &&
                          req.get_param_value("response_type") == "code" &&
                          req.get_param_value("code_challenge_method") == "S256" &&
                          (scope_ == "openid profile offline_access User.Read" ||
                           scope_ == "openid offline_access User.Read Sites.Selected") &&
                          req.get_param_value("response_mode") == "query" &&
                          req.get_param_value("prompt") == "select_account";
            challenge_ = req.get_param_value("code_challenge");
            redirect_uri_ = req.get_param_value("redirect_uri");
            const std::string state = req.get_param_value("state");
            // A malformed request wins over deny_, and only a well-formed, allowed request gets a
            // code, which is built from the state.
            std::string query = !shaped ? "error=invalid_request" : deny_ ? "error=access_denied" : "code=CODE-" + state;
            res.status = 302;
            // The state is echoed back on every redirect, including errors, so the program can
            // match the answer to its request.
            res.set_header("Location", redirect_uri_ + "?" + query + "&state=" + state);
        } else if (req.path == "/organizations/oauth2/v2.0/token") {
            httplib::Params form;
            httplib::detail::parse_query_text(req.body, form);
            auto value = [&](const char* key) {
                auto it = form.find(key);
                return it == form.end() ? std::string() : it->second;
            };
            if (value("grant_type") == "refresh_token") {
                // A refresh grant is answered with the configured status and body before any of
                // the authorization-code checks apply.
                res.status = refresh_status_;
                res.set_content(refresh_answer_, "application/json");
                return;
            }
            exchange_scope_ = value("scope");
            // The verifier sent now must hash to the challenge recorded by the authorize page, and
            // the redirect address must be the same one.
            const bool good = value("grant_type") == "authorization_code" && value("redirect_uri") == redirect_uri_ &&
                              value("code").starts_with("CODE-") && !challenge_.empty() &&
                              sha256_base64url(value("code_verifier")) == challenge_;
            // Records the result so tests can assert that the exchange passed the PKCE check.
            verifier_checked_ = good;
            res.status = good ? 200 : 400;
            res.set_content(good ? token_answer_ : R"({"error":"invalid_grant"})", "application/json");
        } else {
            res.status = 404;
        }
    }

    // Runs a command that answers from the blocking pool, to its answer.
    static handlers::Reply run_deferred(void (*command)(const handlers::Call&, handlers::Respond)) {
        // The respond callback may outlive this frame or be called more than once. The shared
        // promise and once_flag keep it alive and ensure only the first answer is taken, while get
        // blocks until that answer arrives.
        std::promise<handlers::Reply> answer;
        auto future = answer.get_future();
        auto once = std::make_shared<std::once_flag>();
        auto shared = std::make_shared<std::promise<handlers::Reply>>(std::move(answer));
        command(handlers::Call{}, [once, shared](handlers::Reply r) {
            std::call_once(*once, [&] { shared->set_value(std::move(r)); });
        });
        return future.get();
    }

    static std::string rejection_message(const handlers::Reply& reply) {
        // An answered reply has no message, so it is shown as a fixed marker, which keeps
        // assertions on rejections readable.
        return reply ? std::string("(answered)") : reply.error().at("message").get<std::string>();
    }
    // The first page the program opened in the browser, once it has opened one: by then its
    // flow has taken the busy mark and waits for the redirect.
    std::string opened_page() {
        std::string page;
        // Polls until the opener has been called; if that never happens the test fails and an
        // empty page is returned.
        const bool opened = polling::until([&] {
            std::lock_guard guard(lock_);
            if (!opened_.empty()) page = opened_.front();
            return !opened_.empty();
        });
        EXPECT_TRUE(opened) << "the program never opened the browser";
        return page;
    }

    test::TlsFake fake_;
    std::mutex lock_;
    std::vector<std::thread> browsers_;
    std::vector<std::string> opened_;
    std::vector<std::string> loopback_pages_;
    // When false, open only records the address and no browser thread follows it.
    bool browser_answers_ = true;
    bool deny_ = false;
    bool verifier_checked_ = false;
    std::string challenge_, redirect_uri_, scope_, exchange_scope_;
    std::optional<std::string> login_hint_;
    // By default every refresh grant is refused with invalid_grant; tests set both fields to make
    // a refresh succeed.
    int refresh_status_ = 400;
    std::string refresh_answer_ = R"({"error":"invalid_grant"})";
    std::string token_answer_ = token_answer(
        R"({"name":"Ann Example","email":"ann@example.com","tid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",)"
        R"("oid":"00000000-1111-2222-3333-444444444444"})");
};

}  // namespace quillmar::auth::test
