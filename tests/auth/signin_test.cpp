/*
 * Tests the browser sign-in flow from its small parts up to the whole command: random base64url
 * texts and the PKCE challenge, the authorize URLs, the loopback request parser, the mapping of
 * redirect outcomes to errors, the loopback listener's wait, and full sign-in, sign-out and cancel
 * runs. The socket helpers connect to the port that bind_loopback chose, send one raw request and
 * read until the server closes, so each answer can be compared byte for byte with expected_answer.
 * start_wait moves the listener into an async task running wait_for_redirect, so a test can send
 * requests while the wait runs and then read the outcome from the future. The task holds the
 * cancel flag by reference, so that flag must outlive the future.
 */
#include "auth/signin.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "auth/browser_fake.hpp"
#include "auth/mod.hpp"
#include "auth/token.hpp"
#include "logger.hpp"

namespace quillmar::auth {
namespace {

using Kind = RedirectOutcome::Kind;
using namespace std::chrono_literals;

// Page body the listener sends once it accepts a redirect with a code; the tests compare it
// exactly, so any change to the served page must be made here too.
constexpr std::string_view SUCCESS_BODY =
    "<!doctype html><meta charset=utf-8><title>Quillmar</title><p>You are signed in to Quillmar. You can close this "
    "tab.</p>";
// Page body for every refused request and for every redirect that ends the wait without a code, as
// the tests below expect.
constexpr std::string_view FAILURE_BODY =
    "<!doctype html><meta charset=utf-8><title>Quillmar</title><p>Sign-in did not finish. Go back to Quillmar and "
    "try again.</p>";

// Builds the whole answer the listener must write: fixed headers in this order, a Content-Length
// taken from the body's byte count, and Connection: close, which is why reading until the peer
// closes yields exactly one answer.
std::string expected_answer(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: default-src "
           "'none'\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// Reads until recv returns 0 when the peer closes, or an error, then closes fd, so the caller must
// not use the descriptor afterwards.
std::string read_to_end(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// Sends raw bytes as one request and reads the whole answer.
std::string send_raw(std::uint16_t port, std::string_view raw) {
    int fd = connect_to(port);
    // MSG_NOSIGNAL stops a send to a socket the server already closed from raising SIGPIPE and
    // ending the test process; a short write counts as a failure.
    EXPECT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
    return read_to_end(fd);
}

// Builds a minimal GET head whose single header line the caller gives whole, so tests can pass a
// wrong, missing or oddly cased Host line.
std::string get(std::uint16_t port, std::string_view target, std::string_view host_line) {
    return send_raw(port, "GET " + std::string(target) + " HTTP/1.1\r\n" + std::string(host_line) + "\r\n\r\n");
}

// Port of a running redirect wait plus the future that yields its outcome.
struct Wait {
    std::uint16_t port;
    std::future<RedirectOutcome> outcome;
};
// Binds a fresh loopback listener and runs wait_for_redirect on it in its own thread through
// std::async with launch::async. The port is read before the move because the listener then
// belongs to the task. cancel is captured by reference, so the caller's atomic must outlive the
// future, and destroying the returned future blocks until the wait ends.
Wait start_wait(const std::string& state, std::chrono::milliseconds timeout, const std::atomic<bool>& cancel) {
    auto listener = bind_loopback();
    EXPECT_TRUE(listener);
    std::uint16_t port = listener->port();
    return {port, std::async(std::launch::async, [l = std::move(*listener), state, timeout, &cancel]() mutable {
                return wait_for_redirect(std::move(l), state, timeout, cancel);
            })};
}

TEST(SignInPieces, RandomTextsAndTheChallenge) {
    auto verifier = random_base64url(32);
    auto state = random_base64url(16);
    ASSERT_TRUE(verifier && state);
    // Worked lengths: 32 bytes in unpadded base64url are 10 groups of 3 bytes (40 characters) plus
    // 2 bytes (3 characters), 43 in all; 16 bytes are 5 groups (20) plus 1 byte (2), 22.
    EXPECT_EQ(verifier->size(), 43u);
    EXPECT_EQ(state->size(), 22u);
    // Only the unpadded base64url alphabet may appear, so no '=', '+' or '/'.
    EXPECT_EQ(verifier->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Two separate draws must differ, which catches a generator that returns a fixed text.
    EXPECT_NE(*random_base64url(32), *verifier);
    // SHA-256 of "abc" is FIPS 180's first test vector.
    EXPECT_EQ(pkce_challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

TEST(SignInPieces, AuthorizeUrls) {
    // The identity base is reset to nullopt at the end so later tests see the default again.
    testing::set_identity_base("https://login.example/");
    // The redirect URI is fully percent-encoded (':' as %3A, '/' as %2F), scopes are joined with
    // '+', the method is S256 and account selection is asked for.
    EXPECT_EQ(sign_in_authorize_url("cid", "http://localhost:5000/", "S", "C"),
              "https://login.example/organizations/oauth2/v2.0/authorize?client_id=cid&response_type=code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A5000%2F&response_mode=query"
              "&scope=openid+profile+offline_access+User.Read&state=S&code_challenge=C&code_challenge_method=S256"
              "&prompt=select_account");
    // The display-sync URL differs in its scopes, adding Sites.Selected and leaving out profile;
    // without a hint it ends at prompt.
    EXPECT_TRUE(display_sync_authorize_url("cid", "u", "S", "C", std::nullopt)
                    .ends_with("&scope=openid+offline_access+User.Read+Sites.Selected&state=S&code_challenge=C"
                               "&code_challenge_method=S256&prompt=select_account"));
    // A login hint comes after prompt, with '@' encoded as %40.
    EXPECT_TRUE(display_sync_authorize_url("cid", "u", "S", "C", "ann@example.com")
                    .ends_with("&prompt=select_account&login_hint=ann%40example.com"));
    testing::set_identity_base(std::nullopt);
}

TEST(SignInPieces, RequestParsing) {
    // Equal texts give true; a one-byte difference or a longer second operand gives false, and two
    // empty texts count as equal.
    EXPECT_TRUE(constant_time_eq("abc", "abc"));
    EXPECT_FALSE(constant_time_eq("abc", "abd"));
    EXPECT_FALSE(constant_time_eq("abc", "abcd"));
    EXPECT_TRUE(constant_time_eq("", ""));

    // Header names match whatever their case, the value is trimmed of surrounding blanks, lines
    // without a colon are skipped, and the search stops at the first empty line, so the late Host
    // after it is never seen.
    const std::vector<std::string> head = {"Accept: x", "no colon here", "HOST:  localhost:9 ", "", "Host: late"};
    EXPECT_EQ(host_header(head), "localhost:9");
    const std::vector<std::string> after_blank = {"Accept: x", "", "Host: late"};
    EXPECT_EQ(host_header(after_blank), std::nullopt);
    // Only the exact name Host counts; Hosts and X-Host do not.
    const std::vector<std::string> longer_name = {"Hosts: a", "X-Host: b"};
    EXPECT_EQ(host_header(longer_name), std::nullopt);

    // Worked through: for a repeated key the last value before the fragment wins, so code is 'two
    // three' with '+' as a blank, neither 'one' nor the 'f' after '#'; %20 decodes to a blank, the
    // broken escape %2 stays as written, a key without '=' maps to an empty value, and %E2%82%AC
    // becomes its three raw bytes.
    auto q = parse_redirect_query("/cb?code=one&state=S%20T&code=two+three&empty&error=a%2&x=%E2%82%AC#frag&code=f");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->at("code"), "two three");
    EXPECT_EQ(q->at("state"), "S T");
    EXPECT_EQ(q->at("error"), "a%2");
    EXPECT_EQ(q->at("x"), "\xE2\x82\xAC");
    EXPECT_EQ(q->at("empty"), "");
    // A path without '?' gives an empty map, not a failure.
    EXPECT_EQ(parse_redirect_query("/favicon.ico")->size(), 0u);
    EXPECT_EQ(parse_redirect_query("/?x=%FF")->at("x"), "\xEF\xBF\xBD");  // not UTF-8: replaced
    // A target that does not start with '/' is rejected outright.
    EXPECT_FALSE(parse_redirect_query("cb?code=1"));
}

TEST(SignInPieces, FailureKindsAndSentences) {
    // Capture at Warn and above, so the counts below see only warnings.
    logger::CaptureLog log(logger::Level::Warn);
    EXPECT_EQ(redirect_failure_kind({Kind::TimedOut, {}}), SignInError::TimedOut);
    EXPECT_EQ(redirect_failure_kind({Kind::Cancelled, {}}), SignInError::CancelledByPerson);
    // access_denied maps to Cancelled and logs nothing, as the zero count right after shows.
    EXPECT_EQ(redirect_failure_kind({Kind::Error, "access_denied"}), SignInError::Cancelled);
    EXPECT_EQ(log.records().size(), 0u);
    // Any other provider error becomes Failed and is logged once with the code in the message.
    EXPECT_EQ(redirect_failure_kind({Kind::Error, "server_error"}), SignInError::Failed);
    EXPECT_EQ(log.count(logger::Level::Warn, "Sign-in: Microsoft returned server_error"), 1u);
    // Each of the four local failure kinds maps to Failed and logs one refusal warning, hence the
    // count of 4.
    for (Kind k : {Kind::NoCode, Kind::Io, Kind::NotTheRedirect, Kind::StateMismatch})
        EXPECT_EQ(redirect_failure_kind({k, {}}), SignInError::Failed);
    EXPECT_EQ(log.count(logger::Level::Warn, "Sign-in: the browser redirect was refused"), 4u);

    using handlers::ErrorKind;
    // A busy flow reaches the page with ErrorKind::NotFound, and both cancel kinds share one
    // sentence for the person.
    EXPECT_EQ(sign_in_error_message(SignInError::Busy).kind, ErrorKind::NotFound);
    EXPECT_EQ(sign_in_error_message(SignInError::Storage).kind, ErrorKind::Storage);
    EXPECT_EQ(sign_in_error_message(SignInError::Browser).message, "Quillmar could not open your browser to sign in.");
    EXPECT_EQ(sign_in_error_message(SignInError::Cancelled).message,
              sign_in_error_message(SignInError::CancelledByPerson).message);
}

TEST(BindLoopback, LocalAddressOnlyOnAFreshPort) {
    auto a = bind_loopback();
    auto b = bind_loopback();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->port(), 0);
    EXPECT_NE(a->port(), b->port());
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(a->fd(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
}

// Every request that is not the redirect gets the failure page, and the wait
// goes on until the real one.
TEST(WaitForRedirect, RefusedRequestsLeaveTheWaitOpen) {
    std::atomic<bool> cancel{false};
    // A 22-character state, the length random_base64url(16) gives.
    const std::string state = "S0123456789abcdefghijk";
    auto w = start_wait(state, 60s, cancel);
    const std::string host = "Host: localhost:" + std::to_string(w.port);
    const std::string good = "/?code=C&state=" + state;
    // Eleven requests, each refused for one reason: a wrong path, POST, HTTP/2, a Host without
    // port, an upper-case host name, the wrong port, no Host, an error redirect with the wrong
    // state, a state with one extra character, no state, and an empty head. Braced elements run in
    // order and each call waits for its full answer, so the requests reach the listener one at a
    // time.
    const std::vector<std::string> refused = {
        get(w.port, "/favicon.ico", host),
        send_raw(w.port, "POST " + good + " HTTP/1.1\r\n" + host + "\r\n\r\n"),
        send_raw(w.port, "GET " + good + " HTTP/2\r\n" + host + "\r\n\r\n"),
        get(w.port, good, "Host: localhost"),
        get(w.port, good, "Host: LOCALHOST:" + std::to_string(w.port)),
        get(w.port, good, "Host: localhost:" + std::to_string(w.port + 1)),
        get(w.port, good, "Accept: */*"),
        get(w.port, "/?error=access_denied&state=wrong", host),
        get(w.port, "/?code=C&state=" + state + "x", host),
        get(w.port, "/?code=C", host),
        send_raw(w.port, "\r\n\r\n"),
    };
    // The index is streamed into the failure message so a mismatch names which request broke.
    for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(refused[i], expected_answer(FAILURE_BODY)) << i;
    // wait_for(0ms) only polls: the future is still pending after all eleven, so none of them
    // ended the wait.
    EXPECT_EQ(w.outcome.wait_for(0ms), std::future_status::timeout);

    EXPECT_EQ(get(w.port, "/?code=first&state=" + state + "&code=last", "hOsT: 127.0.0.1:" + std::to_string(w.port)),
              expected_answer(SUCCESS_BODY));
    EXPECT_EQ(w.outcome.get(), (RedirectOutcome{Kind::Code, "last"}));
    // The listener is gone with the wait.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(w.port);
    // A refused connect shows the port no longer listens once wait_for_redirect has returned.
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(WaitForRedirect, OutcomesThatEndTheWait) {
    std::atomic<bool> cancel{false};
    const std::string state = "state";
    struct Case {
        std::string query;
        RedirectOutcome want;
    };
    // Each case ends the wait with the failure page: an error wins over a code in the same query,
    // the error text loses its newline (%0A) and ';' (%3B) and becomes badvalue, and an empty or
    // absent code is NoCode.
    const std::vector<Case> cases = {
        {"?state=state&error=access_denied&code=C", {Kind::Error, "access_denied"}},
        {"?state=state&error=bad%0Avalue%3B", {Kind::Error, "badvalue"}},
        {"?state=state&code=", {Kind::NoCode, {}}},
        {"?state=state", {Kind::NoCode, {}}},
    };
    for (const auto& c : cases) {
        // A fresh wait per case, since each of these outcomes ends the wait it was sent to.
        auto w = start_wait(state, 60s, cancel);
        EXPECT_EQ(get(w.port, "/" + c.query, "Host: localhost:" + std::to_string(w.port)), expected_answer(FAILURE_BODY));
        EXPECT_EQ(w.outcome.get(), c.want) << c.query;
    }
}

TEST(WaitForRedirect, DeadlineAndCancel) {
    std::atomic<bool> cancel{false};
    // With a 200 ms deadline and no request, the wait ends on its own as TimedOut.
    auto timed = start_wait("s", 200ms, cancel);
    EXPECT_EQ(timed.outcome.get().kind, Kind::TimedOut);

    auto cancelled = start_wait("s", 60s, cancel);
    // The sleep lets the wait get going before the flag is set, so the cancel is noticed while
    // waiting, not at the start.
    std::this_thread::sleep_for(100ms);
    const auto at = std::chrono::steady_clock::now();
    cancel = true;
    EXPECT_EQ(cancelled.outcome.get().kind, Kind::Cancelled);
    // The wait must see the flag within a second, which bounds how long it may go between checks.
    EXPECT_LT(std::chrono::steady_clock::now() - at, 1s);
}

// A client that sends nothing, or drips its head byte by byte, has its
// connection ended within the connection's time limit, and the wait goes on.
TEST(WaitForRedirect, SlowClientsAreCutOff) {
    std::atomic<bool> cancel{false};
    auto w = start_wait("s", 60s, cancel);
    const auto start = std::chrono::steady_clock::now();
    // A client that connects and sends nothing still gets the failure page, and at least 1900 ms
    // passing shows the server held the connection up to its time limit rather than answering at
    // once.
    EXPECT_EQ(read_to_end(connect_to(w.port)), expected_answer(FAILURE_BODY));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);

    // It would drip for a minute: ended in far less, the limit held it, however busy the machine.
    int drip = connect_to(w.port);
    // Sends one byte every 100 ms for up to 600 bytes, about a minute; once the server closes,
    // send fails and the thread stops early.
    std::thread dripper([drip] {
        for (int i = 0; i < 600; ++i) {
            if (::send(drip, "G", 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto drip_start = std::chrono::steady_clock::now();
    std::string answer;
    char buf[512];
    ssize_t n;
    while ((n = ::recv(drip, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    EXPECT_LT(std::chrono::steady_clock::now() - drip_start, 30s);
    dripper.join();
    ::close(drip);
    // The partial head of repeated G bytes is not a request, so it gets the failure page.
    EXPECT_EQ(answer, expected_answer(FAILURE_BODY));

    // The wait still takes a valid redirect after both slow clients, so neither of them ended it.
    EXPECT_EQ(get(w.port, "/?state=s&code=C", "Host: localhost:" + std::to_string(w.port)), expected_answer(SUCCESS_BODY));
    EXPECT_EQ(w.outcome.get(), (RedirectOutcome{Kind::Code, "C"}));
}

// Reading stops past 16383 bytes without an end of head: what was read is
// judged at once, without waiting for more.
TEST(WaitForRedirect, LongHeadIsCutAtTheLimit) {
    std::atomic<bool> cancel{false};
    auto w = start_wait("s", 60s, cancel);
    // The head is padded with 'a' up to 16384 bytes and has no blank line, one byte past 16383, so
    // the reader stops at the limit and judges the request line and Host it already holds.
    std::string head = "GET /?state=s&code=C HTTP/1.1\r\nHost: localhost:" + std::to_string(w.port) + "\r\nX: ";
    head.resize(16384, 'a');  // all of it is read, so closing sends no reset
    int fd = connect_to(w.port);
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_to_end(fd), expected_answer(SUCCESS_BODY));
    // Answering in under a second shows the server neither waited for more bytes nor ran out its
    // slow-client limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(w.outcome.get(), (RedirectOutcome{Kind::Code, "C"}));
}

class BrowserSignIn : public test::BrowserWorld {
protected:
    // Runs the sign_in command through BrowserWorld's run_deferred; the tests set the world's
    // fields before the run to decide how the browser and endpoints answer.
    handlers::Reply run_command() { return run_deferred(sign_in); }
};

TEST_F(BrowserSignIn, SignInSavesTheAccountAndSignOutRemovesIt) {
    logger::CaptureLog log(logger::Level::Trace);
    auto answer = run_command();
    // On failure the error's JSON is printed to explain why.
    ASSERT_TRUE(answer) << answer.error().dump();
    // The page gets the auth state in its documented key order.
    EXPECT_EQ(answer->dump(),
              R"({"configured":true,"elevated":false,"account":{"name":"Ann Example","email":"ann@example.com"}})");
    EXPECT_TRUE(verifier_checked_);
    join_browsers();
    ASSERT_EQ(loopback_pages_.size(), 1u);
    EXPECT_EQ(loopback_pages_[0], SUCCESS_BODY);
    // The busy flag is cleared once the command returns, so a further sign-in is not refused as
    // busy.
    EXPECT_FALSE(SIGN_IN_BUSY().load());

    // After a restart: only what token.bin holds.
    auto saved_record = load_saved_sign_in(folder());
    // The outer result must have succeeded and also hold a record; an empty inner value would mean
    // nothing is saved.
    ASSERT_TRUE(saved_record && *saved_record);
    EXPECT_EQ(**saved_record, saved("R-secret-refresh", false));
    // The raw file bytes must not hold the refresh token in the clear.
    EXPECT_EQ(read_raw().find("secret"), std::string::npos);
    EXPECT_EQ(load_auth_state().account, (Account{"Ann Example", "ann@example.com"}));

    auto out = sign_out({});
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["account"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(sign_out({}));  // nothing saved: still signed out
    // Two sign-outs log two Signed out lines, while the browser-opened and signed-in lines appear
    // once each.
    EXPECT_EQ(log.count(logger::Level::Info, "Signed out"), 2u);
    EXPECT_EQ(log.count(logger::Level::Info, "Sign-in: opened the browser"), 1u);
    EXPECT_EQ(log.count(logger::Level::Info, "Signed in"), 1u);
    // No line at any level from Trace up may hold the test's secret-marked token texts or its
    // CODE- marked authorization code.
    for (const auto& r : log.records()) {
        EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("CODE-"), std::string::npos) << r.message;
    }
}

// A new sign-in over a record with display sync on stores the new refresh token and sets display
// sync off.
TEST_F(BrowserSignIn, ANewSignInReplacesTheSavedOneAndSwitchesDisplaySyncOff) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-other", true)));
    ASSERT_TRUE(run_command());
    EXPECT_EQ(load_saved_sign_in(folder()).value()->refresh_token, "R-secret-refresh");
    EXPECT_FALSE(load_saved_sign_in(folder()).value()->display_sync);
}

// An identifier built with blanks around it: the authorize page, the code grant
// and a later refresh grant all send it without them.
TEST_F(BrowserSignIn, EveryRequestSendsTheIdentifierWithoutSurroundingBlanks) {
    const std::string id = "11111111-2222-3333-4444-555555555555";
    testing::set_application_identifier(" \t" + id + " \n");
    auto answer = run_command();
    ASSERT_TRUE(answer) << answer.error().dump();
    auto record = *load_saved_sign_in(folder()).value();
    record.display_sync = true;  // as a completed display-sync consent leaves it
    ASSERT_TRUE(save_sign_in(folder(), record));
    // The refresh fake answers 200 with an access token, so refresh_access_token succeeds and
    // sends the third request.
    refresh_status_ = 200;
    refresh_answer_ = R"({"access_token":"A-1"})";
    EXPECT_EQ(refresh_access_token(), "A-1");

    std::vector<std::string> sent;
    // Each request the fake saw is reduced to grant type and client_id: the authorize page is a
    // GET without grant_type and is labelled authorize, while POST bodies are parsed as forms and
    // merged into the query params.
    for (const auto& r : fake_.received()) {
        httplib::Params form = r.params;
        if (r.method == "POST") httplib::detail::parse_query_text(r.body, form);
        const auto grant = form.find("grant_type");
        sent.push_back((grant == form.end() ? std::string("authorize") : grant->second) + " " +
                       form.find("client_id")->second);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"authorize " + id, "authorization_code " + id, "refresh_token " + id}));
}

// A refused consent surfaces as an io error with the cancel sentence, logs no Sign-in warning,
// saves no file, and the browser is shown the failure page.
TEST_F(BrowserSignIn, DeniedConsentSavesNothing) {
    deny_ = true;
    logger::CaptureLog log(logger::Level::Trace);
    auto answer = run_command();
    EXPECT_EQ(rejection_message(answer), "Sign-in was cancelled. Nothing was saved.");
    EXPECT_EQ(log.count(logger::Level::Warn, "Sign-in:"), 0u);
    EXPECT_EQ(answer.error().at("kind"), "io");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    join_browsers();
    ASSERT_EQ(loopback_pages_.size(), 1u);
    EXPECT_EQ(loopback_pages_[0], FAILURE_BODY);
}

// An invalid_grant answer to the code exchange gives the did-not-complete sentence and leaves no
// file.
TEST_F(BrowserSignIn, RefusedCodeExchangeSavesNothing) {
    token_answer_ = R"({"error":"invalid_grant"})";
    logger::CaptureLog log(logger::Level::Warn);
    EXPECT_EQ(rejection_message(run_command()), "Microsoft did not complete the sign-in. Nothing was saved.");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
}

// The browser never follows the redirect, so the first run stays in its wait on another thread;
// opened_page is called before the second run so that run finds the first one already in progress.
TEST_F(BrowserSignIn, CancelAnswersTheStateAndABusySignInIsRefused) {
    browser_answers_ = false;
    auto pending = std::async(std::launch::async, [this] { return run_command(); });
    opened_page();
    EXPECT_EQ(rejection_message(run_command()), "A sign-in is already open in your browser.");
    EXPECT_TRUE(SIGN_IN_BUSY().load());  // the first flow goes on
    ASSERT_TRUE(cancel_sign_in({}));
    // Cancelling ends the first run without an error: it answers with the auth state, whose
    // account is null.
    auto answer = pending.get();
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ((*answer)["account"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_FALSE(SIGN_IN_BUSY().load());

    logger::CaptureLog log(logger::Level::Info);
    ASSERT_TRUE(cancel_sign_in({}));  // nothing runs: only the state
    EXPECT_EQ(log.count(logger::Level::Info, "Sign-in: cancelled by the person"), 0u);
    // With no flow running, the cancel leaves the cancel and busy flags not both set and logs no
    // cancelled-by-person line.
    EXPECT_FALSE(SIGN_IN_CANCEL().load() && SIGN_IN_BUSY().load());
}

TEST_F(BrowserSignIn, DeadlinePassesWithoutARedirect) {
    browser_answers_ = false;
    // A 300 ms deadline keeps the wait short for this test.
    testing::set_redirect_timeout(300ms);
    EXPECT_EQ(rejection_message(run_command()), "Sign-in was not finished in the browser in time. Nothing was saved.");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_FALSE(SIGN_IN_BUSY().load());
}

TEST_F(BrowserSignIn, RefusedBeforeTheBrowserOpens) {
    struct Case {
        bool admin;
        const char* identifier;
        std::string message;
    };
    // Running as administrator is checked before the identifier, so an elevated run with an empty
    // identifier gets the administrator sentence; an identifier of blanks only counts as not set
    // up.
    const std::vector<Case> cases = {
        {true, "11111111-2222-3333-4444-555555555555", "Signing in is off while Quillmar runs as administrator."},
        {true, "", "Signing in is off while Quillmar runs as administrator."},
        {false, "  \t", "Sign-in is not set up in this build of Quillmar."},
    };
    for (const auto& c : cases) {
        platform::set_is_user_an_admin_override(c.admin);
        testing::set_application_identifier(c.identifier);
        EXPECT_EQ(rejection_message(run_command()), c.message);
    }
    // None of these refused runs opened a browser.
    EXPECT_TRUE(opened_.empty());

    platform::set_is_user_an_admin_override(false);
    testing::set_application_identifier("11111111-2222-3333-4444-555555555555");
    // An opener that fails gives the browser sentence and still clears the busy flag.
    set_browser_opener([](const std::string&) -> Status { return fail("no browser"); });
    auto answer = run_command();
    EXPECT_EQ(rejection_message(answer), "Quillmar could not open your browser to sign in.");
    EXPECT_FALSE(SIGN_IN_BUSY().load());
}

}  // namespace
}  // namespace quillmar::auth
