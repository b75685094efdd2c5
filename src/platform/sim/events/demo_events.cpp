/*
 * Builds and extends a simulated machine's event logs as one JSON-lines file per channel, with a
 * manifest and a marker. generate_demo_events writes the 30 days before a reference time into a
 * temporary folder, one channel per worker, and then swaps that folder in. refresh_demo_events
 * holds a lock file and reads the marker. It then either regenerates the store or appends the span
 * between the marker's reached time and now to each file, continuing the record numbers, and moves
 * the marker forward. Each hour's events come only from the channel seed and the hour number,
 * through plan_hour and append_event_line.
 */
#include "platform/sim/events/demo_events.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "logger.hpp"
#include "platform/sim/demo_random.hpp"
#include "platform/sim/demo_time.hpp"
#include "platform/sim/events/demo_event_tables.hpp"
#include "platform/sim/events/event_xml.hpp"
#include "platform/sim/events/store.hpp"
#include "platform/sim/events/text.hpp"

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::platform::sim::events::demo";
}

namespace quillmar::platform::sim::events {

namespace fs = std::filesystem;

namespace {

using namespace demo;

// Every event comes from the hour it falls in: the hour's number and the
// channel seed the generator, so an hour generated today and the same hour
// generated on a refresh next week are the same events.
constexpr std::uint64_t WINDOW_DAYS = 30;
// The root of every seed: session_of mixes it with the day and plan_of with the channel name's
// hash. Changing it changes every session and every event.
constexpr std::uint64_t MACHINE_SEED = 0x51A7E5D0C0FFEE11ull;

// A folder counts as a demo store only while this file reads back with the generator name below.
constexpr const char* MARKER_FILE = "demo-events.json";
// Written into the marker and required on read. A marker naming another generator reads as no
// marker, so refresh leaves that folder alone.
constexpr const char* GENERATOR_NAME = "quillmar demo machine";

// Whether and when the PC restarted on `day` (counted from 1601).
Session session_of(std::uint64_t day) {
    // Seeded by the day alone, so plan_hour and append_event_line each recompute the same session
    // for any channel.
    DemoRng r(demo_mix(MACHINE_SEED, day));
    Session s;
    // below(3) == 0 gives a restart on about one day in three.
    s.restarts = r.below(3) == 0;
    // The shutdown falls between 02:00 and 05:00 UTC. For example, a draw of 1.5 hours gives
    // 03:30.
    s.shutdown = day * TICKS_PER_DAY + 2 * TICKS_PER_HOUR + r.below(3 * TICKS_PER_HOUR);
    // The boot comes 70 s to 70 s plus 4 minutes after the shutdown.
    s.boot = s.shutdown + 70 * TICKS_PER_SECOND + r.below(4 * TICKS_PER_MINUTE);
    // About five shutdowns in six are clean. These fields are drawn on every day, but only the
    // s.restarts checks in plan_hour decide whether they are used.
    s.clean = r.below(6) != 0;
    s.after_unclean = !s.clean;
    s.boot_number = static_cast<std::uint32_t>(day % 100000);
    return s;
}

// How the day's events spread over its hours (UTC).
constexpr double HOUR_WEIGHTS[24] = {0.15, 0.1, 0.1, 0.1, 0.1, 0.15, 0.3, 0.6, 1.0, 1.3, 1.4, 1.4,
                                     1.3,  1.4, 1.4, 1.4, 1.3, 1.2, 1.2, 1.3, 1.3, 1.1, 0.8, 0.4};
// Used as the denominator of the hour's share. The weights sum to 20.8, so hour 10 (weight 1.4) of
// a 500-a-day channel expects 500 * 1.4 / 20.8 ≈ 33.7 events.
constexpr double hour_weight_sum() {
    double sum = 0;
    for (const double w : HOUR_WEIGHTS) sum += w;
    return sum;
}

// ---------------------------------------------------------------------------
// Generating one channel's events for a span of time.

// An event that the program cannot turn into a record, or that the Event Log
// cannot render: a handful over the month.
enum class Quirk : std::uint8_t { None, EmptyChannel, EmptyEventId, RenderValuesFault, RenderXmlFault };

// One planned event. Its own seed lets it be rendered later without the hour's generator.
struct Slot {
    std::uint64_t time;
    // Planning sequence within the hour. It breaks ties in write_span's sort, so boot or shutdown
    // events that share a tick keep their list order.
    std::uint32_t order;
    std::uint32_t template_index;
    std::uint64_t seed;
    Quirk quirk;
};

// cumulative runs parallel to random_templates and holds running weight sums for pick_template.
struct ChannelPlan {
    const ChannelDef* def = nullptr;
    std::uint64_t seed = 0;
    std::vector<std::uint32_t> random_templates;
    std::vector<double> cumulative;
    std::vector<std::uint32_t> boot_templates;
    std::vector<std::uint32_t> shutdown_templates;
};

// Weights 3 and 1 give cumulative [3, 4]. A Random template with weight 0 is moved to the boot
// list instead.
ChannelPlan plan_of(const ChannelDef& def) {
    ChannelPlan p;
    p.def = &def;
    // The seed depends on the channel's name, not its position, so a refresh rebuilds the same
    // seed that generation used.
    p.seed = demo_mix(MACHINE_SEED, demo_hash(def.name));
    double total = 0;
    for (std::uint32_t i = 0; i < def.templates.size(); ++i) {
        const Template& t = def.templates[i];
        switch (t.when) {
            case When::Random:
                if (t.weight > 0) {
                    total += t.weight;
                    p.random_templates.push_back(i);
                    p.cumulative.push_back(total);
                } else {
                    p.boot_templates.push_back(i);  // a once-a-boot event
                }
                break;
            case When::Boot:
            // BootAfterUnclean templates stay in the boot list; plan_hour drops them after clean
            // shutdowns.
            case When::BootAfterUnclean: p.boot_templates.push_back(i); break;
            case When::Shutdown: p.shutdown_templates.push_back(i); break;
        }
    }
    return p;
}

// Needs at least one random template, since it uses back(). With cumulative [3, 4] and x = 3.2,
// upper_bound lands on index 1. The min keeps the index in range if x reaches the last sum.
std::uint32_t pick_template(const ChannelPlan& p, DemoRng& r) {
    const double x = r.unit() * p.cumulative.back();
    const auto it = std::upper_bound(p.cumulative.begin(), p.cumulative.end(), x);
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(it - p.cumulative.begin()), p.cumulative.size() - 1);
    return p.random_templates[i];
}

// h lies in 0..96, so Application and System each get about 720 / 97 ≈ 7 events of each quirk over
// a 30-day month. Other channels get none.
Quirk quirk_for(const ChannelDef& def, std::uint64_t seed, std::uint64_t hour) {
    const std::string_view name = def.name;
    const std::uint64_t h = demo_mix(seed ^ 0x0DD, hour) % 97;
    if (name == "Application") {
        if (h == 0) return Quirk::EmptyChannel;
        if (h == 1) return Quirk::EmptyEventId;
    } else if (name == "System") {
        if (h == 0) return Quirk::RenderValuesFault;
        if (h == 1) return Quirk::RenderXmlFault;
    }
    return Quirk::None;
}

// Appends the hour's slots unsorted: random events, then the hour's shutdown or boot events if
// they start in it. The slots' times may run past the hour's end.
void plan_hour(const ChannelPlan& p, std::uint64_t hour, std::vector<Slot>& slots) {
    const ChannelDef& def = *p.def;
    const std::uint64_t day = hour / 24;
    const Session s = session_of(day);
    const std::uint64_t start = hour * TICKS_PER_HOUR;
    const std::uint64_t end = start + TICKS_PER_HOUR;
    std::uint32_t order = 0;
    DemoRng r(demo_mix(p.seed, hour));

    // Nothing is logged while the PC is down, nor in the first minutes after.
    auto down = [&](std::uint64_t t) { return s.restarts && t >= s.shutdown && t < s.boot + 2 * TICKS_PER_MINUTE; };
    // Channels with no weighted template or no daily rate get only shutdown and boot events.
    if (!p.random_templates.empty() && def.per_day > 0) {
        // The busy day is decided per channel and day, on about one day in five, and only when
        // burst is above 1.
        const bool busy = def.burst > 1 && demo_mix(p.seed ^ 0xB0057, day) % 5 == 0;
        const double lambda = def.per_day * (busy ? def.burst : 1.0) * HOUR_WEIGHTS[hour % 24] / hour_weight_sum();
        // Adding r.unit() before truncation keeps the mean near lambda. With lambda 0.3, the value
        // lies in [0.21, 0.39] plus u, so n is 1 in roughly 30% of hours.
        const auto n = static_cast<std::uint64_t>(lambda * (0.7 + 0.6 * r.unit()) + r.unit());
        for (std::uint64_t i = 0; i < n; ++i) {
            // All three draws happen even for an event that down() drops, so the draws after it do
            // not shift.
            const std::uint64_t time = start + r.below(TICKS_PER_HOUR);
            const std::uint32_t index = pick_template(p, r);
            const std::uint64_t seed = r.next();
            if (!down(time)) slots.push_back({time, order++, index, seed, Quirk::None});
        }
        // A quirk adds one extra event rather than altering one of the n.
        if (const Quirk q = quirk_for(def, p.seed, hour); q != Quirk::None) {
            const std::uint64_t time = start + r.below(TICKS_PER_HOUR);
            const std::uint32_t index = pick_template(p, r);
            const std::uint64_t seed = r.next();
            if (!down(time)) slots.push_back({time, order++, index, seed, q});
        }
    }
    // Only clean restarts log shutdown events. Each one lands up to 0.8 s after the one before,
    // starting at s.shutdown.
    if (s.restarts && s.clean && s.shutdown >= start && s.shutdown < end) {
        std::uint64_t t = s.shutdown;
        for (const std::uint32_t i : p.shutdown_templates) {
            t += 1 + r.below(800 * 10000);
            slots.push_back({t, order++, i, r.next(), Quirk::None});
        }
    }
    // Boot events skip the down() check, which would hide them since they follow s.boot within two
    // minutes. They are logged after clean and hard shutdowns alike.
    if (s.restarts && s.boot >= start && s.boot < end) {
        std::uint64_t t = s.boot;
        for (const std::uint32_t i : p.boot_templates) {
            if (def.templates[i].when == When::BootAfterUnclean && !s.after_unclean) continue;
            t += 1 + r.below(1500 * 10000);  // up to 1.5 s apart
            slots.push_back({t, order++, i, r.next(), Quirk::None});
        }
    }
}

// Stays the same for a provider all day and lies in 300..12299, cleared to a multiple of 4. For
// example, a remainder of 1234 gives 1534, which becomes 1532.
std::uint32_t process_id_of(const Provider& provider, std::uint64_t day) {
    return static_cast<std::uint32_t>((demo_mix(demo_hash(provider.name), day) % 12000 + 300) & ~3ull);
}

// Seeded from slot.seed only, so the same slot always renders to the same line whatever else was
// generated.
void append_event_line(std::string& out, const ChannelDef& def, const Slot& slot, std::uint64_t record_id) {
    const Template& tpl = def.templates[slot.template_index];
    const Provider& pv = *tpl.provider;
    DemoRng r(slot.seed);
    const std::uint64_t day = slot.time / TICKS_PER_DAY;
    const Session session = session_of(day);
    EventXml e;
    e.provider = pv.name;
    if (pv.guid) {
        std::string guid = pv.guid;
        for (char& ch : guid) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        e.provider_guid = std::move(guid);
    }
    if (pv.source_name) e.event_source_name = pv.source_name;
    e.event_id = tpl.id;
    if (tpl.qualifiers >= 0) e.qualifiers = static_cast<std::uint16_t>(tpl.qualifiers);
    e.version = tpl.version;
    e.level = tpl.level;
    e.task = tpl.task;
    e.opcode = tpl.opcode;
    // A template keyword mask of 0 falls back to the channel's mask.
    e.keywords = tpl.keywords != 0 ? tpl.keywords : def.keywords;
    e.time = slot.time;
    e.record_id = record_id;
    e.process_id = process_id_of(pv, day);
    e.thread_id = static_cast<std::uint32_t>(r.between(100, 30000) & ~3ull);
    e.channel = def.name;
    e.computer = DEMO_COMPUTER_NAME;
    if (pv.sid) e.user_sid = pv.sid;
    // Security events and the event service's own take the auditing provider's process id,
    // replacing the one set above.
    if (std::string_view(def.name) == "Security" || std::string_view(pv.name) == "Microsoft-Windows-Eventlog") {
        e.process_id = process_id_of(AUDITING, day);
    }
    // The chance is drawn for every event, so the draws that follow do not depend on whether the
    // provider has a GUID.
    if (r.chance(0.15) && pv.guid != nullptr) e.activity_id = demo_guid_text(r);
    Ctx ctx{r, slot.time, session};
    // fill draws from the same r after the draws above, so reordering those draws changes every
    // fill's output.
    tpl.fill(ctx, e);

    // thread_local because run_parallel renders several channels at once.
    thread_local std::string xml;  // reused: its capacity outlives the event
    xml.clear();
    write_event_xml(xml, e);
    switch (slot.quirk) {
        // Empties the Channel element. If the exact element is not found, the line stays
        // unchanged.
        case Quirk::EmptyChannel: {
            const std::string full = fmt::format("<Channel>{}</Channel>", def.name);
            if (const auto at = xml.find(full); at != std::string::npos) xml.replace(at, full.size(), "<Channel></Channel>");
            break;
        }
        // Removes only the text between the EventID start tag and its end tag, keeping any
        // attributes on the start tag.
        case Quirk::EmptyEventId: {
            const std::size_t open = xml.find("<EventID");
            const std::size_t gt = xml.find('>', open);
            const std::size_t close = xml.find("</EventID>", gt);
            if (open != std::string::npos && gt != std::string::npos && close != std::string::npos)
                xml.erase(gt + 1, close - gt - 1);
            break;
        }
        default: break;
    }
    // Each line is one JSON object: the escaped XML, then an optional fault object beside it, with
    // the XML left as rendered.
    out += R"({"xml":")";
    json_escape_append(out, xml);
    out += '"';
    if (slot.quirk == Quirk::RenderValuesFault) out += R"(,"fault":{"render_values":13})";
    if (slot.quirk == Quirk::RenderXmlFault) out += R"(,"fault":{"render_xml":1359})";
    out += "}\n";
}

// Loops over partial writes and retries on EINTR. A zero-byte write counts as a failure, like an
// error.
Status write_all(int fd, std::string_view text, const fs::path& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(fmt::format("Could not write {}", path.string()), Error::last_os());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

struct SpanResult {
    std::uint64_t events = 0;
    std::uint64_t bytes = 0;
};

// Writes the channel's events with from < time <= to to `fd`, numbering them
// from `next_record`.
Result<SpanResult> write_span(const ChannelPlan& plan, std::uint64_t from, std::uint64_t to, std::uint64_t& next_record,
                              int fd, const fs::path& path) {
    // The span excludes from and includes to. An append starting at the marker's reached time
    // therefore never repeats the event at exactly that tick.
    SpanResult result;
    if (to <= from) return result;
    std::string out;
    // The buffer is flushed once it reaches 8 MiB at an hour's end. The extra 1 MiB reserved
    // leaves room for the hour that crosses it.
    out.reserve(9u << 20);
    std::vector<Slot> slots;
    // Covers whole hours from the one holding from to the one holding to. Slots outside the span
    // are skipped below.
    for (std::uint64_t hour = from / TICKS_PER_HOUR; hour <= to / TICKS_PER_HOUR; ++hour) {
        slots.clear();
        plan_hour(plan, hour, slots);
        std::sort(slots.begin(), slots.end(),
                  [](const Slot& a, const Slot& b) { return a.time != b.time ? a.time < b.time : a.order < b.order; });
        for (const Slot& slot : slots) {
            if (slot.time <= from || slot.time > to) continue;
            // Record ids rise by one in file order, which is also time order after the sort.
            append_event_line(out, *plan.def, slot, next_record++);
            ++result.events;
        }
        if (out.size() >= (8u << 20)) {
            if (auto ok = write_all(fd, out, path); !ok) return std::unexpected(ok.error());
            result.bytes += out.size();
            out.clear();
        }
    }
    if (auto ok = write_all(fd, out, path); !ok) return std::unexpected(ok.error());
    result.bytes += out.size();
    return result;
}

// Runs `job(i)` for i in [0, count) on a few threads.
template <class Job>
void run_parallel(std::size_t count, Job&& job) {
    // Uses at most 4 workers, never more than count, and the calling thread is one of them. The
    // atomic counter hands out each index once. job must tolerate concurrent calls for different
    // i.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>({count, hw, 4});
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
}

// Files are named by position in channels(), as c001.jsonl, c002.jsonl and so on. Refresh finds a
// channel's file through the manifest by name.
std::string file_name_for(std::size_t index) { return fmt::format("c{:03}.jsonl", index + 1); }

// ---------------------------------------------------------------------------
// The marker: which generator made the store and how far its events reach.

struct Marker {
    std::uint32_t version = 0;
    std::uint64_t reached = 0;  // FILETIME of the newest generated moment
};

// Any open or parse failure, a wrong generator, or a missing or non-unsigned field gives nullopt.
// Parsing with exceptions off turns bad JSON into a non-object.
std::optional<Marker> read_marker(const fs::path& events_folder) {
    std::ifstream in(events_folder / MARKER_FILE, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (!j.is_object() || j.value("generator", std::string()) != GENERATOR_NAME) return std::nullopt;
    if (!j.contains("version") || !j["version"].is_number_unsigned()) return std::nullopt;
    if (!j.contains("reached") || !j["reached"].is_number_unsigned()) return std::nullopt;
    return Marker{j["version"].get<std::uint32_t>(), j["reached"].get<std::uint64_t>()};
}

// Writes to a .tmp file and renames it over the marker, so readers see either the old marker or
// the new one. reached_time is not read back.
Status write_marker(const fs::path& events_folder, const Marker& marker) {
    nlohmann::ordered_json j;
    j["generator"] = GENERATOR_NAME;
    j["version"] = marker.version;
    j["reached"] = marker.reached;
    j["reached_time"] = format_system_time(marker.reached);
    const fs::path temp = events_folder / (std::string(MARKER_FILE) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << j.dump(2) << '\n';
        out.flush();
        if (!out) return fail(fmt::format("Could not write {}", temp.string()), Error::last_os());
    }
    std::error_code ec;
    fs::rename(temp, events_folder / MARKER_FILE, ec);
    if (ec) return fail(fmt::format("Could not write {}", (events_folder / MARKER_FILE).string()), Error(ec.message()));
    return {};
}

// Owns one descriptor and closes it on destruction, which also releases a lock taken by lock(). It
// can be move-constructed only.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const noexcept { return fd_; }
    // Blocks for an exclusive flock and retries on EINTR.
    bool lock() const {
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }

private:
    int fd_;
};

// Waits for all channels to finish, then returns the first failure in channel order. The marker is
// written last, so a folder left by a failure is never taken as a demo store.
Status generate_into(const fs::path& folder, std::uint64_t reference) {
    const std::vector<ChannelDef>& defs = channels();
    std::vector<ChannelPlan> plans;
    plans.reserve(defs.size());
    for (const ChannelDef& d : defs) plans.push_back(plan_of(d));

    // The store covers the span (reference minus 30 days, reference].
    const std::uint64_t from = reference - WINDOW_DAYS * TICKS_PER_DAY;
    // Each slot starts as a success and is overwritten by its own job only.
    std::vector<Result<SpanResult>> results(defs.size(), SpanResult{});
    run_parallel(defs.size(), [&](std::size_t i) {
        const fs::path path = folder / file_name_for(i);
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            results[i] = fail(fmt::format("Could not create {}", path.string()), Error::last_os());
            return;
        }
        std::uint64_t next_record = defs[i].first_record;
        results[i] = write_span(plans[i], from, reference, next_record, fd.get(), path);
    });
    std::uint64_t events = 0;
    std::uint64_t bytes = 0;
    for (const auto& r : results) {
        if (!r) return std::unexpected(r.error());
        events += r->events;
        bytes += r->bytes;
    }

    Manifest manifest;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        ChannelInfo info;
        info.name = defs[i].name;
        info.file = file_name_for(i);
        info.access = defs[i].access;
        info.query = defs[i].query;
        info.subscribe = defs[i].subscribe;
        info.retention_days = defs[i].retention_days;
        info.faults = defs[i].faults;
        manifest.channels.push_back(std::move(info));
    }
    if (auto ok = write_manifest(folder, manifest); !ok) return ok;
    if (auto ok = write_marker(folder, Marker{QM_DEMO_EVENTS_VERSION, reference}); !ok) return ok;
    QM_DEBUG("Generated {} demo events ({} bytes) in {} channels", events, bytes, defs.size());
    return {};
}

// The newest record number in a channel file: found near its end.
std::optional<std::uint64_t> last_record_id(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return std::nullopt;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    for (std::uint64_t window = 64 * 1024;; window *= 4) {
        const std::uint64_t start = size > window ? size - window : 0;
        std::string text(size - start, '\0');
        const ssize_t got = ::pread(fd, text.data(), text.size(), static_cast<off_t>(start));
        if (got < 0) return std::nullopt;
        text.resize(static_cast<std::size_t>(got));
        static constexpr std::string_view OPEN = "<EventRecordID>";
        // Searches backwards, so a tag cut off at the window's start is passed over for an earlier
        // whole one.
        for (std::size_t at = text.rfind(OPEN); at != std::string::npos; at = at == 0 ? std::string::npos : text.rfind(OPEN, at - 1)) {
            std::uint64_t value = 0;
            const char* first = text.data() + at + OPEN.size();
            const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
            if (ec == std::errc() && ptr != first && std::string_view(ptr, text.data() + text.size() - ptr).starts_with("</EventRecordID>"))
                return value;
        }
        if (start == 0) return std::nullopt;
    }
}

// Appends under a per-file flock. If the file does not end in a newline, one is written first, so
// old and new lines never run together.
Status append_span(const fs::path& events_folder, const ChannelInfo& info, const ChannelPlan& plan, std::uint64_t from,
                   std::uint64_t to) {
    const fs::path path = events_folder / info.file;
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail(fmt::format("Could not open {}", path.string()), Error::last_os());
    if (!fd.lock()) return fail(fmt::format("Could not lock {}", path.string()), Error::last_os());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(fmt::format("Could not read {}", path.string()), Error::last_os());
    if (st.st_size > 0) {
        char last = 0;
        if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') {
            if (auto ok = write_all(fd.get(), "\n", path); !ok) return ok;
        }
    }
    std::uint64_t next_record = plan.def->first_record;
    // Numbering continues after the file's last record, or starts at the channel's first_record
    // when none is found.
    if (const auto last = last_record_id(fd.get())) next_record = *last + 1;
    auto written = write_span(plan, from, to, next_record, fd.get(), path);
    if (!written) return std::unexpected(written.error());
    return {};
}

}  // namespace

// Builds the store in a per-process folder and swaps it in by renames, removing the old store
// last.
Status generate_demo_events(const fs::path& machine_folder, std::chrono::system_clock::time_point reference_time) {
    const auto started = std::chrono::steady_clock::now();
    const std::uint64_t reference = filetime_from(reference_time);
    // The reference must be at least twice the window, so subtracting the window cannot wrap.
    if (reference < WINDOW_DAYS * TICKS_PER_DAY * 2) return fail("The reference time of the demo events is out of range");
    const fs::path target = machine_folder / "events";
    // The process id in both names keeps concurrent processes from sharing a working folder.
    const fs::path fresh = machine_folder / fmt::format("events.new-{}", ::getpid());
    const fs::path old = machine_folder / fmt::format("events.old-{}", ::getpid());
    std::error_code ec;
    // Clears a folder left by an earlier run with the same process id.
    fs::remove_all(fresh, ec);
    fs::create_directories(fresh, ec);
    if (ec) return fail(fmt::format("Could not create {}", fresh.string()), Error(ec.message()));
    if (auto ok = generate_into(fresh, reference); !ok) {
        fs::remove_all(fresh, ec);
        return ok;
    }
    // Swap the new store in whole, so that a reader never sees half of one.
    fs::remove_all(old, ec);
    if (fs::exists(target, ec)) {
        fs::rename(target, old, ec);
        if (ec) return fail(fmt::format("Could not replace {}", target.string()), Error(ec.message()));
    }
    fs::rename(fresh, target, ec);
    if (ec) return fail(fmt::format("Could not move the demo events into {}", target.string()), Error(ec.message()));
    fs::remove_all(old, ec);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    QM_INFO("[machine] Generated the demo event logs in {} ms", ms.count());
    return {};
}

// Does nothing when events is not a readable demo store. events.lock serializes refreshes across
// processes.
Status refresh_demo_events(const fs::path& machine_folder, std::chrono::system_clock::time_point now_time) {
    const fs::path events_folder = machine_folder / "events";
    if (!is_demo_event_store(events_folder)) return {};
    const fs::path lock_path = machine_folder / "events.lock";
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0 || !lock.lock()) return fail(fmt::format("Could not lock {}", lock_path.string()), Error::last_os());

    const auto marker = read_marker(events_folder);
    if (!marker) return {};
    const std::uint64_t now = filetime_from(now_time);
    // Regenerates from scratch when the version changed or the gap exceeds the window. For
    // example, a store reached 31 days ago is rebuilt rather than extended.
    if (marker->version != QM_DEMO_EVENTS_VERSION || now > marker->reached + WINDOW_DAYS * TICKS_PER_DAY) {
        return generate_demo_events(machine_folder, now_time);
    }
    // A clock at or before the reached time leaves the store as it is.
    if (now <= marker->reached) return {};

    auto manifest = load_manifest(events_folder);
    if (!manifest) return fail("Could not refresh the demo events", manifest.error());
    const std::vector<ChannelDef>& defs = channels();
    std::vector<Status> results(defs.size());
    run_parallel(defs.size(), [&](std::size_t i) {
        // Channels missing from the manifest are skipped, and their result stays a default Status.
        for (const ChannelInfo& info : manifest->channels) {
            if (info.name != defs[i].name) continue;
            // The plan's seed comes from the name, so the appended hours are the events a full
            // generation would have made for them.
            results[i] = append_span(events_folder, info, plan_of(defs[i]), marker->reached, now);
            return;
        }
    });
    for (const Status& r : results) {
        if (!r) return fail("Could not refresh the demo events", r.error());
    }
    // The marker moves to now only after every channel's append returned.
    return write_marker(events_folder, Marker{marker->version, now});
}

// True exactly when read_marker succeeds.
bool is_demo_event_store(const fs::path& events_folder) { return read_marker(events_folder).has_value(); }

}  // namespace quillmar::platform::sim::events
