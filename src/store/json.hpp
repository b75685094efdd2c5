#pragma once
// The store's JSON rules: a strict reader for the documents it judges and the
// writers whose bytes the evidence chain and the export rest on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmar::store {

using Json = nlohmann::json;

// Deeper documents are refused as unreadable instead of being walked.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// One JSON value with JSON white space around it and nothing else. Refuses a
// leading byte-order mark, invalid UTF-8, nesting deeper than MAX_JSON_DEPTH and,
// when `reject_duplicate_keys`, an object that names one key twice (otherwise the
// last occurrence wins). Never throws.
std::optional<Json> parse_json(std::string_view text, bool reject_duplicate_keys = true);

// As parse_json for text the caller has already found to be valid UTF-8 (a
// whole file checked once instead of each of its lines again).
std::optional<Json> parse_json_utf8(std::string_view text, bool reject_duplicate_keys = true);

// True when parse_json_utf8(text, false) would read `text`; found without
// building the value, many times faster.
bool is_json_utf8(std::string_view text);

// One member of an object read by object_members: its key decoded and the
// text of its value.
struct JsonMember {
    std::string key;
    std::string_view value;
};

// The members of the object `text` holds, in their order, keys named twice
// included; false when it holds another kind of value. Expects text that
// is_json_utf8 accepts.
bool object_members(std::string_view text, std::vector<JsonMember>& members);

// The text of a JSON string value (`value` with its quotation marks, as
// object_members hands it on) decoded; nothing for any other value.
std::optional<std::string> json_string_text(std::string_view value);

// One member of an object read by canonical_object: the key's bytes (no
// escapes), the value's bytes and the member's bytes from the key's opening
// quotation mark to the end of the value.
struct CanonicalMember {
    std::string_view key;
    std::string_view value;
    std::string_view member;
};

// True when `text` (valid UTF-8) is an object written exactly as
// write_canonical_json writes it: no white space, keys strictly ascending by
// bytes, minimal escapes, integers only, within MAX_JSON_DEPTH. Then its bytes
// are its own canonical JSON and `members` holds its top-level members in
// order. A key with an escape, a fraction or an exponent answer false: false
// only means that the general reader has to judge the text.
bool canonical_object(std::string_view text, std::vector<CanonicalMember>& members);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool is_utf8(std::string_view text) noexcept;

// True when `text` is empty or holds only Unicode white space. Expects UTF-8.
bool is_blank(std::string_view text) noexcept;

// Appends the canonical JSON of `value`: compact, object keys sorted by their
// UTF-8 bytes, the minimal string escapes. Never throws.
void write_canonical_json(const Json& value, std::string& out);
std::string canonical_json(const Json& value);

// Two-blank indented JSON with object keys sorted by bytes, "[]" and "{}" for
// empty containers and no line end after the last bracket. Never throws.
std::string pretty_json(const Json& value);

// True when `value` nests containers deeper than `limit` levels. Walks without
// recursion, so any value read by any parser can be asked.
bool exceeds_depth(const Json& value, std::size_t limit);

// A non-negative JSON integer (not a double, not a string) whose value is `n`.
bool is_json_uint(const Json& value, std::uint64_t n) noexcept;

}  // namespace quillmar::store
