/*
 * Reads one page of events across many channels, newest first, and lets single events be found
 * again later. read_event_page lists the backend's channels and narrows them to the requested
 * ones. It opens them on up to four threads through open_sources_parallel, then merges their
 * streams through a max-heap keyed on event time, turning each taken event into a record until the
 * count or byte limit is reached. The lowest record id taken from each channel becomes the cursor
 * for the next page. Pages read through read_events_task are copied into a process-wide cache,
 * which backs flag_event_lookup together with the re-read by id.
 */
#include "read/events/reader.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <queue>
#include <type_traits>
#include <unordered_map>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "read/events/clock.hpp"
#include "read/events/timefmt.hpp"
#include "store/flag.hpp"
#include "store/machine.hpp"

namespace quillmar::read::events {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::events";

// Channels are split into at most this many chunks, one thread each; see the chunk size in
// open_sources_parallel.
constexpr std::size_t MAX_READER_THREADS = 4;

// One pending event per open source in the merge heap: its time key, its index into the sources
// vector, and its record id, as next_event reports them.
struct MergeEntry {
    std::uint64_t time;
    std::size_t index;
    std::uint64_t record_id;
};

// Later time is greater; on equal times the channel listed first; then the larger record.
struct MergeLess {
    // std::priority_queue keeps the greatest element on top, so this order makes the heap yield
    // the newest event first, the first-listed channel among equal times, and then the higher
    // record id.
    bool operator()(const MergeEntry& a, const MergeEntry& b) const {
        if (a.time != b.time) return a.time < b.time;
        if (a.index != b.index) return a.index > b.index;
        return a.record_id < b.record_id;
    }
};

// True when a filter list is present but can admit nothing: no channels, no event-id ranges, or no
// level from 0 to 5. An empty levels list counts too, since none_of is then true. The page is then
// returned empty without listing channels.
bool query_excludes_everything(const EventQuery& q) {
    if (q.channels && q.channels->empty()) return true;
    if (q.levels && std::none_of(q.levels->begin(), q.levels->end(), [](std::uint8_t l) { return l <= 5; }))
        return true;
    if (q.event_ids && q.event_ids->empty()) return true;
    return false;
}

// The body of one reader thread: it opens its channels one after another, so its output keeps the
// chunk's order.
std::vector<OpenedChannel> reader_thread(const std::vector<std::string>& chunk, EventBackend& backend,
                                         std::uint32_t days, const EventQuery& query) {
    std::vector<OpenedChannel> out;
    out.reserve(chunk.size());
    for (const auto& channel : chunk) out.push_back(open_channel(channel, backend, days, query));
    return out;
}

// Records from recent pages keyed by event id, with order holding the ids in first-insert order
// for eviction; lock guards both.
struct RecentEventCache {
    std::mutex lock;
    std::unordered_map<std::string, EventRecord> records;
    std::deque<std::string> order;
};

// The cache is allocated on first use and never destroyed, so calls made during static destruction
// still find it.
RecentEventCache& recent_cache() {
    static RecentEventCache& cache = *new RecentEventCache;
    return cache;
}

}  // namespace

namespace {

// next is written as null when the page has no cursor, so the key is present in every answer;
// positions keep the map's byte order of channel names.
nlohmann::ordered_json page_json(const EventPage& page) {
    using J = nlohmann::ordered_json;
    J j = J::object();
    auto records = J::array();
    for (const auto& r : page.records) records.push_back(event_to_ordered_json(r));
    j["records"] = std::move(records);
    j["unreadable_channels"] = page.unreadable_channels;
    j["incomplete_channels"] = page.incomplete_channels;
    j["more"] = page.more;
    j["skipped"] = page.skipped;
    if (page.next) {
        J positions = J::object();
        for (const auto& [name, record] : page.next->positions) positions[name] = record;
        J next = J::object();
        next["positions"] = std::move(positions);
        j["next"] = std::move(next);
    } else {
        j["next"] = nullptr;
    }
    j["page"] = page.page;
    return j;
}

}  // namespace

nlohmann::ordered_json page_to_json(const EventPage& page) { return page_json(page); }

// Compares the time_created strings as text, later first, so this orders by time only while every
// record spells its time in one fixed format; equal times go to the smaller id.
bool event_order(const EventRecord& a, const EventRecord& b) {
    if (int c = a.time_created.compare(b.time_created); c != 0) return c > 0;
    return a.id < b.id;
}

// Keeps each listed channel that equals some requested name ignoring ASCII case, in listed order
// and spelling. Requested names the backend does not list are dropped, and a name requested twice
// still yields one channel.
std::vector<std::string> retain_requested_channels(std::vector<std::string> listed,
                                                   const std::vector<std::string>& requested) {
    std::erase_if(listed, [&](const std::string& name) {
        return std::none_of(requested.begin(), requested.end(),
                            [&](const std::string& r) { return text::iequals_ascii(name, r); });
    });
    return listed;
}

OpenedChannel open_channel(const std::string& channel, EventBackend& backend, std::uint32_t days,
                           const EventQuery& query) {
    auto xpath = build_event_xpath(days, query, channel);
    auto result = backend.open_query(channel, xpath);
    // Fetches the first batch here, on the reader thread; the merge gets the same event again.
    if (result) (void)(*result)->next_event();
    return OpenedChannel{channel, std::move(result)};
}

Result<ParallelOpen> open_sources_parallel(const std::vector<std::string>& channels, EventBackend& backend,
                                           std::uint32_t days, const EventQuery& query) {
    ParallelOpen out;
    if (channels.empty()) return out;
    // This is ceil(n / 4) and at least 1, so there are at most four chunks: 10 channels give
    // chunks of 3, 3, 3 and 1; 5 channels give 2, 2 and 1.
    std::size_t chunk_size = std::max<std::size_t>(1, (channels.size() + 3) / MAX_READER_THREADS);
    std::vector<std::vector<std::string>> chunks;
    for (std::size_t i = 0; i < channels.size(); i += chunk_size)
        chunks.emplace_back(channels.begin() + static_cast<std::ptrdiff_t>(i),
                            channels.begin() + static_cast<std::ptrdiff_t>(std::min(channels.size(), i + chunk_size)));

    std::vector<std::vector<OpenedChannel>> results(chunks.size());
    std::vector<runtime::JoinableThread> threads;
    threads.reserve(chunks.size());
    std::optional<Error> start_failure;
    // The lambda captures results, chunks, backend and query by reference, so every started thread
    // must be joined before returning. A failed start stops further launches but still falls
    // through to the joins.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        auto thread = runtime::start_thread(
            "", [&, i] { results[i] = reader_thread(chunks[i], backend, days, query); });
        if (!thread) {
            start_failure = thread.error();
            break;
        }
        threads.push_back(std::move(*thread));
    }
    // Threads are joined in chunk order, so opened keeps the channel order. A thread whose join
    // reports failure puts all of its chunk's channels into panicked, even ones it had already
    // opened.
    for (std::size_t i = 0; i < threads.size(); ++i) {
        if (threads[i].join()) {
            for (auto& r : results[i]) out.opened.push_back(std::move(r));
        } else {
            QM_WARN("[read] A reader thread panicked; its channels were not read");
            for (const auto& name : chunks[i]) out.panicked.push_back(name);
        }
    }
    // This is reported only after every started thread has been joined; any channels already
    // opened are dropped with out.
    if (start_failure) return fail("Could not start a reader thread", *start_failure);
    return out;
}

// An estimate, not an exact size: a fixed 192 bytes for JSON keys and numbers, plus the length of
// each string field.
std::size_t record_bytes(const EventRecord& r) noexcept {
    constexpr std::size_t KEYS_AND_NUMBERS = 192;
    return KEYS_AND_NUMBERS + r.id.size() + r.record_id.size() + r.log_name.size() +
           (r.source_channel ? r.source_channel->size() : 0) + (r.computer ? r.computer->size() : 0) +
           r.provider_name.size() + r.level_display_name.size() + r.time_created.size() + r.message.size();
}

Result<EventPage> read_event_page(EventBackend& backend, std::string_view machine_id, std::uint32_t days,
                                  const EventQuery& query, std::size_t limit, std::size_t byte_limit) {
    auto started = std::chrono::steady_clock::now();
    EventPage page;
    // page records the limit it was read with, even when it is returned empty.
    page.page = limit;
    if (query_excludes_everything(query)) return page;

    // A failure to list channels fails the whole page before anything is opened.
    auto listed = backend.backend_list_channels();
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> selected =
        query.channels ? retain_requested_channels(std::move(*listed), *query.channels) : std::move(*listed);

    auto opened = open_sources_parallel(selected, backend, days, query);
    if (!opened) return std::unexpected(opened.error());
    page.incomplete_channels = std::move(opened->panicked);

    struct Opened {
        std::string channel;
        std::unique_ptr<EventSource> source;
    };
    std::vector<Opened> sources;
    std::size_t skipped_channels = 0;
    // Denied channels are reported to the caller as unreadable. Unsupported and failed ones are
    // only counted for the debug line, and only failures log their reason.
    for (auto& [channel, result] : opened->opened) {
        if (result) {
            sources.push_back({std::move(channel), std::move(*result)});
            continue;
        }
        switch (result.error().kind) {
            case SourceOpenError::Kind::Denied: page.unreadable_channels.push_back(std::move(channel)); break;
            case SourceOpenError::Kind::Unsupported: ++skipped_channels; break;
            case SourceOpenError::Kind::Failed:
                ++skipped_channels;
                QM_DEBUG("[read] Skipped channel {}: {}", channel, result.error().text);
                break;
        }
    }

    // Starts from the caller's cursor, so channels that yield nothing on this page keep their
    // earlier position in the next cursor.
    std::map<std::string, std::uint64_t> positions;
    if (query.before) positions = query.before->positions;

    std::priority_queue<MergeEntry, std::vector<MergeEntry>, MergeLess> heap;
    // Seeds the heap with each source's first pending event; a source that has none never enters
    // the merge.
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (auto key = sources[i].source->next_event()) heap.push({key->first, i, key->second});

    std::uint64_t rendered = 0, skipped_events = 0;
    std::size_t bytes = 0;
    page.records.reserve(std::min<std::size_t>(limit, 1024));
    // Every event taken moves its channel's position, so stopping after any of them keeps the cursor exact.
    while (page.records.size() < limit && bytes < byte_limit && !heap.empty()) {
        MergeEntry top = heap.top();
        heap.pop();
        auto& [channel, source] = sources[top.index];
        // Keeps the lowest record id taken per channel: a cursor holding 500 for a channel,
        // followed by records 480 and 470 from it, leaves 470.
        auto [pos, inserted] = positions.try_emplace(channel, top.record_id);
        if (!inserted) pos->second = std::min(pos->second, top.record_id);

        // A missing render and XML that does not convert both count as skipped events; the
        // position has already moved past the event, so the next page does not return to it.
        if (auto xml = source->take_event_xml()) {
            ++rendered;
            if (auto record = event_from_xml(machine_id, channel, *xml)) {
                // bytes is checked only at the loop head, so the record that crosses byte_limit
                // still stays in the page.
                bytes += record_bytes(*record);
                page.records.push_back(std::move(*record));
            } else {
                ++skipped_events;
            }
        } else {
            ++skipped_events;
        }
        // Refills the heap from the same source only, so the heap holds at most one entry per
        // source.
        if (auto key = source->next_event()) heap.push({key->first, top.index, key->second});
    }
    // more is true whenever any source still holds an event, whichever limit ended the loop.
    page.more = !heap.empty();

    page.skipped = skipped_events;
    // The events each source reports having skipped are added to the ones this loop could not
    // render.
    for (const auto& s : sources) page.skipped += s.source->skipped_count();
    for (const auto& s : sources)
        if (s.source->is_incomplete()) page.incomplete_channels.push_back(s.channel);

    std::sort(page.incomplete_channels.begin(), page.incomplete_channels.end());
    // The heap merges on numeric time keys; this re-sorts by event_order, and stable_sort keeps
    // merge order for records that event_order treats as equal.
    std::stable_sort(page.records.begin(), page.records.end(), event_order);
    std::sort(page.unreadable_channels.begin(), page.unreadable_channels.end());
    // A cursor is produced only when more is set, so the last page has next as null.
    if (page.more) page.next = Cursor{std::move(positions)};

    QM_DEBUG("[read] {} event(s) ({} rendered) from {} channel(s) over {} day(s) in {} ({} unreadable, {} skipped, "
             "more: {})",
             page.records.size(), rendered, selected.size(), days,
             format_duration(std::chrono::steady_clock::now() - started), page.unreadable_channels.size(),
             skipped_channels, page.more);
    // Closes every source before the page is returned.
    sources.clear();
    return page;
}

Result<EventPage> read_events_task(std::uint32_t days, const EventQuery& query) {
    auto machine_id = store::current_machine_id();
    if (!machine_id) return std::unexpected(machine_id.error());
    WindowsEventBackend backend;
    // Uses the default EVENT_PAGE_BYTES limit, and only a successful page is cached.
    auto page = read_event_page(backend, *machine_id, days, query, EVENT_PAGE_LIMIT);
    if (page) remember_events(page->records);
    return page;
}

// Splits at the first and last colon, so the channel may hold colons: "pc:a:b:17" gives machine
// "pc", channel "a:b" and record 17. A single colon fails. The record takes an optional '+' and
// decimal digits only. A value past UINT64_MAX, such as 18446744073709551616, is rejected by the
// check before each multiply.
std::optional<EventIdParts> parse_event_id(std::string_view id) {
    auto first = id.find(':');
    auto last = id.rfind(':');
    if (first == std::string_view::npos || first == last) return std::nullopt;
    EventIdParts parts;
    parts.machine = id.substr(0, first);
    parts.channel = id.substr(first + 1, last - first - 1);
    auto record = id.substr(last + 1);
    if (parts.machine.empty() || parts.channel.empty() || record.empty()) return std::nullopt;
    if (record.front() == '+') record.remove_prefix(1);
    if (record.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : record) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    parts.record = value;
    return parts;
}

// Returns nothing for an unparseable id or one that names another machine. The source is opened
// with an XPath matching the single record number. Only Failed opens are logged; denied or
// unsupported channels return nothing quietly.
std::optional<EventRecord> read_event_by_id(EventBackend& backend, std::string_view machine_id, std::string_view id) {
    auto parts = parse_event_id(id);
    if (!parts || parts->machine != machine_id) return std::nullopt;
    auto source = backend.open_query(parts->channel, fmt::format("*[System[EventRecordID={}]]", parts->record));
    if (!source) {
        if (source.error().kind == SourceOpenError::Kind::Failed)
            QM_WARN("[read] Could not read event {}: {}", id, source.error().text);
        return std::nullopt;
    }
    auto xml = (*source)->take_event_xml();
    if (!xml) return std::nullopt;
    auto record = event_from_xml(machine_id, parts->channel, *xml);
    // The rendered record's id must equal the given text exactly, so an id whose number is written
    // differently from the rendered one, such as with '+' or leading zeros, finds nothing.
    if (!record || record->id != id) return std::nullopt;
    return record;
}

std::optional<EventRecord> read_event_by_id(std::string_view machine_id, std::string_view id) {
    WindowsEventBackend backend;
    return read_event_by_id(backend, machine_id, id);
}

// An id seen again replaces its record but keeps its first place in order, so it is evicted as
// early as before. Beyond RECENT_EVENTS_MAX ids, the oldest inserted are dropped.
void remember_events(const std::vector<EventRecord>& records) {
    auto& cache = recent_cache();
    std::lock_guard guard(cache.lock);
    for (const auto& r : records) {
        auto [it, inserted] = cache.records.insert_or_assign(r.id, r);
        if (inserted) cache.order.push_back(r.id);
    }
    while (cache.order.size() > RECENT_EVENTS_MAX) {
        cache.records.erase(cache.order.front());
        cache.order.pop_front();
    }
}

// Returns a copy taken under the lock, so later evictions do not affect the caller's record.
std::optional<EventRecord> recent_event(std::string_view id) {
    auto& cache = recent_cache();
    std::lock_guard guard(cache.lock);
    auto it = cache.records.find(std::string(id));
    if (it == cache.records.end()) return std::nullopt;
    return it->second;
}

// Neither lambda captures anything, so the lookup holds no state of its own; the re-read builds
// its own Windows backend on each call.
store::EventLookup flag_event_lookup() {
    store::EventLookup lookup;
    lookup.read_event_by_id = [](std::string_view machine_id, std::string_view id) -> std::optional<store::Json> {
        if (auto record = read_event_by_id(machine_id, id)) return event_to_value(*record);
        return std::nullopt;
    };
    lookup.recent_event = [](std::string_view id) -> std::optional<store::Json> {
        if (auto record = recent_event(id)) return event_to_value(*record);
        return std::nullopt;
    };
    return lookup;
}

void reset_recent_events_for_testing() {
    auto& cache = recent_cache();
    std::lock_guard guard(cache.lock);
    cache.records.clear();
    cache.order.clear();
}

}  // namespace quillmar::read::events
