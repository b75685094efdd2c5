/*
 * Sends one HTTPS request per call on a new curl easy handle. send_request checks the method and
 * headers, builds the header list and sets curl's options, then collects the answer body through
 * write_body up to the cap. curl's global setup runs once per process. The only shared state is
 * the CA file override, which each request copies under its lock before sending. form_encode and
 * post_form build form bodies and send them through send_request.
 */
#include "auth/http.hpp"

#include <mutex>

#include <curl/curl.h>

#include "core/text.hpp"

namespace quillmar::auth {

namespace {

// Shared by set_ca_file and every send_request, which copies `file` while holding `lock`.
struct CaOverride {
    std::mutex lock;
    std::optional<std::filesystem::path> file;
};

CaOverride& ca_override() {
    // Allocated once and never destroyed, so it stays usable during static destruction.
    static CaOverride& state = *new CaOverride;
    return state;
}

void init_curl_once() {
    static std::once_flag once;
    // call_once runs the global setup only once, even when the first requests start on several
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    std::size_t cap;
};

// Stops the transfer once the body would pass its cap.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Example with a cap of 262144: 262000 bytes held plus a 200-byte chunk make 262200, over the
    // cap. Returning 0 instead of n makes curl end the transfer with a write error, so
    // send_request fails.
    if (sink->body->size() + n > sink->cap) return 0;
    sink->body->append(data, n);
    return n;
}

struct Easy {
    // The handle may be null. send_request checks it, and the destructor frees only what exists.
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};

// The form serializer's own set, not RFC 3986's: "*" stays, "~" is escaped.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

// Example: "a b~" becomes "a+b%7E".
void encode_into(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
}

}  // namespace

std::string form_encode(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        encode_into(out, name);
        out += '=';
        encode_into(out, value);
    }
    return out;
}

bool is_safe_header_value(std::string_view value) noexcept {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

namespace {

bool is_method(std::string_view method) noexcept {
    if (method.empty()) return false;
    for (char c : method)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

bool names_header(const Headers& headers, std::string_view name) {
    // Names are compared ignoring ASCII case.
    for (const auto& [n, value] : headers)
        if (text::iequals_ascii(n, name)) return true;
    return false;
}

}  // namespace

Result<HttpAnswer> send_request(const HttpRequest& request) {
    // A name must be non-empty and hold no ":", since a ":" would move where the "name: value"
    // line splits.
    for (const auto& [name, value] : request.headers)
        if (name.empty() || !is_safe_header_value(name) || !is_safe_header_value(value) ||
            name.find(':') != std::string::npos)
            return fail("a request header holds a control character");
    if (!is_method(request.method)) return fail("not an HTTP method");
    init_curl_once();
    Easy easy;
    if (easy.handle == nullptr) return fail("could not make an HTTP client");
    std::optional<std::filesystem::path> ca;
    {
        auto& o = ca_override();
        std::lock_guard guard(o.lock);
        // Copied under the lock, so set_ca_file may change the override while a transfer runs.
        ca = o.file;
    }
    // A GET with a body also takes the body path below and goes out with CUSTOMREQUEST "GET".
    const bool get = request.method == "GET" && !request.body;
    for (const auto& [name, value] : request.headers)
        easy.headers = curl_slist_append(easy.headers, (name + ": " + value).c_str());
    if (!get) {
        // An empty value takes out what curl would add on its own.
        if (!names_header(request.headers, "Content-Type"))
            easy.headers = curl_slist_append(easy.headers, "Content-Type:");
        // An empty Expect stops curl from sending "Expect: 100-continue" and waiting before the
        // body.
        easy.headers = curl_slist_append(easy.headers, "Expect:");
    }
    const std::string body = request.body.value_or(std::string());
    HttpAnswer answer;
    Sink sink{&answer.body, request.body_cap};
    CURL* h = easy.handle;
    // The && chain stops at the first option curl refuses. The https-only protocol, no redirects
    // and both certificate checks are set on every request.
    bool set = curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
               (!ca || curl_easy_setopt(h, CURLOPT_CAINFO, ca->c_str()) == CURLE_OK);
    if (set && !get) {
        // The size is set before COPYPOSTFIELDS, so curl copies exactly body.size() bytes, NUL
        // bytes included, rather than stopping at the first NUL.
        set = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.data()) == CURLE_OK &&
              (request.method == "POST" ||
               curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK);
    }
    if (!set) return fail("could not make an HTTP client");
    if (CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) return fail(curl_easy_strerror(rc));
    // A status curl cannot read stays 0.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

Result<HttpAnswer> post_form(const std::string& url, const FormPairs& pairs, const Headers& headers,
                             std::chrono::milliseconds timeout, std::size_t body_cap) {
    HttpRequest request{"POST", url, {{"Content-Type", "application/x-www-form-urlencoded"},
                                      {"Accept", "application/json"}},
                        form_encode(pairs), timeout, body_cap};
    // The caller's headers come after the two fixed ones.
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    return send_request(request);
}

namespace testing {
void set_ca_file(std::optional<std::filesystem::path> file) {
    auto& o = ca_override();
    std::lock_guard guard(o.lock);
    // Takes effect from the next send_request; a transfer already running keeps the copy it made.
    o.file = std::move(file);
}
}  // namespace testing

}  // namespace quillmar::auth
