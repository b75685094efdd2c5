#include "store/flag.hpp"

#include <unordered_map>

#include "logger.hpp"
#include "store/files.hpp"
#include "store/text_file.hpp"
#include "store/verify.hpp"

namespace quillmar::store {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::store::evidence";
constexpr std::string_view NOT_FOUND_SENTENCE = "Windows no longer holds this event in its log, so it can't be flagged.";
constexpr std::string_view STORAGE_SENTENCE = "Could not update your flagged events.";

bool flagged_has_event_id(const FlaggedList& list, std::string_view id) {
    for (const auto& [key, event] : list) {
        if (!event.is_object()) continue;
        auto it = event.find("id");
        if (it != event.end() && it->is_string() && it->get_ref<const std::string&>() == id) return true;
    }
    return false;
}

// The last value's "hash" when it is a well-formed digest, else the genesis hash.
std::string previous_hash(const std::vector<Json>& values) {
    if (!values.empty() && values.back().is_object()) {
        auto it = values.back().find("hash");
        if (it != values.back().end() && it->is_string() && is_digest_text(it->get_ref<const std::string&>())) {
            return it->get<std::string>();
        }
    }
    return std::string(GENESIS_HASH);
}

Status append_entry(const std::filesystem::path& path, const Json& entry) {
    std::vector<std::string> lines{canonical_json(entry)};
    return append_json_lines(path, lines);
}

// Rewrites the version 2 flag lines of `id` without their event, keeping every
// other byte, as long as the chain check says the same of both texts.
Status erase_flag_content(const std::filesystem::path& path, std::string_view id) {
    auto read = read_text_file(path);
    if (!read) return fail("Failed to read " + display_path(path), read.error());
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
    return write_file_atomic(path, new_text);
}

}  // namespace

std::mutex& evidence_lock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

UtcTime system_now() { return std::chrono::system_clock::now(); }

FlaggedList fold_flagged(std::vector<Json> values) {
    // Slots keep the order of appends; a removed pair leaves an empty slot.
    std::vector<std::optional<std::pair<std::string, Json>>> slots;
    std::unordered_map<std::string, std::size_t> index;
    for (Json& value : values) {
        if (!value.is_object()) continue;
        auto id = value.find("id");
        auto op = value.find("op");
        if (id == value.end() || !id->is_string() || op == value.end() || !op->is_string()) continue;
        const std::string& key = id->get_ref<const std::string&>();
        const std::string& operation = op->get_ref<const std::string&>();
        if (operation == "flag") {
            auto event = value.find("event");
            if (event == value.end() || index.contains(key)) continue;
            // Nested deeper than a readable line may be: treat it as unreadable.
            if (exceeds_depth(*event, MAX_JSON_DEPTH - 1)) continue;
            index.emplace(key, slots.size());
            slots.emplace_back(std::pair<std::string, Json>(key, std::move(*event)));
        } else if (operation == "unflag") {
            auto it = index.find(key);
            if (it == index.end()) continue;
            slots[it->second].reset();
            index.erase(it);
        }
    }
    FlaggedList list;
    list.reserve(index.size());
    for (auto& slot : slots) {
        if (slot) list.push_back(std::move(*slot));
    }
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
    auto path = evidence_path(data_folder, machine_id);
    auto values = read_json_lines(path);
    if (!values) return std::unexpected(values.error());
    std::string prev = previous_hash(*values);
    if (flagged_has_event_id(fold_flagged(std::move(*values)), id)) return false;
    Json entry = build_entry("flag", id, std::move(event), at, prev);
    if (auto appended = append_entry(path, entry); !appended) return std::unexpected(appended.error());
    return true;
}

Result<bool> append_unflag(const std::filesystem::path& data_folder, std::string_view machine_id,
                           std::string_view id, UtcTime at) {
    std::lock_guard guard(evidence_lock());
    auto path = evidence_path(data_folder, machine_id);
    auto values = read_json_lines(path);
    if (!values) return std::unexpected(values.error());
    std::string prev = previous_hash(*values);
    if (!flagged_has_event_id(fold_flagged(std::move(*values)), id)) return false;
    Json entry = build_entry("unflag", id, std::nullopt, at, prev);
    if (auto appended = append_entry(path, entry); !appended) return std::unexpected(appended.error());
    if (auto erased = erase_flag_content(path, id); !erased) return std::unexpected(erased.error());
    return true;
}

Result<std::vector<Json>> load_flagged_events(const std::filesystem::path& data_folder,
                                              std::string_view machine_id) {
    auto values = read_json_lines(evidence_path(data_folder, machine_id));
    if (!values) return std::unexpected(values.error());
    std::vector<Json> events;
    for (auto& [id, event] : fold_flagged(std::move(*values))) events.push_back(std::move(event));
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
