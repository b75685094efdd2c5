#include "store/json.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillmar::store {

namespace {

// Builds the document like nlohmann's DOM parser, refusing what the strict rules
// refuse by aborting the parse.
class StrictBuilder {
public:
    StrictBuilder(Json& root, bool reject_duplicates) : root_(root), reject_duplicates_(reject_duplicates) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        Json& object = *stack_.back();
        if (reject_duplicates_ && object.contains(k)) return false;
        slot_ = &object[k];
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        if (stack_.size() >= MAX_JSON_DEPTH) return false;
        stack_.push_back(place(std::move(container)));
        return true;
    }

    Json& root_;
    bool reject_duplicates_;
    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
};

// Decodes one code point of valid UTF-8 at `i`, advancing it.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

void write_string(std::string_view s, std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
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
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    Json root;
    StrictBuilder builder(root, reject_duplicate_keys);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true)) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
    return root;
}

bool is_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Fast path over ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            __builtin_memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        auto cont = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
        if (b >= 0xC2 && b <= 0xDF) {
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!cont(i + 1) || !cont(i + 2)) return false;
            unsigned char b1 = at(i + 1);
            if (b == 0xE0 && b1 < 0xA0) return false;  // overlong
            if (b == 0xED && b1 > 0x9F) return false;  // surrogate
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            unsigned char b1 = at(i + 1);
            if (b == 0xF0 && b1 < 0x90) return false;  // overlong
            if (b == 0xF4 && b1 > 0x8F) return false;  // above U+10FFFF
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool is_blank(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_unicode_space(next_code_point(text, i))) return false;
    }
    return true;
}

void write_canonical_json(const Json& value, std::string& out) {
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
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() == n;
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        return v >= 0 && static_cast<std::uint64_t>(v) == n;
    }
    return false;
}

}  // namespace quillmar::store
