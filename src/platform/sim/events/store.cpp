/*
 * Keeps the event store of a simulated machine: it reads and writes the JSON manifest that lists
 * channels, and turns each channel's file of JSON lines into a compact index of IndexEntry records
 * that queries read by position. ChannelLog::refresh is the entry point. Under refresh_lock_ it
 * reopens the file when it was replaced or shrank, tries a saved index file first, then parses
 * only the bytes appended since, building a Batch outside lock_ and merging it under a short
 * unique lock. The index is written back to a side file now and then. read_xml later rereads one
 * line by its position, and generation_ tells it when positions from an older index no longer
 * hold.
 */
#include "platform/sim/events/store.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>
#include <span>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/change_hash.hpp"
#include "logger.hpp"
#include "platform/sim/events/text.hpp"

namespace quillmar::platform::sim::events {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::platform::sim::events::store";

using nlohmann::json;

// An absent key gives 0, which this file treats as no fault. Negative, fractional or non-numeric
// values, and anything above 0xFFFFFFFF, are errors naming `where` and the key. For example 5
// gives 5, and 4294967296 fails.
Result<DWORD> code_field(const json& obj, const char* key, const std::string& where) {
    if (!obj.contains(key)) return DWORD{0};
    const json& v = obj.at(key);
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFFFFFFull)
        return fail(fmt::format("{}: \"{}\" must be a Win32 code", where, key));
    return static_cast<DWORD>(v.get<std::uint64_t>());
}

// Only letters, digits, '-', '_' and '.' are allowed, so the name can never hold a path separator
// or start with a dot. It needs 7 to 128 characters. For example "a.jsonl" passes, while ".jsonl"
// alone (6 characters) and "../x.jsonl" fail.
bool plain_jsonl_name(const std::string& name) {
    if (name.size() <= 6 || name.size() > 128 || !name.ends_with(".jsonl")) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return name[0] != '.';
}

// The whole text must be one number that fits T, otherwise the result is empty. For example "12x",
// "" and "-1" give nothing, and so does "256" for std::uint8_t (out of range).
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// A "0x" or "0X" prefix followed by at least one digit is read as hex, so "0x1F" gives 31.
// Anything else, including "0x" alone, goes to the decimal parser, where "0x" fails.
std::optional<std::uint64_t> parse_hex64(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return parse_decimal<std::uint64_t>(text);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// An absent attribute gives nullopt, while a present but empty one gives an empty string.
std::optional<std::string> attr(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

// Gives the text of the node's first text child. A missing node gives nullopt, and an element with
// no text gives an empty string, which number_of then rejects.
std::optional<std::string> text_of(const pugi::xml_node& node) {
    if (!node) return std::nullopt;
    return std::string(node.child_value());
}

template <class T>
std::optional<T> number_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parse_decimal<T>(*text);
}

// Takes the System child of whatever the root element is, without checking the root's name. A
// document with no root gives a null node.
pugi::xml_node find_system(const pugi::xml_document& doc) {
    pugi::xml_node root = doc.document_element();
    if (!root) return {};
    return root.child("System");
}

// Each field stays empty when its element or attribute is missing or its text does not parse into
// the field's type. For example, a Level of "300" does not fit a std::uint8_t and leaves level
// unset. Qualifiers is read only when EventID exists. Keywords may be hex or decimal.
SystemValues values_from(const pugi::xml_node& system) {
    SystemValues v;
    if (!system) return v;
    const pugi::xml_node provider = system.child("Provider");
    if (provider) {
        v.provider_name = attr(provider, "Name");
        v.provider_guid = attr(provider, "Guid");
    }
    const pugi::xml_node event_id = system.child("EventID");
    v.event_id = number_of<std::uint16_t>(text_of(event_id));
    if (event_id) v.qualifiers = number_of<std::uint16_t>(attr(event_id, "Qualifiers"));
    v.version = number_of<std::uint8_t>(text_of(system.child("Version")));
    v.level = number_of<std::uint8_t>(text_of(system.child("Level")));
    v.task = number_of<std::uint16_t>(text_of(system.child("Task")));
    v.opcode = number_of<std::uint8_t>(text_of(system.child("Opcode")));
    if (auto k = text_of(system.child("Keywords"))) v.keywords = parse_hex64(*k);
    if (const pugi::xml_node tc = system.child("TimeCreated")) {
        if (auto t = attr(tc, "SystemTime")) v.time_created = parse_system_time(*t);
    }
    v.record_id = number_of<std::uint64_t>(text_of(system.child("EventRecordID")));
    if (const pugi::xml_node c = system.child("Correlation")) {
        v.activity_id = attr(c, "ActivityID");
        v.related_activity_id = attr(c, "RelatedActivityID");
    }
    if (const pugi::xml_node e = system.child("Execution")) {
        v.process_id = number_of<std::uint32_t>(attr(e, "ProcessID"));
        v.thread_id = number_of<std::uint32_t>(attr(e, "ThreadID"));
    }
    // Channel and Computer need some child node, so an empty <Channel/> stays unset rather than
    // becoming an empty string.
    if (const pugi::xml_node c = system.child("Channel"); c && c.first_child()) v.channel = text_of(c);
    if (const pugi::xml_node c = system.child("Computer"); c && c.first_child()) v.computer = text_of(c);
    if (const pugi::xml_node s = system.child("Security")) v.user_id = attr(s, "UserID");
    return v;
}

// Only entity escapes are switched on over pugixml's minimal set. This is enough for reading the
// System values by element and attribute.
constexpr unsigned PARSE_OPTIONS = pugi::parse_minimal | pugi::parse_escapes;

// Finds the closing quote of a JSON string body starting at `from`.
// A quote ends the string unless an odd run of backslashes comes right before it.
std::size_t string_end(std::string_view line, std::size_t from) {
    const char* base = line.data();
    std::size_t at = from;
    while (at < line.size()) {
        const void* hit = std::memchr(base + at, '"', line.size() - at);
        if (hit == nullptr) return std::string_view::npos;
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        // The backslash count stops at `from`, so characters before the string body never count.
        std::size_t slashes = 0;
        while (quote - slashes > from && base[quote - slashes - 1] == '\\') ++slashes;
        // An even run means the backslashes escape each other. In the body `a\"b"`, the first
        // quote follows one backslash and is skipped, and the second one ends the string.
        if (slashes % 2 == 0) return quote;
        at = quote + 1;
    }
    return std::string_view::npos;
}

// kind starts as Corrupt, so every early return in parse_line marks the line corrupt. raw_xml
// points into the line passed to parse_line and is valid only while that text lives.
struct ParsedLine {
    enum class Kind : std::uint8_t { Event, Control, Corrupt } kind = Kind::Corrupt;
    std::string_view raw_xml;  // escaped body, when the fast path applies
    std::string xml;           // decoded, when the slow path ran
    bool decoded = false;
    DWORD control_code = 0;
    LineFault fault;
    bool has_fault = false;
};

// The fast path handles a line that is exactly {"xml":"..."}, keeping the body escaped and
// skipping a full JSON parse. Any other shape, such as extra whitespace or a "fault" key, is fully
// parsed and decoded into xml. A line that is neither an event nor a subscription_error stays
// Corrupt.
ParsedLine parse_line(std::string_view line) {
    ParsedLine p;
    static constexpr std::string_view PREFIX = R"({"xml":")";
    if (line.starts_with(PREFIX)) {
        const std::size_t end = string_end(line, PREFIX.size());
        // The closing quote must be followed by exactly one '}' ending the line. Otherwise the
        // line falls through to the full parse.
        if (end != std::string_view::npos && end + 2 == line.size() && line[end + 1] == '}') {
            p.kind = ParsedLine::Kind::Event;
            p.raw_xml = line.substr(PREFIX.size(), end - PREFIX.size());
            return p;
        }
    }
    // With exceptions disabled, malformed JSON yields a discarded value instead of throwing.
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return p;
    // A subscription_error key wins even when "xml" is also present. A code that is not an
    // unsigned 32-bit number leaves the line Corrupt.
    if (j.contains("subscription_error")) {
        const json& c = j["subscription_error"];
        if (c.is_number_unsigned() && c.get<std::uint64_t>() <= 0xFFFFFFFFull) {
            p.kind = ParsedLine::Kind::Control;
            p.control_code = static_cast<DWORD>(c.get<std::uint64_t>());
        }
        return p;
    }
    if (!j.contains("xml") || !j["xml"].is_string()) return p;
    p.kind = ParsedLine::Kind::Event;
    p.xml = j["xml"].get<std::string>();
    p.decoded = true;
    if (j.contains("fault") && j["fault"].is_object()) {
        const json& f = j["fault"];
        // Missing or non-numeric codes count as 0. Larger numbers keep only their low 32 bits, so
        // 4294967301 becomes 5, unlike the manifest, which rejects them.
        auto code = [&](const char* key) -> DWORD {
            if (!f.contains(key) || !f[key].is_number_unsigned()) return 0;
            return static_cast<DWORD>(f[key].get<std::uint64_t>() & 0xFFFFFFFFull);
        };
        p.fault.render_values = code("render_values");
        p.fault.render_xml = code("render_xml");
        // The fault is recorded only when at least one render code is nonzero.
        p.has_fault = p.fault.render_values != 0 || p.fault.render_xml != 0;
    }
    return p;
}

// The System part of an event, parsed cheaply: only the text up to the end of
// </System> is decoded and parsed.
SystemValues index_values(const ParsedLine& p) {
    static constexpr std::string_view CLOSE = "</System>";
    std::string head;
    if (p.decoded) {
        const std::size_t at = p.xml.find(CLOSE);
        // Without a </System> the whole event text is used.
        head = at == std::string::npos ? p.xml : p.xml.substr(0, at + CLOSE.size());
    } else {
        const std::size_t at = p.raw_xml.find(CLOSE);
        auto decoded = json_unescape(at == std::string_view::npos ? p.raw_xml : p.raw_xml.substr(0, at + CLOSE.size()));
        if (!decoded) return {};
        head = std::move(*decoded);
    }
    // Closing the cut-off text with </Event> makes it well-formed when the root is Event. With
    // another root the parse fails and every value stays empty.
    if (head.ends_with(CLOSE)) head += "</Event>";
    pugi::xml_document doc;
    // The in-place parse writes into `head`, which outlives `doc` here, and values_from copies
    // every value into std::string before returning.
    if (!doc.load_buffer_inplace(head.data(), head.size(), PARSE_OPTIONS)) return {};
    return values_from(find_system(doc));
}

}  // namespace

// Parses the whole event rather than the cut-off head. Unparseable XML gives all-empty values.
SystemValues read_system_values(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), PARSE_OPTIONS)) return {};
    return values_from(find_system(doc));
}

// Stops at the first invalid entry, with a message naming the file and the channel's index in the
// array. Defaults are access "user" and query/subscribe true. Fault codes of 0 mean no fault.
// Failing to open the file is reported with ENOENT whatever the cause.
Result<Manifest> load_manifest(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / MANIFEST_FILE;
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(fmt::format("Could not open the event store manifest {}", file.string()), Error::os(ENOENT));
    std::stringstream buffer;
    buffer << in.rdbuf();
    json j = json::parse(buffer.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail(fmt::format("{} is not a JSON object", file.string()));
    if (!j.contains("format") || j["format"] != 1) return fail(fmt::format("{}: \"format\" must be 1", file.string()));
    if (!j.contains("channels") || !j["channels"].is_array())
        return fail(fmt::format("{}: \"channels\" must be an array", file.string()));
    Manifest m;
    // Channel names must be unique ignoring ASCII case, so "System" and "SYSTEM" clash. File names
    // must match exactly to clash.
    std::set<std::string> names_lower;
    std::set<std::string> files;
    std::size_t index = 0;
    for (const json& c : j["channels"]) {
        const std::string where = fmt::format("{}: channel {}", file.string(), index++);
        if (!c.is_object()) return fail(where + " is not an object");
        ChannelInfo info;
        if (!c.contains("name") || !c["name"].is_string() || c["name"].get<std::string>().empty())
            return fail(where + ": \"name\" must be a non-empty string");
        info.name = c["name"].get<std::string>();
        if (!c.contains("file") || !c["file"].is_string() || !plain_jsonl_name(c["file"].get<std::string>()))
            return fail(where + ": \"file\" must be a plain file name ending in .jsonl");
        info.file = c["file"].get<std::string>();
        const std::string access = c.value("access", std::string("user"));
        if (access == "user") {
            info.access = ChannelAccess::User;
        } else if (access == "admin") {
            info.access = ChannelAccess::Admin;
        } else if (access == "none") {
            info.access = ChannelAccess::None;
        } else {
            return fail(where + ": \"access\" must be user, admin or none");
        }
        for (const char* key : {"query", "subscribe"}) {
            if (c.contains(key) && !c[key].is_boolean()) return fail(fmt::format("{}: \"{}\" must be a boolean", where, key));
        }
        // Both keys have already been checked to be booleans when present, so these only supply
        // the default.
        info.query = c.value("query", true);
        info.subscribe = c.value("subscribe", true);
        if (c.contains("retention_days")) {
            if (!c["retention_days"].is_number_unsigned()) return fail(where + ": \"retention_days\" must be a number");
            info.retention_days = c["retention_days"].get<std::uint32_t>();
        }
        // A channel's faults object may set query and subscribe codes, a number of next_timeouts,
        // and a next_error that applies after a count.
        if (c.contains("faults")) {
            const json& f = c["faults"];
            if (!f.is_object()) return fail(where + ": \"faults\" must be an object");
            auto q = code_field(f, "query", where);
            auto s = code_field(f, "subscribe", where);
            if (!q) return std::unexpected(q.error());
            if (!s) return std::unexpected(s.error());
            info.faults.query = *q;
            info.faults.subscribe = *s;
            if (f.contains("next_timeouts")) {
                if (!f["next_timeouts"].is_number_unsigned()) return fail(where + ": \"next_timeouts\" must be a number");
                info.faults.next_timeouts = f["next_timeouts"].get<std::uint32_t>();
            }
            if (f.contains("next_error")) {
                const json& ne = f["next_error"];
                if (!ne.is_object() || !ne.contains("after") || !ne["after"].is_number_unsigned())
                    return fail(where + ": \"next_error\" needs \"after\" and \"code\"");
                auto code = code_field(ne, "code", where);
                // A code of 0 is refused here because 0 elsewhere means no fault. "after" may be
                // 0.
                if (!code || *code == 0) return fail(where + ": \"next_error\" needs \"after\" and \"code\"");
                info.faults.next_error_after = ne["after"].get<std::uint64_t>();
                info.faults.next_error = *code;
            }
        }
        // Only ASCII letters are folded, so non-ASCII names compare exactly.
        std::string lower = info.name;
        for (char& ch : lower) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        if (!names_lower.insert(lower).second) return fail(fmt::format("{}: channel {} is listed twice", file.string(), info.name));
        if (!files.insert(info.file).second) return fail(fmt::format("{}: file {} is used twice", file.string(), info.file));
        m.channels.push_back(std::move(info));
    }
    // Store-wide faults cover a channel_enum code and a channel_path code that applies after a
    // count, with the same after/code rules as next_error.
    if (j.contains("faults")) {
        const json& f = j["faults"];
        const std::string where = file.string();
        if (!f.is_object()) return fail(where + ": \"faults\" must be an object");
        auto e = code_field(f, "channel_enum", where);
        if (!e) return std::unexpected(e.error());
        m.channel_enum_fault = *e;
        if (f.contains("channel_path")) {
            const json& cp = f["channel_path"];
            if (!cp.is_object() || !cp.contains("after") || !cp["after"].is_number_unsigned())
                return fail(where + ": \"channel_path\" needs \"after\" and \"code\"");
            auto code = code_field(cp, "code", where);
            if (!code || *code == 0) return fail(where + ": \"channel_path\" needs \"after\" and \"code\"");
            m.channel_path_fault_after = cp["after"].get<std::uint64_t>();
            m.channel_path_fault = *code;
        }
    }
    return m;
}

// Writes the manifest in the form load_manifest reads. Key order is kept. query and subscribe are
// always written, while retention and fault entries appear only when set or nonzero. The file goes
// to a temporary name first and is then renamed over the manifest, so readers see either the old
// file or the new one whole.
Status write_manifest(const std::filesystem::path& folder, const Manifest& m) {
    nlohmann::ordered_json doc;
    doc["format"] = 1;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ChannelInfo& c : m.channels) {
        nlohmann::ordered_json o;
        o["name"] = c.name;
        o["file"] = c.file;
        o["access"] = c.access == ChannelAccess::User ? "user" : c.access == ChannelAccess::Admin ? "admin" : "none";
        o["query"] = c.query;
        o["subscribe"] = c.subscribe;
        if (c.retention_days) o["retention_days"] = *c.retention_days;
        nlohmann::ordered_json f = nlohmann::ordered_json::object();
        if (c.faults.query) f["query"] = c.faults.query;
        if (c.faults.subscribe) f["subscribe"] = c.faults.subscribe;
        if (c.faults.next_timeouts) f["next_timeouts"] = c.faults.next_timeouts;
        if (c.faults.next_error_after)
            f["next_error"] = {{"after", *c.faults.next_error_after}, {"code", c.faults.next_error}};
        if (!f.empty()) o["faults"] = f;
        list.push_back(std::move(o));
    }
    doc["channels"] = std::move(list);
    nlohmann::ordered_json faults = nlohmann::ordered_json::object();
    if (m.channel_enum_fault) faults["channel_enum"] = m.channel_enum_fault;
    if (m.channel_path_fault_after)
        faults["channel_path"] = {{"after", *m.channel_path_fault_after}, {"code", m.channel_path_fault}};
    if (!faults.empty()) doc["faults"] = std::move(faults);

    std::error_code ec;
    // Creating the folder first lets a manifest be written into a store that does not exist yet.
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(fmt::format("Could not create {}", folder.string()), Error::os(ec.value()));
    const std::filesystem::path target = folder / MANIFEST_FILE;
    const std::filesystem::path temp = folder / "manifest.json.tmp";
    {
        // The stream lives in its own scope so it is flushed and closed before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << doc.dump(2) << '\n';
        out.flush();
        if (!out) return fail(fmt::format("Could not write {}", temp.string()), Error::last_os());
    }
    // Within one filesystem the rename replaces the target in one step.
    std::filesystem::rename(temp, target, ec);
    if (ec) return fail(fmt::format("Could not write {}", target.string()), Error::os(ec.value()));
    return {};
}

// ---------------------------------------------------------------------------

struct ChannelLog::Batch {
    // Lines indexed during one refresh. They are built without holding lock_ and are appended to
    // entries_ in a single locked step.
    std::vector<IndexEntry> entries;
    std::vector<std::string> new_providers;
    // Keyed by absolute position, meaning base plus the entry's index within the batch, so the map
    // merges into faults_ unchanged.
    std::unordered_map<std::size_t, LineFault> faults;
    std::size_t base = 0;            // entries_.size() when the batch started
    std::size_t provider_base = 0;   // providers_.size() when the batch started
    // Seeded from last_record_id_ so that synthetic record ids continue across refreshes.
    std::uint64_t last_record_id = 0;
};

// An index file mapped read-only. Index files are only ever replaced whole,
// by renaming a new file over the old one, so mapped bytes never change.
struct ChannelLog::MappedIndex {
    // MAP_FAILED marks nothing mapped, so the destructor unmaps only a successful mapping. Copies
    // are deleted so the unmap happens once.
    void* address = MAP_FAILED;
    std::size_t length = 0;
    const IndexEntry* entries = nullptr;
    std::size_t count = 0;

    MappedIndex() = default;
    MappedIndex(const MappedIndex&) = delete;
    MappedIndex& operator=(const MappedIndex&) = delete;
    ~MappedIndex() {
        if (address != MAP_FAILED) ::munmap(address, length);
    }
};

// The log starts empty: nothing is opened or indexed until refresh runs.
ChannelLog::ChannelLog(ChannelInfo info, std::filesystem::path file) : info_(std::move(info)), file_(std::move(file)) {}

// A view of the mapped entries followed by entries_ appended since, the same order save_index_file
// writes. The caller must hold lock_, and the view is valid only while it does.
IndexEntries ChannelLog::entries_locked() const noexcept {
    return mapped_ ? IndexEntries(mapped_->entries, mapped_->count, entries_) : IndexEntries(nullptr, 0, entries_);
}

ChannelLog::~ChannelLog() = default;

// Files are shared through shared_ptr, so a reader holding one keeps its descriptor open even
// after refresh switches to a new file.
ChannelLog::OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
}

std::size_t ChannelLog::size() const {
    std::shared_lock guard(lock_);
    return entries_locked().size();
}

// Grows each time reset_locked discards the index. read_xml uses it to refuse positions taken from
// an earlier index.
std::uint64_t ChannelLog::generation() const {
    std::shared_lock guard(lock_);
    return generation_;
}

// Copies only the fields whose HAS_ flag is set. A provider index outside `providers` leaves the
// provider unset instead of reading past the end.
EventFacts ChannelLog::facts_of(const IndexEntry& e, const std::vector<std::string>& providers) {
    EventFacts f;
    if (e.flags & IndexEntry::HAS_LEVEL) f.level = e.level;
    if (e.flags & IndexEntry::HAS_EVENT_ID) f.event_id = e.event_id;
    if (e.flags & IndexEntry::HAS_RECORD_ID) f.record_id = e.record_id;
    if (e.flags & IndexEntry::HAS_TASK) f.task = e.task;
    if (e.flags & IndexEntry::HAS_OPCODE) f.opcode = e.opcode;
    if (e.flags & IndexEntry::HAS_VERSION) f.version = e.version;
    if (e.flags & IndexEntry::HAS_TIME) f.time = e.time;
    if (e.provider != IndexEntry::NO_PROVIDER && e.provider < providers.size()) f.provider = providers[e.provider];
    return f;
}

// `position` is absolute across mapped and appended entries. An entry without a fault gives a zero
// LineFault.
LineFault ChannelLog::fault_of(std::size_t position) const {
    std::shared_lock guard(lock_);
    auto it = faults_.find(position);
    return it == faults_.end() ? LineFault{} : it->second;
}

// The new id counts on from providers_ plus the names this batch already added. For example, with
// 3 stored names, two new names get ids 3 and 4. provider_ids_ learns the name at once so later
// lines of the batch reuse it, while providers_ receives it only at the merge.
std::uint32_t ChannelLog::intern_provider(Batch& batch, std::string_view name) {
    auto it = provider_ids_.find(std::string(name));
    if (it != provider_ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(batch.provider_base + batch.new_providers.size());
    batch.new_providers.emplace_back(name);
    provider_ids_.emplace(std::string(name), id);
    return id;
}

// The entry records the line's byte offset and its length, without the line feed and any carriage
// return. Control lines keep their code in event_id and take no record id. Corrupt lines get the
// next synthetic record id so that positions stay in record order.
void ChannelLog::index_line(Batch& batch, std::string_view line, std::uint64_t offset) {
    IndexEntry e;
    e.offset = offset;
    e.length = static_cast<std::uint32_t>(line.size());
    const ParsedLine p = parse_line(line);
    if (p.kind == ParsedLine::Kind::Control) {
        e.flags = IndexEntry::CONTROL_ERROR;
        e.event_id = p.control_code;
        batch.entries.push_back(e);
        return;
    }
    if (p.kind == ParsedLine::Kind::Corrupt) {
        e.flags = IndexEntry::CORRUPT;
        e.record_id = ++batch.last_record_id;
        batch.entries.push_back(e);
        return;
    }
    const SystemValues v = index_values(p);
    if (v.level) e.level = *v.level, e.flags |= IndexEntry::HAS_LEVEL;
    if (v.task) e.task = *v.task, e.flags |= IndexEntry::HAS_TASK;
    if (v.opcode) e.opcode = *v.opcode, e.flags |= IndexEntry::HAS_OPCODE;
    if (v.version) e.version = *v.version, e.flags |= IndexEntry::HAS_VERSION;
    if (v.time_created) e.time = *v.time_created, e.flags |= IndexEntry::HAS_TIME;
    if (v.event_id) e.event_id = *v.event_id, e.flags |= IndexEntry::HAS_EVENT_ID;
    if (v.record_id) {
        e.record_id = *v.record_id;
        e.flags |= IndexEntry::HAS_RECORD_ID;
        // Keeping the maximum means a smaller id does not pull the counter back. For example, ids
        // 10, none, 5, none give 10, 11, 5, 12.
        batch.last_record_id = std::max(batch.last_record_id, *v.record_id);
    } else {
        // Still ordered and distinct, though no filter can name it.
        e.record_id = ++batch.last_record_id;
    }
    if (v.provider_name) e.provider = intern_provider(batch, *v.provider_name);
    if (p.has_fault) {
        e.flags |= IndexEntry::HAS_FAULT;
        // entries.size() before the push is this entry's index within the batch, so base plus that
        // is its final position.
        batch.faults.emplace(batch.base + batch.entries.size(), p.fault);
    }
    batch.entries.push_back(e);
}

namespace {

// An index file must begin with these eight bytes and carry this format and the current
// sizeof(IndexEntry), or it is ignored.
constexpr char INDEX_MAGIC[8] = {'Q', 'M', 'E', 'V', 'I', 'D', 'X', '\0'};
constexpr std::uint32_t INDEX_FORMAT = 1;
// Bytes hashed at each end of the indexed part of a channel file.
constexpr std::uint64_t END_SPAN = 64 * 1024;
// New bytes indexed before the index file is written again.
constexpr std::uint64_t SAVE_STEP = 256 * 1024;

// The index file is written and read as raw memory. It holds this header, then `entries`
// IndexEntry records, then `providers` names each as a 32-bit length plus bytes, then `faults`
// IndexFileFault records, then an 8-byte checksum over everything before it.
struct IndexFileHeader {
    char magic[8];
    std::uint32_t format;
    std::uint32_t entry_size;
    std::uint64_t indexed_bytes;
    std::uint64_t file_size;
    std::int64_t mtime_ns;
    std::uint64_t head_hash;
    std::uint64_t tail_hash;
    std::uint64_t last_record_id;
    std::uint64_t entries;
    std::uint64_t providers;
    std::uint64_t faults;
};

struct IndexFileFault {
    std::uint64_t position;
    std::uint32_t render_values;
    std::uint32_t render_xml;
};

// Keeps reading after short reads and retries on EINTR. An error or end of file before `size`
// bytes gives false.
bool pread_all(int fd, char* out, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Hashes of the first and the last END_SPAN bytes of [0, covered) of a file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> end_hashes(int fd, std::uint64_t covered) {
    // For a covered part shorter than END_SPAN, both hashes cover the same bytes. For example,
    // with 100 bytes both hashes cover bytes 0 to 99.
    const std::uint64_t span = std::min(END_SPAN, covered);
    std::string bytes(static_cast<std::size_t>(span), '\0');
    if (!pread_all(fd, bytes.data(), bytes.size(), 0)) return std::nullopt;
    const std::uint64_t head = ChangeHash::of(bytes);
    if (!pread_all(fd, bytes.data(), bytes.size(), covered - span)) return std::nullopt;
    return std::pair{head, ChangeHash::of(bytes)};
}

// Modification time in nanoseconds, so two writes in the same second still differ.
std::int64_t mtime_of(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Takes a saved index only when it passes every check: size limit, magic/format/entry size, file
// size and mtime, bounds, checksum, provider and fault tables, entry order, and the hashes of the
// channel file. On success it replaces the in-memory index in one locked step. refresh calls it
// only with nothing indexed and after open_file_ is set, since the end hashes read through that
// descriptor.
bool ChannelLog::load_index_file(std::uint64_t size, std::int64_t mtime_ns) {
    const std::string path = file_.string() + INDEX_SUFFIX;
    // O_NOFOLLOW refuses a symlink. O_NONBLOCK stops a FIFO from blocking the open, and the
    // S_ISREG check then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The index of a channel file is a small fraction of it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > size / 2 + 4096) {
        return false;
    }
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    IndexFileHeader h{};
    // The file must hold at least the header and the trailing checksum.
    if (file_size < sizeof h + sizeof(std::uint64_t)) return false;
    // Mapped rather than read: the entries are used where they lie, and
    // every page is needed at once for the checks below.
    auto mapped = std::make_shared<MappedIndex>();
    mapped->address = ::mmap(nullptr, static_cast<std::size_t>(file_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped->address == MAP_FAILED) return false;
    mapped->length = static_cast<std::size_t>(file_size);
    const char* bytes = static_cast<const char*>(mapped->address);
    // The header is copied out rather than read in place, so its alignment in the mapping does not
    // matter.
    std::memcpy(&h, bytes, sizeof h);
    if (std::memcmp(h.magic, INDEX_MAGIC, sizeof INDEX_MAGIC) != 0 || h.format != INDEX_FORMAT ||
        h.entry_size != sizeof(IndexEntry)) {
        return false;
    }
    // Written for this file as it is now, or for a part of it that lines were appended to since.
    if (h.indexed_bytes == 0 || h.indexed_bytes > h.file_size || size < h.file_size ||
        (size == h.file_size && mtime_ns != h.mtime_ns)) {
        return false;
    }
    const std::uint64_t after_header = file_size - sizeof h - sizeof(std::uint64_t);
    // The count is bounded before it is multiplied, so count * sizeof(IndexEntry) cannot overflow.
    if (h.entries > after_header / sizeof(IndexEntry)) return false;
    std::uint64_t checksum = 0;
    std::memcpy(&checksum, bytes + file_size - sizeof checksum, sizeof checksum);
    // The checksum covers every byte before itself, header included.
    if (ChangeHash::of(std::string_view(bytes, static_cast<std::size_t>(file_size - sizeof checksum))) != checksum) {
        return false;
    }
    static_assert(sizeof(IndexFileHeader) % alignof(IndexEntry) == 0, "entries follow the header aligned");
    const auto* entries = reinterpret_cast<const IndexEntry*>(bytes + sizeof h);
    const auto count = static_cast<std::size_t>(h.entries);
    const std::size_t entry_bytes = count * sizeof(IndexEntry);
    const std::string_view body(bytes + sizeof h + entry_bytes, static_cast<std::size_t>(after_header - entry_bytes));
    std::size_t at = 0;
    auto left = [&] { return body.size() - at; };
    std::vector<std::string> providers;
    std::unordered_map<std::string, std::uint32_t> provider_ids;
    // Each name needs at least its 4-byte length, which bounds the count before the loop runs.
    if (h.providers > left() / sizeof(std::uint32_t)) return false;
    for (std::uint64_t i = 0; i < h.providers; ++i) {
        std::uint32_t length = 0;
        if (left() < sizeof length) return false;
        std::memcpy(&length, body.data() + at, sizeof length);
        at += sizeof length;
        if (length > left()) return false;
        std::string name(body.substr(at, length));
        at += length;
        // Duplicate names are rejected so that each name maps to exactly one id.
        if (!provider_ids.emplace(name, static_cast<std::uint32_t>(i)).second) return false;
        providers.push_back(std::move(name));
    }
    // The fault records must fill exactly what is left before the checksum.
    if (h.faults > left() / sizeof(IndexFileFault) || h.faults * sizeof(IndexFileFault) != left()) return false;
    std::unordered_map<std::size_t, LineFault> faults;
    for (std::uint64_t i = 0; i < h.faults; ++i, at += sizeof(IndexFileFault)) {
        IndexFileFault f{};
        std::memcpy(&f, body.data() + at, sizeof f);
        // A fault must point at an existing entry.
        if (f.position >= count) return false;
        faults.emplace(static_cast<std::size_t>(f.position), LineFault{f.render_values, f.render_xml});
    }
    // Every entry a line of the covered part, in file order, naming known providers.
    std::uint64_t next_free = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const IndexEntry& e = entries[i];
        if (e.offset < next_free || e.offset > h.indexed_bytes || e.length > h.indexed_bytes - e.offset) return false;
        if (e.provider != IndexEntry::NO_PROVIDER && e.provider >= providers.size()) return false;
        // The +1 accounts for the line feed. A "\r\n" line leaves next_free one byte short of the
        // next line, which still passes the check.
        next_free = e.offset + e.length + 1;
    }
    if (next_free > h.indexed_bytes) return false;
    auto ends = end_hashes(open_file_->fd, h.indexed_bytes);
    // The hashes catch a file rewritten in place that kept its size and mtime.
    if (!ends || ends->first != h.head_hash || ends->second != h.tail_hash) return false;
    mapped->entries = entries;
    mapped->count = count;

    std::unique_lock guard(lock_);
    mapped_ = std::move(mapped);
    // entries_ is cleared because the mapped entries now cover everything indexed so far.
    // saved_bytes_ matches, so the next save waits for SAVE_STEP more bytes.
    entries_.clear();
    providers_ = std::move(providers);
    provider_ids_ = std::move(provider_ids);
    faults_ = std::move(faults);
    last_record_id_ = h.last_record_id;
    indexed_bytes_ = h.indexed_bytes;
    saved_bytes_ = h.indexed_bytes;
    return true;
}

// Takes a snapshot under a shared lock, then writes it without any lock to a uniquely named
// temporary file and renames that over the index. refresh calls it while holding refresh_lock_,
// which is what guards saved_bytes_ here. Any failure just skips the save.
void ChannelLog::save_index_file(std::uint64_t size, std::int64_t mtime_ns) {
    std::string bytes;
    std::uint64_t covered = 0;
    {
        std::shared_lock guard(lock_);
        covered = indexed_bytes_;
        // Nothing indexed yet means nothing is saved.
        if (covered == 0) return;
        auto ends = end_hashes(open_file_->fd, covered);
        if (!ends) return;
        IndexFileHeader h{};
        std::memcpy(h.magic, INDEX_MAGIC, sizeof INDEX_MAGIC);
        h.format = INDEX_FORMAT;
        h.entry_size = sizeof(IndexEntry);
        h.indexed_bytes = covered;
        h.file_size = size;
        h.mtime_ns = mtime_ns;
        h.head_hash = ends->first;
        h.tail_hash = ends->second;
        h.last_record_id = last_record_id_;
        const std::size_t mapped_count = mapped_ ? mapped_->count : 0;
        // Mapped entries come first and then entries_, the order entries_locked presents, so saved
        // positions match fault positions.
        h.entries = mapped_count + entries_.size();
        h.providers = providers_.size();
        h.faults = faults_.size();
        bytes.append(reinterpret_cast<const char*>(&h), sizeof h);
        if (mapped_count > 0) {
            bytes.append(reinterpret_cast<const char*>(mapped_->entries), mapped_count * sizeof(IndexEntry));
        }
        bytes.append(reinterpret_cast<const char*>(entries_.data()), entries_.size() * sizeof(IndexEntry));
        for (const std::string& name : providers_) {
            const auto length = static_cast<std::uint32_t>(name.size());
            bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
            bytes += name;
        }
        // faults_ is unordered, so the records come out in any order. The loader does not depend
        // on their order.
        for (const auto& [position, fault] : faults_) {
            const IndexFileFault f{position, fault.render_values, fault.render_xml};
            bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
        }
    }
    const std::uint64_t checksum = ChangeHash::of(bytes);
    bytes.append(reinterpret_cast<const char*>(&checksum), sizeof checksum);

    static std::atomic<std::uint64_t> counter{0};
    const std::string target = file_.string() + INDEX_SUFFIX;
    // The process id plus a counter shared by all logs keeps temporary names distinct, and O_EXCL
    // refuses one that already exists.
    const std::string temp = fmt::format("{}.tmp-{}-{}", target, ::getpid(), counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;  // a read-only machine folder: every start indexes anew
    bool written = true;
    // Partial writes continue from where they stopped and EINTR retries. A write of 0 bytes counts
    // as failure.
    for (std::string_view rest = bytes; written && !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    // On failure the temporary file is removed and saved_bytes_ keeps its old value, so a later
    // refresh tries the save again.
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    saved_bytes_ = covered;
}

// The caller holds lock_ uniquely. Raising generation_ makes read_xml refuse every position handed
// out before the reset.
void ChannelLog::reset_locked() {
    mapped_.reset();
    entries_.clear();
    providers_.clear();
    provider_ids_.clear();
    faults_.clear();
    indexed_bytes_ = 0;
    last_record_id_ = 0;
    saved_bytes_ = 0;
    ++generation_;
}

// Brings the index up to the end of the last complete line of the channel file, returning a Win32
// code. A missing file gives ERROR_FILE_NOT_FOUND, any other stat or open failure gives
// ERROR_ACCESS_DENIED, and a read error gives ERROR_READ_FAULT. refresh_lock_ lets only one
// refresh run at a time, while lock_ is held only briefly, so readers keep working while new lines
// are parsed.
DWORD ChannelLog::refresh() {
    std::lock_guard refresh_guard(refresh_lock_);
    struct stat st {};
    const std::string path = file_.string();
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    // Inode and device together identify the file, so a new file renamed over the old path is
    // noticed even at the same size.
    const std::uint64_t identity = static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 40);
    // A file shorter than what was indexed is treated as replaced and indexed again from the
    // start.
    if (!open_file_ || identity != file_identity_ || static_cast<std::uint64_t>(st.st_size) < indexed_bytes_) {
        auto opened = std::make_shared<OpenFile>();
        opened->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (opened->fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        std::unique_lock guard(lock_);
        // Only an earlier open file means a replacement. On the first open the state is already
        // empty and nothing is logged.
        if (open_file_) {
            QM_DEBUG("Event store: {} was replaced or shrank; indexing it again", path);
            reset_locked();
        }
        open_file_ = std::move(opened);
        file_identity_ = identity;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A saved index is tried only when nothing is indexed. When one loads, indexed_bytes_ moves
    // forward and only later bytes are read below.
    if (indexed_bytes_ == 0 && size > 0 && load_index_file(size, mtime_of(st))) {
        QM_DEBUG("Event store: {} indexed from its index file", path);
    }
    // No new bytes: the index is already current.
    if (size == indexed_bytes_) return ERROR_SUCCESS;

    Batch batch;
    {
        std::shared_lock guard(lock_);
        batch.base = entries_locked().size();
        batch.provider_base = providers_.size();
        batch.last_record_id = last_record_id_;
    }
    // Files are read 4 MiB at a time, so memory use stays bounded for large channels.
    constexpr std::size_t CHUNK = 4u << 20;
    std::string carry;
    // No larger than what is left to read, and not cleared first: most
    // channels are far smaller than a chunk, and fresh memory is not free.
    const auto buffer_size = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - indexed_bytes_));
    std::unique_ptr<char[]> buffer_memory(new char[buffer_size]);
    std::span<char> buffer(buffer_memory.get(), buffer_size);
    std::uint64_t pos = indexed_bytes_;
    std::uint64_t line_start = indexed_bytes_;
    while (pos < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - pos));
        const ssize_t got = ::pread(open_file_->fd, buffer.data(), want, static_cast<off_t>(pos));
        if (got < 0) {
            if (errno == EINTR) continue;
            return ERROR_READ_FAULT;
        }
        // The file ended before its stat size, so whatever was read is kept.
        if (got == 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        std::size_t from = 0;
        while (from < chunk.size()) {
            const std::size_t nl = chunk.find('\n', from);
            // A line that runs past the chunk is carried into the next read. At end of file it is
            // dropped, and line_start stays at its start so the next refresh reads it again.
            if (nl == std::string_view::npos) {
                carry.append(chunk.substr(from));
                break;
            }
            std::string_view line = chunk.substr(from, nl - from);
            if (!carry.empty()) {
                carry.append(line);
                line = carry;
            }
            // A trailing carriage return is stripped so that CRLF files index the same as LF
            // files.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Empty lines get no entry, but line_start still moves past them.
            if (!line.empty()) index_line(batch, line, line_start);
            line_start = pos + nl + 1;
            carry.clear();
            from = nl + 1;
        }
        pos += static_cast<std::uint64_t>(got);
    }
    // An unfinished last line waits until its line feed arrives.
    std::unique_lock guard(lock_);
    entries_.insert(entries_.end(), batch.entries.begin(), batch.entries.end());
    providers_.insert(providers_.end(), std::make_move_iterator(batch.new_providers.begin()),
                      std::make_move_iterator(batch.new_providers.end()));
    // Batch positions start at the old entry count, so they never collide with existing keys.
    faults_.merge(batch.faults);
    last_record_id_ = batch.last_record_id;
    // Only complete lines count as indexed. For example, with size 1000 and the last line feed at
    // byte 979, indexed_bytes_ becomes 980 and the remaining 20 bytes wait for their line feed.
    indexed_bytes_ = line_start;
    // Written once a channel is first indexed, then again after every SAVE_STEP of appended lines.
    const bool save = indexed_bytes_ > 0 && (saved_bytes_ == 0 || indexed_bytes_ >= saved_bytes_ + SAVE_STEP);
    // The lock is released before the save, so readers are not held up while the index file is
    // written.
    guard.unlock();
    // The file size and mtime from the stat at the start of this refresh go into the header,
    // matching what load_index_file later compares.
    if (save) save_index_file(size, mtime_of(st));
    return ERROR_SUCCESS;
}

// Positions and generations come from an earlier read of the index. A changed generation or an
// out-of-range position gives ERROR_EVT_QUERY_RESULT_STALE. Corrupt entries, short reads and lines
// that are no longer events give ERROR_EVT_INVALID_EVENT_DATA.
std::expected<std::string, DWORD> ChannelLog::read_xml(std::size_t position, std::uint64_t generation) const {
    IndexEntry e;
    std::shared_ptr<const OpenFile> file;
    {
        std::shared_lock guard(lock_);
        const IndexEntries entries = entries_locked();
        if (generation != generation_ || position >= entries.size()) return std::unexpected(ERROR_EVT_QUERY_RESULT_STALE);
        e = entries[position];
        // Holding this shared_ptr keeps the descriptor open while the line is read without the
        // lock, even if refresh switches files meanwhile.
        file = open_file_;
    }
    const int fd = file->fd;
    if (e.flags & IndexEntry::CORRUPT) return std::unexpected(ERROR_EVT_INVALID_EVENT_DATA);
    // e.length excludes the line feed and any carriage return, so exactly the indexed text is
    // read.
    std::string line(e.length, '\0');
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t got = ::pread(fd, line.data() + done, line.size() - done, static_cast<off_t>(e.offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::unexpected(ERROR_EVT_INVALID_EVENT_DATA);
        done += static_cast<std::size_t>(got);
    }
    // The line is parsed again because the index keeps only its System facts, not the event text.
    ParsedLine p = parse_line(line);
    if (p.kind != ParsedLine::Kind::Event) return std::unexpected(ERROR_EVT_INVALID_EVENT_DATA);
    if (p.decoded) return std::move(p.xml);
    auto xml = json_unescape(p.raw_xml);
    if (!xml) return std::unexpected(ERROR_EVT_INVALID_EVENT_DATA);
    return std::move(*xml);
}

}  // namespace quillmar::platform::sim::events
