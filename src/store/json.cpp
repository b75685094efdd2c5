/*
 * Reads, checks and writes JSON text. StrictParser builds a Json value. StrictChecker runs the
 * same grammar without building anything and lets a key appear twice. CanonicalScanner recognises
 * only compact, key-sorted text with integer numbers, the form write_canonical_json writes, and
 * hands back the top-level members as views into the text. All three share plain_run, read_string
 * and read_number, and each stops nesting at MAX_JSON_DEPTH. The writers sort object keys by their
 * bytes, so the same value writes the same text whatever order its keys were inserted in;
 * object_members and skip_value cut members out of text that already reads as JSON.
 */
#include "store/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/text.hpp"

namespace quillmar::store {

namespace {

// The length of the run of string bytes at `p` that need no attention: stops
// at a quotation mark, a backslash, a control character or `end`. Eight bytes
// a step while none of them is one of those.
std::size_t plain_run(const char* p, const char* end) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    const char* start = p;
    // Each step tests eight bytes at once. A hit only ends the fast steps: the byte loop below
    // then finds the exact stopping byte, so a word flagged without a real stop in it costs speed,
    // not correctness.
    while (end - p >= 8) {
        std::uint64_t w;
        // The bytes are copied rather than cast, so the eight bytes may sit at any alignment.
        __builtin_memcpy(&w, p, 8);
        std::uint64_t quote = w ^ (ONES * '"');
        std::uint64_t slash = w ^ (ONES * '\\');
        // A byte below 0x20, or equal to either mark, sets its high bit here.
        std::uint64_t hit = ((w - ONES * 0x20) & ~w) | ((quote - ONES) & ~quote) | ((slash - ONES) & ~slash);
        // Bytes from 0x80 up are never stop bytes, so UTF-8 text runs on unchecked.
        if (hit & HIGH) break;
        p += 8;
    }
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return static_cast<std::size_t>(p - start);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits, in either case, into `unit`. For example, "00e9" gives 233. `p`
// moves only when all four are digits.
bool hex4(const char*& p, const char* end, unsigned& unit) {
    if (end - p < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hex_digit(p[i]);
        if (d < 0) return false;
        unit = unit * 16 + static_cast<unsigned>(d);
    }
    p += 4;
    return true;
}

// Reads the string whose opening quotation mark is at `p`, leaving `p` after
// its closing one; appends its text to `out` when there is one to fill.
bool read_string(const char*& p, const char* end, std::string* out) {
    // Assumes `p` is on the opening quotation mark. With `out` null the string is only checked,
    // not copied.
    ++p;  // opening quote
    for (;;) {
        const char* run = p;
        p += plain_run(p, end);
        if (out) out->append(run, static_cast<std::size_t>(p - run));
        // A raw control character, or running out of text before the closing mark, fails. Text
        // already appended to `out` stays there.
        if (p == end || static_cast<unsigned char>(*p) < 0x20) return false;
        if (*p == '"') {
            ++p;
            return true;
        }
        ++p;  // backslash
        if (p == end) return false;
        char e = *p++;
        char plain = 0;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                unsigned unit = 0;
                if (!hex4(p, end, unit)) return false;
                char32_t cp = unit;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low = 0;
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
                    p += 2;
                    if (!hex4(p, end, low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
                if (out) text::append_utf8(*out, cp);
                continue;
            }
            default: return false;
        }
        if (out) out->push_back(plain);
    }
}

// Reads the number at `p` as the unsigned, negative or double kind nlohmann
// uses, storing it in `out` when there is one to fill.
bool read_number(const char*& p, const char* end, Json* out) {
    // `p` must be before `end`. The sign stays in the text handed to from_chars, so a negative
    // integer parses as itself.
    const char* start = p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    auto digits = [&] {
        const char* from = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        return p - from;
    };
    if (p == end) return false;
    // A leading zero stands alone: "012" stops after the 0, and the caller then fails on the stray
    // 1.
    std::ptrdiff_t integer_digits = 1;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        integer_digits = digits();
    } else {
        return false;
    }
    bool integral = true;
    if (p < end && *p == '.') {
        integral = false;
        ++p;
        if (digits() == 0) return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (digits() == 0) return false;
    }
    if (integral) {
        // Eighteen digits always fit either kind: nothing more to find out when only checking.
        if (!out && integer_digits <= 18) return true;
        // Past eighteen digits, or when a value is wanted, from_chars picks the kind.
        // 18446744073709551615 is the largest positive and -9223372036854775808 the smallest
        // negative that stay integers; one step further falls through to a double.
        if (negative) {
            std::int64_t v = 0;
            auto [ptr, ec] = std::from_chars(start, p, v);
            if (ec == std::errc() && ptr == p) {
                if (out) *out = v;
                return true;
            }
        } else {
            std::uint64_t v = 0;
            auto [ptr, ec] = std::from_chars(start, p, v);
            if (ec == std::errc() && ptr == p) {
                if (out) *out = v;
                return true;
            }
        }
    }
    // A fraction, an exponent or an integer too large for 64 bits.
    double v = 0;
    auto [ptr, ec] = std::from_chars(start, p, v);
    // Only an out-of-range result can be rescued. "1e-400" reads as 0.0 and "-1e-400" as -0.0,
    // while "1e400", or a 400-digit integer with no exponent, fails.
    if (ec == std::errc::result_out_of_range) {
        // Too small to tell from zero is zero; too large has no finite value.
        const char* e = std::find_if(start, p, [](char c) { return c == 'e' || c == 'E'; });
        bool tiny = e != p && e + 1 != p && e[1] == '-';
        if (!tiny) return false;
        v = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p || !std::isfinite(v)) {
        return false;
    }
    if (out) *out = v;
    return true;
}

// Only JSON's four white-space bytes count; a byte-order mark or any other Unicode space does not.
bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_white_space(const char*& p, const char* end) {
    while (p < end && is_json_white_space(*p)) ++p;
}

bool read_literal(const char*& p, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
    p += word.size();
    return true;
}

// The strict reader's grammar without building anything: says whether it
// would read the text, with keys named twice allowed.
class StrictChecker {
public:
    explicit StrictChecker(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The whole text must be one value with only white space around it, so "{} {}" fails.
    bool document() {
        skip_white_space(p_, end_);
        if (!value(0)) return false;
        skip_white_space(p_, end_);
        return p_ == end_;
    }

private:
    bool value(std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return container(depth + 1, '}', true);
            case '[': return container(depth + 1, ']', false);
            case '"': return read_string(p_, end_, nullptr);
            case 't': return read_literal(p_, end_, "true");
            case 'f': return read_literal(p_, end_, "false");
            case 'n': return read_literal(p_, end_, "null");
            default: return read_number(p_, end_, nullptr);
        }
    }

    // Objects and arrays share one loop, and `members` adds the key and colon before each value. A
    // trailing comma fails, because after a comma another member or element must follow.
    bool container(std::size_t depth, char close, bool members) {
        // The outermost container counts as depth 1, so MAX_JSON_DEPTH nested brackets read and
        // one more fails.
        if (depth > MAX_JSON_DEPTH) return false;
        ++p_;  // { or [
        skip_white_space(p_, end_);
        if (p_ < end_ && *p_ == close) {
            ++p_;
            return true;
        }
        for (;;) {
            if (members) {
                if (p_ == end_ || *p_ != '"' || !read_string(p_, end_, nullptr)) return false;
                skip_white_space(p_, end_);
                if (p_ == end_ || *p_ != ':') return false;
                ++p_;
                skip_white_space(p_, end_);
            }
            if (!value(depth)) return false;
            skip_white_space(p_, end_);
            if (p_ == end_) return false;
            if (*p_ == close) {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_white_space(p_, end_);
        }
    }

    const char* p_;
    const char* end_;
};

// Moves `p` past the value starting there, in text already found readable.
void skip_value(const char*& p, const char* end) {
    // Counts open brackets and stops once all of them are closed again. A scalar at `p` leaves the
    // count at zero, so one pass moves past it. Strings go through read_string, so brackets inside
    // them are not counted.
    std::size_t open = 0;
    do {
        switch (*p) {
            case '"': read_string(p, end, nullptr); break;
            case '{':
            case '[': ++open, ++p; break;
            case '}':
            case ']': --open, ++p; break;
            case ',':
            case ':': ++p; break;
            default:
                if (is_json_white_space(*p)) {
                    ++p;
                    break;
                }
                // A literal or a number: up to the next separator.
                while (p < end && *p != ',' && *p != '}' && *p != ']' && !is_json_white_space(*p)) ++p;
        }
    } while (open > 0 && p < end);
}

// A strict recursive-descent reader: RFC 8259 grammar, nesting bounded by
// MAX_JSON_DEPTH (so the recursion is too), numbers kept as the unsigned,
// negative or double kinds nlohmann uses. Expects valid UTF-8 input.
class StrictParser {
public:
    StrictParser(std::string_view text, bool reject_duplicates)
        : p_(text.data()), end_(text.data() + text.size()), reject_duplicates_(reject_duplicates) {}

    bool document(Json& out) {
        skip_ws();
        if (!value(out, 0)) return false;
        skip_ws();
        return p_ == end_;
    }

private:
    void skip_ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool value(Json& out, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            // `out` is set before the literal is checked. A failed literal fails the whole
            // document, so the value set never reaches a caller.
            case 't': out = true; return literal("true");
            case 'f': out = false; return literal("false");
            case 'n': out = nullptr; return literal("null");
            default: return number(out);
        }
    }

    bool object(Json& out, std::size_t depth) {
        if (depth > MAX_JSON_DEPTH) return false;
        ++p_;  // {
        // `out` becomes an object before any member is read, so "{}" gives an empty object, not
        // null.
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        skip_ws();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skip_ws();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_ws();
            // Keys mostly come sorted: the hint makes each insertion constant time then.
            const std::size_t before = members.size();
            auto slot = members.try_emplace(members.end(), std::move(key));
            // try_emplace leaves an existing key in place, so an unchanged size means this object
            // has named the key before. {"a":1,"a":2} then gives {"a":2}, or nothing when
            // duplicates are refused.
            if (members.size() == before) {
                if (reject_duplicates_) return false;
                slot->second = Json();  // the last occurrence wins
            }
            if (!value(slot->second, depth)) return false;
            skip_ws();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_ws();
        }
    }

    bool array(Json& out, std::size_t depth) {
        if (depth > MAX_JSON_DEPTH) return false;
        ++p_;  // [
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        skip_ws();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            // The element is added first so it is filled in place. On failure the whole parse is
            // dropped anyway.
            elements.emplace_back();
            if (!value(elements.back(), depth)) return false;
            skip_ws();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_ws();
        }
    }

    bool string(std::string& out) { return read_string(p_, end_, &out); }

    bool number(Json& out) { return read_number(p_, end_, &out); }

    const char* p_;
    const char* end_;
    bool reject_duplicates_;
};

// Recognises text that is already in canonical form, without building a value.
class CanonicalScanner {
public:
    explicit CanonicalScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool top_object(std::vector<CanonicalMember>& members) {
        members.clear();
        // No white space is allowed anywhere, not even around the top object. `members` is filled
        // only for the top level, with views that live as long as the scanned text.
        if (p_ == end_ || *p_ != '{') return false;
        return object(1, &members) && p_ == end_;
    }

private:
    bool value(std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(depth + 1, nullptr);
            case '[': return array(depth + 1);
            case '"': {
                bool escaped = false;
                return string(escaped);
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool object(std::size_t depth, std::vector<CanonicalMember>* members) {
        if (depth > MAX_JSON_DEPTH) return false;
        ++p_;  // {
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        std::string_view previous;
        bool first = true;
        for (;;) {
            const char* member_start = p_;
            if (p_ == end_ || *p_ != '"') return false;
            bool escaped = false;
            if (!string(escaped) || escaped) return false;
            // The key is the raw bytes between its quotation marks. Keys with escapes were refused
            // just above, so those bytes are the key's text.
            std::string_view key(member_start + 1, static_cast<std::size_t>(p_ - member_start - 2));
            // Strictly ascending keys: sorted as the writer sorts them, and none twice.
            if (!first && !(previous < key)) return false;
            previous = key;
            first = false;
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            const char* value_start = p_;
            if (!value(depth)) return false;
            if (members) {
                // Each member records its key, its value's text and the whole span from the key's
                // opening quote to the value's end.
                members->push_back({key, std::string_view(value_start, static_cast<std::size_t>(p_ - value_start)),
                                    std::string_view(member_start, static_cast<std::size_t>(p_ - member_start))});
            }
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
        }
    }

    bool array(std::size_t depth) {
        if (depth > MAX_JSON_DEPTH) return false;
        ++p_;  // [
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!value(depth)) return false;
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
        }
    }

    // Only the escapes the writer makes: the short ones and \u00xx (lower-case
    // hex) for the other control characters.
    bool string(bool& escaped) {
        ++p_;  // opening quote
        for (;;) {
            p_ += plain_run(p_, end_);
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            escaped = true;
            if (end_ - p_ < 2) return false;
            char e = p_[1];
            // '/' is not among these because the writer never escapes it, so "\/" is refused.
            if (e == '"' || e == '\\' || e == 'b' || e == 't' || e == 'n' || e == 'f' || e == 'r') {
                p_ += 2;
                continue;
            }
            if (e != 'u' || end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0') return false;
            char hi = p_[4];
            char lo = p_[5];
            if (hi != '0' && hi != '1') return false;
            int low = lo >= '0' && lo <= '9' ? lo - '0' : lo >= 'a' && lo <= 'f' ? lo - 'a' + 10 : -1;
            if (low < 0) return false;
            int unit = (hi - '0') * 16 + low;
            if (unit == 0x08 || unit == 0x09 || unit == 0x0A || unit == 0x0C || unit == 0x0D) return false;
            p_ += 6;
        }
    }

    // Integers as the writer prints them: no "-0", no leading zero, and few
    // enough digits to be held as a 64-bit integer.
    bool number() {
        bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        if (*p_ == '0') {
            if (negative) return false;
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        // Eighteen digits for a negative and nineteen otherwise always fit: -999999999999999999
        // fits int64 and 9999999999999999999 fits uint64, while one more digit could overflow.
        if (p_ - digits > (negative ? 18 : 19)) return false;
        // A fraction or exponent is refused, so any line holding a double is not in this form.
        return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    }

    const char* p_;
    const char* end_;
};

// Decodes one code point of valid UTF-8 at `i`, advancing it.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // The lead byte gives the count of continuation bytes and masks its own payload. C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9. Decoding stops at the end of `s` if a sequence is cut short.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

void write_string(std::string_view s, std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // Plain bytes, including every byte from 0x80 up and DEL, stay in the run and are copied
        // in one append when an escape or the end is reached.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(HEX[c >> 4]);
                out.push_back(HEX[c & 0xF]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

// Members of an object in the byte order of their keys.
std::vector<std::pair<const std::string*, const Json*>> sorted_members(const Json& object) {
    // The pairs point into `object` and stay valid only while it is left unchanged.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(&it.key(), &it.value());
    // std::string compares as unsigned bytes, which is the order wanted.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first->compare(*b.first) < 0; });
    return members;
}

void write_scalar(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
        case Json::value_t::number_float: out += Json(value.get<double>()).dump(); break;
        case Json::value_t::string: write_string(value.get_ref<const std::string&>(), out); break;
        default: out += "null"; break;  // binary and discarded never come from a parse
    }
}

// Uses two spaces per level, keys sorted as in the canonical form and ": " after each key. An
// empty object or array stays on one line as {} or [].
void write_pretty(const Json& value, std::string& out, std::size_t depth) {
    auto indent = [&](std::size_t d) { out.append(2 * d, ' '); };
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : sorted_members(value)) {
            if (!first) out += ",\n";
            first = false;
            indent(depth + 1);
            write_string(*key, out);
            out += ": ";
            write_pretty(*member, out, depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            indent(depth + 1);
            write_pretty(element, out, depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "]";
    } else {
        write_scalar(value, out);
    }
}

}  // namespace

std::optional<Json> parse_json(std::string_view text, bool reject_duplicate_keys) {
    // The strict reader expects valid UTF-8, so the whole text is checked first and invalid bytes
    // give nothing.
    if (!is_utf8(text)) return std::nullopt;
    return parse_json_utf8(text, reject_duplicate_keys);
}

bool canonical_object(std::string_view text, std::vector<CanonicalMember>& members) {
    // False means only that the text is not in canonical form; it may still read as JSON, for
    // example with a space after a colon.
    return CanonicalScanner(text).top_object(members);
}

std::optional<Json> parse_json_utf8(std::string_view text, bool reject_duplicate_keys) {
    // A byte-order mark is not JSON white space; the grammar refuses it.
    Json root;
    try {
        // With `reject_duplicate_keys` false, a key named twice keeps its last value.
        if (!StrictParser(text, reject_duplicate_keys).document(root)) return std::nullopt;
    } catch (...) {
        return std::nullopt;  // out of memory
    }
    return root;
}

bool is_json_utf8(std::string_view text) { return StrictChecker(text).document(); }

bool object_members(std::string_view text, std::vector<JsonMember>& members) {
    // Keys come back decoded and values as raw text up to their last byte; a key named twice
    // appears twice, in text order. Apart from refusing a top-level value that is not an object,
    // nothing is checked, so the text must already read as JSON.
    members.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    skip_white_space(p, end);
    if (p == end || *p != '{') return false;
    ++p;
    skip_white_space(p, end);
    // "{}" gives true with no members.
    if (*p == '}') return true;
    for (;;) {
        JsonMember& m = members.emplace_back();
        read_string(p, end, &m.key);
        skip_white_space(p, end);
        ++p;  // :
        skip_white_space(p, end);
        const char* value = p;
        skip_value(p, end);
        m.value = std::string_view(value, static_cast<std::size_t>(p - value));
        skip_white_space(p, end);
        if (*p++ == '}') return true;
        skip_white_space(p, end);  // after ,
    }
}

std::optional<std::string> json_string_text(std::string_view value) {
    // Only a value that starts with a quotation mark is decoded. Bytes after the closing mark are
    // not looked at, and a broken escape gives nothing.
    if (value.empty() || value.front() != '"') return std::nullopt;
    std::string out;
    const char* p = value.data();
    if (!read_string(p, value.data() + value.size(), &out)) return std::nullopt;
    return out;
}

bool is_utf8(std::string_view s) noexcept { return text::is_valid_utf8(s); }

bool is_blank(std::string_view text) noexcept {
    // Nearly every line starts with its value.
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80 &&
        !quillmar::text::is_white_space(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    // An empty text is blank. Otherwise every code point must be white space as
    // text::is_white_space counts it, so a line of spaces and tabs is blank.
    std::size_t i = 0;
    while (i < text.size()) {
        if (!quillmar::text::is_white_space(next_code_point(text, i))) return false;
    }
    return true;
}

void write_canonical_json(const Json& value, std::string& out) {
    // No white space, keys in byte order, strings escaped by write_string. {"b":1,"a":"x"} becomes
    // {"a":"x","b":1} whichever key was inserted first.
    if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : sorted_members(value)) {
            if (!first) out.push_back(',');
            first = false;
            write_string(*key, out);
            out.push_back(':');
            write_canonical_json(*member, out);
        }
        out.push_back('}');
    } else if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.push_back(',');
            first = false;
            write_canonical_json(element, out);
        }
        out.push_back(']');
    } else {
        write_scalar(value, out);
    }
}

std::string canonical_json(const Json& value) {
    std::string out;
    write_canonical_json(value, out);
    return out;
}

std::string pretty_json(const Json& value) {
    std::string out;
    write_pretty(value, out, 0);
    return out;
}

bool exceeds_depth(const Json& value, std::size_t limit) {
    // The top value counts as depth 1 and scalars add nothing: with `limit` 2, [[1]] does not
    // exceed it and [[[1]]] does. An explicit stack keeps deep values off the call stack.
    if (!value.is_structured()) return false;
    // (container, its depth); each container is visited once.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > limit) return true;
        for (const auto& child : *node) {
            if (child.is_structured()) pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

bool is_json_uint(const Json& value, std::uint64_t n) noexcept {
    // Matches a whole number whether it is held as unsigned or as signed. A negative value, or a
    // double such as 1.0, never matches.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() == n;
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        return v >= 0 && static_cast<std::uint64_t>(v) == n;
    }
    return false;
}

}  // namespace quillmar::store
