#pragma once
// Evidence entries: the digests the hash chain rests on and how a new entry is
// built. Pure computation, safe on any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/json.hpp"

namespace quillmar::store {

using UtcTime = std::chrono::system_clock::time_point;

// The "prev_hash" of a log's first entry and the head of a log without a good entry.
inline constexpr std::string_view GENESIS_HASH = "0000000000000000000000000000000000000000000000000000000000000000";

// Two lower-case hexadecimal digits per byte, in order.
std::string hex_lower(std::string_view bytes);
// hex_lower of the SHA-256 of the value's canonical JSON.
std::string canonical_digest(const Json& value);
// hex_lower of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
// The entry's seal: every key but "hash", and "event" only for a version 1 entry.
std::string entry_hash(const Json& entry);
// A new version 2 entry with "hash" set. The event, when given, is moved in.
Json build_entry(std::string_view op, std::string_view id, std::optional<Json> event, UtcTime at,
                 std::string_view prev_hash);

// YYYY-MM-DDTHH:MM:SS.mmmZ, truncated to whole milliseconds.
std::string format_utc_millis(UtcTime t);
// strftime-like UTC stamp with the milliseconds appended where "%3f" stands in
// `pattern` (e.g. "%Y%m%dT%H%M%S%3fZ").
std::string format_utc_stamp(UtcTime t, std::string_view pattern);

// True when `text` is 64 characters 0-9 and a-f.
bool is_digest_text(std::string_view text) noexcept;

}  // namespace quillmar::store
