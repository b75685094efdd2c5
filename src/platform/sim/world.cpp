/*
 * Builds and serves the immutable model of a simulated machine, which is read from the world file
 * of the current machine folder. current_world keeps one process-wide cache keyed on that folder
 * and on the file's modification time and size, and it reloads through load_world and parse_world
 * only when one of these changes. Registry keys and files are looked up by case-insensitive binary
 * search, so their child lists must stay sorted by iless. FaultInjector matches calls against a
 * world's fault list and counts the uses of each fault atomically. The time helpers convert
 * between instants, FILETIME ticks, OLE dates and timestamp text.
 */
#include "platform/sim/world.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include "core/calendar.hpp"
#include "logger.hpp"
#include "platform/sim/machine.hpp"
#include "platform/sim/text.hpp"

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::platform::sim::world";
}

namespace quillmar::platform::sim {

namespace chr = std::chrono;

// Needs subkeys sorted by iless: lower_bound finds the first name not less than the wanted one,
// and iequals confirms the match, so an absent name yields null.
const RegKeyNode* RegKeyNode::child(std::u16string_view want) const noexcept {
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), want,
                               [](const std::unique_ptr<RegKeyNode>& k, std::u16string_view w) {
                                   return iless(k->name, w);
                               });
    if (it != subkeys.end() && iequals((*it)->name, want)) return it->get();
    return nullptr;
}

// Linear search in written order; among names differing only in case, the first one wins.
const RegValue* RegKeyNode::value(std::u16string_view want) const noexcept {
    for (const auto& v : values) {
        if (iequals(v.name, want)) return &v;
    }
    return nullptr;
}

const FileNode* FileNode::child(std::u16string_view want) const noexcept {
    auto it = std::lower_bound(children.begin(), children.end(), want,
                               [](const std::unique_ptr<FileNode>& k, std::u16string_view w) {
                                   return iless(k->name, w);
                               });
    if (it != children.end() && iequals((*it)->name, want)) return it->get();
    return nullptr;
}

// Returns null when the world has no drives section; drive letters match regardless of case.
const Drive* World::drive(char16_t letter) const noexcept {
    if (!drives) return nullptr;
    for (const auto& d : *drives) {
        if (upcase(d.letter) == upcase(letter)) return &d;
    }
    return nullptr;
}

// ---------------------------------------------------------------- times

namespace {

// Seconds from 1601-01-01 to the Unix epoch, the gap between the FILETIME and system_clock
// origins.
constexpr std::int64_t FILETIME_UNIX_EPOCH_SECONDS = 11644473600LL;
// 1899-12-30 is 25569 days before 1970-01-01.
constexpr double OLE_UNIX_EPOCH_DAYS = 25569.0;

// The offset of local time from UTC at `t` (seconds east).
long local_offset_at(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

}  // namespace

double ole_date_from_local(chr::system_clock::time_point instant) {
    const auto secs = chr::duration_cast<chr::seconds>(instant.time_since_epoch()).count();
    // Shifts the instant to local wall-clock seconds, then counts days from the OLE origin; e.g.
    // secs 129600 at offset 0 gives 25569 + 1.5 = 25570.5.
    const std::int64_t local = secs + local_offset_at(static_cast<std::time_t>(secs));
    return OLE_UNIX_EPOCH_DAYS + static_cast<double>(local) / 86400.0;
}

std::uint64_t filetime_from_instant(chr::system_clock::time_point instant) {
    const auto ticks = chr::duration_cast<chr::nanoseconds>(instant.time_since_epoch()).count() / 100;
    const std::int64_t value = ticks + FILETIME_UNIX_EPOCH_SECONDS * 10'000'000LL;
    // Instants before 1601 would give negative ticks, so they are clamped to 0.
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::optional<chr::system_clock::time_point> parse_time_text(std::string_view s, bool assume_local) {
    // Reads n digits at a fixed position and fails if the text is too short or any character is
    // not a digit.
    auto digits = [&](std::size_t pos, std::size_t n) -> std::optional<int> {
        if (pos + n > s.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
         se = digits(17, 2);
    if (!y || !mo || !d || !h || !mi || !se || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 ||
        *se > 60)
        return std::nullopt;
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        int n = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Only the first nine fractional digits count; later ones are consumed and dropped,
            // and the value is then scaled to nanoseconds, e.g. ".5" gives 5 and then 500000000.
            if (n < 9) nanos = nanos * 10 + (s[pos] - '0');
            ++n;
            ++pos;
        }
        if (n == 0) return std::nullopt;
        for (int k = std::min(n, 9); k < 9; ++k) nanos *= 10;
    }
    const std::int64_t wall = calendar::days_from_civil(*y, *mo, *d) * 86400 +
                              *h * 3600 + *mi * 60 + *se;
    std::int64_t utc = wall;
    if (pos == s.size()) {
        if (assume_local) {
            // Two passes settle the offset around a change of clocks.
            long off = local_offset_at(static_cast<std::time_t>(wall));
            // The first guess treats the wall time as UTC; the second takes the offset in force at
            // the corrected instant.
            off = local_offset_at(static_cast<std::time_t>(wall - off));
            utc = wall - off;
        }
    } else if (s[pos] == 'Z' && pos + 1 == s.size()) {
        utc = wall;
    } else if ((s[pos] == '+' || s[pos] == '-') && pos + 6 == s.size() && s[pos + 3] == ':') {
        auto oh = digits(pos + 1, 2), om = digits(pos + 4, 2);
        if (!oh || !om) return std::nullopt;
        // A '-' zone makes off negative, e.g. "-05:00" gives -18000, so utc = wall + 18000.
        const std::int64_t off = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
        utc = wall - off;
    } else {
        return std::nullopt;
    }
    return chr::system_clock::time_point(chr::duration_cast<chr::system_clock::duration>(
        chr::seconds(utc) + chr::nanoseconds(nanos)));
}

// ---------------------------------------------------------------- registry paths

std::u16string canonical_registry_path(std::u16string_view path) {
    // Only these four hives are recognised by abbreviation or full name; any other head, an empty
    // one included, leaves the path unchanged.
    static const std::pair<std::u16string_view, std::u16string_view> hives[] = {
        {u"HKLM", u"HKEY_LOCAL_MACHINE"}, {u"HKCU", u"HKEY_CURRENT_USER"}, {u"HKCR", u"HKEY_CLASSES_ROOT"},
        {u"HKU", u"HKEY_USERS"},
    };
    const auto cut = path.find(u'\\');
    const auto head = path.substr(0, cut);
    // rest keeps the backslash and the written case of everything after the hive, e.g.
    // "hklm\Software\X" becomes "HKEY_LOCAL_MACHINE\Software\X".
    std::u16string rest = cut == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(cut));
    for (const auto& [abbr, full] : hives) {
        if (iequals(head, abbr) || iequals(head, full)) return std::u16string(full) + rest;
    }
    return std::u16string(path);
}

// ---------------------------------------------------------------- faults

FaultInjector::FaultInjector(const std::vector<Fault>& faults)
    : faults_(faults), used_(std::make_unique<std::atomic<std::uint32_t>[]>(faults.size())) {}

// Faults are tried in listed order, and the first whose call matches exactly and whose present
// criteria all match is returned. An absent criterion matches anything, while a present index,
// property or value needs the caller to pass one.
const Fault* FaultInjector::fire(std::string_view call, std::u16string_view target,
                                 std::optional<std::uint32_t> index, std::optional<std::uint32_t> property,
                                 std::optional<std::u16string_view> value) {
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        const Fault& f = faults_[i];
        if (f.call != call) continue;
        if (f.target && !iequals(*f.target, target)) continue;
        if (f.index && (!index || *f.index != *index)) continue;
        if (f.property && (!property || *f.property != *property)) continue;
        if (f.value && (!value || !iequals(*f.value, *value))) continue;
        if (f.times) {
            auto& used = used_[i];
            std::uint32_t n = used.load();
            bool taken = false;
            // The compare-exchange loop claims one use atomically, so concurrent callers together
            // never exceed times; a spent fault is skipped, which lets a later matching fault
            // fire.
            while (n < *f.times) {
                if (used.compare_exchange_weak(n, n + 1)) {
                    taken = true;
                    break;
                }
            }
            if (!taken) continue;
        }
        return &f;
    }
    return nullptr;
}

Result<std::shared_ptr<const World>> load_world(const std::filesystem::path& folder) {
    const auto file = folder / WORLD_FILE_NAME;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A failed open need not set errno, so zero is reported as ENOENT.
        return fail(fmt::format("cannot read {}", file.string()), Error::os(errno == 0 ? ENOENT : errno));
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return fail(fmt::format("cannot read {}", file.string()), Error::last_os());
    // Relative run times in the file are resolved against the moment of loading.
    auto parsed = parse_world(buf.str(), chr::system_clock::now());
    if (!parsed) return fail(fmt::format("{} is not a valid world file", file.string()), parsed.error());
    // The folder is only known here; the model is still ours to finish.
    const_cast<World&>(**parsed).folder = folder;
    return parsed;
}

Result<std::shared_ptr<const World>> current_world() {
    struct Cache {
        std::mutex mutex;
        std::filesystem::path folder;
        std::int64_t mtime_ns = -1;
        std::int64_t size = -1;
        std::optional<Result<std::shared_ptr<const World>>> world;
    };
    // One cache for the whole process, guarded by its mutex; it keeps the last result, a failure
    // included, so an unchanged broken file is not parsed again.
    static Cache cache;

    auto folder = machine_folder();
    if (!folder) {
        // This error is logged only the first time in the process that no machine folder is found.
        static std::once_flag logged;
        std::call_once(logged, [&] { QM_ERROR("[machine] No simulated machine: {}", folder.error().alternate()); });
        return std::unexpected(folder.error());
    }
    struct stat st{};
    // -2 marks a world file that stat cannot see and differs from the cache's initial -1, so a
    // missing file is cached as its own state and a file that appears later forces a reload.
    std::int64_t mtime = -2;
    std::int64_t size = -2;
    if (::stat((*folder / WORLD_FILE_NAME).c_str(), &st) == 0) {
        mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        size = st.st_size;
    }
    std::lock_guard lock(cache.mutex);
    // The cache is reused only when folder, nanosecond modification time and size all match;
    // because stat runs before the lock, a change between stat and load is picked up on a later
    // call.
    if (cache.world && cache.folder == *folder && cache.mtime_ns == mtime && cache.size == size) return *cache.world;
    auto loaded = load_world(*folder);
    // A failed load is logged every time it is retried.
    if (!loaded) QM_ERROR("[machine] Could not load the simulated machine: {}", loaded.error().alternate());
    cache.folder = *folder;
    cache.mtime_ns = mtime;
    cache.size = size;
    cache.world = loaded;
    return loaded;
}

}  // namespace quillmar::platform::sim
