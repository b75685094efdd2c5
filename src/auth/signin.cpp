/*
 * Runs the browser sign-in. A PKCE verifier and challenge and a random state are made, a listener
 * is bound to a loopback port the system picks, and the authorize page is opened through the
 * installed opener. wait_for_redirect then accepts connections on that port and reads one request
 * head from each. It judges the head against the expected host and state and answers every
 * connection with a small page, until a code or error arrives, time runs out or the wait is
 * cancelled. A code is exchanged for tokens and saved as a new record under TOKEN_LOCK.
 * SIGN_IN_BUSY allows one sign-in at a time, SIGN_IN_CANCEL lets cancel_sign_in end the wait, and
 * the handlers answer with the fresh sign-in state.
 */
#include "auth/signin.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "auth/config.hpp"
#include "auth/http.hpp"
#include "auth/mod.hpp"
#include "auth/saved.hpp"
#include "auth/token.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "platform/protect.hpp"
#include "platform/shell.hpp"

namespace quillmar::auth {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::auth";

// One connection may take this long in all, however slowly it sends.
constexpr std::chrono::milliseconds CONNECTION_BUDGET{2000};
// Pause between accept attempts while no connection waits; it also sets how soon a cancel is seen
// while idle.
constexpr std::chrono::milliseconds IDLE_PAUSE{50};
constexpr std::size_t READ_PIECE = 1024;
// Reading stops once the head is past this many bytes, even without its blank line.
constexpr std::size_t HEAD_LIMIT = 16383;

constexpr std::string_view SUCCESS_PAGE =
    "<!doctype html><meta charset=utf-8><title>Quillmar</title><p>You are signed in to Quillmar. You can close this "
    "tab.</p>";
constexpr std::string_view FAILURE_PAGE =
    "<!doctype html><meta charset=utf-8><title>Quillmar</title><p>Sign-in did not finish. Go back to Quillmar and "
    "try again.</p>";

// The opener and a test timeout, guarded by lock; allocated once and never destroyed.
struct Overrides {
    std::mutex lock;
    BrowserOpener opener;
    std::optional<std::chrono::milliseconds> timeout;
};
Overrides& overrides() {
    static Overrides& o = *new Overrides;
    return o;
}

std::chrono::milliseconds redirect_timeout() {
    std::lock_guard guard(overrides().lock);
    // Without a test override, REDIRECT_TIMEOUT applies.
    return overrides().timeout.value_or(std::chrono::milliseconds(REDIRECT_TIMEOUT));
}

Status open_browser(const std::string& url) {
    // The opener is copied under the lock and called after it is released, so a slow opener never
    // holds the lock.
    BrowserOpener opener;
    {
        std::lock_guard guard(overrides().lock);
        opener = overrides().opener;
    }
    if (!opener) return fail("no link opener is installed");
    return opener(url);
}

std::vector<std::string> split_crlf(const std::string& text) {
    // Always answers at least one line, and a text ending in CRLF gets an empty last line:
    // "a\r\nb\r\n" gives "a", "b", "".
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
        auto at = text.find("\r\n", from);
        if (at == std::string::npos) {
            out.push_back(text.substr(from));
            return out;
        }
        out.push_back(text.substr(from, at - from));
        from = at + 2;
    }
}

int hex_value(char c) {
    // -1 for anything that is not a hex digit.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding of one name or value: "+" is a blank, a "%" without two hex
// digits stays as it is.
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Decoded bytes can form any sequence, so the result goes through text::lossy_utf8.
    return text::lossy_utf8(out);
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; an error or a zero-byte send ends
        // the attempt with nothing reported.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void answer_connection(int fd, bool success) {
    std::string_view page = success ? SUCCESS_PAGE : FAILURE_PAGE;
    // Content-Length is the chosen page's size and the connection closes after it.
    std::string head = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
        "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: default-src 'none'\r\nConnection: "
        "close\r\n\r\n",
        page.size());
    // The head goes in one send; if it does not all go out, the body is not sent.
    ssize_t n = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(head.size())) return;
    send_all(fd, page);
}

std::string errno_text(int code) { return std::strerror(code); }

// Reads one request head within the connection's budget; nullopt with the
// reason in `io` when reading fails or the budget runs out.
std::optional<std::string> read_head(int fd, std::string& io) {
    // The deadline is fixed once, so each poll waits only for what is left and a client that
    // trickles bytes cannot stretch it.
    const auto budget_end = std::chrono::steady_clock::now() + CONNECTION_BUDGET;
    std::string buffer;
    char piece[READ_PIECE];
    // Stops at the blank line ending the head, or once more than HEAD_LIMIT bytes have arrived.
    while (buffer.find("\r\n\r\n") == std::string::npos && buffer.size() <= HEAD_LIMIT) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budget_end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            io = "timed out";
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll, like an interrupted recv below, is simply tried again.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            io = errno_text(errno);
            return std::nullopt;
        }
        if (ready == 0) {
            io = "timed out";
            return std::nullopt;
        }
        ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            io = errno_text(errno);
            return std::nullopt;
        }
        // A closed peer ends reading, and whatever came so far is judged as the head.
        if (n == 0) break;
        buffer.append(piece, static_cast<std::size_t>(n));
    }
    return buffer;
}

// The outcome of one request head.
RedirectOutcome judge_request(const std::string& raw, std::uint16_t port, const std::string& expected_state) {
    using Kind = RedirectOutcome::Kind;
    // split_crlf always gives at least one line, so front() is the request line even for empty
    // input.
    const auto lines = split_crlf(text::lossy_utf8(raw));
    const std::string& request_line = lines.front();
    std::vector<std::string_view> words;
    // Splits on single spaces: "GET /?code=a HTTP/1.1" gives three words, while a doubled space
    // yields an empty word that fails the checks below.
    for (std::size_t from = 0; from <= request_line.size();) {
        auto at = request_line.find(' ', from);
        if (at == std::string::npos) at = request_line.size();
        words.emplace_back(std::string_view(request_line).substr(from, at - from));
        from = at + 1;
    }
    // Only a GET for a path starting with "/" over HTTP/1.x is considered; anything else is
    // NotTheRedirect and the wait goes on.
    if (words.size() < 3 || words[0] != "GET" || !words[2].starts_with("HTTP/1.") || words[1].empty() ||
        words[1].front() != '/')
        return {Kind::NotTheRedirect, {}};
    auto host = host_header(std::span<const std::string>(lines).subspan(1));
    if (!host || (*host != fmt::format("localhost:{}", port) && *host != fmt::format("127.0.0.1:{}", port)))
        return {Kind::NotTheRedirect, {}};
    auto query = parse_redirect_query(words[1]);
    if (!query) return {Kind::NotTheRedirect, {}};
    auto state = query->find("state");
    // The state is checked before error and code, so a request with a wrong or missing state never
    // yields either; constant_time_eq compares it.
    if (state == query->end() || !constant_time_eq(state->second, expected_state)) return {Kind::StateMismatch, {}};
    // An error wins even when a code is also present; its text passes through clean_error_code
    // first.
    if (auto error = query->find("error"); error != query->end()) return {Kind::Error, clean_error_code(error->second)};
    auto code = query->find("code");
    // An empty code counts as no code.
    if (code == query->end() || code->second.empty()) return {Kind::NoCode, {}};
    return {Kind::Code, code->second};
}

}  // namespace

std::atomic<bool>& SIGN_IN_BUSY() {
    // True while a sign-in runs; set and cleared through SignInBusyGuard.
    static std::atomic<bool> flag{false};
    return flag;
}
std::atomic<bool>& SIGN_IN_CANCEL() {
    // Raised by cancel_sign_in and read by the redirect wait.
    static std::atomic<bool> flag{false};
    return flag;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        // The socket this object held is closed before it takes over the other's.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
    }
    return *this;
}
LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

std::string base64url_encode(std::string_view bytes) {
    // Base64url without padding: six bits per character, and the last partial group is filled with
    // zero bits. One byte 0x4D gives "TQ".
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (unsigned char c : bytes) {
        // Only the low bits still held are read, so older bits pushed past 32 do not matter.
        bits = (bits << 8) | c;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += A[(bits >> held) & 63];
        }
    }
    if (held > 0) out += A[(bits << (6 - held)) & 63];
    return out;
}

std::optional<std::string> random_base64url(std::size_t n) {
    std::string bytes(n, '\0');
    // A failed random draw is nullopt. The encoded length is ceil(8n/6): 32 bytes give 43
    // characters, 16 give 22.
    if (!platform::ProcessPrng(reinterpret_cast<platform::BYTE*>(bytes.data()), n)) return std::nullopt;
    return base64url_encode(bytes);
}

std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The S256 challenge: SHA-256 of the verifier's text, base64url without padding, always 43
    // characters.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Result<LoopbackListener> bind_loopback() {
    // Non-blocking, so accept4 in wait_for_redirect returns at once when no one is connecting.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(errno_text(errno));
    LoopbackListener owner(fd, 0);  // closes the socket on every failure below
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, read back by getsockname below.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(errno_text(errno));
    if (::listen(fd, 8) != 0) return fail(errno_text(errno));
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(errno_text(errno));
    // After release the guard no longer closes fd, which the returned listener then owns.
    owner.release();
    return LoopbackListener(fd, ntohs(addr.sin_port));
}

namespace {
std::string authorize_url(const std::string& client_id, const std::string& redirect_uri, const std::string& scope,
                          const std::string& state, const std::string& challenge,
                          const std::optional<std::string>& login_hint) {
    // login_hint is appended after the fixed pairs, and only when present.
    FormPairs pairs = {{"client_id", client_id},     {"response_type", "code"},   {"redirect_uri", redirect_uri},
                       {"response_mode", "query"},   {"scope", scope},            {"state", state},
                       {"code_challenge", challenge}, {"code_challenge_method", "S256"}, {"prompt", "select_account"}};
    if (login_hint) pairs.emplace_back("login_hint", *login_hint);
    return authority() + "/authorize?" + form_encode(pairs);
}
}  // namespace

std::string sign_in_authorize_url(const std::string& client_id, const std::string& redirect_uri,
                                  const std::string& state, const std::string& challenge) {
    // Differs from the display-sync URL only in its scope and in having no login hint.
    return authorize_url(client_id, redirect_uri, SIGN_IN_SCOPE, state, challenge, std::nullopt);
}

std::string display_sync_authorize_url(const std::string& client_id, const std::string& redirect_uri,
                                       const std::string& state, const std::string& challenge,
                                       const std::optional<std::string>& login_hint) {
    return authorize_url(client_id, redirect_uri, DISPLAY_SYNC_SCOPE, state, challenge, login_hint);
}

RedirectOutcome wait_for_redirect(LoopbackListener listener, const std::string& expected_state,
                                  std::chrono::milliseconds timeout, const std::atomic<bool>& cancel) {
    using Kind = RedirectOutcome::Kind;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The cancel flag is checked once per pass, so it is seen within about IDLE_PAUSE while
        // idle, or after the connection in hand is done.
        if (cancel.load()) return {Kind::Cancelled, {}};
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            int code = errno;
            // No pending connection, an interrupted call or a connection dropped before accept all
            // mean try again until the deadline; any other error ends the wait as Io.
            if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR || code == ECONNABORTED) {
                if (std::chrono::steady_clock::now() >= deadline) return {Kind::TimedOut, {}};
                std::this_thread::sleep_for(IDLE_PAUSE);
                continue;
            }
            return {Kind::Io, errno_text(code)};
        }
        // The accepted socket is wrapped so it is closed when this pass ends.
        LoopbackListener connection(fd, 0);
        RedirectOutcome outcome;
        // A two-second send limit keeps a client that stops reading from holding up the answer.
        const timeval send_limit{2, 0};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) != 0) {
            outcome = {Kind::Io, errno_text(errno)};
        } else if (std::string io; auto head = read_head(fd, io)) {
            outcome = judge_request(*head, listener.port(), expected_state);
        } else {
            outcome = {Kind::Io, io};
        }
        // Every connection gets a page, and only a code gets the success page.
        answer_connection(fd, outcome.kind == Kind::Code);
        // A stray request, a wrong state or a failed read on one connection does not end the wait;
        // only a code, an error, NoCode, the deadline or a cancel does.
        if (outcome.kind == Kind::Error || outcome.kind == Kind::NoCode || outcome.kind == Kind::Code) return outcome;
        if (std::chrono::steady_clock::now() >= deadline) return {Kind::TimedOut, {}};
    }
}

SignInError redirect_failure_kind(const RedirectOutcome& outcome) {
    using Kind = RedirectOutcome::Kind;
    switch (outcome.kind) {
        case Kind::TimedOut: return SignInError::TimedOut;
        case Kind::Cancelled: return SignInError::CancelledByPerson;
        case Kind::Error:
            // access_denied from the browser is treated as the person cancelling; other error
            // codes are logged and count as failed.
            if (outcome.text == "access_denied") return SignInError::Cancelled;
            QM_WARN("Sign-in: Microsoft returned {}", outcome.text);
            return SignInError::Failed;
        // The remaining kinds, such as a read failure or NoCode, are all plain failures.
        default: QM_WARN("Sign-in: the browser redirect was refused"); return SignInError::Failed;
    }
}

handlers::CommandError sign_in_error_message(SignInError kind) {
    using handlers::ErrorKind;
    switch (kind) {
        case SignInError::NotConfigured:
            return {ErrorKind::NotFound, "Sign-in is not set up in this build of Quillmar."};
        case SignInError::Elevated:
            return {ErrorKind::NotFound, "Signing in is off while Quillmar runs as administrator."};
        case SignInError::Busy: return {ErrorKind::NotFound, "A sign-in is already open in your browser."};
        case SignInError::Browser: return {ErrorKind::Io, "Quillmar could not open your browser to sign in."};
        case SignInError::TimedOut:
            return {ErrorKind::Io, "Sign-in was not finished in the browser in time. Nothing was saved."};
        case SignInError::Cancelled:
        case SignInError::CancelledByPerson: return {ErrorKind::Io, "Sign-in was cancelled. Nothing was saved."};
        case SignInError::Failed:
            return {ErrorKind::Io, "Microsoft did not complete the sign-in. Nothing was saved."};
        case SignInError::Storage:
            return {ErrorKind::Storage, "Quillmar could not save the sign-in on this PC. Nothing was saved."};
    }
    return {ErrorKind::Io, "Microsoft did not complete the sign-in. Nothing was saved."};
}

bool constant_time_eq(std::string_view a, std::string_view b) noexcept {
    // Unequal lengths answer at once; for equal lengths every byte is visited, whatever the
    // position of the first difference.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<std::string> host_header(std::span<const std::string> lines) {
    for (const auto& line : lines) {
        // An empty line ends the head, so only lines before it are searched, and the first Host
        // line wins.
        if (line.empty()) return std::nullopt;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The name must be four letters straight before the colon, in any case: "HOST: x" matches,
        // "Host : x" does not. Spaces and tabs around the value are trimmed.
        if (colon == 4 && text::ascii_lower(line.substr(0, 4)) == "host") {
            std::string_view value = std::string_view(line).substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            return std::string(value);
        }
    }
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> parse_redirect_query(std::string_view target) {
    if (target.empty() || target.front() != '/') return std::nullopt;
    // The fragment is dropped before the query is read.
    target = target.substr(0, target.find('#'));
    std::map<std::string, std::string> pairs;
    auto question = target.find('?');
    // No query at all is an empty map, which judge_request then answers as a state mismatch.
    if (question == std::string_view::npos) return pairs;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty pieces from "&&" are skipped, and a name without "=" gets an empty value. A
        // repeated name keeps its last value, so "state=a&state=b" gives "b".
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        std::string name = form_decode(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
        pairs[std::move(name)] = std::move(value);
    }
    return pairs;
}

std::optional<SignInBusyGuard> SignInBusyGuard::take() {
    bool idle = false;
    // Only one caller can turn the flag from false to true; every other caller gets nullopt, which
    // means Busy.
    if (!SIGN_IN_BUSY().compare_exchange_strong(idle, true)) return std::nullopt;
    // A cancel left from an earlier run is cleared so it cannot stop this one.
    SIGN_IN_CANCEL().store(false);
    return SignInBusyGuard();
}

SignInBusyGuard::~SignInBusyGuard() {
    // Only an owning guard clears the flag, so a moved-from guard leaves it alone.
    if (owned_) SIGN_IN_BUSY().store(false, std::memory_order_release);
}

std::expected<BrowserFlow, SignInError> prepare_browser_flow() {
    // 32 random bytes give a 43-character verifier and 16 give a 22-character state. Any failure
    // here, including binding the listener, is Failed.
    auto verifier = random_base64url(32);
    if (!verifier) return std::unexpected(SignInError::Failed);
    std::string challenge = pkce_challenge(*verifier);
    auto state = random_base64url(16);
    if (!state) return std::unexpected(SignInError::Failed);
    auto listener = bind_loopback();
    if (!listener) return std::unexpected(SignInError::Failed);
    std::string redirect_uri = fmt::format("http://localhost:{}/", listener->port());
    return BrowserFlow{application_identifier(), std::move(*verifier), std::move(challenge),
                       std::move(*state),    std::move(redirect_uri), std::move(*listener)};
}

std::expected<void, SignInError> open_authorize_page(const std::string& url) {
    if (!open_browser(url)) return std::unexpected(SignInError::Browser);
    QM_INFO("Sign-in: opened the browser");
    return {};
}

RedirectOutcome redirect_wait_task(LoopbackListener listener, const std::string& expected_state) {
    // Uses the shared cancel flag and whatever timeout a test may have set.
    return wait_for_redirect(std::move(listener), expected_state, redirect_timeout(), SIGN_IN_CANCEL());
}

SignInError check_token_response(const ExchangeFailure& failure) {
    // Each failure is logged with what it can show, such as the refusal's error code, and every
    // one becomes Failed.
    switch (failure.kind) {
        case ExchangeFailure::Kind::DidNotComplete: QM_WARN("Sign-in: the token request did not complete"); break;
        case ExchangeFailure::Kind::Refused:
            QM_WARN("Sign-in: the token request was refused ({})", failure.error_code);
            break;
        case ExchangeFailure::Kind::NoRefreshToken: QM_WARN("Sign-in: Microsoft returned no refresh token"); break;
    }
    return SignInError::Failed;
}

std::expected<void, SignInError> run_sign_in() {
    // Refusals come in this order: administrator, then configuration, then a sign-in already
    // running. The busy guard is held until this function returns.
    if (platform::is_user_an_admin()) return std::unexpected(SignInError::Elevated);
    if (!is_configured()) return std::unexpected(SignInError::NotConfigured);
    auto busy = SignInBusyGuard::take();
    if (!busy) return std::unexpected(SignInError::Busy);

    auto flow = prepare_browser_flow();
    if (!flow) return std::unexpected(flow.error());
    const std::string url = sign_in_authorize_url(flow->client_id, flow->redirect_uri, flow->state, flow->challenge);
    if (auto opened = open_authorize_page(url); !opened) return std::unexpected(opened.error());

    // Blocks this thread until a redirect, the timeout or a cancel.
    auto outcome = redirect_wait_task(std::move(flow->listener), flow->state);
    if (outcome.kind != RedirectOutcome::Kind::Code) {
        SignInError kind = redirect_failure_kind(outcome);
        // A cancel by the person is answered as success, with nothing saved.
        if (kind == SignInError::CancelledByPerson) return {};
        return std::unexpected(kind);
    }

    auto fields = exchange_authorization_code(flow->client_id, outcome.text, flow->redirect_uri, flow->verifier,
                                              SIGN_IN_SCOPE);
    if (!fields) return std::unexpected(check_token_response(fields.error()));

    // A new sign-in always starts with display_sync off, whatever an earlier record held.
    Secret secret;
    secret.v = 1;
    secret.refresh_token = fields->refresh_token;
    secret.name = fields->name;
    secret.email = fields->email;
    secret.tenant_id = fields->tenant_id;
    secret.display_sync = false;
    secret.object_id = fields->object_id;
    {
        // Every writer of token.bin holds the lock, so a refresh's rotation
        // cannot interleave with this replacement.
        std::lock_guard guard(TOKEN_LOCK());
        if (auto saved = save_sign_in(auth_folder(), secret); !saved) {
            QM_WARN("Sign-in: the sign-in could not be saved: {}", saved.error());
            return std::unexpected(SignInError::Storage);
        }
    }
    QM_INFO("Signed in");
    return {};
}

namespace {
handlers::Reply state_answer() { return auth_state_to_json(load_auth_state()); }
}  // namespace

void sign_in(const handlers::Call&, handlers::Respond respond) {
    // The sign-in runs on the blocking pool. If the job itself fails the general Failed message is
    // sent; a success answers with the current sign-in state.
    runtime::spawn_blocking_then([] { return run_sign_in(); },
                                 [respond](runtime::BlockingResult<std::expected<void, SignInError>> result) {
                                     if (!result) {
                                         respond(handlers::reject(sign_in_error_message(SignInError::Failed)));
                                     } else if (!*result) {
                                         respond(handlers::reject(sign_in_error_message(result->error())));
                                     } else {
                                         respond(state_answer());
                                     }
                                 });
}

handlers::Reply cancel_sign_in(const handlers::Call&) {
    // The flag is only raised while a sign-in runs, and take() clears it for each new run; either
    // way the current state is answered.
    if (SIGN_IN_BUSY().load()) {
        SIGN_IN_CANCEL().store(true);
        QM_INFO("Sign-in: cancelled by the person");
    }
    return state_answer();
}

handlers::Reply sign_out(const handlers::Call&) {
    // Held so the removal cannot interleave with another writer of token.bin.
    std::lock_guard guard(TOKEN_LOCK());
    if (auto removed = delete_saved_sign_in(auth_folder()); !removed) {
        QM_WARN("Sign-out: {}", removed.error());
        return handlers::reject(sign_in_error_message(SignInError::Storage));
    }
    QM_INFO("Signed out");
    return state_answer();
}

void set_browser_opener(BrowserOpener opener) {
    std::lock_guard guard(overrides().lock);
    // Swapped under the lock, so a sign-in already calling the old opener keeps its own copy.
    overrides().opener = std::move(opener);
}

namespace testing {
void set_redirect_timeout(std::optional<std::chrono::milliseconds> timeout) {
    // nullopt brings back REDIRECT_TIMEOUT.
    std::lock_guard guard(overrides().lock);
    overrides().timeout = timeout;
}
}  // namespace testing

}  // namespace quillmar::auth
