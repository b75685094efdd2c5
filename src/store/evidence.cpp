/*
 * Computes the digests and UTC stamps that evidence entries rest on, using no shared mutable
 * state. build_entry fills a version 2 entry, digests its event into "event_sha256" and then seals
 * the whole entry with entry_hash, which hashes the canonical JSON of a copy that leaves out
 * "hash" and, except for version 1, "event". Times are split into UTC calendar fields plus
 * milliseconds, then written through a small %-pattern formatter that format_utc_millis and other
 * callers share.
 */
#include "store/evidence.hpp"

#include <ctime>

#include <openssl/sha.h>

namespace quillmar::store {

namespace {

struct UtcParts {
    std::tm tm{};
    int millis = 0;
};

UtcParts split_utc(UtcTime t) {
    using namespace std::chrono;
    auto ms = floor<milliseconds>(t).time_since_epoch().count();
    // Floor division keeps millis in 0..999 before the epoch too: ms = -1500 gives secs = -((1500
    // + 999) / 1000) = -2 and millis = -1500 + 2000 = 500.
    auto secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    UtcParts parts;
    parts.millis = static_cast<int>(ms - secs * 1000);
    std::time_t tt = static_cast<std::time_t>(secs);
    gmtime_r(&tt, &parts.tm);
    return parts;
}

// Width counts digits only and the sign goes before the zeros: -5 with width 2 gives "-05", and
// 12345 with width 4 stays "12345".
void append_number(std::string& out, long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

}  // namespace

std::string hex_lower(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // High nibble first, so byte 0x3A becomes "3a".
    for (unsigned char b : bytes) {
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 0xF]);
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string canonical_digest(const Json& value) { return sha256_hex(canonical_json(value)); }

std::string entry_hash(const Json& entry) {
    // A value that is not an object is hashed whole.
    if (!entry.is_object()) return canonical_digest(entry);
    auto v = entry.find("v");
    bool keep_event = v != entry.end() && is_json_uint(*v, 1);
    // A copy of every member but "hash" (and "event" unless version 1); the
    // event, the only large member, is not copied for a version 2 entry.
    Json copy = Json::object();
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() == "hash" || (it.key() == "event" && !keep_event)) continue;
        copy[it.key()] = it.value();
    }
    return canonical_digest(copy);
}

Json build_entry(std::string_view op, std::string_view id, std::optional<Json> event, UtcTime at,
                 std::string_view prev_hash) {
    Json entry = Json::object();
    entry["v"] = 2;
    entry["op"] = std::string(op);
    entry["at"] = format_utc_millis(at);
    entry["id"] = std::string(id);
    if (event) {
        // Digested before the move, which leaves *event emptied.
        entry["event_sha256"] = canonical_digest(*event);
        entry["event"] = std::move(*event);
    }
    entry["prev_hash"] = std::string(prev_hash);
    // Set last so the seal covers "prev_hash" and "event_sha256". For a version 2 entry the event
    // itself is left out, so it is bound into the seal only through "event_sha256".
    entry["hash"] = entry_hash(entry);
    return entry;
}

std::string format_utc_stamp(UtcTime t, std::string_view pattern) {
    UtcParts p = split_utc(t);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // A '%' as the last character is copied as it stands.
        if (c != '%' || i + 1 >= pattern.size()) {
            out.push_back(c);
            continue;
        }
        char f = pattern[++i];
        switch (f) {
            case 'Y': append_number(out, p.tm.tm_year + 1900L, 4); break;
            case 'm': append_number(out, p.tm.tm_mon + 1, 2); break;
            case 'd': append_number(out, p.tm.tm_mday, 2); break;
            case 'H': append_number(out, p.tm.tm_hour, 2); break;
            case 'M': append_number(out, p.tm.tm_min, 2); break;
            case 'S': append_number(out, p.tm.tm_sec, 2); break;
            // Only "%3f" gives milliseconds; "%3x" falls through to emit "%3", and 'x' is then
            // copied on the next pass.
            case '3':
                if (i + 1 < pattern.size() && pattern[i + 1] == 'f') {
                    ++i;
                    append_number(out, p.millis, 3);
                    break;
                }
                [[fallthrough]];
            // An unknown directive such as "%q" is kept literally.
            default:
                out.push_back('%');
                out.push_back(f);
        }
    }
    return out;
}

std::string format_utc_millis(UtcTime t) { return format_utc_stamp(t, "%Y-%m-%dT%H:%M:%S.%3fZ"); }

bool is_digest_text(std::string_view text) noexcept {
    // Upper-case hex digits are refused.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace quillmar::store
