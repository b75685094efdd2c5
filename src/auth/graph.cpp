/*
 * Builds Microsoft Graph addresses from checked pieces, sends them through graph_request, and
 * reads the few JSON members each call needs. Every input that goes into an address is checked or
 * percent-encoded first: a host, a site id, a user id or a drive path. A check that fails returns
 * GraphError::Offline without sending anything. Replies share one error scheme: 2xx is success,
 * 401 and 403 are Denied, other statuses are Failed, and a missing answer or an unreadable body is
 * Offline. GraphClient keeps only its token, so its calls may come in any order.
 */
#include "auth/graph.hpp"

#include <memory>

#include <curl/curl.h>

#include "auth/http.hpp"
#include "core/text.hpp"
#include "store/json.hpp"

namespace quillmar::auth {

namespace {

using store::Json;

bool is_ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex_or_hyphen(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Letters, digits, "-" and "." only: all a host may be when it goes into a path.
bool is_host_text(std::string_view text) noexcept {
    for (char c : text)
        if (!is_ascii_alnum(c) && c != '-' && c != '.') return false;
    return true;
}

// Example: "team" and "a.b-c" pass. "" fails, and so do "a:443" and "a/b", since ":" and "/" would
// change the address the host is put into.
bool is_host_form(std::string_view host) noexcept { return !host.empty() && is_host_text(host); }

bool is_object_id(std::string_view text) noexcept {
    // A bare object id: exactly 36 characters, each a hex digit or "-". Where the hyphens sit is
    // not checked.
    if (text.size() != 36) return false;
    for (char c : text)
        if (!is_hex_or_hyphen(c)) return false;
    return true;
}

// "<at least one character>." and the SharePoint Online domain.
bool ends_with_domain(std::string_view host) noexcept {
    // Example with the 14-character domain: "x.sharepoint.com" is 16 characters, over 15, with a
    // dot before the domain, so it passes. "sharepoint.com" is too short, and "evilsharepoint.com"
    // has "l" where the dot must be, so both fail.
    return host.size() > SHAREPOINT_DOMAIN.size() + 1 && host.ends_with(SHAREPOINT_DOMAIN) &&
           host[host.size() - SHAREPOINT_DOMAIN.size() - 1] == '.';
}

// A file path inside the drive with every byte but the unreserved ones and "/"
// percent-encoded, so nothing in it can end the path early (":" ends a Graph
// path address, "?" and "#" the path). A "." or ".." segment would be folded
// away by the HTTP client and reach another item: refused.
std::optional<std::string> drive_path(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    std::size_t from = 0;
    // The loop runs once for an empty path and returns "". Each "/" becomes exactly one "/", so
    // "a//b/" stays "a//b/": empty segments are kept and only "." and ".." are refused.
    while (from <= path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string_view::npos) to = path.size();
        const std::string_view segment = path.substr(from, to - from);
        // This check comes before encoding because "." is unreserved and would go out unchanged.
        if (segment == "." || segment == "..") return std::nullopt;
        for (unsigned char c : segment) {
            if (is_ascii_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                // Example: a space (0x20) becomes "%20", and "é" in UTF-8 (0xC3 0xA9) becomes
                // "%C3%A9", with upper-case hex.
                out += HEX[c >> 4];
                out += HEX[c & 15];
            }
        }
        if (to == path.size()) break;
        out += '/';
        from = to + 1;
    }
    return out;
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

UrlPtr parse_url(std::string_view text) {
    // A NUL would cut the C string curl receives, so curl would parse a shorter address than the
    // one checked. Such text is refused.
    if (text.find('\0') != std::string_view::npos) return nullptr;
    UrlPtr url(curl_url());
    // Returns null both when curl cannot make a handle and when the text does not parse as a URL.
    // Callers use the result only as a yes/no or to read parts.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return nullptr;
    return url;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    // The string curl allocates is copied and then freed with curl_free. A part that is absent
    // gives nullopt.
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Success is 2xx; every status that is not is one of the two failures.
std::optional<GraphError> status_error(std::uint16_t status) noexcept {
    // Example: 204 is success, 403 is Denied, and 404 or 500 is Failed. Callers that treat 404 as
    // "nothing there" test for it before calling this.
    if (status >= 200 && status <= 299) return std::nullopt;
    if (status == 401 || status == 403) return GraphError::Denied;
    return GraphError::Failed;
}

// The body as text (malformed UTF-8 replaced) read as JSON; a later member
// named like an earlier one wins.
std::optional<Json> parse_body(std::string_view body) {
    return store::parse_json(text::lossy_utf8(body, text::Utf8Errors::MaximalSubpart), false);
}

const Json* member(const Json& object, std::string_view name) {
    // Arrays, strings and null have no members, so the lookup answers null instead of throwing.
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    // The pointer points into `object`, so callers copy the string before the parsed Json goes out
    // of scope.
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// A list item's column: a member of its "fields" object.
const std::string* string_field(const Json& item, std::string_view name) {
    const Json* fields = member(item, "fields");
    return fields == nullptr ? nullptr : string_member(*fields, name);
}

const Json* value_array(const Json& body) {
    // A body without an array "value" member cannot be read as a list, and the list readers then
    // report Offline.
    const Json* value = member(body, "value");
    return value != nullptr && value->is_array() ? value : nullptr;
}

GraphResult<GraphReply> get(const std::string& token, const std::string& path) {
    // `path` begins with "/" and may already carry a query in encoded form.
    return graph_request(token, "GET", graph_base() + path, std::nullopt, std::nullopt);
}

// A read whose 404 means there is nothing to read.
template <class Parse>
GraphResult<std::optional<std::string>> read_or_none(const std::string& token, const std::string& path, Parse parse) {
    // The order matters: a transport failure first, then 404 as an empty result, then other
    // non-2xx statuses. Only a 2xx body is parsed, and a parse error keeps the parser's own error.
    auto reply = get(token, path);
    if (!reply) return std::unexpected(reply.error());
    if (reply->status == 404) return std::nullopt;
    if (auto error = status_error(reply->status)) return std::unexpected(*error);
    auto parsed = parse(reply->body);
    if (!parsed) return std::unexpected(parsed.error());
    return std::optional<std::string>(std::move(*parsed));
}

}  // namespace

GraphResult<GraphReply> graph_request(const std::string& token, std::string_view method, const std::string& url,
                                      const std::optional<std::string>& if_match,
                                      const std::optional<std::string>& body) {
    // Any other method is refused before sending and reported like a failed connection.
    if (method != "GET" && method != "PUT") return std::unexpected(GraphError::Offline);
    HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    request.headers.emplace_back("Authorization", "Bearer " + token);
    // If-Match makes the write depend on the item's current eTag.
    if (if_match) request.headers.emplace_back("If-Match", *if_match);
    // Only a request with a body names a type, so send_request adds no Content-Type of its own.
    if (body) request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    request.timeout = GRAPH_TIMEOUT;
    request.body_cap = GRAPH_BODY_LIMIT;
    auto answer = send_request(request);
    // A failed transfer is Offline, including a body over GRAPH_BODY_LIMIT, which the write
    // callback stops. A status curl could not report (left at 0) is Offline too, and the range
    // check also keeps the uint16_t cast exact.
    if (!answer || answer->status < 100 || answer->status > 999) return std::unexpected(GraphError::Offline);
    return GraphReply{static_cast<std::uint16_t>(answer->status), std::move(answer->body)};
}

std::optional<std::string> tenant_root_host(std::string_view address) {
    UrlPtr url = parse_url(address);
    if (!url) return std::nullopt;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!scheme || text::ascii_lower(*scheme) != "https") return std::nullopt;
    auto host = url_part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    std::string label = text::ascii_lower(*host);
    const std::size_t length = label.size();
    if (!ends_with_domain(label)) return std::nullopt;
    // `length` is taken before this cut, so the test below uses the full host's size, not the
    // label's.
    label.resize(length - SHAREPOINT_DOMAIN.size() - 1);
    if (length > 17 && label.ends_with("-my")) label.resize(label.size() - 3);
    // Checked after stripping. An empty label, as from "-my.sharepoint.com", is refused, and so is
    // one with characters other than letters, digits, "-" and ".".
    if (!is_host_form(label)) return std::nullopt;
    return label + "." + std::string(SHAREPOINT_DOMAIN);
}

bool is_graph_site_id(std::string_view text) noexcept {
    // Three comma-separated parts: a host, then two 36-character ids. A third comma would fall
    // inside the last part and fail its id check, so only exactly two commas pass.
    const std::size_t first = text.find(',');
    if (first == std::string_view::npos) return false;
    const std::size_t second = text.find(',', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view host = text.substr(0, first);
    const std::string_view web = text.substr(first + 1, second - first - 1);
    const std::string_view site = text.substr(second + 1);
    return is_host_form(host) && is_object_id(web) && is_object_id(site);
}

GraphResult<std::string> parse_site_id(std::string_view body) {
    auto json = parse_body(body);
    // A body that is not JSON and an id that is missing or not a site id are both reported as
    // Offline.
    if (!json) return std::unexpected(GraphError::Offline);
    const std::string* id = string_member(*json, "id");
    if (id == nullptr || !is_graph_site_id(*id)) return std::unexpected(GraphError::Offline);
    return *id;
}

GraphResult<std::string> take_etag(std::string_view body) {
    auto json = parse_body(body);
    if (!json) return std::unexpected(GraphError::Offline);
    // Any string is accepted as the eTag; its form is not checked.
    const std::string* etag = string_member(*json, "eTag");
    if (etag == nullptr) return std::unexpected(GraphError::Offline);
    return *etag;
}

GraphResult<std::optional<TeamSiteEntry>> find_team_site_entry(std::string_view body) {
    auto json = parse_body(body);
    if (!json) return std::unexpected(GraphError::Offline);
    const Json* items = value_array(*json);
    if (items == nullptr) return std::unexpected(GraphError::Offline);
    for (const Json& item : *items) {
        // Items whose "Product" field is missing, is not a string or names another product are
        // skipped. The compare is exact and case-sensitive.
        const std::string* product = string_field(item, "Product");
        if (product == nullptr || *product != "dizizod-avove-divavadod") continue;
        // The first entry for this program decides alone.
        const std::string* status = string_field(item, "Status");
        // A missing status, or one that is not exactly "enabled", means no team site. The result
        // is nullopt, not an error.
        if (status == nullptr || *status != "enabled") return std::nullopt;
        // A valid SiteId wins over SiteUrl. An invalid SiteId falls through to the URL.
        if (const std::string* id = string_field(item, "SiteId"); id != nullptr && is_graph_site_id(*id))
            return TeamSiteEntry{TeamSiteId{*id}};
        if (const std::string* address = string_field(item, "SiteUrl"); address != nullptr)
            if (auto site = is_team_site_url(*address)) return TeamSiteEntry{std::move(*site)};
        // A matching enabled entry with neither a usable SiteId nor a usable SiteUrl is Failed. An
        // empty or unmatched list gives nullopt instead.
        return std::unexpected(GraphError::Failed);
    }
    return std::nullopt;
}

std::optional<TeamSiteUrl> is_team_site_url(std::string_view text) {
    constexpr std::string_view SCHEME = "https://";
    if (!text.starts_with(SCHEME)) return std::nullopt;
    if (text.find_first_of("#?@\\") != std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(SCHEME.size());
    const std::size_t slash = rest.find('/');
    // A host with no path is refused, because the result must name a site under "/sites/".
    if (slash == std::string_view::npos) return std::nullopt;
    std::string host = text::ascii_lower(rest.substr(0, slash));
    std::string_view path = rest.substr(slash);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Starts at 1 to skip the leading "/". A "." or ".." segment would be folded away later and
    // name another site.
    for (std::size_t from = 1; from <= path.size();) {
        std::size_t to = path.find('/', from);
        if (to == std::string_view::npos) to = path.size();
        const std::string_view segment = path.substr(from, to - from);
        if (segment == "." || segment == "..") return std::nullopt;
        from = to + 1;
    }
    // The slice before the domain keeps its trailing ".", which is_host_text allows. A host with a
    // port or "_" fails here.
    if (!ends_with_domain(host) || !is_host_text(std::string_view(host).substr(0, host.size() - SHAREPOINT_DOMAIN.size())))
        return std::nullopt;
    if (!path.starts_with("/sites/")) return std::nullopt;
    for (char c : path)
        if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-' && c != '/') return std::nullopt;
    return TeamSiteUrl{std::move(host), std::string(path)};
}

GraphResult<GraphMe> GraphClient::graph_me() {
    auto reply = get(token_, "/me?$select=id,mySite");
    if (!reply) return std::unexpected(reply.error());
    if (auto error = status_error(reply->status)) return std::unexpected(*error);
    auto json = parse_body(reply->body);
    if (!json) return std::unexpected(GraphError::Offline);
    const std::string* id = string_member(*json, "id");
    // Without a valid user id the reply cannot be used and is reported as Offline. mySite is
    // optional and taken as any string.
    if (id == nullptr || !is_object_id(*id)) return std::unexpected(GraphError::Offline);
    GraphMe me{*id, std::nullopt};
    if (const std::string* site = string_member(*json, "mySite")) me.my_site = *site;
    return me;
}

GraphResult<std::optional<std::string>> GraphClient::find_plotwell_site(const std::string& host) {
    // The host goes into the path unencoded, so it must be host text. Example:
    // "team.sharepoint.com" gives "/sites/team.sharepoint.com:/" followed by PLOTWELL_SITE_PATH,
    // where ":" starts Graph's path-based address.
    if (!is_host_form(host)) return std::unexpected(GraphError::Offline);
    return read_or_none(token_, "/sites/" + host + ":/" + std::string(PLOTWELL_SITE_PATH) + "?$select=id",
                        parse_site_id);
}

GraphResult<std::optional<std::string>> GraphClient::read_user_preferences(const std::string& site_id,
                                                                           const std::string& user_id) {
    // Both ids are checked for form. A user id made only of hex digits and hyphens cannot close
    // the quoted filter value.
    if (!is_graph_site_id(site_id) || !is_object_id(user_id)) return std::unexpected(GraphError::Offline);
    std::string address = graph_base() + "/sites/" + site_id + "/lists/UserPreferences/items";
    // The address is checked before the query is added, so a base or site id that curl cannot
    // parse is refused.
    if (!parse_url(address)) return std::unexpected(GraphError::Offline);
    address += '?';
    // form_encode escapes "$", "/", "'" and spaces (as "+"). The query reads
    // "%24expand=fields&%24filter=fields%2FUserId+eq+%27<id>%27".
    address += form_encode({{"$expand", "fields"}, {"$filter", "fields/UserId eq '" + user_id + "'"}});
    auto reply = graph_request(token_, "GET", address, std::nullopt, std::nullopt);
    if (!reply) return std::unexpected(reply.error());
    // A 404, with the site or list absent, means no preferences rather than an error.
    if (reply->status == 404) return std::nullopt;
    if (auto error = status_error(reply->status)) return std::unexpected(*error);
    auto json = parse_body(reply->body);
    if (!json) return std::unexpected(GraphError::Offline);
    const Json* items = value_array(*json);
    if (items == nullptr) return std::unexpected(GraphError::Offline);
    for (const Json& item : *items) {
        const std::string* id = string_field(item, "UserId");
        // The id is compared again here, ignoring ASCII case. The first matching item with a
        // string "Values" field wins, and matching items without one are passed over.
        if (id == nullptr || !text::iequals_ascii(*id, user_id)) continue;
        if (const std::string* values = string_field(item, "Values")) return *values;
    }
    return std::nullopt;
}

GraphResult<std::optional<std::string>> GraphClient::read_products(const std::string& site_id) {
    if (!is_graph_site_id(site_id)) return std::unexpected(GraphError::Offline);
    // Only the up to 200 items in this one reply are searched. A 404 here is Failed, unlike in the
    // reads that go through read_or_none.
    auto reply = get(token_, "/sites/" + site_id + "/lists/Products/items?$expand=fields&$top=200");
    if (!reply) return std::unexpected(reply.error());
    if (auto error = status_error(reply->status)) return std::unexpected(*error);
    auto entry = find_team_site_entry(reply->body);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::nullopt;
    // A site id from the entry is used as it is; only a URL costs a second request.
    if (const auto* id = std::get_if<TeamSiteId>(&**entry)) return id->site_id;
    const auto& site = std::get<TeamSiteUrl>(**entry);
    // site.path begins with "/sites/", so the address is "/sites/<host>:/sites/<name>?$select=id".
    // is_team_site_url has already limited both parts to plain characters.
    auto resolved = get(token_, "/sites/" + site.host + ":" + site.path + "?$select=id");
    if (!resolved) return std::unexpected(resolved.error());
    if (auto error = status_error(resolved->status)) return std::unexpected(*error);
    auto id = parse_site_id(resolved->body);
    if (!id) return std::unexpected(id.error());
    return std::move(*id);
}

GraphResult<std::optional<std::string>> GraphClient::read_etag(const std::string& site_id, const std::string& path) {
    if (!is_graph_site_id(site_id)) return std::unexpected(GraphError::Offline);
    // The path is encoded segment by segment. A "." or ".." segment refuses the call before any
    // request is made.
    auto item = drive_path(path);
    if (!item) return std::unexpected(GraphError::Offline);
    // A 404 means there is no file at that path. The result is nullopt, which tells "no file"
    // apart from a failure.
    return read_or_none(token_, "/sites/" + site_id + "/drive/root:/" + *item + "?$select=eTag", take_etag);
}

GraphResult<void> GraphClient::upload_file(const std::string& site_id, const std::string& path,
                                           const std::string& body, const std::optional<std::string>& if_match) {
    if (!is_graph_site_id(site_id)) return std::unexpected(GraphError::Offline);
    auto item = drive_path(path);
    if (!item) return std::unexpected(GraphError::Offline);
    auto reply =
        graph_request(token_, "PUT", graph_base() + "/sites/" + site_id + "/drive/root:/" + *item + ":/content",
                      if_match, body);
    if (!reply) return std::unexpected(reply.error());
    // Any 2xx counts as written. A refused If-Match comes back as a non-2xx status other than 401
    // or 403, so it is Failed.
    if (auto error = status_error(reply->status)) return std::unexpected(*error);
    return {};
}

}  // namespace quillmar::auth
