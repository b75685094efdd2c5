/*
 * Appends JSON lines to a channel file of an event store; each line either wraps one event XML or
 * carries a subscription error code. Every append looks the channel up in the manifest and opens
 * its file through LockedFile, which holds an exclusive flock for its lifetime. It then ends any
 * unfinished last line and writes its text through one write loop. append_events also reads the
 * channel's index and its newest events while holding that lock, so the record numbers and
 * computer name it fills in follow what is already stored.
 */
#include "platform/sim/events/append.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/sim/events/store.hpp"
#include "platform/sim/events/text.hpp"

namespace quillmar::platform::sim::events {
namespace {

// Owns one descriptor that holds an exclusive lock; it is move-only, so exactly one object closes
// it.
class LockedFile {
public:
    ~LockedFile() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    }
    static Result<LockedFile> open(const std::filesystem::path& path) {
        LockedFile f;
        // O_APPEND puts every write at the current end of file even when another process has
        // appended meanwhile; O_CREAT starts a missing channel file empty.
        f.fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (f.fd_ < 0) return fail(fmt::format("Could not open {}", path.string()), Error::last_os());
        // flock waits for other holders; a wait cut short by a signal is retried, and any other
        // error gives up.
        while (::flock(f.fd_, LOCK_EX) != 0) {
            if (errno != EINTR) return fail(fmt::format("Could not lock {}", path.string()), Error::last_os());
        }
        return f;
    }
    // The moved-from object is left with -1, so its destructor closes nothing.
    LockedFile(LockedFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // A line a crashed writer left unfinished is ended, so that it stays one
    // unreadable line instead of swallowing the next event.
    Status repair() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail("Could not read the channel file", Error::last_os());
        if (st.st_size == 0) return {};
        char last = 0;
        // pread fetches only the last byte and does not move the append position.
        if (::pread(fd_, &last, 1, st.st_size - 1) != 1) return fail("Could not read the channel file", Error::last_os());
        if (last != '\n') return write("\n");
        return {};
    }

    Status write(std::string_view text) {
        std::size_t done = 0;
        while (done < text.size()) {
            // A short write continues from where it stopped. A signal interruption retries, and a
            // result of 0 or an error otherwise fails.
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail("Could not append to the channel file", Error::last_os());
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    // Private, so a LockedFile can only come from open(), already locked.
    LockedFile() = default;
    int fd_ = -1;
};

Result<ChannelInfo> find_channel(const std::filesystem::path& folder, std::string_view channel) {
    auto manifest = load_manifest(folder);
    if (!manifest) return std::unexpected(manifest.error());
    for (const ChannelInfo& c : manifest->channels) {
        // The first manifest channel whose name matches, ignoring ASCII case, wins; the manifest
        // is reloaded on every call.
        if (quillmar::text::iequals_ascii(c.name, channel)) return c;
    }
    return fail(fmt::format("The event store has no channel named {}", channel));
}

Status append_lines(const std::filesystem::path& folder, const ChannelInfo& info, std::string_view lines) {
    auto file = LockedFile::open(folder / info.file);
    if (!file) return std::unexpected(file.error());
    // Repair runs before the write, so the new lines never join a partial line left behind.
    if (auto r = file->repair(); !r) return r;
    return file->write(lines);
}

}  // namespace

std::string event_line(std::string_view xml) {
    std::string line;
    // The fixed wrapper takes 10 characters; the 6 spare ones absorb a few escapes before the
    // string grows.
    line.reserve(xml.size() + 16);
    line += R"({"xml":")";
    json_escape_append(line, xml);
    line += "\"}";
    return line;
}

Result<std::vector<std::uint64_t>> append_events(const std::filesystem::path& folder, std::string_view channel,
                                                 std::vector<EventXml> events) {
    auto info = find_channel(folder, channel);
    if (!info) return std::unexpected(info.error());
    auto file = LockedFile::open(folder / info->file);
    if (!file) return std::unexpected(file.error());
    // Same lock and repair as append_lines, but here the lock stays held through the index read
    // below and until the write.
    if (auto r = file->repair(); !r) return std::unexpected(r.error());
    // Under the lock, the index gives the last record number and computer.
    ChannelLog log(*info, folder / info->file);
    // refresh loads the channel's current state from the file before the index and events are
    // read.
    if (const DWORD status = log.refresh(); status != ERROR_SUCCESS)
        return fail(fmt::format("Could not read channel {} (error {})", info->name, status));
    std::uint64_t last_record = 0;
    std::string computer;
    const std::size_t count = log.size();
    // Takes the highest record id among index entries that are events and carry one, rather than
    // the last entry's id, so stored ids out of order still give the right next number.
    log.read_index([&](const IndexEntries& entries, const std::vector<std::string>&) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const IndexEntry& e = entries[i];
            if (e.is_event() && (e.flags & IndexEntry::HAS_RECORD_ID)) last_record = std::max(last_record, e.record_id);
        }
        return 0;
    });
    // Scans back from the newest event for a computer name. It stops at the first event that has
    // one, or after checking a readable event 17 places from the end: with 100 readable events and
    // no names, it checks indices 99 down to 83.
    if (count > 0) {
        for (std::size_t i = count; i-- > 0;) {
            auto xml = log.read_xml(i, log.generation());
            if (!xml) continue;
            const SystemValues v = read_system_values(*xml);
            if (v.computer) {
                computer = *v.computer;
                break;
            }
            if (count - i > 16) break;
        }
    }
    // A channel with no events, or with none naming a computer among those checked, uses
    // localhost.
    if (computer.empty()) computer = "localhost";
    std::string lines;
    std::vector<std::uint64_t> written;
    for (EventXml& e : events) {
        // Ids given by the caller are kept and raise last_record. With last 41 and ids 0, 0, 50, 0
        // coming in, 42, 43, 50 and 51 are written.
        if (e.record_id == 0) e.record_id = last_record + 1;
        last_record = std::max(last_record, e.record_id);
        if (e.channel.empty()) e.channel = info->name;
        if (e.computer.empty()) e.computer = computer;
        lines += event_line(event_xml(e));
        lines += '\n';
        written.push_back(e.record_id);
    }
    // The whole batch is one text written by one loop, so nothing is appended if a format step
    // fails before it.
    if (auto r = file->write(lines); !r) return std::unexpected(r.error());
    return written;
}

Status append_event_xml_line(const std::filesystem::path& folder, std::string_view channel, std::string_view xml) {
    auto info = find_channel(folder, channel);
    if (!info) return std::unexpected(info.error());
    std::string line = event_line(xml);
    line += '\n';
    return append_lines(folder, *info, line);
}

Status append_subscription_error(const std::filesystem::path& folder, std::string_view channel, DWORD code) {
    auto info = find_channel(folder, channel);
    if (!info) return std::unexpected(info.error());
    // The doubled braces are literal braces, so code 5 gives {"subscription_error":5}.
    return append_lines(folder, *info, fmt::format("{{\"subscription_error\":{}}}\n", code));
}

}  // namespace quillmar::platform::sim::events
