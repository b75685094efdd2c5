#pragma once
// Microsoft Graph as display sync and the team-site push use it: one request
// function and the few reads and writes on the tenant's Plotwell site and team
// site. No state; every call is given the access token and blocks its thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmar::auth {

inline constexpr std::chrono::seconds GRAPH_TIMEOUT{30};
inline constexpr std::size_t GRAPH_BODY_LIMIT = 262'144;
inline constexpr std::string_view PLOTWELL_SITE_PATH = "sites/Corvanta-Plotwell-v1";
inline constexpr std::string_view SHAREPOINT_DOMAIN = "sharepoint.com";

// The order is the value the callers' word tables index.
enum class GraphError : std::uint8_t { Denied = 0, Offline = 1, Failed = 2 };

template <class T>
using GraphResult = std::expected<T, GraphError>;

struct GraphReply {
    std::uint16_t status = 0;
    std::string body;
};

struct GraphMe {
    std::string id;
    std::optional<std::string> my_site;
    bool operator==(const GraphMe&) const = default;
};

struct TeamSiteId {
    std::string site_id;
    bool operator==(const TeamSiteId&) const = default;
};
struct TeamSiteUrl {
    std::string host;  // lower case
    std::string path;  // begins with "/sites/", no trailing "/"
    bool operator==(const TeamSiteUrl&) const = default;
};
using TeamSiteEntry = std::variant<TeamSiteId, TeamSiteUrl>;

// What the display read needs of Graph.
class GraphDisplayApi {
public:
    virtual ~GraphDisplayApi() = default;
    virtual GraphResult<GraphMe> graph_me() = 0;
    virtual GraphResult<std::optional<std::string>> find_plotwell_site(const std::string& host) = 0;
    virtual GraphResult<std::optional<std::string>> read_user_preferences(const std::string& site_id,
                                                                          const std::string& user_id) = 0;
};

// What the push needs of Graph: the display reads and the team site's files.
class GraphApi : public GraphDisplayApi {
public:
    virtual GraphResult<std::optional<std::string>> read_products(const std::string& site_id) = 0;
    virtual GraphResult<std::optional<std::string>> read_etag(const std::string& site_id,
                                                              const std::string& path) = 0;
    virtual GraphResult<void> upload_file(const std::string& site_id, const std::string& path,
                                          const std::string& body,
                                          const std::optional<std::string>& if_match) = 0;
};

// The operations on the real service, holding one access token.
class GraphClient final : public GraphApi {
public:
    explicit GraphClient(std::string access_token) : token_(std::move(access_token)) {}
    GraphResult<GraphMe> graph_me() override;
    GraphResult<std::optional<std::string>> find_plotwell_site(const std::string& host) override;
    GraphResult<std::optional<std::string>> read_user_preferences(const std::string& site_id,
                                                                  const std::string& user_id) override;
    GraphResult<std::optional<std::string>> read_products(const std::string& site_id) override;
    GraphResult<std::optional<std::string>> read_etag(const std::string& site_id, const std::string& path) override;
    GraphResult<void> upload_file(const std::string& site_id, const std::string& path, const std::string& body,
                                  const std::optional<std::string>& if_match) override;

private:
    std::string token_;
};

// One request: "GET" or "PUT", the full address, an optional If-Match value
// and an optional JSON body. Only an arrived answer within the body limit is a reply.
GraphResult<GraphReply> graph_request(const std::string& token, std::string_view method, const std::string& url,
                                      const std::optional<std::string>& if_match,
                                      const std::optional<std::string>& body);

// The Graph base address, "https://graph.microsoft.com/v1.0" unless built or
// tested otherwise, without a trailing "/".
std::string graph_base();

std::optional<std::string> tenant_root_host(std::string_view address);
bool is_graph_site_id(std::string_view text) noexcept;
GraphResult<std::string> parse_site_id(std::string_view body);
GraphResult<std::string> take_etag(std::string_view body);
GraphResult<std::optional<TeamSiteEntry>> find_team_site_entry(std::string_view body);
std::optional<TeamSiteUrl> is_team_site_url(std::string_view text);

namespace testing {
// Points the client at a local fake (nullopt: back to the built address).
void set_graph_base(std::optional<std::string> value);
}  // namespace testing

}  // namespace quillmar::auth
