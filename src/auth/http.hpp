#pragma once
// One HTTPS request per client, as the accounts code needs it: certificates
// checked, redirects never followed, header values with control characters
// refused and answer bodies capped.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace quillmar::auth {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, pairs in the given order.
std::string form_encode(const FormPairs& pairs);
// False for a value that holds a control character (a header split or a NUL).
bool is_safe_header_value(std::string_view value) noexcept;

// One request to an https address. A body goes out with the method as given
// (curl's own form Content-Type is never added: a caller that sends a body
// names its Content-Type among the headers). Fails without detail worth
// showing (the message is for tests and debugging, never shown or logged with
// secrets), also when a header name or value holds a control character.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{0};
    std::size_t body_cap = 0;
};
Result<HttpAnswer> send_request(const HttpRequest& request);

// POSTs the form to an https address, as send_request does.
Result<HttpAnswer> post_form(const std::string& url, const FormPairs& pairs, const Headers& headers,
                             std::chrono::milliseconds timeout, std::size_t body_cap);

namespace testing {
// Trusts only the certificate authorities in `file` (nullopt: the system's).
void set_ca_file(std::optional<std::filesystem::path> file);
}  // namespace testing

}  // namespace quillmar::auth
