#pragma once
// The front-end files carried inside the program, each a brotli stream found by
// its path, and the page server's answer for a request: path resolution,
// content type and the security-policy header with script hashes and nonces.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::framework {

// One stored file. Several keys may share one stream (identical contents).
struct AssetEntry {
    std::string_view key;  // "/index.html"
    std::uint32_t offset;  // into the blob
    std::uint32_t size;    // stored (compressed) bytes
    std::span<const std::string_view> page_hashes;  // inline-script sources of an entry page
};

// Tokens the build writes into entry pages and the server replaces per answer.
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__QUILLMAR_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__QUILLMAR_STYLE_NONCE__";

class AssetTable {
public:
    // `entries` sorted by key.
    AssetTable(std::span<const AssetEntry> entries, std::span<const unsigned char> blob,
               std::span<const std::string_view> script_hashes);

    // The file's bytes, decompressed afresh; none when missing or damaged.
    std::optional<std::string> get(std::string_view key) const;
    // The script hashes, then the page's own list when `key` is an entry page.
    std::vector<std::string> hashes(std::string_view key) const;
    std::span<const AssetEntry> entries() const noexcept { return entries_; }
    std::span<const unsigned char> stored(const AssetEntry& entry) const noexcept;

private:
    const AssetEntry* find(std::string_view key) const noexcept;
    std::span<const AssetEntry> entries_;
    std::span<const unsigned char> blob_;
    std::span<const std::string_view> script_hashes_;
};

// The table compiled into this program.
const AssetTable& embedded_assets();

// Decodes one brotli stream; none when it is not a complete valid stream.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream);

// A fresh nonce for each placeholder occurrence.
using NonceSource = std::function<std::uint64_t()>;
// 8 bytes from the system's random source.
std::uint64_t system_nonce();
// `bytes` random bytes as lower-case hexadecimal: a secret for one run.
std::string random_token(std::size_t bytes = 16);

// The content type of a file by its first bytes (PNG, icon) or its extension.
std::string_view content_type_for(std::string_view key, std::string_view bytes);

struct PolicyResult {
    std::string header;  // Content-Security-Policy value
    std::string page;    // the page with its placeholders replaced
};
// Completes `policy` for one page: nonces for each placeholder, then hashes.
PolicyResult apply_policy(std::string_view policy, std::span<const std::string> script_hashes,
                          std::span<const std::string> style_hashes, std::string page, const NonceSource& nonce);

struct AssetAnswer {
    std::string key;  // the file that answered
    std::string content_type;
    std::string body;
    std::optional<std::string> policy;  // for HTML pages only
};
// Answers a request path ("/", "/indexAlert", "/assets/x.js"); none = not found.
std::optional<AssetAnswer> answer_asset_request(const AssetTable& assets, std::string_view path,
                                                std::string_view policy, const NonceSource& nonce);

}  // namespace quillmar::framework
