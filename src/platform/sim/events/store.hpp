#pragma once
// The event store of a simulated machine: `manifest.json` lists the channels in
// enumeration order, and each channel's events live in a JSON-lines file of its
// own, one event per line:
//
//   {"xml":"<Event xmlns='...'>...</Event>"}
//   {"xml":"...","fault":{"render_values":13,"render_xml":1359}}   render fails
//   {"subscription_error":1236}        delivered to subscriptions, never queried
//
// The XML is kept verbatim. Channel names are looked up in the manifest; file
// names come from the manifest too and must be plain names ending ".jsonl".
//
// manifest.json:
//   {"format":1,
//    "channels":[{"name":"System","file":"c001.jsonl","access":"user",
//                 "query":true,"subscribe":true, "retention_days":30,
//                 "faults":{...}}, ...],
//    "faults":{"channel_enum":0,"channel_path":{"after":3,"code":1726}}}
//
// access: "user" (anyone), "admin" (only when elevated), "none" (nobody).
// Channel faults: "query" (EvtQuery fails with the code), "subscribe",
// "next_timeouts" (the first N EvtNext calls of each query time out),
// "next_error":{"after":N,"code":C} (EvtNext fails once N events were handed out).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "platform/sim/events/xpath.hpp"
#include "platform/win_types.hpp"

namespace quillmar::platform::sim::events {

inline constexpr const char* MANIFEST_FILE = "manifest.json";

enum class ChannelAccess : std::uint8_t { User, Admin, None };

struct ChannelFaults {
    DWORD query = 0;
    DWORD subscribe = 0;
    std::uint32_t next_timeouts = 0;
    std::optional<std::uint64_t> next_error_after;
    DWORD next_error = 0;
};

struct ChannelInfo {
    std::string name;
    std::string file;
    ChannelAccess access = ChannelAccess::User;
    bool query = true;
    bool subscribe = true;
    std::optional<std::uint32_t> retention_days;
    ChannelFaults faults;
};

struct Manifest {
    std::vector<ChannelInfo> channels;
    DWORD channel_enum_fault = 0;
    std::optional<std::uint64_t> channel_path_fault_after;
    DWORD channel_path_fault = 0;
};

// Reads and checks `<folder>/manifest.json`. Every problem is an error: a
// missing file, bad JSON, a missing or wrongly typed field, a file name that is
// not a plain ".jsonl" name, two channels with one name or one file.
Result<Manifest> load_manifest(const std::filesystem::path& folder);
// Writes a manifest (used by the demo generator and tests).
Status write_manifest(const std::filesystem::path& folder, const Manifest& manifest);

// One event line, as the index knows it.
struct IndexEntry {
    std::uint64_t offset = 0;  // of the line in the file
    std::uint32_t length = 0;  // without the line end
    std::uint32_t provider = NO_PROVIDER;
    std::uint64_t record_id = 0;
    std::uint64_t time = 0;  // FILETIME
    std::uint32_t event_id = 0;  // the subscription error code for a control line
    std::uint16_t task = 0;
    std::uint8_t level = 0;
    std::uint8_t opcode = 0;
    std::uint8_t version = 0;
    std::uint16_t flags = 0;

    static constexpr std::uint32_t NO_PROVIDER = 0xFFFFFFFFu;
    static constexpr std::uint16_t HAS_LEVEL = 1 << 0;
    static constexpr std::uint16_t HAS_EVENT_ID = 1 << 1;
    static constexpr std::uint16_t HAS_RECORD_ID = 1 << 2;
    static constexpr std::uint16_t HAS_TIME = 1 << 3;
    static constexpr std::uint16_t HAS_TASK = 1 << 4;
    static constexpr std::uint16_t HAS_OPCODE = 1 << 5;
    static constexpr std::uint16_t HAS_VERSION = 1 << 6;
    static constexpr std::uint16_t CONTROL_ERROR = 1 << 7;  // a subscription-error line
    static constexpr std::uint16_t CORRUPT = 1 << 8;        // not a readable event line
    static constexpr std::uint16_t HAS_FAULT = 1 << 9;      // see ChannelLog::fault_of

    bool is_event() const noexcept { return (flags & CONTROL_ERROR) == 0; }
};

// A channel's index entries as read_index lends them: those taken from its
// index file (kept mapped, not copied: most of a first read's time went into
// copying them), then those indexed since.
class IndexEntries {
public:
    IndexEntries(const IndexEntry* mapped, std::size_t mapped_count, const std::vector<IndexEntry>& appended) noexcept
        : mapped_(mapped), mapped_count_(mapped_count), appended_(&appended) {}
    std::size_t size() const noexcept { return mapped_count_ + appended_->size(); }
    bool empty() const noexcept { return size() == 0; }
    const IndexEntry& operator[](std::size_t i) const noexcept {
        return i < mapped_count_ ? mapped_[i] : (*appended_)[i - mapped_count_];
    }

private:
    const IndexEntry* mapped_;
    std::size_t mapped_count_;
    const std::vector<IndexEntry>* appended_;
};

struct LineFault {
    DWORD render_values = 0;
    DWORD render_xml = 0;
};

// Everything EvtRender reports from an event's System part.
struct SystemValues {
    std::optional<std::string> provider_name;
    std::optional<std::string> provider_guid;
    std::optional<std::uint16_t> event_id;
    std::optional<std::uint16_t> qualifiers;
    std::optional<std::uint8_t> level;
    std::optional<std::uint16_t> task;
    std::optional<std::uint8_t> opcode;
    std::optional<std::uint64_t> keywords;
    std::optional<std::uint64_t> time_created;
    std::optional<std::uint64_t> record_id;
    std::optional<std::string> activity_id;
    std::optional<std::string> related_activity_id;
    std::optional<std::uint32_t> process_id;
    std::optional<std::uint32_t> thread_id;
    std::optional<std::string> channel;
    std::optional<std::string> computer;
    std::optional<std::string> user_id;
    std::optional<std::uint8_t> version;
};
// Reads the System part of an event XML; absent or unreadable values stay empty.
SystemValues read_system_values(std::string_view xml);

// A channel's file and its index, built on first use and extended as lines
// are appended. Only complete lines (ending in a line feed) are indexed.
// The index is also kept in a file beside the channel's ("<file>.index"), so
// that a new process starts from it instead of reading every line: it is used
// only when it is whole and still matches the channel file (the size and
// modification time it was written for, and the bytes at both ends of the part
// it covers); lines appended since are indexed on top. Anything else is
// ignored and the index built again.
inline constexpr const char* INDEX_SUFFIX = ".index";
class ChannelLog {
public:
    ChannelLog(ChannelInfo info, std::filesystem::path file);
    ~ChannelLog();
    ChannelLog(const ChannelLog&) = delete;
    ChannelLog& operator=(const ChannelLog&) = delete;

    const ChannelInfo& info() const noexcept { return info_; }

    // Indexes lines appended since the last call (all lines on the first).
    // A file that shrank is indexed again from the start. Fails with a Win32
    // code (ERROR_FILE_NOT_FOUND when the file is missing).
    DWORD refresh();
    // Number of lines indexed.
    std::size_t size() const;
    // Changes whenever the index had to start over (the file shrank or was
    // replaced); positions taken under another generation are stale.
    std::uint64_t generation() const;

    // Calls `f(entries, providers)` with the index (IndexEntries) under a shared lock.
    template <class F>
    decltype(auto) read_index(F&& f) const {
        std::shared_lock guard(lock_);
        return f(entries_locked(), providers_);
    }
    // The facts a filter looks at, for one entry (providers from read_index).
    static EventFacts facts_of(const IndexEntry& e, const std::vector<std::string>& providers);

    LineFault fault_of(std::size_t position) const;
    // The event XML of the entry at `position` (of `generation`), read from the
    // file. Fails with a Win32 code.
    std::expected<std::string, DWORD> read_xml(std::size_t position, std::uint64_t generation) const;

private:
    struct Batch;
    struct MappedIndex;
    IndexEntries entries_locked() const noexcept;
    void index_line(Batch& batch, std::string_view line, std::uint64_t offset);
    std::uint32_t intern_provider(Batch& batch, std::string_view name);
    void reset_locked();
    // Fills the empty index from the index file when that matches the channel
    // file of this size and modification time; false when it was not used.
    bool load_index_file(std::uint64_t size, std::int64_t mtime_ns);
    // Writes the index to the index file (atomically; a failure only costs the next start time).
    void save_index_file(std::uint64_t size, std::int64_t mtime_ns);

    ChannelInfo info_;
    std::filesystem::path file_;
    mutable std::shared_mutex lock_;
    std::mutex refresh_lock_;  // one refresh at a time; readers keep reading meanwhile
    struct OpenFile {
        int fd = -1;
        ~OpenFile();
    };
    std::shared_ptr<const OpenFile> open_file_;  // replaced only under lock_; readers keep theirs
    std::uint64_t indexed_bytes_ = 0;
    std::uint64_t file_identity_ = 0;  // inode, to notice a replaced file
    // The entries: those of the index file this process started from, then
    // those it indexed itself.
    std::shared_ptr<const MappedIndex> mapped_;
    std::vector<IndexEntry> entries_;
    std::vector<std::string> providers_;
    std::unordered_map<std::string, std::uint32_t> provider_ids_;
    std::unordered_map<std::size_t, LineFault> faults_;
    std::uint64_t last_record_id_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t saved_bytes_ = 0;  // indexed_bytes_ as the index file last had it
};

}  // namespace quillmar::platform::sim::events
