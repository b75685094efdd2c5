#include "store/verify.hpp"

#include <unordered_set>

#include "store/evidence.hpp"
#include "store/files.hpp"
#include "store/text_file.hpp"

namespace quillmar::store {

namespace {

constexpr std::string_view NOT_READABLE = "the line is not a readable entry";
constexpr std::string_view UNKNOWN_VERSION = "the entry has an unknown version";
constexpr std::string_view NO_OP_OR_ID = "the entry is missing its operation or id";
constexpr std::string_view UNKNOWN_OP = "the entry has an unknown operation";
constexpr std::string_view NEVER_FLAGGED = "an unflag names an event that was never flagged";
constexpr std::string_view NO_EVENT = "a flag entry has no event";
constexpr std::string_view NO_DIGEST = "a flag entry has no event digest";
constexpr std::string_view EVENT_NOT_OBJECT = "a flag entry's event is not an object";
constexpr std::string_view EVENT_OTHER_ID = "a flag entry's event carries a different id than the entry";
constexpr std::string_view DIGEST_MISMATCH = "the entry's event does not match its digest";
constexpr std::string_view NO_LINK = "the entry does not link to the one before it (an entry was changed or removed)";
constexpr std::string_view NO_HASH = "the entry has no hash";
constexpr std::string_view HASH_MISMATCH = "the entry's content does not match its hash";

const std::string* string_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

struct ChainState {
    std::string last_hash{GENESIS_HASH};
    std::uint64_t entries = 0;
    std::unordered_set<std::string> flagged;
};

// The sentence of the first failing test, or nothing when the line is good.
std::optional<std::string_view> judge(std::string_view line, ChainState& state) {
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object()) return NOT_READABLE;
    const Json& entry = *parsed;

    auto v = entry.find("v");
    bool v1 = v != entry.end() && is_json_uint(*v, 1);
    bool v2 = v != entry.end() && is_json_uint(*v, 2);
    if (!v1 && !v2) return UNKNOWN_VERSION;

    const std::string* op = string_member(entry, "op");
    const std::string* id = string_member(entry, "id");
    if (!op || !id) return NO_OP_OR_ID;
    bool flag = *op == "flag";
    if (!flag && *op != "unflag") return UNKNOWN_OP;

    if (!flag) {
        if (!state.flagged.contains(*id)) return NEVER_FLAGGED;
    } else {
        auto event = entry.find("event");
        bool has_event = event != entry.end();
        if (v1 && (!has_event || !event->is_object())) return NO_EVENT;
        const std::string* digest = nullptr;
        if (v2) {
            digest = string_member(entry, "event_sha256");
            if (!digest || !is_digest_text(*digest)) return NO_DIGEST;
        }
        if (has_event) {
            if (!event->is_object()) return EVENT_NOT_OBJECT;
            const std::string* event_id = string_member(*event, "id");
            if (!event_id || *event_id != *id) return EVENT_OTHER_ID;
            if (v2 && canonical_digest(*event) != *digest) return DIGEST_MISMATCH;
        }
        state.flagged.insert(*id);
    }

    const std::string* prev = string_member(entry, "prev_hash");
    if (!prev || *prev != state.last_hash) return NO_LINK;
    const std::string* hash = string_member(entry, "hash");
    if (!hash) return NO_HASH;
    if (entry_hash(entry) != *hash) return HASH_MISMATCH;
    state.last_hash = *hash;
    ++state.entries;
    return std::nullopt;
}

}  // namespace

VerificationReport verify_chain(std::string_view text) {
    ChainState state;
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(start);
            start = text.size();
        } else {
            line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            start = end + 1;
        }
        ++number;
        if (is_blank(line)) continue;
        if (auto reason = judge(line, state)) {
            return VerificationReport{false, state.entries, state.last_hash, BrokenLine{number, std::string(*reason)}};
        }
    }
    return VerificationReport{true, state.entries, state.last_hash, std::nullopt};
}

std::string_view drop_unfinished_tail(std::string_view text) {
    if (text.empty() || text.back() == '\n') return text;
    std::size_t last = text.rfind('\n');
    std::string_view tail = last == std::string_view::npos ? text : text.substr(last + 1);
    // A complete value that only lacks its line feed stays to be judged.
    if (parse_json(tail, false)) return text;
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

Result<VerificationReport> verify_evidence_file(const std::filesystem::path& data_folder,
                                                std::string_view machine_id) {
    auto path = evidence_path(data_folder, machine_id);
    auto text = read_text_file(path);
    if (!text) return fail("Failed to read " + display_path(path), text.error());
    std::string_view content = *text ? std::string_view(**text) : std::string_view{};
    return verify_chain(drop_unfinished_tail(content));
}

Json report_to_json(const VerificationReport& report) {
    Json out = Json::object();
    out["ok"] = report.ok;
    out["entries"] = report.entries;
    out["head_hash"] = report.head_hash;
    if (report.broken) {
        out["broken"] = Json{{"line", report.broken->line}, {"reason", report.broken->reason}};
    } else {
        out["broken"] = nullptr;
    }
    return out;
}

}  // namespace quillmar::store
