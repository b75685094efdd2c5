#pragma once
// Small text helpers of the simulated event store: UTF-8/UTF-16, FILETIME
// times, JSON string escapes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::platform::sim::events {

// Unpaired surrogates (UTF-16) and bad sequences (UTF-8) become U+FFFD.
std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);
// A NUL-terminated UTF-16 text (null: empty).
std::string to_utf8(const char16_t* text);

// 100 ns intervals between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;

std::uint64_t filetime_from(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point time_from_filetime(std::uint64_t filetime);
// "2026-12-13T10:15:32.1234567Z" (seven fraction digits, as Windows writes).
std::string format_system_time(std::uint64_t filetime);
// RFC 3339 with 0-9 fraction digits and "Z" or an offset; nothing when malformed.
std::optional<std::uint64_t> parse_system_time(std::string_view text);

// Decodes the body of a JSON string (between the quotes). Nothing when malformed.
std::optional<std::string> json_unescape(std::string_view body);
// Appends `text` as a JSON string body (no quotes) to `out`.
void json_escape_append(std::string& out, std::string_view text);

}  // namespace quillmar::platform::sim::events
