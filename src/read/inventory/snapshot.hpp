#pragma once
// The inventory snapshot: one table's rows as a self-describing JSON document
// for upload, with credentials in command lines replaced and a size limit.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace quillmar::read::inventory {

// The largest snapshot text accepted, in bytes (4 MiB).
inline constexpr std::size_t SNAPSHOT_MAX_BYTES = 4'194'304;

// Compact JSON with the keys app_version, machine_id, rows, table, taken_at, v;
// fails with "{table} has no snapshot" or "tooLarge".
Result<std::string> build_snapshot(std::string_view table, std::string_view machine_id, std::string_view taken_at,
                                   std::string_view app_version, std::span<const nlohmann::json> rows);

// Replaces every "//user:password@" (no white space, user without '/', ':' or
// '@', password without '/' or '@') by "//REDACTED@".
std::string redact_credentials(std::string_view text);

}  // namespace quillmar::read::inventory
