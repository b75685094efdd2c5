#pragma once
// The list of assistant sites: fetched from the maker's service each time it
// is asked for, with the copy compiled into the program as the answer whenever
// that fetch fails in any way.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "handlers.hpp"

namespace quillmar::app::endpoints {

inline constexpr std::string_view ENDPOINTS_PATH = "/api/config/endpoints";
inline constexpr std::string_view USER_AGENT = "Quillmar-Desktop";
inline constexpr auto FETCH_TIME_LIMIT = std::chrono::seconds(10);
// A protective limit, not a rule of the list: the list is a couple of kilobytes,
// so an answer this large is not one, and reading stops there instead of holding
// whatever a broken service streams. Such an answer fails the fetch like any other.
inline constexpr std::size_t MAX_BODY_BYTES = 256 * 1024;

struct FetchOptions {
    std::string host;  // the maker's host, optionally with ":port"
    std::chrono::milliseconds time_limit = FETCH_TIME_LIMIT;
    std::size_t max_body_bytes = MAX_BODY_BYTES;
    std::string ca_file;  // empty: the system's certificate authorities
};

// The options of the shipped program: the host chosen at build time.
FetchOptions default_fetch_options();

namespace testing {
// A local stand-in of the maker's service and the authority of its certificate,
// instead of the built host and the system's authorities (nullopt: back to them).
void set_site_list_host(std::optional<std::string> host);
void set_ca_file(std::optional<std::string> file);
}  // namespace testing

// The charset parameter of a Content-Type value (name matched ignoring case,
// value quoted or not); nullopt when it names none.
std::optional<std::string> content_type_charset(std::string_view content_type);
// An answer's body as UTF-8 text, decoded by the charset it names. Without one
// it is UTF-8, or UTF-16 when it begins with that form's byte-order mark. A
// leading byte-order mark is a signature, not text, and is dropped. An unknown
// charset or bytes that are not valid in it are errors.
Result<std::string> decode_body(std::string_view bytes, const std::optional<std::string>& charset);

// An EndpointConfig read by the list's rules, re-written with only its known
// keys in their order; an error naming what was wrong otherwise.
Result<nlohmann::ordered_json> read_endpoint_config(std::string_view text);
// The compiled-in list (never fails: it is checked by the tests).
const nlohmann::ordered_json& bundled_endpoint_config();

// GET https://<host>/api/config/endpoints, read as an EndpointConfig.
Result<nlohmann::ordered_json> fetch_endpoint_config(const FetchOptions& options);
// The live list, else (with a warning) the compiled-in one.
nlohmann::ordered_json get_remote_search_endpoints(const FetchOptions& options);

Status register_endpoint_commands(handlers::Dispatcher& dispatcher, FetchOptions options = default_fetch_options());

}  // namespace quillmar::app::endpoints
