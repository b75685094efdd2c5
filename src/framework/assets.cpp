/*
 * Serves the embedded front-end files. AssetTable finds an entry by key in a sorted span, slices
 * its compressed bytes out of one shared blob, and inflates them with brotli_decode on every get.
 * answer_asset_request tries a fixed list of candidate keys for a request path and picks a content
 * type. For HTML pages it runs apply_policy, which splits the policy into directives, gives each
 * nonce placeholder a fresh value, and adds 'self', the nonces and the hashes to script-src and
 * style-src. fill_random feeds both system_nonce and random_token from getrandom.
 */
#include "framework/assets.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include <brotli/decode.h>

#include "core/text.hpp"

namespace quillmar::framework {

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const unsigned char> blob,
                       std::span<const std::string_view> script_hashes)
    : entries_(entries), blob_(blob), script_hashes_(script_hashes) {}

// Binary search by key, so `entries_` must be sorted by key in plain string order or lookups
// silently miss.
const AssetEntry* AssetTable::find(std::string_view key) const noexcept {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound yields the first key not below `key`, so an exact comparison is still needed to
    // tell a hit from a neighbour.
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

std::span<const unsigned char> AssetTable::stored(const AssetEntry& entry) const noexcept {
    // An entry that does not fit the blob yields an empty span, which brotli_decode then rejects.
    // The subtraction runs only after offset <= size is established, so it cannot wrap.
    if (entry.offset > blob_.size() || entry.size > blob_.size() - entry.offset) return {};
    return blob_.subspan(entry.offset, entry.size);
}

// Nothing is cached: each call decodes the stream again, and a missing key and a damaged stream
// both give nullopt.
std::optional<std::string> AssetTable::get(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (entry == nullptr) return std::nullopt;
    return brotli_decode(stored(*entry));
}

std::vector<std::string> AssetTable::hashes(std::string_view key) const {
    // The table-wide hashes come first; an unknown key adds nothing rather than failing.
    std::vector<std::string> out(script_hashes_.begin(), script_hashes_.end());
    if (const AssetEntry* entry = find(key)) out.insert(out.end(), entry->page_hashes.begin(), entry->page_hashes.end());
    return out;
}

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream) {
    // An empty stream covers the empty span that stored returns for an out-of-range entry.
    if (stream.empty()) return std::nullopt;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::string out;
    std::array<unsigned char, 65536> chunk{};
    size_t available_in = stream.size();
    const uint8_t* next_in = stream.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The decoder stops after each 64 KiB of output, so the loop refills the chunk until it
    // reports anything other than needing more output. A truncated stream ends the loop with
    // NEEDS_MORE_INPUT and fails below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t available_out = chunk.size();
        uint8_t* next_out = chunk.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Bytes produced are the chunk size minus what is left of it; a final partial chunk of
        // 1000 bytes leaves available_out at 64536.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the stream's end mean the table is damaged.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

namespace {

// Without randomness a nonce or token would be guessable: refuse to go on rather than weaken them.
void fill_random(unsigned char* bytes, std::size_t size) {
    // getrandom may return fewer bytes than asked, so the loop keeps going until `size` bytes are
    // filled.
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(bytes + got, size - got, 0);
        if (n < 0) {
            // A signal interruption is retried; every other error ends the process.
            if (errno == EINTR) continue;
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::uint64_t system_nonce() {
    std::uint64_t value = 0;
    fill_random(reinterpret_cast<unsigned char*>(&value), sizeof value);
    return value;
}

std::string random_token(std::size_t bytes) {
    std::string raw(bytes, '\0');
    fill_random(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so the default 16 bytes
    // give 32 characters.
    for (unsigned char b : raw) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

namespace {

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    // Only ASCII case is folded: "APP.JS" matches ".js".
    return quillmar::text::iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<Directive> split_policy(std::string_view policy) {
    std::vector<Directive> out;
    size_t start = 0;
    // Using <= lets the text after the last ';' be read; a trailing ';' leaves an empty part that
    // is dropped. "default-src 'self'; img-src data:" gives two directives.
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view part = policy.substr(start, end - start);
        Directive d;
        size_t i = 0;
        while (i < part.size()) {
            while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
            size_t j = i;
            while (j < part.size() && !std::isspace(static_cast<unsigned char>(part[j]))) ++j;
            if (j > i) {
                // The first word of a part names the directive and the remaining words are its
                // sources. A part of only spaces yields no directive.
                if (d.name.empty()) d.name = std::string(part.substr(i, j - i));
                else d.sources.emplace_back(part.substr(i, j - i));
            }
            i = j;
        }
        if (!d.name.empty()) out.push_back(std::move(d));
        start = end + 1;
    }
    return out;
}

// Replaces each placeholder occurrence by its own fresh nonce; returns the nonces in order.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder, const NonceSource& nonce) {
    std::vector<std::string> made;
    size_t pos = 0;
    while ((pos = page.find(placeholder, pos)) != std::string::npos) {
        std::string value = std::to_string(nonce());
        page.replace(pos, placeholder.size(), value);
        // Searching resumes after the inserted digits, so each placeholder is replaced once and
        // the nonce source is called once per occurrence, in page order.
        pos += value.size();
        made.push_back(std::move(value));
    }
    return made;
}

void complete_directive(std::vector<Directive>& directives, std::string_view name,
                        const std::vector<std::string>& nonces, std::span<const std::string> hashes) {
    // With nothing to add, the directive is left exactly as the policy gave it, even if it is
    // absent.
    if (nonces.empty() && hashes.empty()) return;
    auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
    // A missing directive is created and goes last in the header.
    if (it == directives.end()) {
        directives.push_back(Directive{std::string(name), {}});
        it = directives.end() - 1;
    }
    // 'self' is added at most once, before the nonces and then the hashes.
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
        it->sources.emplace_back("'self'");
    for (const auto& n : nonces) it->sources.push_back("'nonce-" + n + "'");
    for (const auto& h : hashes) it->sources.push_back(h);
}

}  // namespace

std::string_view content_type_for(std::string_view key, std::string_view bytes) {
    static constexpr std::string_view PNG_MAGIC{"\x89PNG\r\n\x1a\n", 8};
    static constexpr std::string_view ICO_MAGIC{"\x00\x00\x01\x00", 4};
    // Leading bytes win over the extension, so a PNG stored under any name is served as image/png.
    if (bytes.starts_with(PNG_MAGIC)) return "image/png";
    if (bytes.starts_with(ICO_MAGIC)) return "image/vnd.microsoft.icon";
    struct Known {
        std::string_view ext, type;
    };
    static constexpr Known KNOWN[] = {
        {".html", "text/html"},   {".js", "text/javascript"},          {".mjs", "text/javascript"},
        {".css", "text/css"},     {".png", "image/png"},               {".ico", "image/vnd.microsoft.icon"},
        {".svg", "image/svg+xml"}, {".json", "application/json"},      {".woff2", "font/woff2"},
        {".woff", "font/woff"},
    };
    // The first suffix in table order that matches decides the type; anything unmatched is served
    // as opaque bytes.
    for (const auto& k : KNOWN)
        if (ends_with_ci(key, k.ext)) return k.type;
    return "application/octet-stream";
}

PolicyResult apply_policy(std::string_view policy, std::span<const std::string> script_hashes,
                          std::span<const std::string> style_hashes, std::string page, const NonceSource& nonce) {
    auto directives = split_policy(policy);
    // Script placeholders take their nonces before style placeholders, so the nonce source sees
    // every script occurrence first.
    auto script_nonces = fill_nonces(page, SCRIPT_NONCE_PLACEHOLDER, nonce);
    complete_directive(directives, "script-src", script_nonces, script_hashes);
    auto style_nonces = fill_nonces(page, STYLE_NONCE_PLACEHOLDER, nonce);
    complete_directive(directives, "style-src", style_nonces, style_hashes);
    std::string header;
    for (const auto& d : directives) {
        // Directives are joined with "; " and sources with single spaces, in the order
        // split_policy and complete_directive left them.
        if (!header.empty()) header += "; ";
        header += d.name;
        for (const auto& s : d.sources) header += ' ' + s;
    }
    return {std::move(header), std::move(page)};
}

std::optional<AssetAnswer> answer_asset_request(const AssetTable& assets, std::string_view path,
                                                std::string_view policy, const NonceSource& nonce) {
    std::string rel;
    if (path.empty()) rel = "index.html";
    else rel = std::string(path.starts_with('/') ? path.substr(1) : path);
    // For "/indexAlert" the keys are "/indexAlert", "/indexAlert.html", "/indexAlert/index.html",
    // then "/index.html". For "/" they are "/", "/.html", "//index.html", "/index.html". The last
    // fallback means nullopt only when the index page is absent or damaged too.
    const std::string candidates[] = {"/" + rel, "/" + rel + ".html", "/" + rel + "/index.html", "/index.html"};
    for (const auto& key : candidates) {
        auto bytes = assets.get(key);
        // A damaged entry is skipped like a missing one, and the next candidate is tried.
        if (!bytes) continue;
        AssetAnswer answer;
        answer.key = key;
        answer.content_type = std::string(content_type_for(key, *bytes));
        // This check is case-sensitive, unlike content_type_for. Only keys ending exactly in
        // ".html" get nonces and a policy; style hashes are always empty here.
        if (key.ends_with(".html")) {
            auto hashes = assets.hashes(key);
            auto result = apply_policy(policy, hashes, {}, std::move(*bytes), nonce);
            answer.body = std::move(result.page);
            answer.policy = std::move(result.header);
        } else {
            answer.body = std::move(*bytes);
        }
        return answer;
    }
    return std::nullopt;
}

}  // namespace quillmar::framework
