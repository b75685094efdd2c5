#include "store/flag.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/change_hash.hpp"
#include "core/file_io.hpp"
#include "core/runtime.hpp"
#include "logger.hpp"
#include "store/files.hpp"
#include "store/machine.hpp"
#include "store/text_file.hpp"
#include "store/verify.hpp"

namespace quillmar::store {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::store::evidence";
constexpr std::string_view NOT_FOUND_SENTENCE = "Windows no longer holds this event in its log, so it can't be flagged.";
constexpr std::string_view STORAGE_SENTENCE = "Could not update your flagged events.";

// What a flag or an unflag needs to know of one readable line.
struct LineFacts {
    bool readable = false;
    std::optional<std::string> hash;  // "hash", when the value is an object whose "hash" is digest text
    enum class Op { Other, Flag, Unflag } op = Op::Other;  // Other: also no string "op" or "id"
    std::string id;
    bool has_event = false;
    std::optional<std::string> event_id;  // the event's "id", when the event is an object holding a string id
};

// The text of a member holding a string without escapes; nothing for any other
// value, and `escaped` set for a string with escapes.
std::optional<std::string_view> plain_text(const CanonicalMember* member, bool& escaped) {
    if (!member || member->value.front() != '"') return std::nullopt;
    std::string_view text = member->value.substr(1, member->value.size() - 2);
    if (text.find('\\') != std::string_view::npos) escaped = true;
    return text;
}

const CanonicalMember* named(const std::vector<CanonicalMember>& members, std::string_view key) {
    for (const auto& m : members) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

LineFacts::Op op_of(std::string_view op) {
    return op == "flag" ? LineFacts::Op::Flag : op == "unflag" ? LineFacts::Op::Unflag : LineFacts::Op::Other;
}

// Reads a canonical line on its bytes; nothing when it is not one or holds an
// escape in a text that matters here.
std::optional<LineFacts> canonical_facts(std::string_view line, std::vector<CanonicalMember>& members,
                                         std::vector<CanonicalMember>& event_members) {
    if (!canonical_object(line, members)) return std::nullopt;
    bool escaped = false;
    auto hash = plain_text(named(members, "hash"), escaped);
    auto op = plain_text(named(members, "op"), escaped);
    auto id = plain_text(named(members, "id"), escaped);
    const CanonicalMember* event = named(members, "event");
    std::optional<std::string_view> event_id;
    if (event && event->value.front() == '{') {
        if (!canonical_object(event->value, event_members)) return std::nullopt;
        event_id = plain_text(named(event_members, "id"), escaped);
    }
    if (escaped) return std::nullopt;
    LineFacts facts;
    facts.readable = true;
    if (hash && is_digest_text(*hash)) facts.hash = std::string(*hash);
    if (op && id) {
        facts.op = op_of(*op);
        facts.id = std::string(*id);
    }
    facts.has_event = event != nullptr;
    if (event_id) facts.event_id = std::string(*event_id);
    return facts;
}

// One line (valid UTF-8, not blank) as the reader of JSON lines and the fold see it.
LineFacts line_facts(std::string_view line, std::vector<CanonicalMember>& members,
                     std::vector<CanonicalMember>& event_members) {
    if (auto fast = canonical_facts(line, members, event_members)) return std::move(*fast);
    LineFacts facts;
    auto value = parse_json_utf8(line, false);
    if (!value) return facts;
    facts.readable = true;
    if (!value->is_object()) return facts;
    auto string_at = [](const Json& object, const char* key) -> const std::string* {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    if (const std::string* hash = string_at(*value, "hash"); hash && is_digest_text(*hash)) facts.hash = *hash;
    const std::string* op = string_at(*value, "op");
    const std::string* id = string_at(*value, "id");
    if (op && id) {
        facts.op = op_of(*op);
        facts.id = *id;
    }
    auto event = value->find("event");
    facts.has_event = event != value->end();
    if (facts.has_event && event->is_object()) {
        if (const std::string* event_id = string_at(*event, "id")) facts.event_id = *event_id;
    }
    return facts;
}

// The fold of a log reduced to what a new entry needs: the hash it links to
// (the previous-hash rule) and which event ids are flagged now.
struct LogSummary {
    std::string prev_hash{GENESIS_HASH};
    // Flagged entry id -> its event's id, when the event holds a string id.
    std::unordered_map<std::string, std::optional<std::string>> flagged;
    // How many flagged events carry each event id.
    std::unordered_map<std::string, std::size_t> event_ids;
    std::size_t unreadable = 0;

    void apply(const LineFacts& f) {
        if (!f.readable) {
            ++unreadable;
            return;
        }
        prev_hash = f.hash ? *f.hash : std::string(GENESIS_HASH);
        if (f.op == LineFacts::Op::Flag) {
            // The first flag of an id stands; a flag without an event is passed over.
            if (!f.has_event || flagged.contains(f.id)) return;
            flagged.emplace(f.id, f.event_id);
            if (f.event_id) ++event_ids[*f.event_id];
        } else if (f.op == LineFacts::Op::Unflag) {
            auto it = flagged.find(f.id);
            if (it == flagged.end()) return;
            if (it->second) {
                auto count = event_ids.find(*it->second);
                if (--count->second == 0) event_ids.erase(count);
            }
            flagged.erase(it);
        }
    }

    bool has_event_id(std::string_view id) const { return event_ids.contains(std::string(id)); }
};

// The summary of one log's whole lines, kept between writes: the next write
// reads the log again but judges only lines appended since, once the bytes the
// summary rests on are found unchanged. Guarded by EVIDENCE_LOCK.
struct SummaryCache {
    std::filesystem::path path;
    std::uint64_t covered = 0;  // bytes of whole lines summarised
    std::uint64_t hash = 0;     // ChangeHash of those bytes
    ChangeHash hasher;          // fed those bytes, to take on what this process appends
    bool whole = false;         // the file ended with the last summarised line
    // The file's status right after this process's own last append, when any
    // later change is sure to show in it; while the file still shows it, the
    // summary holds without reading the file.
    std::optional<struct stat> stamp;
    LogSummary summary;
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool same_status(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// True when a change made after `clock_before` (the coarse clock, read before
// `st` was taken) cannot leave the status as `st` shows it: the file's times
// are older than that clock tick, and the file system keeps times finer than
// any tick (a change within the same tick of a coarse one would look alike;
// its times would fall on whole hundredths).
bool status_tells_changes(const struct stat& st, const timespec& clock_before) {
    return before(st.st_ctim, clock_before) && before(st.st_mtim, clock_before) && st.st_ctim.tv_nsec % 10000000 != 0;
}

// True when `st`, taken before the coarse clock read `clock_after`, shows a
// change time past that clock: the file system stamped the change from a finer
// clock than the tick. One that does so stamps a change made after its times
// were looked at later than what was seen, so on it a status just taken
// tells every later change, even within the same tick.
bool stamped_finer_than_tick(const struct stat& st, const timespec& clock_after) {
    return before(clock_after, st.st_ctim) && st.st_ctim.tv_nsec % 10000000 != 0;
}

// What is known of the file systems logs were written on: the device seen
// stamping changes finer than the tick, and the last one whose answer is in.
struct StampingKnown {
    std::optional<dev_t> fine;
    std::optional<dev_t> asked;
};

StampingKnown& stamping_known() {
    static StampingKnown& known = *new StampingKnown;
    return known;
}

SummaryCache& summary_cache() {
    static SummaryCache& cache = *new SummaryCache;
    return cache;
}

// Calls `each` with every line of `lines` (whole lines), without line ends.
template <typename F>
void for_each_line(std::string_view lines, F&& each) {
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        each(line);
    }
}

// What read_json_lines and the fold would tell a writer, with the same
// failures and the same Warn line, reading only what changed since the last
// write to this log when nothing before it did. Caller holds EVIDENCE_LOCK.
Result<LogSummary*> summarise_log(const Below& log) {
    const std::filesystem::path& path = log.path;
    SummaryCache& cache = summary_cache();
    std::vector<CanonicalMember> members;
    std::vector<CanonicalMember> event_members;
    auto facts = [&](std::string_view line) { return line_facts(line, members, event_members); };
    auto failed = [&](const Error& cause) -> Result<LogSummary*> {
        cache = SummaryCache{};
        return fail("Failed to read " + path.string(), cause);
    };

    auto warn_unreadable = [&] {
        if (cache.summary.unreadable > 0) {
            constexpr std::string_view LOG_TARGET = "quillmar_lib::store::files";
            QM_WARN("[Store] Skipped {} unreadable line(s) in {}", cache.summary.unreadable, path.string());
        }
    };
    if (cache.path == path && cache.stamp) {
        // Nothing touched the file since this process appended to it.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && same_status(st, *cache.stamp)) {
            warn_unreadable();
            return &cache.summary;
        }
    }
    cache.stamp.reset();

    ChangeHash hasher;
    std::uint64_t seen = 0;
    std::string rest;
    bool reused = false;
    if (cache.path == path && cache.covered > 0) {
        // Hash every whole line; judge only the lines past the known part, and
        // use them only if the known part is byte for byte what it was.
        std::optional<bool> unchanged;
        std::vector<LineFacts> appended;
        auto judge_new = [&](std::string_view lines) {
            for_each_line(lines, [&](std::string_view line) {
                if (!is_blank(line)) appended.push_back(facts(line));
            });
        };
        auto read = read_text_lines(
            log,
            [&](std::string_view lines) {
                if (!unchanged && seen + lines.size() >= cache.covered) {
                    std::size_t split = static_cast<std::size_t>(cache.covered - seen);
                    hasher.update(lines.substr(0, split));
                    unchanged = hasher.digest() == cache.hash;
                    hasher.update(lines.substr(split));
                    if (*unchanged) judge_new(lines.substr(split));
                } else {
                    hasher.update(lines);
                    if (unchanged.value_or(false)) judge_new(lines);
                }
                seen += lines.size();
                return !unchanged || *unchanged;  // changed: no use reading on
            },
            rest, cache.covered);
        if (!read) return failed(read.error());
        if (unchanged.value_or(false)) {
            for (const auto& f : appended) cache.summary.apply(f);
            reused = true;
        }
    }
    if (!reused) {
        // Unknown, changed or shorter than before: judge every line.
        cache = SummaryCache{};
        hasher = ChangeHash{};
        seen = 0;
        auto read = read_text_lines(
            log,
            [&](std::string_view lines) {
                hasher.update(lines);
                seen += lines.size();
                for_each_line(lines, [&](std::string_view line) {
                    if (!is_blank(line)) cache.summary.apply(facts(line));
                });
                return true;
            },
            rest);
        if (!read) return failed(read.error());
    }
    cache.path = path;
    cache.covered = seen;
    cache.hash = hasher.digest();
    cache.hasher = hasher;
    cache.whole = rest.empty();
    if (!rest.empty() && !is_blank(rest)) {
        // An unfinished last line is judged but never kept: the next append
        // repairs or completes it, and the next write reads the log anew.
        cache.summary.apply(facts(rest));
        cache.covered = 0;
    }
    warn_unreadable();
    return &cache.summary;
}

// Takes this process's own appended `line` into the summary when the file is
// the summarised bytes followed by exactly that line, and keeps the file's
// status when later changes are sure to show in it. Anything else leaves the
// next write to read the log. Caller holds EVIDENCE_LOCK.
void take_own_append(const Below& log, std::string_view line) {
    SummaryCache& cache = summary_cache();
    cache.stamp.reset();
    if (cache.path != log.path || !cache.whole) return;
    timespec clock_before{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &clock_before) != 0) return;
    file_io::UniqueFd fd;
    if (file_io::open_regular(log, O_RDONLY, 0, fd) != 0) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return;
    timespec clock_after{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &clock_after) != 0) return;
    const std::uint64_t expected = cache.covered + line.size() + 1;
    if (static_cast<std::uint64_t>(st.st_size) != expected) return;
    std::string written(line.size() + 1, '\0');
    for (std::size_t done = 0; done < written.size();) {
        ssize_t n = ::pread(fd.get(), written.data() + done, written.size() - done,
                            static_cast<off_t>(cache.covered + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    if (std::string_view(written).substr(0, line.size()) != line || written.back() != '\n') return;
    std::vector<CanonicalMember> members;
    std::vector<CanonicalMember> event_members;
    cache.summary.apply(line_facts(line, members, event_members));
    cache.hasher.update(written);
    cache.hash = cache.hasher.digest();
    cache.covered = expected;
    StampingKnown& known = stamping_known();
    if (stamped_finer_than_tick(st, clock_after)) known.fine = st.st_dev;
    if (status_tells_changes(st, clock_before) || known.fine == st.st_dev) {
        cache.stamp = st;
        return;
    }
    if (known.asked == st.st_dev || (st.st_mode & (S_ISUID | S_ISGID)) != 0) return;
    // Ask once: a change of status alone (the mode set to what it is), made
    // right after the times were looked at, shows how the file system stamps.
    struct stat probed {};
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) {
        known.asked = st.st_dev;
        return;
    }
    if (::fstat(fd.get(), &probed) != 0 || ::clock_gettime(CLOCK_REALTIME_COARSE, &clock_after) != 0) return;
    // Bytes written since `st` would move the modification time, finely on a
    // file system that passes the question.
    if (probed.st_size != st.st_size || !same_time(probed.st_mtim, st.st_mtim)) return;
    if (!stamped_finer_than_tick(probed, clock_after)) {
        // The same time again: the file system stamps by the tick. A new tick
        // in between tells nothing; the next append asks again.
        if (same_time(probed.st_ctim, st.st_ctim)) known.asked = st.st_dev;
        return;
    }
    known.asked = st.st_dev;
    known.fine = probed.st_dev;
    cache.stamp = probed;
}

Status append_entry(const Below& log, const Json& entry) {
    std::vector<std::string> lines{canonical_json(entry)};
    if (auto appended = append_json_lines(log, lines); !appended) {
        summary_cache().stamp.reset();
        return appended;
    }
    take_own_append(log, lines.front());
    return {};
}

// Rewrites the version 2 flag lines of `id` without their event, keeping every
// other byte, as long as the chain check says the same of both texts.
Status erase_flag_content(const Below& log, std::string_view id) {
    auto read = read_text_file(log);
    if (!read) return fail("Failed to read " + display_path(log.path), read.error());
    if (!*read) return {};
    const std::string& old_text = **read;

    std::string new_text;
    new_text.reserve(old_text.size());
    std::size_t erased = 0;
    std::size_t kept_v1 = 0;
    std::size_t start = 0;
    while (start < old_text.size()) {
        std::size_t nl = old_text.find('\n', start);
        std::size_t end = nl == std::string::npos ? old_text.size() : nl + 1;
        std::string_view line(old_text.data() + start, end - start);
        start = end;
        std::size_t content_len = line.size();
        while (content_len > 0 && (line[content_len - 1] == '\n' || line[content_len - 1] == '\r')) --content_len;
        std::string_view content = line.substr(0, content_len);
        std::string_view ending = line.substr(content_len);

        auto value = parse_json(content);
        bool candidate = false;
        if (value && value->is_object() && value->contains("event")) {
            auto op = value->find("op");
            auto entry_id = value->find("id");
            candidate = op != value->end() && op->is_string() && op->get_ref<const std::string&>() == "flag" &&
                        entry_id != value->end() && entry_id->is_string() &&
                        entry_id->get_ref<const std::string&>() == id;
        }
        if (!candidate) {
            new_text += line;
            continue;
        }
        auto v = value->find("v");
        if (v != value->end() && is_json_uint(*v, 1)) {
            new_text += line;
            ++kept_v1;
            continue;
        }
        value->erase("event");
        write_canonical_json(*value, new_text);
        new_text += ending;
        ++erased;
    }

    if (kept_v1 > 0) QM_INFO("[Store] {}; version 1 flag(s) keep their content: their hash covers it", kept_v1);
    if (erased == 0) return {};
    if (verify_chain(old_text) != verify_chain(new_text)) {
        QM_WARN("[Store] Erasing flag content would change the chain check; left as it was");
        return {};
    }
    return write_file_atomic(log, new_text);
}

}  // namespace

std::mutex& evidence_lock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

UtcTime system_now() { return std::chrono::system_clock::now(); }

namespace {

// The fold's rules over any form of entry: the first flag of an id stands, an
// unflag removes it, and the flags keep the order they were made in.
template <typename Event>
class FlagFold {
public:
    bool flagged(const std::string& id) const { return index_.contains(id); }
    void flag(std::string id, Event event) {
        index_.emplace(id, slots_.size());
        slots_.emplace_back(std::pair<std::string, Event>(std::move(id), std::move(event)));
    }
    void unflag(const std::string& id) {
        auto it = index_.find(id);
        if (it == index_.end()) return;
        slots_[it->second].reset();
        index_.erase(it);
    }
    // The flags that stand, in order, each taken by `f(id, event)`.
    template <typename F>
    void take(F&& f) {
        for (auto& slot : slots_) {
            if (slot) f(std::move(slot->first), std::move(slot->second));
        }
    }
    std::size_t size() const { return index_.size(); }

private:
    // A removed pair leaves an empty slot.
    std::vector<std::optional<std::pair<std::string, Event>>> slots_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

FlaggedList fold_flagged(std::vector<Json> values) {
    FlagFold<Json> fold;
    for (Json& value : values) {
        if (!value.is_object()) continue;
        auto id = value.find("id");
        auto op = value.find("op");
        if (id == value.end() || !id->is_string() || op == value.end() || !op->is_string()) continue;
        const std::string& key = id->get_ref<const std::string&>();
        const std::string& operation = op->get_ref<const std::string&>();
        if (operation == "flag") {
            auto event = value.find("event");
            if (event == value.end() || fold.flagged(key)) continue;
            // Nested deeper than a readable line may be: treat it as unreadable.
            if (exceeds_depth(*event, MAX_JSON_DEPTH - 1)) continue;
            fold.flag(key, std::move(*event));
        } else if (operation == "unflag") {
            fold.unflag(key);
        }
    }
    FlaggedList list;
    list.reserve(fold.size());
    fold.take([&](std::string id, Json event) { list.emplace_back(std::move(id), std::move(event)); });
    return list;
}

Result<bool> append_flag(const std::filesystem::path& data_folder, std::string_view machine_id, Json event,
                         UtcTime at) {
    std::string id;
    {
        auto it = event.is_object() ? event.find("id") : event.end();
        if (!event.is_object() || it == event.end() || !it->is_string()) {
            return fail("an event needs a string id to be flagged");
        }
        id = it->get<std::string>();
    }
    if (id.empty()) return fail("an event needs a non-empty id to be flagged");
    if (canonical_json(event).size() > MAX_EVENT_BYTES) {
        return fail("the event is larger than " + std::to_string(MAX_EVENT_BYTES) + " bytes");
    }

    std::lock_guard guard(evidence_lock());
    runtime::WriteInProgress writing;
    const Below path{data_folder, evidence_path(data_folder, machine_id)};
    auto summary = summarise_log(path);
    if (!summary) return std::unexpected(summary.error());
    if ((*summary)->has_event_id(id)) return false;
    if (auto kept = keep_machine_file(data_folder, machine_id); !kept) return std::unexpected(kept.error());
    Json entry = build_entry("flag", id, std::move(event), at, (*summary)->prev_hash);
    if (auto appended = append_entry(path, entry); !appended) return std::unexpected(appended.error());
    return true;
}

Result<bool> append_unflag(const std::filesystem::path& data_folder, std::string_view machine_id,
                           std::string_view id, UtcTime at) {
    std::lock_guard guard(evidence_lock());
    // The unflag entry and the erasure of the event's content are one change.
    runtime::WriteInProgress writing;
    const Below path{data_folder, evidence_path(data_folder, machine_id)};
    auto summary = summarise_log(path);
    if (!summary) return std::unexpected(summary.error());
    if (!(*summary)->has_event_id(id)) return false;
    if (auto kept = keep_machine_file(data_folder, machine_id); !kept) return std::unexpected(kept.error());
    Json entry = build_entry("unflag", id, std::nullopt, at, (*summary)->prev_hash);
    if (auto appended = append_entry(path, entry); !appended) return std::unexpected(appended.error());
    if (auto erased = erase_flag_content(path, id); !erased) return std::unexpected(erased.error());
    return true;
}

Result<std::vector<Json>> load_flagged_events(const std::filesystem::path& data_folder,
                                              std::string_view machine_id) {
    // The fold of fold_flagged, read off each line's text: only the events
    // that stay flagged become values. A readable line nests at most
    // MAX_JSON_DEPTH levels, so its event never nests too deep.
    FlagFold<std::string> fold;
    std::vector<JsonMember> members;
    auto read = read_json_lines(Below{data_folder, evidence_path(data_folder, machine_id)}, [&](std::string_view line) {
        if (!object_members(line, members)) return;
        const JsonMember* id = nullptr;
        const JsonMember* op = nullptr;
        const JsonMember* event = nullptr;
        for (const JsonMember& m : members) {  // a key named twice: the last one counts
            if (m.key == "id") id = &m;
            else if (m.key == "op") op = &m;
            else if (m.key == "event") event = &m;
        }
        if (!id || !op) return;
        auto key = json_string_text(id->value);
        auto operation = json_string_text(op->value);
        if (!key || !operation) return;
        if (*operation == "flag") {
            if (event && !fold.flagged(*key)) fold.flag(std::move(*key), std::string(event->value));
        } else if (*operation == "unflag") {
            fold.unflag(*key);
        }
    });
    if (!read) return std::unexpected(read.error());
    std::vector<Json> events;
    events.reserve(fold.size());
    fold.take([&](std::string, std::string text) {
        if (auto event = parse_json_utf8(text, false)) events.push_back(std::move(*event));
    });
    return events;
}

std::expected<bool, handlers::CommandError> flag_event_by_id(const std::filesystem::path& data_folder,
                                                            std::string_view machine_id,
                                                            const EventLookup& lookup, std::string_view id,
                                                            const Clock& now) {
    std::optional<Json> record;
    if (lookup.read_event_by_id) record = lookup.read_event_by_id(machine_id, id);
    if (!record && lookup.recent_event) {
        auto recent = lookup.recent_event(id);
        bool ours = id.size() >= machine_id.size() && id.substr(0, machine_id.size()) == machine_id &&
                    machine_id.size() == 32;
        if (recent && recent->is_object() && ours) {
            auto it = recent->find("id");
            if (it != recent->end() && it->is_string() && it->get_ref<const std::string&>() == id) {
                record = std::move(recent);
            }
        }
    }
    if (!record) return std::unexpected(handlers::CommandError{handlers::ErrorKind::NotFound, std::string(NOT_FOUND_SENTENCE)});

    auto flagged = append_flag(data_folder, machine_id, std::move(*record), now());
    if (!flagged) {
        constexpr std::string_view LOG_TARGET = "quillmar_lib::store::commands";
        QM_ERROR("{} failed: {:#}", "flag_event", flagged.error());
        return std::unexpected(handlers::CommandError{handlers::ErrorKind::Storage, std::string(STORAGE_SENTENCE)});
    }
    return *flagged;
}

}  // namespace quillmar::store
