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

// The inner text of a member whose value is a string without escapes.
struct PlainString {
    bool present = false;  // the key is there
    bool string = false;   // its value is a string
    bool escaped = false;  // ... holding an escape: left to the general reader
    std::string_view text;
};

PlainString plain_string(const CanonicalMember* member) {
    PlainString out;
    if (!member) return out;
    out.present = true;
    std::string_view value = member->value;
    if (value.empty() || value.front() != '"') return out;
    out.string = true;
    out.text = value.substr(1, value.size() - 2);
    out.escaped = out.text.find('\\') != std::string_view::npos;
    return out;
}

const CanonicalMember* member_named(const std::vector<CanonicalMember>& members, std::string_view key) {
    for (const auto& m : members) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

// Scratch space reused from line to line.
struct FastScratch {
    std::vector<CanonicalMember> members;
    std::vector<CanonicalMember> event_members;
    std::string hash_input;
};

// judge() for a line that is already canonical JSON: the digests are taken over
// the line's own bytes instead of a value built and written out again. Answers
// nothing when the line is not canonical or holds an escape in a text it
// compares, and then it has changed nothing: the general judge decides.
std::optional<std::optional<std::string_view>> judge_canonical(std::string_view line, ChainState& state,
                                                              FastScratch& scratch) {
    if (!canonical_object(line, scratch.members)) return std::nullopt;
    const auto& members = scratch.members;
    const CanonicalMember* v = member_named(members, "v");
    const CanonicalMember* event = member_named(members, "event");
    PlainString op = plain_string(member_named(members, "op"));
    PlainString id = plain_string(member_named(members, "id"));
    PlainString digest = plain_string(member_named(members, "event_sha256"));
    PlainString prev = plain_string(member_named(members, "prev_hash"));
    PlainString hash = plain_string(member_named(members, "hash"));
    if (op.escaped || id.escaped || digest.escaped || prev.escaped || hash.escaped) return std::nullopt;
    bool event_object = event && event->value.front() == '{';
    PlainString event_id;
    if (event_object) {
        // Part of a canonical line, so canonical itself.
        if (!canonical_object(event->value, scratch.event_members)) return std::nullopt;
        event_id = plain_string(member_named(scratch.event_members, "id"));
        if (event_id.escaped) return std::nullopt;
    }

    bool v1 = v && v->value == "1";
    bool v2 = v && v->value == "2";
    if (!v1 && !v2) return UNKNOWN_VERSION;
    if (!op.string || !id.string) return NO_OP_OR_ID;
    bool flag = op.text == "flag";
    if (!flag && op.text != "unflag") return UNKNOWN_OP;
    if (!flag) {
        if (!state.flagged.contains(std::string(id.text))) return NEVER_FLAGGED;
    } else {
        if (v1 && !event_object) return NO_EVENT;
        if (v2 && (!digest.string || !is_digest_text(digest.text))) return NO_DIGEST;
        if (event) {
            if (!event_object) return EVENT_NOT_OBJECT;
            if (!event_id.string || event_id.text != id.text) return EVENT_OTHER_ID;
            if (v2 && sha256_hex(event->value) != digest.text) return DIGEST_MISMATCH;
        }
        state.flagged.emplace(id.text);
    }
    if (!prev.string || prev.text != state.last_hash) return NO_LINK;
    if (!hash.string) return NO_HASH;

    // The canonical JSON of the entry without "hash" (and without "event"
    // unless version 1) is the line with those members cut out.
    std::string& input = scratch.hash_input;
    input.assign(1, '{');
    bool first = true;
    for (const auto& m : members) {
        if (m.key == "hash" || (m.key == "event" && !v1)) continue;
        if (!first) input.push_back(',');
        first = false;
        input.append(m.member);
    }
    input.push_back('}');
    if (sha256_hex(input) != hash.text) return HASH_MISMATCH;
    state.last_hash.assign(hash.text);
    ++state.entries;
    return std::optional<std::string_view>{};
}

}  // namespace

namespace {

// Judges lines one at a time, numbering them, until the first failure.
class ChainChecker {
public:
    // `utf8`: the lines are known to be UTF-8, so a canonical line can be judged on its bytes.
    explicit ChainChecker(bool utf8) : utf8_(utf8) {}

    // One line without its "\n" (and without the "\r" before it). False once a line failed.
    bool line(std::string_view line) {
        ++number_;
        if (is_blank(line)) return true;
        auto fast = utf8_ ? judge_canonical(line, state_, scratch_) : std::nullopt;
        if (auto reason = fast ? *fast : judge(line, state_)) {
            broken_ = BrokenLine{number_, std::string(*reason)};
            return false;
        }
        return true;
    }

    // Every line of `text` that ends in "\n"; answers the rest (the last line when it has no "\n").
    bool whole_lines(std::string_view& text) {
        std::size_t start = 0;
        for (;;) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) break;
            std::string_view one = text.substr(start, end - start);
            if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
            start = end + 1;
            if (!line(one)) return false;
        }
        text.remove_prefix(start);
        return true;
    }

    VerificationReport report() const {
        return VerificationReport{!broken_, state_.entries, state_.last_hash, broken_};
    }

private:
    bool utf8_;
    ChainState state_;
    FastScratch scratch_;
    std::uint64_t number_ = 0;
    std::optional<BrokenLine> broken_;
};

}  // namespace

VerificationReport verify_chain(std::string_view text) {
    // The canonical reading trusts the bytes inside strings to be UTF-8.
    ChainChecker checker(is_utf8(text));
    if (checker.whole_lines(text) && !text.empty()) checker.line(text);
    return checker.report();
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
    // Read a piece at a time: the check keeps nothing of a line once judged.
    ChainChecker checker(true);
    std::string rest;
    bool going = true;
    auto read = read_text_lines(
        Below{data_folder, path},
        [&](std::string_view lines) {
            if (going) going = checker.whole_lines(lines);
            // Past the first failing line nothing is judged, but the reader
            // still checks every piece: a log that is not UTF-8 gets no report.
            return true;
        },
        rest);
    if (!read) return fail("Failed to read " + display_path(path), read.error());
    // An unfinished last line is dropped as drop_unfinished_tail drops it.
    if (going && !rest.empty() && !drop_unfinished_tail(rest).empty()) checker.line(rest);
    return checker.report();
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
