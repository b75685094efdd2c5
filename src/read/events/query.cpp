/*
 * Decodes an EventQuery and a Cursor from JSON in two shapes, an object with named fields or a
 * positional array, with error text that names the field and shows the bad value, renders both as
 * debug strings, and builds the XPath filter for one channel. query_from_json hands each field to
 * a decode_ helper that treats null as absent, except hide_noise; decode_before reuses
 * cursor_from_json. build_event_xpath turns levels, event id ranges, the noise filters, a day
 * window and the channel's cursor position into clauses joined with "and".
 */
#include "read/events/query.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quillmar::read::events {
namespace {

using nlohmann::json;

// Describes a value for error messages; numbers are shown in backticks and strings keep their JSON
// quotes. Example: 3.5 gives "floating point `3.5`".
std::string type_name(const json& v) {
    if (v.is_number_float()) return "floating point `" + v.dump() + "`";
    if (v.is_number_integer()) return "integer `" + v.dump() + "`";
    if (v.is_string()) return "string " + v.dump();
    if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    if (v.is_null()) return "null";
    if (v.is_array()) return "sequence";
    return "map";
}

std::expected<std::uint64_t, std::string> unsigned_value(const json& v, std::uint64_t max, std::string_view what) {
    // nlohmann reports integers as is_number_integer whether signed or unsigned, so the unsigned
    // case must come first; the signed branch then catches negatives.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= max) return n;
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, what));
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
        // Example: -1 against max 255 with what "u8" gives "invalid value: integer `-1`, expected
        // u8".
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, what));
    }
    // Floats are refused as a type error even when whole, such as 1.0.
    return std::unexpected(fmt::format("invalid type: {}, expected {}", type_name(v), what));
}

using Error = std::string;

std::expected<std::optional<std::vector<std::string>>, Error> decode_channels(const json& v) {
    // null means the field is absent; an empty array gives an empty list, not nullopt.
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) return std::unexpected("channels: invalid type: " + type_name(v) + ", expected a sequence");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        // The first non-string element fails the whole list.
        if (!e.is_string()) return std::unexpected("channels: invalid type: " + type_name(e) + ", expected a string");
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::expected<std::optional<std::vector<std::uint8_t>>, Error> decode_levels(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) return std::unexpected("levels: invalid type: " + type_name(v) + ", expected a sequence");
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        // Any value up to 255 passes here; build_event_xpath later drops levels above 5.
        auto n = unsigned_value(e, 255, "u8");
        if (!n) return std::unexpected("levels: " + n.error());
        out.push_back(static_cast<std::uint8_t>(*n));
    }
    return out;
}

std::expected<std::optional<std::vector<EventIdRange>>, Error> decode_event_ids(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) return std::unexpected("event_ids: invalid type: " + type_name(v) + ", expected a sequence");
    std::vector<EventIdRange> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_array())
            return std::unexpected("event_ids: invalid type: " + type_name(e) + ", expected a tuple of size 2");
        if (e.size() != 2)
            return std::unexpected(fmt::format("event_ids: invalid length {}, expected a tuple of size 2", e.size()));
        // The two ids are not ordered here; build_event_xpath sorts each pair.
        auto a = unsigned_value(e[0], 0xFFFFFFFFu, "u32");
        if (!a) return std::unexpected("event_ids: " + a.error());
        auto b = unsigned_value(e[1], 0xFFFFFFFFu, "u32");
        if (!b) return std::unexpected("event_ids: " + b.error());
        out.emplace_back(static_cast<std::uint32_t>(*a), static_cast<std::uint32_t>(*b));
    }
    return out;
}

std::expected<std::optional<Cursor>, Error> decode_before(const json& v) {
    if (v.is_null()) return std::nullopt;
    auto c = cursor_from_json(v);
    if (!c) return std::unexpected("before: " + c.error());
    return *c;
}

std::expected<bool, Error> decode_hide_noise(const json& v) {
    // Unlike the other fields, null is not accepted here.
    if (!v.is_boolean()) return std::unexpected("hide_noise: invalid type: " + type_name(v) + ", expected a boolean");
    return v.get<bool>();
}

// Dumped as a JSON string, so the result is quoted and escaped; non-ASCII text is kept and invalid
// UTF-8 is replaced instead of throwing.
std::string debug_quoted(std::string_view s) { return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::expected<Cursor, std::string> cursor_from_json(const json& value) {
    const json* positions = nullptr;
    // The object form needs a positions key; the array form must hold exactly one element, the
    // positions map.
    if (value.is_object()) {
        auto it = value.find("positions");
        if (it == value.end()) return std::unexpected("missing field `positions`");
        positions = &*it;
    } else if (value.is_array()) {
        if (value.empty()) return std::unexpected("invalid length 0, expected struct Cursor with 1 element");
        if (value.size() > 1)
            return std::unexpected(fmt::format("invalid length {}, expected struct Cursor with 1 element", value.size()));
        positions = &value[0];
    } else {
        return std::unexpected("invalid type: " + type_name(value) + ", expected struct Cursor");
    }
    if (!positions->is_object())
        return std::unexpected("positions: invalid type: " + type_name(*positions) + ", expected a map");
    Cursor cursor;
    for (const auto& [name, record] : positions->items()) {
        // Each position must be a non-negative integer fitting 64 bits; the first bad one fails
        // the whole cursor.
        auto n = unsigned_value(record, UINT64_MAX, "u64");
        if (!n) return std::unexpected("positions: " + n.error());
        cursor.positions.emplace(name, *n);
    }
    return cursor;
}

json cursor_to_json(const Cursor& cursor) {
    json positions = json::object();
    for (const auto& [name, record] : cursor.positions) positions[name] = record;
    // Always written in the object form, which cursor_from_json accepts back.
    return json{{"positions", std::move(positions)}};
}

std::expected<EventQuery, std::string> query_from_json(const json& value) {
    EventQuery q;
    // Missing keys keep EventQuery's defaults and unknown keys are ignored; decoding stops at the
    // first bad field.
    if (value.is_object()) {
        if (auto it = value.find("channels"); it != value.end()) {
            auto r = decode_channels(*it);
            if (!r) return std::unexpected(r.error());
            q.channels = std::move(*r);
        }
        if (auto it = value.find("levels"); it != value.end()) {
            auto r = decode_levels(*it);
            if (!r) return std::unexpected(r.error());
            q.levels = std::move(*r);
        }
        if (auto it = value.find("event_ids"); it != value.end()) {
            auto r = decode_event_ids(*it);
            if (!r) return std::unexpected(r.error());
            q.event_ids = std::move(*r);
        }
        if (auto it = value.find("before"); it != value.end()) {
            auto r = decode_before(*it);
            if (!r) return std::unexpected(r.error());
            q.before = std::move(*r);
        }
        if (auto it = value.find("hide_noise"); it != value.end()) {
            auto r = decode_hide_noise(*it);
            if (!r) return std::unexpected(r.error());
            q.hide_noise = *r;
        }
        return q;
    }
    if (value.is_array()) {
        // The array form is channels, levels, event_ids, then optionally before and hide_noise;
        // the first three are required even if null.
        if (value.size() < 3)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct EventQuery with 5 elements", value.size()));
        if (value.size() > 5)
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        auto c = decode_channels(value[0]);
        if (!c) return std::unexpected(c.error());
        q.channels = std::move(*c);
        auto l = decode_levels(value[1]);
        if (!l) return std::unexpected(l.error());
        q.levels = std::move(*l);
        auto e = decode_event_ids(value[2]);
        if (!e) return std::unexpected(e.error());
        q.event_ids = std::move(*e);
        if (value.size() > 3) {
            auto b = decode_before(value[3]);
            if (!b) return std::unexpected(b.error());
            q.before = std::move(*b);
        }
        if (value.size() > 4) {
            auto h = decode_hide_noise(value[4]);
            if (!h) return std::unexpected(h.error());
            q.hide_noise = *h;
        }
        return q;
    }
    return std::unexpected("invalid type: " + type_name(value) + ", expected struct EventQuery");
}

std::string cursor_debug(const Cursor& cursor) {
    std::string out = "Cursor { positions: {";
    bool first = true;
    // Positions are printed in the container's iteration order.
    for (const auto& [name, record] : cursor.positions) {
        out += first ? "" : ", ";
        first = false;
        out += fmt::format("{}: {}", debug_quoted(name), record);
    }
    return out + "} }";
}

std::string query_debug(const EventQuery& q) {
    std::string out = "EventQuery { channels: ";
    if (q.channels) {
        out += "Some([";
        for (std::size_t i = 0; i < q.channels->size(); ++i) out += (i ? ", " : "") + debug_quoted((*q.channels)[i]);
        out += "])";
    } else {
        out += "None";
    }
    out += ", levels: ";
    if (q.levels) {
        out += "Some([";
        for (std::size_t i = 0; i < q.levels->size(); ++i) out += fmt::format("{}{}", i ? ", " : "", (*q.levels)[i]);
        out += "])";
    } else {
        out += "None";
    }
    out += ", event_ids: ";
    if (q.event_ids) {
        out += "Some([";
        for (std::size_t i = 0; i < q.event_ids->size(); ++i)
            out += fmt::format("{}({}, {})", i ? ", " : "", (*q.event_ids)[i].first, (*q.event_ids)[i].second);
        out += "])";
    } else {
        out += "None";
    }
    out += ", before: ";
    out += q.before ? "Some(" + cursor_debug(*q.before) + ")" : "None";
    // hide_noise is always printed, with no Some or None wrapper.
    out += q.hide_noise ? ", hide_noise: true }" : ", hide_noise: false }";
    return out;
}

// Builds "(a or b)"; empty input would give "()", which callers avoid by checking for parts first.
std::string or_group(const std::vector<std::string>& parts) {
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " or ";
        out += parts[i];
    }
    return out + ")";
}

std::vector<std::string> noise_clauses(std::span<const NoiseFilter> rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back(fmt::format("(Provider[@Name!='{}'] or EventID!={})", row.provider, row.event_id));
    return out;
}

std::string build_event_xpath(std::uint32_t days, const EventQuery& query, std::string_view channel) {
    // Zero days becomes one and more than 30 is capped at 30. Example: 7 days gives 86,400,000 × 7
    // = 604,800,000 ms.
    std::uint64_t window_days = days == 0 ? 1 : std::min<std::uint32_t>(days, 30);
    std::uint64_t window_ms = 86'400'000ull * window_days;
    std::vector<std::string> clauses;

    // A level list longer than MAX_FILTER_TERMS is dropped whole, not cut short, so it adds no
    // filter.
    if (query.levels && query.levels->size() <= MAX_FILTER_TERMS) {
        std::vector<std::string> parts;
        for (auto level : *query.levels)
            if (level <= 5) parts.push_back(fmt::format("Level={}", level));
        if (!parts.empty()) clauses.push_back(or_group(parts));
    }
    if (query.event_ids && query.event_ids->size() <= MAX_FILTER_TERMS) {
        std::vector<std::string> parts;
        parts.reserve(query.event_ids->size());
        for (auto [a, b] : *query.event_ids) {
            auto low = std::min(a, b), high = std::max(a, b);
            // Example: (5, 5) gives "EventID=5" and (10, 2) gives "(EventID>=2 and EventID<=10)".
            parts.push_back(low == high ? fmt::format("EventID={}", low)
                                        : fmt::format("(EventID>={} and EventID<={})", low, high));
        }
        if (!parts.empty()) clauses.push_back(or_group(parts));
    }
    if (query.hide_noise)
        for (auto& c : noise_clauses(NOISE_FILTERS)) clauses.push_back(std::move(c));
    // The time window is always added, so the joined filter is never empty.
    clauses.push_back(fmt::format("TimeCreated[timediff(@SystemTime) <= {}]", window_ms));
    if (query.before) {
        // A cursor applies only when it holds a position for this channel, and the strict "<"
        // leaves out the record at that position.
        auto it = query.before->positions.find(std::string(channel));
        if (it != query.before->positions.end()) clauses.push_back(fmt::format("EventRecordID<{}", it->second));
    }
    std::string joined;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i) joined += " and ";
        joined += clauses[i];
    }
    // Example: levels [2] and days 1 give "*[System[(Level=2) and
    // TimeCreated[timediff(@SystemTime) <= 86400000]]]".
    return "*[System[" + joined + "]]";
}

}  // namespace quillmar::read::events
