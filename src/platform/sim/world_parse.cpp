// Reading world.json's text into the machine model: every section checked,
// every problem refused with where it is and what is wrong.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/sim/text.hpp"
#include "platform/sim/world.hpp"

namespace quillmar::platform::sim {

using nlohmann::json;
namespace chr = std::chrono;

namespace {

// Carries one error text out of any depth of the parse; only parse_world catches it and turns the
// message into a failed Result, so no helper below needs to return a status.
struct ParseError {
    std::string message;
};

// Every check below ends in this call, and it never returns, so it can be the last statement of a
// function that returns a value, as in registry_type and word_or_number.
[[noreturn]] void bad(std::string message) { throw ParseError{std::move(message)}; }

// Returns a reference into obj, valid as long as the document. The where text names the object,
// giving messages such as registry[3]: "key" is missing.
const json& need(const json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) bad(where + ": \"" + key + "\" is missing");
    return *it;
}

// Only a JSON string passes; a number or null is refused rather than converted.
std::string need_string(const json& v, const std::string& where) {
    if (!v.is_string()) bad(where + " must be a text");
    return v.get<std::string>();
}

// Makes the same check as need_string, then converts the text with to_utf16 for the model's UTF-16
// fields.
std::u16string need_u16(const json& v, const std::string& where) { return to_utf16(need_string(v, where)); }

// Accepts a JSON integer that is not negative, or a text of "0x" followed by hexadecimal digits,
// and refuses either form past max. Floating numbers, negatives and decimal texts all reach the
// last refusal.
std::uint64_t need_uint(const json& v, const std::string& where, std::uint64_t max) {
    // A signed JSON integer passes only when it is zero or above, so -1 is refused instead of
    // wrapping to a huge unsigned value.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        const auto n = v.get<std::uint64_t>();
        if (n > max) bad(where + " is too large");
        return n;
    }
    if (v.is_string()) {
        // "0x..." hexadecimal, for codes written as Windows writes them.
        const std::string s = v.get<std::string>();
        // At least one digit must follow the prefix; "0x" alone and decimal text such as "12" fall
        // through to the refusal below.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            std::uint64_t n = 0;
            for (std::size_t i = 2; i < s.size(); ++i) {
                const char c = s[i];
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
                if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
                // Checked before each shift: once n exceeds max >> 4, n * 16 is past max whatever
                // the digit. With max 0xFFFFFFFF, "0x100000000" fails on its ninth digit, when n
                // is 0x10000000; leading zeros never trip it.
                if (d < 0 || n > (max >> 4)) bad(where + " is not a hexadecimal number in range");
                n = n * 16 + static_cast<std::uint64_t>(d);
            }
            return n;
        }
    }
    bad(where + " must be a non-negative whole number");
}

// A misspelt key would silently take a default; refuse it instead.
void only_keys(const json& obj, std::initializer_list<const char*> allowed, const std::string& where) {
    // Each key of obj is compared case-sensitively with every allowed name, and the first unknown
    // key is named in the error. Keys are only vetted here, not required; missing ones are left to
    // need or to defaults.
    for (const auto& [key, value] : obj.items()) {
        bool known = false;
        for (const char* a : allowed) known = known || key == a;
        if (!known) bad(where + ": unknown key \"" + key + "\"");
    }
}

// A missing key yields fallback. A present key must be JSON true or false, so 0, 1 or "yes" are
// refused.
bool opt_bool(const json& obj, const char* key, bool fallback, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_boolean()) bad(where + ": \"" + key + "\" must be true or false");
    return it->get<bool>();
}

std::vector<std::uint8_t> hex_bytes(const std::string& s, const std::string& where) {
    // Space, comma and colon are dropped first, so "DE AD", "de,ad" and "de:ad" all give {0xDE,
    // 0xAD}. The remaining digit count must be even, and empty text gives an empty vector.
    std::vector<std::uint8_t> out;
    std::string clean;
    for (char c : s) {
        if (c == ' ' || c == ',' || c == ':') continue;
        clean.push_back(c);
    }
    if (clean.size() % 2 != 0) bad(where + ": odd number of hexadecimal digits");
    // The lambda's last path is bad, which never returns, so every path that returns gives a value
    // from 0 to 15.
    auto nib = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        bad(where + ": not a hexadecimal digit");
    };
    for (std::size_t i = 0; i < clean.size(); i += 2) {
        // Digits are read in pairs, high nibble first: "7f" gives 7 * 16 + 15 = 0x7F.
        out.push_back(static_cast<std::uint8_t>(nib(clean[i]) * 16 + nib(clean[i + 1])));
    }
    return out;
}

std::vector<std::uint8_t> base64_bytes(const std::string& s, const std::string& where) {
    // Decodes standard base64 six bits at a time and emits a byte whenever eight or more are
    // pending. Bits left after the last character are dropped, so "TWE=" gives the two bytes 'M'
    // 'a'.
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t pad = 0;
    for (char c : s) {
        // '=' may only trail. Once one is counted, any later data character is refused at the
        // check below, while line breaks are skipped anywhere.
        if (c == '=') {
            ++pad;
            continue;
        }
        if (c == '\n' || c == '\r') continue;
        const int v = val(c);
        if (v < 0 || pad > 0) bad(where + ": invalid base64");
        // The unsigned shift loses only high bits already emitted, since at most 13 bits are
        // pending at once.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // In "TWE", T (19) and W (22) leave twelve bits pending, and the top eight, 0x4D, are
            // emitted with four kept. E (4) makes ten, giving 0x61 and keeping two.
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

DWORD registry_type(const json& v, const std::string& where) {
    // A number passes through as the type code within 32 bits, so codes absent from the table can
    // still be written. A text must match one of the names exactly.
    if (v.is_number()) return static_cast<DWORD>(need_uint(v, where, 0xFFFFFFFFu));
    static const std::pair<const char*, DWORD> names[] = {
        {"REG_NONE", 0},  {"REG_SZ", 1},        {"REG_EXPAND_SZ", 2},        {"REG_BINARY", 3},
        {"REG_DWORD", 4}, {"REG_DWORD_BIG_ENDIAN", 5}, {"REG_LINK", 6},      {"REG_MULTI_SZ", 7},
        {"REG_QWORD", 11},
    };
    const std::string s = need_string(v, where);
    for (const auto& [name, code] : names) {
        if (s == name) return code;
    }
    bad(where + ": unknown registry type " + s);
}

// Bytes of a typed value from its JSON data, as RegSetValueExW would store them.
std::vector<std::uint8_t> typed_bytes(DWORD type, const json& data, const std::string& where) {
    // Text types 1, 2 and 6 become sz_bytes of the UTF-16 text, and REG_MULTI_SZ joins each item's
    // sz_bytes. Types 4, 5 and 11 become fixed-width integers, and every other type, REG_BINARY
    // and REG_NONE included, reads its data as hexadecimal text.
    std::vector<std::uint8_t> out;
    // Appends the low n bytes of v, least significant first.
    auto put_le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    };
    switch (type) {
        case 1:
        case 2:
        case 6:
            return sz_bytes(need_u16(data, where));
        case 7: {
            if (!data.is_array()) bad(where + ": REG_MULTI_SZ data must be a list of texts");
            for (const auto& item : data) {
                auto b = sz_bytes(need_u16(item, where));
                out.insert(out.end(), b.begin(), b.end());
            }
            // Two zero bytes, one UTF-16 NUL, close the list after the items; an empty list gives
            // only these two bytes.
            out.push_back(0);
            out.push_back(0);
            return out;
        }
        case 4:
            // REG_DWORD 0x12345678 is stored as 78 56 34 12.
            put_le(need_uint(data, where, 0xFFFFFFFFu), 4);
            return out;
        case 5: {
            const auto v = need_uint(data, where, 0xFFFFFFFFu);
            // REG_DWORD_BIG_ENDIAN writes the same value most significant byte first: 12 34 56 78.
            for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
            return out;
        }
        case 11:
            // REG_QWORD accepts the full 64-bit range and stores eight bytes, least significant
            // first.
            put_le(need_uint(data, where, ~std::uint64_t{0}), 8);
            return out;
        default:
            return hex_bytes(need_string(data, where), where);
    }
}

// A missing key yields the fallback ticks and a number is taken as raw ticks. A text is read by
// parse_time_text with false as its second argument, then converted by filetime_from_instant.
FILETIME file_time(const json& obj, const char* key, std::uint64_t fallback, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return make_filetime(fallback);
    if (it->is_number()) return make_filetime(need_uint(*it, where, ~std::uint64_t{0}));
    auto t = parse_time_text(need_string(*it, where), false);
    if (!t) bad(where + ": \"" + key + "\" is not a time");
    return make_filetime(filetime_from_instant(*t));
}

// Gives an OLE date as a double. Missing or null gives 0.0, and a number is returned as it stands.
// {"seconds_from_now": s} offsets now, and a text is read by parse_time_text with true, unlike
// file_time.
double run_time(const json& obj, const char* key, chr::system_clock::time_point now, const std::string& where) {
    auto it = obj.find(key);
    // A task that never ran reports the Task Scheduler's "never" date.
    if (it == obj.end() || it->is_null()) return 0.0;
    if (it->is_number()) return it->get<double>();
    if (it->is_object()) {
        auto rel = it->find("seconds_from_now");
        if (rel == it->end() || !rel->is_number()) bad(where + ": \"" + key + "\" needs seconds_from_now");
        // Whole seconds, as the service keeps them.
        const auto secs = chr::duration_cast<chr::seconds>(now.time_since_epoch()).count() +
                          static_cast<std::int64_t>(std::llround(rel->get<double>()));
        return ole_date_from_local(chr::system_clock::time_point(chr::seconds(secs)));
    }
    auto t = parse_time_text(need_string(*it, where), true);
    if (!t) bad(where + ": \"" + key + "\" is not a time");
    return ole_date_from_local(*t);
}

// "{4d36e968-e325-11ce-bfc1-08002be10318}" -> GUID: dashes where they belong and
// exactly 32 hexadecimal digits, since the bytes are read by index below.
GUID parse_guid(const std::string& s, const std::string& where) {
    // Braces are optional: 38 characters with them or 36 without. Position by position, a dash
    // must sit at 8, 13, 18 and 23 and a hexadecimal digit everywhere else, so hex holds exactly
    // 32 digits and bytes holds 16 entries.
    std::string_view t = s;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) bad(where + ": not a GUID");
    std::string hex;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool dash_here = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_here != (t[i] == '-') || (!dash_here && !std::isxdigit(static_cast<unsigned char>(t[i]))))
            bad(where + ": not a GUID");
        if (!dash_here) hex.push_back(t[i]);
    }
    auto bytes = hex_bytes(hex, where);
    GUID g;
    // Data1, Data2 and Data3 take their bytes most significant first, as the text is written, so
    // "4d36e968" becomes Data1 0x4D36E968. Data4 takes the last eight bytes in text order.
    g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
              bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}

DWORD word_or_number(const json& v, const std::vector<std::pair<const char*, DWORD>>& words,
                     const std::string& where) {
    // Works like registry_type over the caller's table: a number passes within 32 bits, and a text
    // must match one word exactly.
    if (v.is_number()) return static_cast<DWORD>(need_uint(v, where, 0xFFFFFFFFu));
    const std::string s = need_string(v, where);
    for (const auto& [w, code] : words) {
        if (s == w) return code;
    }
    bad(where + ": unknown word " + s);
}

// These are the word tables for word_or_number. A JSON number bypasses them, so codes without a
// word still parse.
const std::vector<std::pair<const char*, DWORD>> SERVICE_TYPES = {
    {"kernel_driver", 0x1},    {"file_system_driver", 0x2}, {"own_process", 0x10},
    {"share_process", 0x20},   {"user_own_process", 0x50},  {"user_share_process", 0x60},
    {"own_process_interactive", 0x110},
};
const std::vector<std::pair<const char*, DWORD>> SERVICE_STATES = {
    {"stopped", 1},          {"start_pending", 2},  {"stop_pending", 3}, {"running", 4},
    {"continue_pending", 5}, {"pause_pending", 6}, {"paused", 7},
};
const std::vector<std::pair<const char*, DWORD>> START_TYPES = {
    {"boot", 0}, {"system", 1}, {"auto", 2}, {"demand", 3}, {"disabled", 4},
};
const std::vector<std::pair<const char*, DWORD>> TASK_STATES = {
    {"unknown", 0}, {"disabled", 1}, {"queued", 2}, {"ready", 3}, {"running", 4},
};
const std::vector<std::pair<const char*, DWORD>> DRIVE_TYPES = {
    {"unknown", 0}, {"removable", 2}, {"fixed", 3}, {"remote", 4}, {"cdrom", 5}, {"ramdisk", 6},
};

// Device property names as the registry's device keys spell them.
const std::vector<std::pair<const char*, DWORD>> DEVICE_PROPERTIES = {
    {"DeviceDesc", 0x00}, {"HardwareID", 0x01},   {"CompatibleIDs", 0x02}, {"Service", 0x04},
    {"Class", 0x07},      {"ClassGUID", 0x08},    {"Driver", 0x09},        {"Mfg", 0x0B},
    {"FriendlyName", 0x0C}, {"LocationInformation", 0x0D}, {"EnumeratorName", 0x16},
};

// Builds a tree under four fixed hive roots. Each entry names one key by its full path, and keys
// along the way are created as needed, with children kept sorted by iless so lower_bound finds
// them. A listed key may appear once only, compared after upcase, but keys created along the way
// may be listed later.
void parse_registry(const json& list, World& w) {
    if (!list.is_array()) bad("\"registry\" must be a list of keys");
    // emplace replaces any earlier content of the optional and returns a reference to the new map.
    auto& hives = w.registry.emplace();
    for (const char16_t* h : {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"}) {
        auto root = std::make_unique<RegKeyNode>();
        root->name = h;
        hives.emplace(h, std::move(root));
    }
    std::set<std::u16string> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        const std::string where = "registry[" + std::to_string(i) + "]";
        if (!entry.is_object()) bad(where + " must be an object");
        only_keys(entry, {"key", "values", "last_write"}, where);
        const std::u16string path = canonical_registry_path(need_u16(need(entry, "key", where), where + ".key"));
        if (!seen.insert(upcase(path)).second) bad(where + ": key " + to_utf8(path) + " is listed twice");
        // Walk and create the path.
        std::size_t start = 0;
        RegKeyNode* node = nullptr;
        // The loop ends once start passes the size after the last component. A leading, trailing
        // or doubled backslash, or an empty path, yields an empty part and is refused.
        while (start <= path.size()) {
            auto end = path.find(u'\\', start);
            if (end == std::u16string::npos) end = path.size();
            const std::u16string part = path.substr(start, end - start);
            if (part.empty()) bad(where + ": empty component in key path");
            // The first component must name one of the four hives; later ones descend through
            // subkeys.
            if (node == nullptr) {
                auto it = hives.find(part);
                if (it == hives.end()) bad(where + ": unknown hive " + to_utf8(part));
                node = it->second.get();
            } else {
                // With subkeys sorted by iless, one lower_bound gives either the match or the
                // place that keeps the order.
                auto pos = std::lower_bound(node->subkeys.begin(), node->subkeys.end(), part,
                                            [](const std::unique_ptr<RegKeyNode>& k, const std::u16string& p) {
                                                return iless(k->name, p);
                                            });
                if (pos != node->subkeys.end() && iequals((*pos)->name, part)) {
                    node = pos->get();
                } else {
                    auto created = std::make_unique<RegKeyNode>();
                    created->name = part;
                    // A key created along the way copies its parent's last_write at that moment. A
                    // listed key's own time is set after the walk, so children created later copy
                    // that time instead.
                    created->last_write = node->last_write;
                    node = node->subkeys.insert(pos, std::move(created))->get();
                }
            }
            start = end + 1;
        }
        // node is not null here, because the walk refuses an empty path and so found at least the
        // hive. Without "last_write" the key gets the fallback ticks.
        node->last_write = file_time(entry, "last_write", 133'500'000'000'000'000ULL, where);
        if (auto vals = entry.find("values"); vals != entry.end()) {
            if (!vals->is_array()) bad(where + ".values must be a list");
            for (std::size_t k = 0; k < vals->size(); ++k) {
                const auto& v = (*vals)[k];
                const std::string vw = where + ".values[" + std::to_string(k) + "]";
                if (!v.is_object()) bad(vw + " must be an object");
                only_keys(v, {"name", "type", "data", "raw_hex"}, vw);
                RegValue value;
                value.name = need_u16(need(v, "name", vw), vw + ".name");
                value.type = registry_type(need(v, "type", vw), vw + ".type");
                // raw_hex, when present, wins and data is not read, so the bytes are kept exactly
                // as written whatever the type.
                if (auto raw = v.find("raw_hex"); raw != v.end()) {
                    value.data = hex_bytes(need_string(*raw, vw + ".raw_hex"), vw + ".raw_hex");
                } else {
                    value.data = typed_bytes(value.type, need(v, "data", vw), vw + ".data");
                }
                // node->value is asked about the name before the new value is appended, so a
                // repeat on the same key is refused.
                if (node->value(value.name) != nullptr) bad(vw + ": value " + to_utf8(value.name) + " is listed twice");
                node->values.push_back(std::move(value));
            }
        }
    }
}

// Each object becomes a Service in list order. The name is required, nonempty and unique after
// upcase. Missing keys leave Service's own defaults, except display_name, which falls back to the
// name.
void parse_services(const json& list, World& w) {
    if (!list.is_array()) bad("\"services\" must be a list");
    auto& out = w.services.emplace();
    std::set<std::u16string> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& s = list[i];
        const std::string where = "services[" + std::to_string(i) + "]";
        if (!s.is_object()) bad(where + " must be an object");
        only_keys(s, {"name", "display_name", "type", "state", "start_type", "error_control", "pid", "exit_code",
                      "tag_id", "binary_path", "account", "load_order_group", "dependencies"},
                  where);
        Service svc;
        svc.name = need_u16(need(s, "name", where), where + ".name");
        if (svc.name.empty() || !seen.insert(upcase(svc.name)).second) bad(where + ": empty or repeated name");
        svc.display_name = s.contains("display_name") ? need_u16(s["display_name"], where) : svc.name;
        if (s.contains("type")) svc.type = word_or_number(s["type"], SERVICE_TYPES, where + ".type");
        if (s.contains("state")) svc.state = word_or_number(s["state"], SERVICE_STATES, where + ".state");
        if (s.contains("start_type")) svc.start_type = word_or_number(s["start_type"], START_TYPES, where);
        // error_control is limited to 0 through 3.
        if (s.contains("error_control")) svc.error_control = static_cast<DWORD>(need_uint(s["error_control"], where, 3));
        if (s.contains("pid")) svc.pid = static_cast<DWORD>(need_uint(s["pid"], where, 0xFFFFFFFFu));
        if (s.contains("exit_code")) svc.exit_code = static_cast<DWORD>(need_uint(s["exit_code"], where, 0xFFFFFFFFu));
        if (s.contains("tag_id")) svc.tag_id = static_cast<DWORD>(need_uint(s["tag_id"], where, 0xFFFFFFFFu));
        // Any state but stopped (1) needs a pid when the type has bit 0x10 or 0x20, which each
        // process type in SERVICE_TYPES carries; the driver types 0x1 and 0x2 may run without one.
        if (svc.state != 1 && svc.pid == 0 && (svc.type & 0x30) != 0) bad(where + ": a running service needs a pid");
        if (svc.state == 1 && svc.pid != 0) bad(where + ": a stopped service has no pid");
        // Only a running service (state 4) gets control bit 0x1; every other state accepts none.
        svc.controls_accepted = svc.state == 4 ? 0x1 : 0;
        // A null binary_path or account is treated like a missing one.
        if (auto it = s.find("binary_path"); it != s.end() && !it->is_null()) svc.binary_path = need_u16(*it, where);
        if (auto it = s.find("account"); it != s.end() && !it->is_null()) svc.account = need_u16(*it, where);
        if (s.contains("load_order_group")) svc.load_order_group = need_u16(s["load_order_group"], where);
        if (auto it = s.find("dependencies"); it != s.end()) {
            if (!it->is_array()) bad(where + ".dependencies must be a list");
            for (const auto& d : *it) svc.dependencies.push_back(need_u16(d, where + ".dependencies"));
        }
        out.push_back(std::move(svc));
    }
}

// Each object becomes a Device. instance_id is required and unique after upcase, present defaults
// to true, and properties are keyed by the codes in DEVICE_PROPERTIES.
void parse_devices(const json& list, World& w) {
    if (!list.is_array()) bad("\"devices\" must be a list");
    auto& out = w.devices.emplace();
    std::set<std::u16string> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& d = list[i];
        const std::string where = "devices[" + std::to_string(i) + "]";
        if (!d.is_object()) bad(where + " must be an object");
        only_keys(d, {"instance_id", "class_guid", "present", "problem", "status", "properties"}, where);
        Device dev;
        dev.instance_id = need_u16(need(d, "instance_id", where), where + ".instance_id");
        if (!seen.insert(upcase(dev.instance_id)).second) bad(where + ": instance id listed twice");
        if (d.contains("class_guid")) dev.class_guid = parse_guid(need_string(d["class_guid"], where), where);
        dev.present = opt_bool(d, "present", true, where);
        if (d.contains("problem")) dev.problem = static_cast<DWORD>(need_uint(d["problem"], where, 0xFFFFFFFFu));
        // An explicit "status" is used as given, and the default below is skipped even when it
        // disagrees with problem.
        if (d.contains("status")) {
            dev.status = static_cast<DWORD>(need_uint(d["status"], where, 0xFFFFFFFFu));
        } else {
            // DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER, or a problem.
            dev.status = dev.problem == 0 ? 0x0180200Au : 0x01802400u;
        }
        if (auto props = d.find("properties"); props != d.end()) {
            if (!props->is_object()) bad(where + ".properties must be an object");
            for (const auto& [key, value] : props->items()) {
                const std::string pw = where + ".properties." + key;
                // 0xFFFFFFFF is not a code in the table, so it still holds here only when no name
                // matched.
                DWORD code = 0xFFFFFFFFu;
                for (const auto& [name, c] : DEVICE_PROPERTIES) {
                    if (key == name) code = c;
                }
                if (code == 0xFFFFFFFFu) bad(pw + ": unknown device property");
                DeviceProperty p;
                // A text becomes REG_SZ (1) and a list of texts REG_MULTI_SZ (7), both encoded by
                // typed_bytes. An object supplies its own type and raw bytes.
                if (value.is_string()) {
                    p.type = 1;
                    p.data = typed_bytes(1, value, pw);
                } else if (value.is_array()) {
                    p.type = 7;
                    p.data = typed_bytes(7, value, pw);
                } else if (value.is_object()) {
                    // Inside the object only "type" and "raw_hex" are read.
                    p.type = registry_type(need(value, "type", pw), pw);
                    p.data = hex_bytes(need_string(need(value, "raw_hex", pw), pw), pw);
                } else {
                    bad(pw + " must be a text, a list of texts or {type, raw_hex}");
                }
                dev.properties[code] = std::move(p);
            }
        }
        out.push_back(std::move(dev));
    }
}

// Deeper than the Task Scheduler goes in practice; keeps a hostile file from exhausting the stack.
constexpr int MAX_TASK_FOLDER_DEPTH = 64;

// Fills node from one folder object, its tasks first and then each child folder, recursing with
// depth + 1. Paths are built from the parent's path, so node.path must be set before the call; the
// root's is "\".
void parse_task_folder(const json& obj, TaskFolderNode& node, chr::system_clock::time_point now,
                       const std::string& where, int depth = 0) {
    if (!obj.is_object()) bad(where + " must be an object");
    // The root is depth 0, so a folder 65 levels below it is refused before its contents are read.
    if (depth > MAX_TASK_FOLDER_DEPTH) bad(where + ": task folders nested too deep");
    // "name" is allowed because each child object carries it. The parent reads it, and on the root
    // it is accepted and ignored.
    only_keys(obj, {"name", "tasks", "folders"}, where);
    if (auto tasks = obj.find("tasks"); tasks != obj.end()) {
        if (!tasks->is_array()) bad(where + ".tasks must be a list");
        for (std::size_t i = 0; i < tasks->size(); ++i) {
            const auto& t = (*tasks)[i];
            const std::string tw = where + ".tasks[" + std::to_string(i) + "]";
            if (!t.is_object()) bad(tw + " must be an object");
            only_keys(t, {"name", "state", "enabled", "hidden", "last_run_time", "next_run_time", "last_result"}, tw);
            Task task;
            task.name = need_u16(need(t, "name", tw), tw + ".name");
            // Under the root "\", a task named Sync gets "\Sync"; under "\Microsoft" it gets
            // "\Microsoft\Sync", with no doubled separator.
            task.path = (node.path == u"\\" ? u"\\" : node.path + u"\\") + task.name;
            if (t.contains("state")) task.state = static_cast<std::int32_t>(word_or_number(t["state"], TASK_STATES, tw));
            // Without "enabled", a task counts as enabled unless its state is 1 (disabled).
            task.enabled = opt_bool(t, "enabled", task.state != 1, tw);
            task.hidden = opt_bool(t, "hidden", false, tw);
            task.last_run_time = run_time(t, "last_run_time", now, tw);
            task.next_run_time = run_time(t, "next_run_time", now, tw);
            if (t.contains("last_result")) {
                // The full 32-bit range is accepted, so a result code written as "0x..." text
                // passes before the cast to the signed field.
                task.last_result = static_cast<std::int32_t>(need_uint(t["last_result"], tw, 0xFFFFFFFFu));
            }
            node.tasks.push_back(std::move(task));
        }
    }
    if (auto folders = obj.find("folders"); folders != obj.end()) {
        if (!folders->is_array()) bad(where + ".folders must be a list");
        for (std::size_t i = 0; i < folders->size(); ++i) {
            const auto& f = (*folders)[i];
            const std::string fw = where + ".folders[" + std::to_string(i) + "]";
            if (!f.is_object()) bad(fw + " must be an object");
            auto child = std::make_unique<TaskFolderNode>();
            child->name = need_u16(need(f, "name", fw), fw + ".name");
            // Folder names must be nonempty and free of backslashes, since they are joined into
            // paths with that separator.
            if (child->name.empty() || child->name.find(u'\\') != std::u16string::npos) bad(fw + ": bad folder name");
            child->path = (node.path == u"\\" ? u"\\" : node.path + u"\\") + child->name;
            parse_task_folder(f, *child, now, fw, depth + 1);
            node.folders.push_back(std::move(child));
        }
    }
}

// Splits "C:\a\b" into the drive letter and its components.
std::pair<char16_t, std::vector<std::u16string>> split_windows_path(const std::u16string& path,
                                                                    const std::string& where) {
    if (path.size() < 2 || path[1] != u':' || !((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        bad(where + ": a path must begin with a drive letter");
    std::vector<std::u16string> parts;
    std::u16string cur;
    for (std::size_t i = 2; i < path.size(); ++i) {
        const char16_t c = path[i];
        if (c == u'\\' || c == u'/') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    for (const auto& p : parts) {
        if (p == u"." || p == u"..") bad(where + ": path components . and .. are not allowed");
    }
    // The letter goes through upcase, matching the upcase comparison parse_files makes against
    // each drive's letter.
    return {upcase(path[0]), std::move(parts)};
}

FileNode& ensure_child(FileNode& parent, const std::u16string& name, const FileNode& defaults) {
    // Finds name among the children case-insensitively, or inserts a new folder at its sorted
    // place. An existing child is returned even when it is a file, which the caller checks; a new
    // folder takes only the times of defaults.
    auto pos = std::lower_bound(parent.children.begin(), parent.children.end(), name,
                                [](const std::unique_ptr<FileNode>& k, const std::u16string& p) {
                                    return iless(k->name, p);
                                });
    if (pos != parent.children.end() && iequals((*pos)->name, name)) return **pos;
    auto node = std::make_unique<FileNode>(FileNode{});
    node->name = name;
    node->directory = true;
    node->attributes = 0x10;
    node->created = defaults.created;
    node->accessed = defaults.accessed;
    node->modified = defaults.modified;
    return **parent.children.insert(pos, std::move(node));
}

// Places each entry under its drive's root, creating missing parent folders. "drives" must already
// be read, which parse's fixed order provides. Entries may come in any order, since a folder
// created along the way may be described later.
void parse_files(const json& list, World& w) {
    if (!list.is_array()) bad("\"files\" must be a list");
    if (!w.drives) bad("\"files\" needs \"drives\"");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& f = list[i];
        const std::string where = "files[" + std::to_string(i) + "]";
        if (!f.is_object()) bad(where + " must be an object");
        only_keys(f, {"path", "directory", "size", "created", "accessed", "modified", "attributes", "content_base64"},
                  where);
        auto [letter, parts] = split_windows_path(need_u16(need(f, "path", where), where + ".path"), where);
        Drive* drive = nullptr;
        for (auto& d : *w.drives) {
            if (upcase(d.letter) == letter) drive = &d;
        }
        if (drive == nullptr) bad(where + ": the drive is not in \"drives\"");
        FileNode info;
        info.directory = opt_bool(f, "directory", false, where);
        // Times cascade: created defaults to these ticks, modified to created, and accessed to
        // modified.
        const std::uint64_t default_time = 133'400'000'000'000'000ULL;
        info.created = file_time(f, "created", default_time, where);
        info.modified = file_time(f, "modified", filetime_ticks(info.created), where);
        info.accessed = file_time(f, "accessed", filetime_ticks(info.modified), where);
        // With content, size is the decoded length and any explicit size must equal it. Without
        // content, size is taken as given and content stays empty.
        if (auto c = f.find("content_base64"); c != f.end()) {
            info.content = base64_bytes(need_string(*c, where), where);
            info.size = info.content->size();
            if (f.contains("size") && need_uint(f["size"], where, ~std::uint64_t{0}) != info.size)
                bad(where + ": size differs from the content's length");
        } else if (f.contains("size")) {
            info.size = need_uint(f["size"], where, ~std::uint64_t{0});
        }
        if (info.directory && (info.size != 0 || info.content)) bad(where + ": a folder has no size or content");
        // Files default to 0x20 and folders to 0x10; "attributes" replaces the whole value.
        info.attributes = info.directory ? 0x10 : 0x20;
        if (f.contains("attributes")) info.attributes = static_cast<DWORD>(need_uint(f["attributes"], where, 0xFFFFFFFFu));
        // "C:\" alone has no components. The root folder comes from "drives" and cannot be
        // described here.
        if (parts.empty()) bad(where + ": the drive's root is implied");
        FileNode* node = &drive->root;
        // Every component but the last is a folder, made by ensure_child with this entry's times
        // if missing.
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            node = &ensure_child(*node, parts[k], info);
            if (!node->directory) bad(where + ": a file stands where a folder is needed");
        }
        auto pos = std::lower_bound(node->children.begin(), node->children.end(), parts.back(),
                                    [](const std::unique_ptr<FileNode>& k, const std::u16string& p) {
                                        return iless(k->name, p);
                                    });
        if (pos != node->children.end() && iequals((*pos)->name, parts.back())) {
            // A folder implied earlier may be described later; anything else is listed twice.
            if (!((*pos)->directory && info.directory)) bad(where + ": listed twice");
            auto& existing = **pos;
            existing.created = info.created;
            existing.accessed = info.accessed;
            existing.modified = info.modified;
            existing.attributes = info.attributes;
            continue;
        }
        // info is moved only here, after ensure_child has read its times.
        auto node_ptr = std::make_unique<FileNode>(std::move(info));
        node_ptr->name = parts.back();
        node->children.insert(pos, std::move(node_ptr));
    }
}

// Parses the text, vets the top-level keys and the format, then reads sections in a fixed order
// whatever their order in the file: environment, known folders, drives, registry, services with
// their page limit, devices, tasks, files, messages and faults. Any problem throws ParseError.
std::shared_ptr<World> parse(std::string_view text, chr::system_clock::time_point now) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // The JSON library's own message follows the prefix.
        bad(std::string("not valid JSON: ") + e.what());
    }
    if (!doc.is_object()) bad("the world must be a JSON object");
    only_keys(doc, {"format", "computer_name", "environment", "known_folders", "drives", "registry", "services",
                    "services_page_limit", "devices", "tasks", "files", "messages", "faults"},
              "world");
    const auto& fmt = need(doc, "format", "world");
    // format must be the integer 1; 1.0 or "1" is refused.
    if (!fmt.is_number_integer() || fmt.get<std::int64_t>() != 1) bad("unsupported \"format\" (this program reads 1)");

    auto w = std::make_shared<World>();
    w->computer_name = need_u16(need(doc, "computer_name", "world"), "computer_name");
    if (auto env = doc.find("environment"); env != doc.end()) {
        if (!env->is_object()) bad("\"environment\" must be an object");
        auto& vars = w->environment.emplace();
        for (const auto& [k, v] : env->items()) {
            // Names must be nonempty and free of '=', and values must be texts. Pairs are appended
            // in the order the JSON library iterates the object.
            if (k.empty() || k.find('=') != std::string::npos) bad("environment: bad variable name " + k);
            vars.emplace_back(to_utf16(k), need_u16(v, "environment." + k));
        }
    }
    if (auto kf = doc.find("known_folders"); kf != doc.end()) {
        if (!kf->is_object()) bad("\"known_folders\" must be an object");
        auto& folders = w->known_folders.emplace();
        for (const auto& [k, v] : kf->items()) folders[k] = need_u16(v, "known_folders." + k);
    }
    if (auto dr = doc.find("drives"); dr != doc.end()) {
        if (!dr->is_object()) bad("\"drives\" must be an object");
        auto& drives = w->drives.emplace();
        for (const auto& [k, v] : dr->items()) {
            // Each key is one ASCII letter, stored uppercase so "c" and "C" name the same drive.
            if (k.size() != 1 || !std::isalpha(static_cast<unsigned char>(k[0]))) bad("drives: bad drive letter " + k);
            Drive d;
            d.letter = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(k[0])));
            d.type = word_or_number(v, DRIVE_TYPES, "drives." + k);
            d.root.directory = true;
            // The root gets 0x16: the directory bit 0x10 with 0x04 and 0x02.
            d.root.attributes = 0x16;
            drives.push_back(std::move(d));
        }
    }
    // Registry, services and devices read only their own sections; files must follow drives
    // because parse_files needs w.drives.
    if (auto reg = doc.find("registry"); reg != doc.end()) parse_registry(*reg, *w);
    if (auto svc = doc.find("services"); svc != doc.end()) parse_services(*svc, *w);
    if (auto lim = doc.find("services_page_limit"); lim != doc.end()) {
        w->services_page_limit = static_cast<std::uint32_t>(need_uint(*lim, "services_page_limit", 0xFFFFFFFFu));
    }
    if (auto dev = doc.find("devices"); dev != doc.end()) parse_devices(*dev, *w);
    if (auto tasks = doc.find("tasks"); tasks != doc.end()) {
        auto root = std::make_unique<TaskFolderNode>();
        root->name = u"\\";
        root->path = u"\\";
        parse_task_folder(*tasks, *root, now, "tasks");
        w->tasks = std::move(root);
    }
    if (auto files = doc.find("files"); files != doc.end()) parse_files(*files, *w);
    if (auto msgs = doc.find("messages"); msgs != doc.end()) {
        if (!msgs->is_object()) bad("\"messages\" must be an object");
        for (const auto& [k, v] : msgs->items()) {
            std::uint64_t code = 0;
            // A key is read either as "0x..." hexadecimal, through need_uint on a temporary JSON
            // string, or as decimal.
            if (k.size() > 2 && k[0] == '0' && (k[1] == 'x' || k[1] == 'X')) {
                code = need_uint(json(k), "messages." + k, 0xFFFFFFFFu);
            } else {
                try {
                    std::size_t used = 0;
                    code = std::stoull(k, &used);
                    // stoull must consume the whole key and stay within 32 bits, so "12a" and
                    // "4294967296" are refused. Its own exceptions for non-numbers land in the
                    // same refusal.
                    if (used != k.size() || code > 0xFFFFFFFFu) throw std::out_of_range(k);
                } catch (const std::exception&) {
                    bad("messages: bad code " + k);
                }
            }
            w->messages[static_cast<std::uint32_t>(code)] = need_u16(v, "messages." + k);
        }
    }
    if (auto faults = doc.find("faults"); faults != doc.end()) {
        if (!faults->is_array()) bad("\"faults\" must be a list");
        for (std::size_t i = 0; i < faults->size(); ++i) {
            const auto& f = (*faults)[i];
            const std::string where = "faults[" + std::to_string(i) + "]";
            if (!f.is_object()) bad(where + " must be an object");
            only_keys(f, {"call", "target", "index", "property", "value", "error", "times", "size", "null_object"},
                      where);
            Fault fault;
            fault.call = need_string(need(f, "call", where), where + ".call");
            if (f.contains("target")) {
                std::u16string target = need_u16(f["target"], where + ".target");
                // rfind at position 0 is a prefix test: for calls starting with "Reg", the target
                // takes the canonical_registry_path form the registry keys were stored in.
                if (fault.call.rfind("Reg", 0) == 0) target = canonical_registry_path(target);
                fault.target = std::move(target);
            }
            if (f.contains("index")) fault.index = static_cast<std::uint32_t>(need_uint(f["index"], where, 0xFFFFFFFFu));
            if (f.contains("property")) {
                fault.property = static_cast<std::uint32_t>(need_uint(f["property"], where, 0xFFFFFFFFu));
            }
            if (f.contains("value")) fault.value = need_u16(f["value"], where + ".value");
            if (f.contains("error")) fault.error = static_cast<std::uint32_t>(need_uint(f["error"], where, 0xFFFFFFFFu));
            if (f.contains("times")) fault.times = static_cast<std::uint32_t>(need_uint(f["times"], where, 0xFFFFFFFFu));
            if (f.contains("size")) fault.size = static_cast<std::uint32_t>(need_uint(f["size"], where, 0xFFFFFFFFu));
            fault.null_object = opt_bool(f, "null_object", false, where);
            // A fault is refused when error is 0 and null_object is false.
            if (fault.error == 0 && !fault.null_object) bad(where + ": a fault needs an error or null_object");
            w->faults.push_back(std::move(fault));
        }
    }
    return w;
}

}  // namespace

// Runs parse and turns a ParseError, or any json::exception the library raises, into a failed
// Result carrying its text; other exception types are not caught here. On success the World is
// handed out as const.
Result<std::shared_ptr<const World>> parse_world(std::string_view text, chr::system_clock::time_point now) {
    try {
        return std::shared_ptr<const World>(parse(text, now));
    } catch (const ParseError& e) {
        return fail(e.message);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace quillmar::platform::sim
