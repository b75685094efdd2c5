#pragma once
// Browser sign-in: the authorization-code grant with PKCE in the default
// browser, the one-shot loopback listener that receives the redirect, and the
// commands sign_in, cancel_sign_in and sign_out.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "auth/token.hpp"
#include "core/error.hpp"
#include "handlers.hpp"

namespace quillmar::auth {

// A browser flow (sign-in or the display-sync consent) is running.
std::atomic<bool>& SIGN_IN_BUSY();
// Set by cancel_sign_in while a flow runs; read by the redirect wait.
std::atomic<bool>& SIGN_IN_CANCEL();

enum class SignInError : std::uint8_t {
    NotConfigured,
    Elevated,
    Busy,
    Browser,
    TimedOut,
    Cancelled,
    CancelledByPerson,
    Failed,
    Storage,
};

struct RedirectOutcome {
    enum class Kind : std::uint8_t { TimedOut, Cancelled, NotTheRedirect, StateMismatch, Error, NoCode, Io, Code } kind;
    std::string text;  // the cleaned error code, the I/O description or the code
    bool operator==(const RedirectOutcome&) const = default;
};

inline constexpr std::chrono::seconds REDIRECT_TIMEOUT{300};
inline constexpr const char* SIGN_IN_SCOPE = "openid profile offline_access User.Read";
inline constexpr const char* DISPLAY_SYNC_SCOPE = "openid offline_access User.Read Sites.Selected";

// The listening socket of one flow; closed when it goes.
class LoopbackListener {
public:
    LoopbackListener() = default;
    LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();
    int fd() const noexcept { return fd_; }
    std::uint16_t port() const noexcept { return port_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// n random bytes as unpadded base64url; nullopt when the random source fails.
std::optional<std::string> random_base64url(std::size_t n);
std::string base64url_encode(std::string_view bytes);
// base64url of SHA-256 of the verifier's text.
std::string pkce_challenge(std::string_view verifier);
// 127.0.0.1 on a port the system picks, non-blocking.
Result<LoopbackListener> bind_loopback();
std::string sign_in_authorize_url(const std::string& client_id, const std::string& redirect_uri,
                                  const std::string& state, const std::string& challenge);
std::string display_sync_authorize_url(const std::string& client_id, const std::string& redirect_uri,
                                       const std::string& state, const std::string& challenge,
                                       const std::optional<std::string>& login_hint);
RedirectOutcome wait_for_redirect(LoopbackListener listener, const std::string& expected_state,
                                  std::chrono::milliseconds timeout, const std::atomic<bool>& cancel);
SignInError redirect_failure_kind(const RedirectOutcome& outcome);
handlers::CommandError sign_in_error_message(SignInError kind);
bool constant_time_eq(std::string_view a, std::string_view b) noexcept;
std::optional<std::string> host_header(std::span<const std::string> lines);
// The query pairs of a request target ("+" a blank, escapes decoded, the
// last of repeated keys kept); nullopt when the target is no URL path.
std::optional<std::map<std::string, std::string>> parse_redirect_query(std::string_view target);

// Holds SIGN_IN_BUSY for one browser flow and clears it however the flow ends.
class SignInBusyGuard {
public:
    // Takes SIGN_IN_BUSY from clear to set and clears SIGN_IN_CANCEL; nullopt
    // when another flow already holds it (which is left alone).
    static std::optional<SignInBusyGuard> take();
    SignInBusyGuard(SignInBusyGuard&& other) noexcept : owned_(std::exchange(other.owned_, false)) {}
    SignInBusyGuard& operator=(SignInBusyGuard&&) = delete;
    SignInBusyGuard(const SignInBusyGuard&) = delete;
    SignInBusyGuard& operator=(const SignInBusyGuard&) = delete;
    ~SignInBusyGuard();

private:
    SignInBusyGuard() = default;
    bool owned_ = true;
};

// What a browser flow makes before it opens the browser.
struct BrowserFlow {
    std::string client_id;  // the application identifier without surrounding blanks
    std::string verifier;
    std::string challenge;
    std::string state;
    std::string redirect_uri;
    LoopbackListener listener;
};

// The steps that the sign-in and the display-sync consent share.
// The PKCE pair, the state and the bound listener; Failed when any cannot be had.
std::expected<BrowserFlow, SignInError> prepare_browser_flow();
// Opens the authorize page and logs it; Browser when the browser cannot be opened.
std::expected<void, SignInError> open_authorize_page(const std::string& url);
// Waits for the redirect up to the deadline or a cancel. The caller already
// runs on the blocking pool, so this blocks its thread.
RedirectOutcome redirect_wait_task(LoopbackListener listener, const std::string& expected_state);
// Logs why the code exchange failed; always Failed.
SignInError check_token_response(const ExchangeFailure& failure);

// The whole browser flow; blocks its thread up to the redirect deadline.
// Success and a cancel by the person both answer with a value.
std::expected<void, SignInError> run_sign_in();

handlers::Reply cancel_sign_in(const handlers::Call& call);
handlers::Reply sign_out(const handlers::Call& call);
// Runs the flow on the blocking pool and answers through `respond`.
void sign_in(const handlers::Call& call, handlers::Respond respond);

// Opens the authorize page; the program installs the desktop's link opener.
using BrowserOpener = std::function<Status(const std::string& url)>;
void set_browser_opener(BrowserOpener opener);

namespace testing {
// Replaces the 300-second redirect deadline (nullopt: back to it).
void set_redirect_timeout(std::optional<std::chrono::milliseconds> timeout);
}  // namespace testing

}  // namespace quillmar::auth
