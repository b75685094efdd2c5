/*
 * Collapses incoming event records into deduplicated alert entries and turns them into JSON rows
 * for display. record_alert matches a record by event id, log name, truncated message and level.
 * It then tallies the record into per-second occurrences and tracks the newest record.
 * alert_data_from keeps only the occurrences inside the display window, sums them per entry and
 * orders the rows newest first. The process-wide store pairs the list with a mutex that alert_data
 * and the test reset hold while they use it.
 */
#include "read/alerts/alert_list.hpp"

#include <algorithm>

#include "read/events/timefmt.hpp"

namespace quillmar::read::alerts {
namespace {

using namespace std::chrono;

// Floors toward earlier time, so all events within one clock second share a key.
std::int64_t whole_second(clock::UtcTime t) { return floor<seconds>(t).time_since_epoch().count(); }

// Holds pointers into an AlertEntry and its occurrences. It is valid only while the list is not
// modified.
struct RowSummary {
    const AlertEntry* entry;
    clock::UtcTime latest;
    const std::string* latest_text;
    clock::UtcTime earliest;
    const std::string* earliest_text;
    std::uint64_t count;
};

// Newest latest time first. stable_sort keeps list order among ties.
bool alert_row_order(const RowSummary& a, const RowSummary& b) { return a.latest > b.latest; }

nlohmann::json alert_rows(const std::vector<RowSummary>& summaries) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& s : summaries) {
        // Rows past MAX_ALERT_ROWS are dropped after sorting, so the oldest entries are the ones
        // left out.
        if (rows.size() >= MAX_ALERT_ROWS) break;
        nlohmann::json row = nlohmann::json::object();
        // Counts and event ids are emitted as JSON strings, not numbers.
        row["duplicates"] = std::to_string(s.count);
        row["earliest_time"] = *s.earliest_text;
        row["event_id"] = std::to_string(s.entry->first.event_id);
        // The id is the newest record's, but message, level and log come from the first record.
        row["id"] = s.entry->newest.id;
        row["latest_time"] = *s.latest_text;
        row["level_display_name"] = s.entry->first.level_display_name;
        row["log_name"] = s.entry->first.log_name;
        row["message"] = s.entry->first.message;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

AlertStore& alert_store() {
    // Allocated once and never destroyed, so it stays usable even while static objects are being
    // destroyed.
    static AlertStore& store = *new AlertStore;
    return store;
}

// Backs the cut up over continuation bytes so a multibyte character is never split. For "é" (two
// bytes) with max 1, the byte at index 1 is a continuation byte, so the cut becomes 0 and the
// result is empty.
std::string_view utf8_prefix(std::string_view text, std::size_t max) noexcept {
    if (text.size() <= max) return text;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

// Returns the index of the entry updated least recently, or 0 for a one-entry or empty list.
std::size_t stalest_alert_entry(const AlertList& list) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].last_update < list[best].last_update) best = i;
    return best;
}

void prune_alerts(AlertList& list, clock::MonoInstant now) {
    // Drops entries not updated for more than ALERT_RETENTION_SECS of monotonic time.
    std::erase_if(list, [&](const AlertEntry& e) { return now - e.last_update > seconds(ALERT_RETENTION_SECS); });
}

void record_alert(AlertList& list, events::EventRecord record) {
    auto now = clock::monotonic_now();
    auto parsed = parse_rfc3339(record.time_created);
    // A record whose time cannot be parsed is not stored, but the list is still pruned.
    if (!parsed) {
        prune_alerts(list, now);
        return;
    }
    auto time = *parsed;
    // Future timestamps are clamped to now, and the stored text is rewritten to match.
    if (auto utc = clock::utc_now(); time > utc) {
        time = utc;
        record.time_created = format_rfc3339_utc(utc);
    }
    // Truncation happens before matching, so long messages that share the same prefix merge into
    // one entry.
    if (record.message.size() > MAX_ALERT_MESSAGE_BYTES)
        record.message.resize(utf8_prefix(record.message, MAX_ALERT_MESSAGE_BYTES).size());

    auto it = std::find_if(list.begin(), list.end(), [&](const AlertEntry& e) {
        return e.event_id == record.event_id && e.log_name == record.log_name && e.message == record.message &&
               e.level_display_name == record.level_display_name;
    });
    if (it == list.end()) {
        // At capacity, the least recently updated entry is evicted to make room.
        if (list.size() >= MAX_ALERTS) list.erase(list.begin() + static_cast<std::ptrdiff_t>(stalest_alert_entry(list)));
        AlertEntry entry;
        entry.log_name = record.log_name;
        entry.message = record.message;
        entry.event_id = record.event_id;
        entry.level_display_name = record.level_display_name;
        entry.first = record;
        entry.newest = record;
        entry.newest_time = time;
        list.push_back(std::move(entry));
        it = list.end() - 1;
    }
    AlertEntry& entry = *it;
    entry.last_update = now;

    std::int64_t s = whole_second(time);
    auto& occ = entry.occurrences;
    // Occurrences are ascending by second; new events are nearly always the newest.
    auto pos = std::lower_bound(occ.begin(), occ.end(), s,
                                [](const AlertOccurrence& o, std::int64_t sec) { return o.second < sec; });
    // The same second again increments the count and widens that second's earliest and latest
    // range.
    if (pos != occ.end() && pos->second == s) {
        ++pos->count;
        if (time > pos->latest) {
            pos->latest = time;
            pos->latest_text = record.time_created;
        }
        if (time < pos->earliest) {
            pos->earliest = time;
            pos->earliest_text = record.time_created;
        }
    } else {
        // Inserting at the lower bound keeps occurrences ascending by second.
        occ.insert(pos, AlertOccurrence{record.time_created, record.time_created, s, 1, time, time});
    }

    // The newest record changes only for a strictly later time. An equal time keeps the earlier
    // arrival.
    if (time > entry.newest_time) {
        entry.newest_time = time;
        entry.newest = std::move(record);
    }
    // Trims occurrences older than the retention span, measured back from the entry's newest time,
    // not from the clock.
    std::int64_t oldest_kept = whole_second(entry.newest_time) - ALERT_RETENTION_SECS;
    while (!occ.empty() && occ.front().second < oldest_kept) occ.pop_front();

    prune_alerts(list, now);
}

nlohmann::json alert_data_from(AlertList& list, clock::MonoInstant now, clock::UtcTime utc_now) {
    prune_alerts(list, now);
    // Occurrences whose latest time is before this cutoff are ignored. Entries with none left
    // produce no row.
    auto cutoff = utc_now - seconds(ALERT_WINDOW_SECS);
    std::vector<RowSummary> summaries;
    for (const auto& entry : list) {
        const AlertOccurrence* latest = nullptr;
        const AlertOccurrence* earliest = nullptr;
        std::uint64_t count = 0;
        for (const auto& o : entry.occurrences) {
            if (o.latest < cutoff) continue;
            if (!latest || o.latest > latest->latest) latest = &o;
            if (!earliest || o.earliest < earliest->earliest) earliest = &o;
            // Duplicates sums the counts of all in-window occurrences, not just the first and
            // last.
            count += o.count;
        }
        if (!latest) continue;
        summaries.push_back({&entry, latest->latest, &latest->latest_text, earliest->earliest,
                             &earliest->earliest_text, count});
    }
    std::stable_sort(summaries.begin(), summaries.end(), alert_row_order);
    return alert_rows(summaries);
}

nlohmann::json alert_data() {
    auto& store = alert_store();
    // Holds the store's mutex across pruning and the JSON build, because the summaries point into
    // the list.
    std::lock_guard guard(store.lock);
    return alert_data_from(store.list, clock::monotonic_now(), clock::utc_now());
}

void reset_alerts_for_testing() {
    auto& store = alert_store();
    std::lock_guard guard(store.lock);
    store.list.clear();
}

}  // namespace quillmar::read::alerts
