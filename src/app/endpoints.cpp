/*
 * Fetches the list of search sites over HTTPS, from a built-in host or a test override, and falls
 * back to a copy bundled with the program when the fetch fails. The body is capped while libcurl
 * writes it and decoded to UTF-8 by the charset in the Content-Type header, else by byte-order
 * mark, else as UTF-8. It is then checked and rebuilt into a fixed shape by read_endpoint_config,
 * which also vets the bundled copy once at first use. The command is registered as deferred, so
 * the blocking fetch runs on the blocking pool and answers through the respond callback.
 */
#include "app/endpoints.hpp"

#include <curl/curl.h>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "app/search_endpoints_bundled.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "store/json.hpp"

namespace quillmar::app::endpoints {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::app::endpoints";

// The standard reason phrase of every status code registered with IANA; empty
// for any other code. 306 is reserved unused; 418 keeps the phrase of the text
// that defined it.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Content";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        // fetch_endpoint_config checks for this empty answer and then reports the number alone, so
        // status 599 gives "Failed to fetch config: 599".
        default: return {};
    }
}

// A missing key and a non-string value get different messages, such as "endpoints[2]: missing
// field `name`".
Status need_string(const nlohmann::json& object, const char* key, std::string_view where) {
    auto it = object.find(key);
    if (it == object.end()) return fail(fmt::format("{}: missing field `{}`", where, key));
    if (!it->is_string()) return fail(fmt::format("{}: `{}` is not a string", where, key));
    return {};
}

// The received body, the most bytes it may hold, and whether a chunk was refused for passing that
// limit.
struct Body {
    std::string text;
    std::size_t cap = 0;
    bool over = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const auto bytes = size * count;
    // A chunk that would pass the cap is dropped whole: with cap 10 and 8 bytes held, a 3-byte
    // chunk makes 11 and sets over. A body of exactly cap bytes is accepted.
    if (body->text.size() + bytes > body->cap) {
        body->over = true;
        return 0;  // ends the transfer with a write error
    }
    body->text.append(data, bytes);
    return bytes;
}

void init_curl_once() {
    static std::once_flag once;
    // libcurl's global set-up runs once per process, on whichever thread fetches first, before the
    // first easy handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The test host's stand-in of the maker's service, when it names one.
struct Overrides {
    std::mutex lock;
    // When set, it replaces the built-in host in default_fetch_options.
    std::optional<std::string> host;
    // When set, it names the certificate file libcurl verifies against; otherwise libcurl's
    // default store is used.
    std::optional<std::string> ca_file;
};

Overrides& overrides() {
    static Overrides& o = *new Overrides;
    return o;
}

}  // namespace

FetchOptions default_fetch_options() {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    FetchOptions options;
    // Host and CA file are copied under the lock; every other option keeps FetchOptions' own
    // default.
    options.host = o.host.value_or(QUILLMAR_SITE_LIST_HOST);
    options.ca_file = o.ca_file.value_or("");
    return options;
}

namespace testing {
// Changes reach only options built afterwards; the registered command holds the options it was
// given at registration.
void set_site_list_host(std::optional<std::string> host) {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    o.host = std::move(host);
}
void set_ca_file(std::optional<std::string> file) {
    auto& o = overrides();
    std::lock_guard guard(o.lock);
    o.ca_file = std::move(file);
}
}  // namespace testing

// For "application/json; Charset=\"utf-8\"" the name before "=" matches case-insensitively and the
// quoted value gives utf-8; text without a ";" gives no charset.
std::optional<std::string> content_type_charset(std::string_view content_type) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto trim = [&](std::string_view t) {
        while (!t.empty() && blank(t.front())) t.remove_prefix(1);
        while (!t.empty() && blank(t.back())) t.remove_suffix(1);
        return t;
    };
    std::size_t i = content_type.find(';');
    while (i != std::string_view::npos) {
        ++i;
        const std::size_t end_of_name = content_type.find_first_of(";=", i);
        if (end_of_name == std::string_view::npos) break;
        const auto name = trim(content_type.substr(i, end_of_name - i));
        i = end_of_name;
        // For example "a; flag; charset=x" skips flag and goes on to charset.
        if (content_type[i] == ';') continue;  // a parameter without a value
        ++i;
        while (i < content_type.size() && blank(content_type[i])) ++i;
        std::string value;
        if (i < content_type.size() && content_type[i] == '"') {
            // A quoted string may hold ";" and backslash escapes.
            for (++i; i < content_type.size() && content_type[i] != '"'; ++i) {
                if (content_type[i] == '\\' && i + 1 < content_type.size()) ++i;
                value += content_type[i];
            }
            // Anything between the closing quote and the next ";" is ignored; an unclosed quote
            // takes the rest as the value and ends the scan.
            i = content_type.find(';', i);
        } else {
            const std::size_t end = content_type.find(';', i);
            // An unquoted value is trimmed of spaces and tabs, while a quoted one keeps them.
            value = trim(content_type.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            i = end;
        }
        // The first charset parameter wins; an empty value such as "charset=" is returned as ""
        // and later refused by decode_body.
        if (text::iequals_ascii(name, "charset")) return value;
    }
    return std::nullopt;
}

Result<std::string> decode_body(std::string_view bytes, const std::optional<std::string>& charset) {
    std::string from;
    if (charset) {
        // Only a plain name reaches the converter: its own suffixes ("//IGNORE")
        // would change how it treats bad bytes.
        const bool plain = !charset->empty() && std::all_of(charset->begin(), charset->end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':' ||
                   c == '+';
        });
        if (!plain) return fail("the answer names an unusable charset");
        from = *charset;
    } else if (bytes.starts_with("\xFE\xFF")) {
        from = "UTF-16BE";
        bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFF\xFE")) {
        from = "UTF-16LE";
        bytes.remove_prefix(2);
    } else {
        from = "UTF-8";
    }

    iconv_t converter = iconv_open("UTF-8", from.c_str());
    // iconv_open's error value means the converter does not know the name.
    if (converter == reinterpret_cast<iconv_t>(-1)) return fail(fmt::format("unknown charset \"{}\"", from));
    std::unique_ptr<void, decltype(&iconv_close)> closer(converter, iconv_close);
    // The output starts at twice the input plus 16 bytes; 10 input bytes give 36.
    std::string text(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t used = 0;
    // The second pass (no input) ends a stateful encoding's last shift sequence.
    for (bool flushing = false;;) {
        char* out = text.data() + used;
        std::size_t out_left = text.size() - used;
        const std::size_t done = flushing ? iconv(converter, nullptr, nullptr, &out, &out_left)
                                          : iconv(converter, &in, &in_left, &out, &out_left);
        // Output already written is kept: used is recorded and iconv advances the input pointers,
        // so a later pass resumes where this one stopped.
        used = text.size() - out_left;
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        // Any error but lack of room, such as an invalid or cut-off sequence, fails the whole
        // body.
        if (errno != E2BIG) return fail(fmt::format("the body is not valid {}", from));
        // Lack of room doubles the buffer, 36 to 72 in the example, and the pass is repeated.
        text.resize(text.size() * 2);
    }
    text.resize(used);
    // A leading UTF-8 byte-order mark is dropped after conversion, whichever charset was used.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

Result<nlohmann::ordered_json> read_endpoint_config(std::string_view text) {
    // Duplicate keys make the document unreadable rather than one value silently winning.
    auto parsed = store::parse_json(text, /*reject_duplicate_keys=*/true);
    if (!parsed) return fail("not a readable JSON document");
    if (!parsed->is_object()) return fail("the document is not an object");
    const auto& document = *parsed;

    auto metadata = document.find("metadata");
    if (metadata == document.end() || !metadata->is_object()) return fail("missing field `metadata`");
    if (auto s = need_string(*metadata, "version", "metadata"); !s) return std::unexpected(s.error());
    auto endpoints = document.find("endpoints");
    if (endpoints == document.end() || !endpoints->is_array()) return fail("missing field `endpoints`");

    // The answer holds only the checked fields in a fixed order, so any other field in the
    // document or its entries is dropped.
    nlohmann::ordered_json answer;
    answer["metadata"]["version"] = (*metadata)["version"];
    answer["endpoints"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < endpoints->size(); ++i) {
        const auto& entry = (*endpoints)[i];
        const auto where = fmt::format("endpoints[{}]", i);
        if (!entry.is_object()) return fail(fmt::format("{} is not an object", where));
        for (const char* key : {"id", "name", "urlTemplate", "status"})
            if (auto s = need_string(entry, key, where); !s) return std::unexpected(s.error());
        auto max = entry.find("maxCharacters");
        if (max == entry.end()) return fail(fmt::format("{}: missing field `maxCharacters`", where));
        // Only whole JSON numbers pass, so 5.0 is refused even though its value is whole.
        const bool whole = max->is_number_integer() || max->is_number_unsigned();
        if (!whole) return fail(fmt::format("{}: `maxCharacters` is not an integer", where));
        // The value must fit std::int32_t: 2147483647 passes, 2147483648 fails as out of range.
        if (max->is_number_unsigned() ? max->get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()
                                      : (max->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max() ||
                                         max->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min()))
            return fail(fmt::format("{}: `maxCharacters` is out of range", where));
        nlohmann::ordered_json site;
        site["id"] = entry["id"];
        site["name"] = entry["name"];
        site["urlTemplate"] = entry["urlTemplate"];
        site["status"] = entry["status"];
        // The range check above keeps the value within std::int32_t, so the cast leaves it
        // unchanged.
        site["maxCharacters"] = static_cast<std::int32_t>(max->get<std::int64_t>());
        answer["endpoints"].push_back(std::move(site));
    }
    return answer;
}

const nlohmann::ordered_json& bundled_endpoint_config() {
    // Parsed once on first use; the function-local static makes that initialisation happen only
    // once even with several threads, and the object is never freed.
    static const auto* bundled = [] {
        auto read = read_endpoint_config(BUNDLED_SEARCH_ENDPOINTS);
        if (!read) {
            QM_ERROR("bundled resources/search-endpoints.json must parse: {}", read.error().message);
            // A bundled copy that does not pass read_endpoint_config ends the program, since there
            // would be no fallback left.
            std::abort();
        }
        return new nlohmann::ordered_json(std::move(*read));
    }();
    return *bundled;
}

Result<nlohmann::ordered_json> fetch_endpoint_config(const FetchOptions& options) {
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("could not build the HTTP client");
    const std::string address = "https://" + options.host + std::string(ENDPOINTS_PATH);
    Body body;
    body.cap = options.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // Only https is allowed and redirects are not followed, so a 301 ends at the status check as
    // "Failed to fetch config: 301 Moved Permanently".
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeout, which it would otherwise do on a thread
    // that may be one of several.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
    // The peer certificate and the host name are both verified.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(c);
    // Checked before the curl code so an oversized body reports its size, not libcurl's write
    // error.
    if (body.over) return fail(fmt::format("response body is larger than {} bytes", options.max_body_bytes));
    if (code != CURLE_OK)
        return fail(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Any status outside 200–299 fails, for example "Failed to fetch config: 404 Not Found".
    if (status < 200 || status > 299)
        return fail(reason_phrase(status).empty()
                        ? fmt::format("Failed to fetch config: {}", status)
                        : fmt::format("Failed to fetch config: {} {}", status, reason_phrase(status)));
    char* content_type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type);
    // With no Content-Type header there is no charset, and decode_body falls back to byte-order
    // marks or UTF-8.
    auto text = decode_body(body.text, content_type ? content_type_charset(content_type) : std::nullopt);
    if (!text) return fail(fmt::format("error decoding response body: {}", text.error().message));
    auto config = read_endpoint_config(*text);
    if (!config) return fail(fmt::format("error decoding response body: {}", config.error().message));
    return config;
}

// Never fails: any fetch error is logged and the bundled configuration is returned instead.
nlohmann::ordered_json get_remote_search_endpoints(const FetchOptions& options) {
    auto live = fetch_endpoint_config(options);
    if (live) return std::move(*live);
    QM_WARN("[endpoints] Live fetch failed ({}), using bundled fallback", live.error().message);
    return bundled_endpoint_config();
}

Status register_endpoint_commands(handlers::Dispatcher& dispatcher, FetchOptions options) {
    // The fetch may wait on the network for its whole time limit, so it runs on
    // the blocking pool: slow calls never hold a runtime worker.
    return dispatcher.register_deferred(
        "get_remote_search_endpoints",
        [options = std::move(options)](const handlers::Call&, handlers::Respond respond) {
            runtime::spawn_blocking_then(
                [options] { return get_remote_search_endpoints(options); },
                [respond = std::move(respond)](runtime::BlockingResult<nlohmann::ordered_json> answer) {
                    // The answer already has the fallback applied; the branch below runs only when
                    // the blocking task itself gives no value.
                    if (answer) return respond(std::move(*answer));
                    QM_WARN("[endpoints] Live fetch failed ({}), using bundled fallback", answer.error().text);
                    respond(bundled_endpoint_config());
                });
        });
}

}  // namespace quillmar::app::endpoints
