/*
 * Implements the Windows Event Log API over an on-disk event store: a manifest lists channels, and
 * each ChannelLog reads its file's index and XML lines. Every object the API hands out lives in a
 * shared HandleTable as a variant of state types, looked up by handle and type on each call.
 * Queries take a snapshot of a channel's entries and page through them with EvtNext; EvtRender
 * then renders each event handle as system values or XML. Subscriptions each run a thread that
 * wakes on inotify changes, on injected errors or every two seconds, and push matching events to
 * the caller's callback. Manifest and per-line fault settings make chosen calls fail with given
 * codes.
 */
#include "platform/sim/events/sim_event_log.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>

#include "core/text.hpp"
#include "logger.hpp"
#include "platform/shell.hpp"
#include "platform/sim/machine.hpp"
#include "platform/sim/events/store.hpp"
#include "platform/sim/events/text.hpp"

namespace quillmar::platform::sim::events {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::platform::sim::events";

// How often a subscription looks at its file when no inotify event came.
constexpr auto SUBSCRIPTION_POLL = std::chrono::seconds(2);
// Events collected per look; the callback runs for each before the next look.
constexpr std::size_t SUBSCRIPTION_BATCH = 1024;

// Cursor for EvtNextChannelPath: the index of the next manifest channel to report.
struct EnumState {
    std::mutex lock;
    std::size_t next = 0;
};

// One result set. `snapshot` fixes how many index entries the query can ever see, so events
// appended after EvtQuery are never returned by it.
struct QueryState {
    std::mutex lock;
    std::shared_ptr<ChannelLog> log;
    XPathFilter filter;
    bool reverse = true;
    std::size_t snapshot = 0;  // entries the query can see
    std::size_t cursor = 0;    // reverse: [0, cursor) left; forward: [cursor, snapshot) left
    // FILETIME taken at EvtQuery, so time-relative filters stay fixed for the whole query.
    std::uint64_t now = 0;
    std::uint64_t generation = 0;
    // Scripted EvtNext timeouts still to give before any events are returned.
    std::uint32_t timeouts_left = 0;
    // Events given out so far, compared with the channel's next_error_after fault.
    std::uint64_t handed_out = 0;
};

// Event handle state: a position in the channel's index plus the generation it was found in.
struct EventState {
    std::shared_ptr<ChannelLog> log;
    std::size_t position = 0;
    std::uint64_t generation = 0;

    // Callers render the values and then the XML twice (size, then text), so
    // the decoded line is kept with the handle rather than read three times.
    std::mutex lock;
    std::optional<std::string> xml;
    std::optional<std::u16string> xml16;

    // The event's XML, read on first use. Stale once the log starts over, as
    // an uncached read would be.
    std::expected<const std::string*, DWORD> text() {
        if (xml) {
            // Cached XML is still refused once the log's generation changes, matching what a fresh
            // read would report.
            if (log->generation() != generation) return std::unexpected(ERROR_EVT_QUERY_RESULT_STALE);
            return &*xml;
        }
        auto read = log->read_xml(position, generation);
        if (!read) return std::unexpected(read.error());
        xml = std::move(*read);
        return &*xml;
    }
    std::expected<const std::u16string*, DWORD> text16() {
        auto utf8 = text();
        if (!utf8) return std::unexpected(utf8.error());
        // The UTF-16 form is built once from the cached UTF-8 and kept for the second XML render.
        if (!xml16) xml16 = to_utf16(**utf8);
        return &*xml16;
    }
};

struct ContextState {};

struct SubscriptionState;

using Object = std::variant<std::shared_ptr<EnumState>, std::shared_ptr<QueryState>, std::shared_ptr<EventState>,
                            std::shared_ptr<ContextState>, std::shared_ptr<SubscriptionState>>;

// Handle values are never reused, so a second close of one is always caught.
class HandleTable {
public:
    EVT_HANDLE add(Object object) {
        std::lock_guard guard(lock_);
        // Handles start at 0x10010 and step by 0x10; the counter only grows, so a closed handle's
        // value never comes back.
        next_ += 0x10;
        objects_.emplace(next_, std::move(object));
        return reinterpret_cast<EVT_HANDLE>(next_);
    }
    std::optional<Object> get(EVT_HANDLE handle) {
        std::lock_guard guard(lock_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == objects_.end()) return std::nullopt;
        // Returns a copy of the variant, so the shared state stays alive even if another thread
        // closes the handle meanwhile.
        return it->second;
    }
    std::optional<Object> take(EVT_HANDLE handle) {
        std::lock_guard guard(lock_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == objects_.end()) return std::nullopt;
        Object o = std::move(it->second);
        objects_.erase(it);
        return o;
    }
    std::size_t size() {
        std::lock_guard guard(lock_);
        return objects_.size();
    }

private:
    std::mutex lock_;
    std::unordered_map<std::uintptr_t, Object> objects_;
    std::uintptr_t next_ = 0x10000;
};

template <class T>
std::shared_ptr<T> get_as(HandleTable& table, EVT_HANDLE handle) {
    // A null handle, an unknown one or one of another type all give nullptr, which callers report
    // as ERROR_INVALID_HANDLE.
    if (handle == nullptr) return nullptr;
    auto o = table.get(handle);
    if (!o) return nullptr;
    auto* p = std::get_if<std::shared_ptr<T>>(&*o);
    return p ? *p : nullptr;
}

BOOL fail_with(DWORD code) {
    SetLastError(code);
    return 0;
}

EVT_HANDLE fail_handle(DWORD code) {
    SetLastError(code);
    return nullptr;
}

// A push subscription: a worker thread reads new entries from `position` onward and calls
// `callback` for each match. `handles` is shared with the owner so delivered event handles can be
// looked up from inside the callback.
struct SubscriptionState : std::enable_shared_from_this<SubscriptionState> {
    std::shared_ptr<ChannelLog> log;
    XPathFilter filter;
    EVT_SUBSCRIBE_CALLBACK callback = nullptr;
    void* context = nullptr;
    std::function<std::uint64_t()> now;
    std::shared_ptr<HandleTable> handles;

    std::mutex lock;
    std::condition_variable wake_cv;
    bool closing = false;
    bool wake = false;
    // Codes queued by deliver_subscription_error, delivered ahead of the next read of the log.
    std::deque<DWORD> injected_errors;
    std::size_t position = 0;
    std::uint64_t generation = 0;
    std::thread thread;

    void notify() {
        {
            std::lock_guard guard(lock);
            wake = true;
        }
        wake_cv.notify_all();
    }

    bool is_closing() {
        std::lock_guard guard(lock);
        return closing;
    }

    void deliver_error(DWORD code) {
        // The error code travels in the handle argument, as the Windows API does for
        // EvtSubscribeActionError.
        callback(EvtSubscribeActionError, context, reinterpret_cast<EVT_HANDLE>(static_cast<std::uintptr_t>(code)));
    }

    void run() {
        for (;;) {
            std::deque<DWORD> errors;
            {
                std::unique_lock guard(lock);
                // Wakes on close, on a notify, or after SUBSCRIPTION_POLL, so new events are seen
                // within two seconds even without inotify.
                wake_cv.wait_for(guard, SUBSCRIPTION_POLL, [&] { return closing || wake; });
                if (closing) return;
                wake = false;
                // Queued errors are swapped out under the lock and delivered after it is released,
                // so the callback never runs while `lock` is held.
                errors.swap(injected_errors);
            }
            for (const DWORD code : errors) {
                if (is_closing()) return;
                deliver_error(code);
            }
            // A failed refresh skips this round; the next wake tries again.
            if (log->refresh() != ERROR_SUCCESS) continue;
            for (;;) {
                struct Item {
                    bool error;
                    DWORD code;
                    std::size_t position;
                };
                std::vector<Item> items;
                const std::uint64_t now_ft = now();
                const std::uint64_t gen = log->generation();
                // Checked before reading, so events from an old generation are never delivered
                // under the new one.
                if (gen != generation) {
                    // The log was cleared or replaced: only what comes next is new.
                    generation = gen;
                    position = log->size();
                    break;
                }
                log->read_index([&](const IndexEntries& entries, const std::vector<std::string>& providers) {
                    // At most SUBSCRIPTION_BATCH items per read, so the index callback stays short
                    // and closing is checked often.
                    while (position < entries.size() && items.size() < SUBSCRIPTION_BATCH) {
                        const IndexEntry& e = entries[position];
                        if (!e.is_event()) {
                            // Entries that are not events become subscription errors, with their
                            // event_id used as the error code.
                            items.push_back({true, e.event_id, position});
                        } else if (filter.matches(ChannelLog::facts_of(e, providers), now_ft)) {
                            items.push_back({false, 0, position});
                        }
                        ++position;
                    }
                    return 0;
                });
                if (items.empty()) break;
                for (const Item& item : items) {
                    // Checked before every callback, so after EvtClose no further callback starts
                    // once the current one returns.
                    if (is_closing()) return;
                    if (item.error) {
                        deliver_error(item.code);
                        continue;
                    }
                    auto event = std::make_shared<EventState>();
                    event->log = log;
                    event->position = item.position;
                    event->generation = generation;
                    // The handle exists only while the callback runs; it is removed again right
                    // after, so callers must not keep it.
                    EVT_HANDLE h = handles->add(event);
                    callback(EvtSubscribeActionDeliver, context, h);
                    (void)handles->take(h);
                }
            }
        }
    }
};

}  // namespace

// Shared state of a SimEventLog: the manifest's channels, the handle table, the subscriptions
// (held weakly, since their handles own them) and the single inotify watcher that wakes them.
struct SimEventLog::Impl {
    std::filesystem::path folder;
    Manifest manifest;
    std::vector<std::shared_ptr<ChannelLog>> logs;  // manifest order
    SimEventLogOptions options;
    std::shared_ptr<HandleTable> handles = std::make_shared<HandleTable>();
    std::mutex enum_fault_lock;
    // Not read by any method in this class.
    std::uint64_t channel_paths_given = 0;

    std::mutex subs_lock;
    std::vector<std::weak_ptr<SubscriptionState>> subs;

    std::mutex watcher_lock;
    int inotify_fd = -1;
    int stop_fd = -1;
    std::thread watcher;

    ~Impl() {
        // Live subscriptions are collected under subs_lock and stopped after it is released, so a
        // callback that calls poll_now or deliver_subscription_error, which both take subs_lock,
        // cannot deadlock against the join.
        std::vector<std::shared_ptr<SubscriptionState>> live;
        {
            std::lock_guard guard(subs_lock);
            for (auto& w : subs) {
                if (auto s = w.lock()) live.push_back(std::move(s));
            }
        }
        for (auto& s : live) stop_subscription(*s);
        if (watcher.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(stop_fd, &one, sizeof one);
            watcher.join();
        }
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (stop_fd >= 0) ::close(stop_fd);
    }

    static void stop_subscription(SubscriptionState& s) {
        {
            std::lock_guard guard(s.lock);
            // Set under the subscription's lock so the wait predicate in run() sees it.
            s.closing = true;
        }
        s.wake_cv.notify_all();
        if (!s.thread.joinable()) return;
        // A thread cannot join itself, so closing from inside its own callback detaches it
        // instead.
        if (s.thread.get_id() == std::this_thread::get_id()) {
            // Closed from its own callback: it ends once that callback returns.
            s.thread.detach();
        } else {
            s.thread.join();
        }
    }

    std::shared_ptr<ChannelLog> find(std::string_view name) const {
        for (const auto& log : logs) {
            // Channel names match case-insensitively (ASCII only); the first manifest entry that
            // matches wins.
            if (quillmar::text::iequals_ascii(log->info().name, name)) return log;
        }
        return nullptr;
    }

    // The options hook, when set, replaces the real elevation check.
    bool elevated() const { return options.is_elevated ? options.is_elevated() : is_user_an_admin(); }

    std::uint64_t now_filetime() const {
        return filetime_from(options.now ? options.now() : std::chrono::system_clock::now());
    }

    // Access and support, in the order Windows reports them.
    DWORD check_access(const ChannelInfo& info) const {
        // None is always denied; Admin is denied unless the caller is elevated.
        if (info.access == ChannelAccess::None) return ERROR_ACCESS_DENIED;
        if (info.access == ChannelAccess::Admin && !elevated()) return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    }

    void wake_channel_file(std::string_view file_name) {
        std::lock_guard guard(subs_lock);
        // Expired entries are dropped here because this runs on each inotify event.
        std::erase_if(subs, [](const std::weak_ptr<SubscriptionState>& w) { return w.expired(); });
        for (auto& w : subs) {
            auto s = w.lock();
            // Subscriptions are matched by file name, since inotify reports names relative to the
            // watched folder.
            if (s && s->log->info().file == file_name) s->notify();
        }
    }

    void ensure_watcher() {
        std::lock_guard guard(watcher_lock);
        // -2 records a failed setup so it is not retried; subscriptions then rely on their
        // two-second poll.
        if (watcher.joinable() || inotify_fd == -2) return;
        inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (inotify_fd < 0 || stop_fd < 0 ||
            ::inotify_add_watch(inotify_fd, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
            QM_WARN("Event store: cannot watch {} ({}); new events are noticed by polling", folder.string(),
                    std::strerror(errno));
            if (inotify_fd >= 0) ::close(inotify_fd);
            inotify_fd = -2;
            return;
        }
        watcher = std::thread([this] { watch_loop(); });
    }

    void watch_loop() {
        alignas(inotify_event) std::array<char, 16384> buffer{};
        for (;;) {
            pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            // Blocks until inotify has data or stop_fd is written; poll failures other than EINTR
            // end the watcher.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stop takes priority over any pending inotify data.
            if (fds[1].revents != 0) return;
            for (;;) {
                const ssize_t n = ::read(inotify_fd, buffer.data(), buffer.size());
                // The inotify descriptor is non-blocking, so this drains every queued event and
                // stops at the first empty read.
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                    if (ev->len > 0) wake_channel_file(ev->name);
                    // Each record is a fixed header followed by `len` name bytes, so the next one
                    // starts right after the name.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            }
        }
    }
};

Result<std::shared_ptr<SimEventLog>> SimEventLog::open(const std::filesystem::path& events_folder,
                                                       SimEventLogOptions options) {
    auto manifest = load_manifest(events_folder);
    if (!manifest) return std::unexpected(manifest.error());
    auto impl = std::make_unique<Impl>();
    impl->folder = events_folder;
    impl->manifest = std::move(*manifest);
    impl->options = std::move(options);
    for (const ChannelInfo& info : impl->manifest.channels) {
        // One ChannelLog per manifest channel, kept in manifest order, which EvtNextChannelPath
        // also follows.
        impl->logs.push_back(std::make_shared<ChannelLog>(info, events_folder / info.file));
    }
    return std::shared_ptr<SimEventLog>(new SimEventLog(std::move(impl)));
}

SimEventLog::SimEventLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SimEventLog::~SimEventLog() = default;

std::size_t SimEventLog::open_handles() const { return impl_->handles->size(); }

// Queues `code` for every live subscription on `channel` and wakes it; the error reaches the
// callback before that subscription next reads its log.
void SimEventLog::deliver_subscription_error(std::string_view channel, DWORD code) {
    std::lock_guard guard(impl_->subs_lock);
    for (auto& w : impl_->subs) {
        auto s = w.lock();
        if (!s || !quillmar::text::iequals_ascii(s->log->info().name, channel)) continue;
        {
            std::lock_guard sg(s->lock);
            s->injected_errors.push_back(code);
            s->wake = true;
        }
        s->wake_cv.notify_all();
    }
}

// Wakes every subscription at once instead of waiting for inotify or the poll interval.
void SimEventLog::poll_now() {
    std::lock_guard guard(impl_->subs_lock);
    for (auto& w : impl_->subs) {
        if (auto s = w.lock()) s->notify();
    }
}

EVT_HANDLE SimEventLog::EvtOpenChannelEnum(EVT_HANDLE session, DWORD flags) {
    if (session != nullptr) return fail_handle(ERROR_INVALID_HANDLE);
    if (flags != 0) return fail_handle(ERROR_INVALID_PARAMETER);
    // A manifest-level fault makes every enumeration fail at open.
    if (impl_->manifest.channel_enum_fault != 0) return fail_handle(impl_->manifest.channel_enum_fault);
    return impl_->handles->add(std::make_shared<EnumState>());
}

BOOL SimEventLog::EvtNextChannelPath(EVT_HANDLE channel_enum, DWORD buffer_size, char16_t* buffer, DWORD* used) {
    auto state = get_as<EnumState>(*impl_->handles, channel_enum);
    if (!state) return fail_with(ERROR_INVALID_HANDLE);
    // `used` is required; `buffer` may be null only when buffer_size is 0, which is the size
    // probe.
    if (used == nullptr || (buffer == nullptr && buffer_size != 0)) return fail_with(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(state->lock);
    const Manifest& m = impl_->manifest;
    if (state->next >= m.channels.size()) return fail_with(ERROR_NO_MORE_ITEMS);
    // After `channel_path_fault_after` names, each further call fails with the scripted code.
    if (m.channel_path_fault_after && state->next >= *m.channel_path_fault_after) return fail_with(m.channel_path_fault);
    const std::u16string name = to_utf16(m.channels[state->next].name);
    const auto needed = static_cast<DWORD>(name.size() + 1);
    *used = needed;
    // The cursor does not advance on a short buffer, so a retry with a larger buffer gets the same
    // name.
    if (buffer_size < needed) return fail_with(ERROR_INSUFFICIENT_BUFFER);
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = u'\0';
    ++state->next;
    return 1;
}

EVT_HANDLE SimEventLog::EvtQuery(EVT_HANDLE session, const char16_t* path, const char16_t* query, DWORD flags) {
    if (session != nullptr) return fail_handle(ERROR_INVALID_HANDLE);
    if ((flags & EvtQueryFilePath) != 0) return fail_handle(ERROR_NOT_SUPPORTED);
    if ((flags & EvtQueryForwardDirection) != 0 && (flags & EvtQueryReverseDirection) != 0)
        return fail_handle(ERROR_INVALID_PARAMETER);
    const std::string channel = to_utf8(path);
    auto log = impl_->find(channel);
    if (!log) return fail_handle(ERROR_EVT_CHANNEL_NOT_FOUND);
    const ChannelInfo& info = log->info();
    // The channel's query fault comes before the access check, so it wins even for a channel that
    // would be denied.
    if (info.faults.query != 0) return fail_handle(info.faults.query);
    if (const DWORD denied = impl_->check_access(info); denied != ERROR_SUCCESS) return fail_handle(denied);
    if (!info.query) return fail_handle(ERROR_NOT_SUPPORTED);
    auto filter = XPathFilter::compile(to_utf8(query));
    if (!filter) return fail_handle(ERROR_EVT_INVALID_QUERY);
    // Refreshed once here; the snapshot below counts only the entries loaded by this refresh.
    if (const DWORD status = log->refresh(); status != ERROR_SUCCESS) return fail_handle(status);
    auto state = std::make_shared<QueryState>();
    state->log = log;
    state->filter = std::move(*filter);
    state->reverse = (flags & EvtQueryReverseDirection) != 0;
    log->read_index([&](const IndexEntries& entries, const std::vector<std::string>&) {
        state->snapshot = entries.size();
        return 0;
    });
    state->generation = log->generation();
    state->cursor = state->reverse ? state->snapshot : 0;
    state->now = impl_->now_filetime();
    state->timeouts_left = info.faults.next_timeouts;
    return impl_->handles->add(std::move(state));
}

BOOL SimEventLog::EvtNext(EVT_HANDLE result_set, DWORD events_size, EVT_HANDLE* events, DWORD /*timeout*/,
                          DWORD flags, DWORD* returned) {
    auto q = get_as<QueryState>(*impl_->handles, result_set);
    if (!q) return fail_with(ERROR_INVALID_HANDLE);
    if (events == nullptr || returned == nullptr || events_size == 0 || flags != 0)
        return fail_with(ERROR_INVALID_PARAMETER);
    *returned = 0;
    std::lock_guard guard(q->lock);
    // Scripted timeouts come first and return no events, even when events remain.
    if (q->timeouts_left > 0) {
        --q->timeouts_left;
        return fail_with(ERROR_TIMEOUT);
    }
    const ChannelFaults& faults = q->log->info().faults;
    std::size_t want = events_size;
    if (faults.next_error_after) {
        if (q->handed_out >= *faults.next_error_after) return fail_with(faults.next_error);
        // Caps the batch so the error arrives on the following call; e.g. next_error_after 5,
        // handed_out 3, events_size 10 gives want 2, and the next call fails with next_error.
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *faults.next_error_after - q->handed_out));
    }
    // The channel was cleared or replaced after EvtQuery, so none of the positions the query knows
    // are valid any more.
    if (q->log->generation() != q->generation) return fail_with(ERROR_EVT_QUERY_RESULT_STALE);
    std::vector<std::size_t> found;
    found.reserve(want);
    q->log->read_index([&](const IndexEntries& entries, const std::vector<std::string>& providers) {
        // Bounded by both, in case the index now holds fewer entries than the snapshot.
        const std::size_t end = std::min(q->snapshot, entries.size());
        auto consider = [&](std::size_t i) {
            const IndexEntry& e = entries[i];
            // Non-event index entries are skipped silently by queries; only subscriptions report
            // them.
            if (!e.is_event()) return;
            if (q->filter.matches_everything() || q->filter.matches(ChannelLog::facts_of(e, providers), q->now))
                found.push_back(i);
        };
        if (q->reverse) {
            while (q->cursor > 0 && found.size() < want) consider(--q->cursor);
        } else {
            while (q->cursor < end && found.size() < want) consider(q->cursor++);
        }
        return 0;
    });
    // Returned only when the cursor reached its end with nothing matching; a partial batch still
    // succeeds.
    if (found.empty()) return fail_with(ERROR_NO_MORE_ITEMS);
    for (const std::size_t position : found) {
        auto event = std::make_shared<EventState>();
        event->log = q->log;
        event->position = position;
        event->generation = q->generation;
        events[(*returned)++] = impl_->handles->add(std::move(event));
    }
    q->handed_out += found.size();
    return 1;
}

EVT_HANDLE SimEventLog::EvtCreateRenderContext(DWORD value_paths_count, const char16_t** value_paths, DWORD flags) {
    // Only the system-values context is supported; it carries no state, and EvtRender only checks
    // its type.
    if (flags == EvtRenderContextSystem) {
        if (value_paths_count != 0 || value_paths != nullptr) return fail_handle(ERROR_INVALID_PARAMETER);
        return impl_->handles->add(std::make_shared<ContextState>());
    }
    if (flags == EvtRenderContextValues || flags == EvtRenderContextUser) return fail_handle(ERROR_NOT_SUPPORTED);
    return fail_handle(ERROR_INVALID_PARAMETER);
}

namespace {

// Lays the system values out as Windows does: the array of variants first,
// then the texts, GUIDs and SIDs they point at.
class ValueWriter {
public:
    // Offsets are relative to the buffer start; the variant array for `count` properties fills the
    // front.
    explicit ValueWriter(std::size_t count) : size_(count * sizeof(EVT_VARIANT)), count_(count) {}

    std::size_t add_text(const std::u16string& text) { return reserve((text.size() + 1) * 2, 2); }
    std::size_t add_bytes(std::size_t n) { return reserve(n, 8); }
    std::size_t size() const { return size_; }

private:
    std::size_t reserve(std::size_t n, std::size_t align) {
        // Rounds up to `align`; e.g. size 130 aligned to 8 becomes 136 before the bytes are
        // reserved.
        size_ = (size_ + align - 1) / align * align;
        const std::size_t at = size_;
        size_ += n;
        return at;
    }
    std::size_t size_;
    std::size_t count_;
};

std::optional<std::array<std::uint8_t, 16>> guid_bytes(std::string_view text) {
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::string hex;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        // Index 0 is the brace, so these are the four dash positions of the 8-4-4-4-12 layout.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        hex.push_back(text[i]);
    }
    if (hex.size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> raw{};
    for (std::size_t i = 0; i < 16; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i * 2 + static_cast<std::size_t>(k)];
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
            v = v * 16 + d;
        }
        raw[i] = static_cast<std::uint8_t>(v);
    }
    // Data1, Data2 and Data3 are little-endian in memory.
    std::array<std::uint8_t, 16> out = raw;
    // The first three groups are reversed into little-endian order; the last eight bytes stay as
    // written.
    out[0] = raw[3], out[1] = raw[2], out[2] = raw[1], out[3] = raw[0];
    out[4] = raw[5], out[5] = raw[4];
    out[6] = raw[7], out[7] = raw[6];
    return out;
}

std::optional<std::vector<std::uint8_t>> sid_bytes(std::string_view text) {
    // S-1-<authority>-<sub>-<sub>...
    if (!text.starts_with("S-1-")) return std::nullopt;
    std::vector<std::uint64_t> parts;
    std::size_t i = 4;
    // `<=` lets the last part end at the string's end; a trailing dash leaves an empty part, and
    // an empty part is rejected.
    while (i <= text.size()) {
        const std::size_t dash = std::min(text.find('-', i), text.size());
        if (dash == i) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t k = i; k < dash; ++k) {
            if (text[k] < '0' || text[k] > '9') return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(text[k] - '0');
            // Limited to 48 bits, the width of the identifier authority; sub-authorities are
            // checked to 32 bits below.
            if (v > 0xFFFFFFFFFFFFull) return std::nullopt;
        }
        parts.push_back(v);
        i = dash + 1;
    }
    if (parts.empty() || parts.size() > 16) return std::nullopt;
    std::vector<std::uint8_t> sid;
    sid.push_back(1);
    sid.push_back(static_cast<std::uint8_t>(parts.size() - 1));
    // Binary layout: revision 1, sub-authority count, 6-byte big-endian authority, then each
    // sub-authority as 4 little-endian bytes; e.g. "S-1-5-18" gives 12 bytes ending 05 12 00 00
    // 00.
    for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<std::uint8_t>(parts[0] >> shift));
    for (std::size_t k = 1; k < parts.size(); ++k) {
        if (parts[k] > 0xFFFFFFFFull) return std::nullopt;
        for (int b = 0; b < 4; ++b) sid.push_back(static_cast<std::uint8_t>(parts[k] >> (8 * b)));
    }
    return sid;
}

// Writes system properties into the caller's buffer in two passes: it first lays out offsets and
// sets the required size, then, only if the buffer is large enough, fills the variants and the
// data they point at.
BOOL render_values(const SystemValues& v, DWORD buffer_size, void* buffer, DWORD* used, DWORD* property_count) {
    constexpr std::size_t N = EvtSystemPropertyIdEND;
    // First pass: where every piece of data goes.
    ValueWriter layout(N);
    struct Text {
        std::size_t index;
        std::u16string text;
        std::size_t at;
    };
    std::vector<Text> texts;
    auto text = [&](std::size_t index, const std::optional<std::string>& value) {
        if (!value) return;
        std::u16string t = to_utf16(*value);
        const std::size_t at = layout.add_text(t);
        texts.push_back({index, std::move(t), at});
    };
    text(EvtSystemProviderName, v.provider_name);
    text(EvtSystemChannel, v.channel);
    text(EvtSystemComputer, v.computer);
    struct Blob {
        std::size_t index;
        std::vector<std::uint8_t> bytes;
        DWORD type;
        std::size_t at;
    };
    std::vector<Blob> blobs;
    auto guid = [&](std::size_t index, const std::optional<std::string>& value) {
        if (!value) return;
        auto g = guid_bytes(*value);
        // An unparsable GUID or SID is left out silently; that property stays zeroed.
        if (!g) return;
        blobs.push_back({index, std::vector<std::uint8_t>(g->begin(), g->end()), EvtVarTypeGuid, layout.add_bytes(16)});
    };
    guid(EvtSystemProviderGuid, v.provider_guid);
    guid(EvtSystemActivityID, v.activity_id);
    guid(EvtSystemRelatedActivityID, v.related_activity_id);
    if (v.user_id) {
        if (auto sid = sid_bytes(*v.user_id)) {
            const std::size_t at = layout.add_bytes(sid->size());
            blobs.push_back({EvtSystemUserID, std::move(*sid), EvtVarTypeSid, at});
        }
    }
    const auto needed = static_cast<DWORD>(layout.size());
    *used = needed;
    *property_count = static_cast<DWORD>(N);
    // *used and *property_count are already set here, so a size probe (null buffer) learns what to
    // allocate.
    if (buffer == nullptr || buffer_size < needed) return fail_with(ERROR_INSUFFICIENT_BUFFER);

    auto* base = static_cast<std::uint8_t*>(buffer);
    // Zeroing the whole area leaves every property not set below with Type 0 and no value.
    std::memset(base, 0, needed);
    auto* values = static_cast<EVT_VARIANT*>(buffer);
    auto set = [&](std::size_t index, DWORD type, auto assign) {
        values[index].Type = type;
        values[index].Count = 0;
        assign(values[index]);
    };
    for (const Text& t : texts) {
        auto* dst = reinterpret_cast<char16_t*>(base + t.at);
        std::copy(t.text.begin(), t.text.end(), dst);
        dst[t.text.size()] = u'\0';
        set(t.index, EvtVarTypeString, [&](EVT_VARIANT& x) { x.StringVal = dst; });
    }
    for (const Blob& b : blobs) {
        std::memcpy(base + b.at, b.bytes.data(), b.bytes.size());
        set(b.index, b.type, [&](EVT_VARIANT& x) {
            if (b.type == EvtVarTypeGuid) {
                // Pointers point inside the caller's buffer, so they are valid only while that
                // buffer is.
                x.GuidVal = base + b.at;
            } else {
                x.SidVal = base + b.at;
            }
        });
    }
    if (v.event_id) set(EvtSystemEventID, EvtVarTypeUInt16, [&](EVT_VARIANT& x) { x.UInt16Val = *v.event_id; });
    if (v.qualifiers) set(EvtSystemQualifiers, EvtVarTypeUInt16, [&](EVT_VARIANT& x) { x.UInt16Val = *v.qualifiers; });
    if (v.level) set(EvtSystemLevel, EvtVarTypeByte, [&](EVT_VARIANT& x) { x.ByteVal = *v.level; });
    if (v.task) set(EvtSystemTask, EvtVarTypeUInt16, [&](EVT_VARIANT& x) { x.UInt16Val = *v.task; });
    if (v.opcode) set(EvtSystemOpcode, EvtVarTypeByte, [&](EVT_VARIANT& x) { x.ByteVal = *v.opcode; });
    if (v.keywords) set(EvtSystemKeywords, EvtVarTypeHexInt64, [&](EVT_VARIANT& x) { x.HexInt64Val = *v.keywords; });
    if (v.time_created)
        set(EvtSystemTimeCreated, EvtVarTypeFileTime, [&](EVT_VARIANT& x) { x.FileTimeVal = *v.time_created; });
    if (v.record_id) set(EvtSystemEventRecordId, EvtVarTypeUInt64, [&](EVT_VARIANT& x) { x.UInt64Val = *v.record_id; });
    if (v.process_id) set(EvtSystemProcessID, EvtVarTypeUInt32, [&](EVT_VARIANT& x) { x.UInt32Val = *v.process_id; });
    if (v.thread_id) set(EvtSystemThreadID, EvtVarTypeUInt32, [&](EVT_VARIANT& x) { x.UInt32Val = *v.thread_id; });
    if (v.version) set(EvtSystemVersion, EvtVarTypeByte, [&](EVT_VARIANT& x) { x.ByteVal = *v.version; });
    return 1;
}

}  // namespace

BOOL SimEventLog::EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD buffer_size, void* buffer,
                            DWORD* used, DWORD* property_count) {
    if (used == nullptr || property_count == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
    if (buffer == nullptr && buffer_size != 0) return fail_with(ERROR_INVALID_PARAMETER);
    *used = 0;
    *property_count = 0;
    auto event = get_as<EventState>(*impl_->handles, fragment);
    if (!event) return fail_with(ERROR_INVALID_HANDLE);
    // Per-line faults are looked up first so each render kind can fail with its own scripted code.
    const LineFault fault = event->log->fault_of(event->position);
    if (flags == EvtRenderEventValues) {
        // The values path needs a context from EvtCreateRenderContext; the XML path below needs a
        // null context.
        if (!get_as<ContextState>(*impl_->handles, context)) return fail_with(ERROR_INVALID_HANDLE);
        if (fault.render_values != 0) return fail_with(fault.render_values);
        std::lock_guard guard(event->lock);
        auto xml = event->text();
        if (!xml) return fail_with(xml.error());
        // The XML is parsed for system values; render_values handles the buffer size checks
        // itself.
        return render_values(read_system_values(**xml), buffer_size, buffer, used, property_count);
    }
    if (flags == EvtRenderEventXml) {
        if (context != nullptr) return fail_with(ERROR_INVALID_PARAMETER);
        if (fault.render_xml != 0) return fail_with(fault.render_xml);
        std::lock_guard guard(event->lock);
        auto xml = event->text16();
        if (!xml) return fail_with(xml.error());
        const std::u16string& text = **xml;
        // Size in bytes including the terminator; e.g. 100 UTF-16 units need 202 bytes.
        const auto needed = static_cast<DWORD>((text.size() + 1) * 2);
        *used = needed;
        if (buffer == nullptr || buffer_size < needed) return fail_with(ERROR_INSUFFICIENT_BUFFER);
        auto* dst = static_cast<char16_t*>(buffer);
        std::copy(text.begin(), text.end(), dst);
        dst[text.size()] = u'\0';
        return 1;
    }
    if (flags == EvtRenderBookmark) return fail_with(ERROR_INVALID_PARAMETER);
    return fail_with(ERROR_INVALID_PARAMETER);
}

EVT_HANDLE SimEventLog::EvtSubscribe(EVT_HANDLE session, HANDLE signal_event, const char16_t* channel_path,
                                     const char16_t* query, EVT_HANDLE bookmark, void* context,
                                     EVT_SUBSCRIBE_CALLBACK callback, DWORD flags) {
    if (session != nullptr) return fail_handle(ERROR_INVALID_HANDLE);
    // Only push subscriptions are offered.
    if (signal_event != nullptr) return fail_handle(ERROR_NOT_SUPPORTED);
    if (callback == nullptr) return fail_handle(ERROR_INVALID_PARAMETER);
    const DWORD origin = flags & EvtSubscribeOriginMask;
    // Bookmarks are not supported, whether passed as a handle or as the origin flag.
    if (origin == EvtSubscribeStartAfterBookmark || bookmark != nullptr) return fail_handle(ERROR_NOT_SUPPORTED);
    if (origin != EvtSubscribeToFutureEvents && origin != EvtSubscribeStartAtOldestRecord)
        return fail_handle(ERROR_INVALID_PARAMETER);
    auto log = impl_->find(to_utf8(channel_path));
    if (!log) return fail_handle(ERROR_EVT_CHANNEL_NOT_FOUND);
    const ChannelInfo& info = log->info();
    if (info.faults.subscribe != 0) return fail_handle(info.faults.subscribe);
    if (const DWORD denied = impl_->check_access(info); denied != ERROR_SUCCESS) return fail_handle(denied);
    if (!info.subscribe) return fail_handle(ERROR_NOT_SUPPORTED);
    auto filter = XPathFilter::compile(to_utf8(query));
    if (!filter) return fail_handle(ERROR_EVT_INVALID_QUERY);
    // Refreshed before the start position is taken, so "future events" means after what is on disk
    // now.
    if (const DWORD status = log->refresh(); status != ERROR_SUCCESS) return fail_handle(status);

    auto sub = std::make_shared<SubscriptionState>();
    sub->log = log;
    sub->filter = std::move(*filter);
    sub->callback = callback;
    sub->context = context;
    sub->handles = impl_->handles;
    // The options are captured by copy so the subscription thread never reads this Impl.
    sub->now = [options = impl_->options] {
        return filetime_from(options.now ? options.now() : std::chrono::system_clock::now());
    };
    sub->generation = log->generation();
    // Future-only starts after the current last entry; oldest-record starts at entry 0.
    sub->position = origin == EvtSubscribeToFutureEvents ? log->size() : 0;
    // Set so the first pass runs at once instead of after the poll interval.
    if (origin == EvtSubscribeStartAtOldestRecord) sub->wake = true;
    impl_->ensure_watcher();
    {
        std::lock_guard guard(impl_->subs_lock);
        impl_->subs.push_back(sub);
    }
    // The thread owns a reference to `sub`, so its state outlives the handle's removal until the
    // thread ends.
    sub->thread = std::thread([sub] { sub->run(); });
    return impl_->handles->add(sub);
}

BOOL SimEventLog::EvtClose(EVT_HANDLE object) {
    // Removing the handle first means a second close of the same value fails with
    // ERROR_INVALID_HANDLE.
    auto taken = impl_->handles->take(object);
    if (!taken) return fail_with(ERROR_INVALID_HANDLE);
    // Closing a subscription stops its thread; other kinds are freed once the last reference to
    // them is released.
    if (auto* sub = std::get_if<std::shared_ptr<SubscriptionState>>(&*taken)) Impl::stop_subscription(**sub);
    return 1;
}

std::shared_ptr<EventLogApi> open_default_event_log() {
    auto machine = machine_folder();
    // Failures are logged and reported as nullptr rather than as an error value.
    if (!machine) {
        QM_ERROR("Event store: no machine folder: {}", machine.error().alternate());
        return nullptr;
    }
    auto log = SimEventLog::open(*machine / "events");
    if (!log) {
        QM_ERROR("Event store: {}", log.error().alternate());
        return nullptr;
    }
    return *log;
}

}  // namespace quillmar::platform::sim::events
