/*
 * Keeps the store's machine identity, a 32-digit lowercase hex id held in machine.json in the data
 * folder, and caches it for the process. load_or_create_machine_id reads that file, creates it
 * with a fresh random id when it is absent, and when it is damaged or a link it sets it aside and
 * either reuses the one machine folder or makes a new id. current_machine_id puts the cache's
 * mutex around that load, and prepare_data_folder calls it before making machines/<id>.
 * note_data_folder_erased and keep_machine_file work as a pair: the first marks the cached id's
 * file as gone, the second writes it back.
 */
#include "store/machine.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "store/files.hpp"

namespace quillmar::store {

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::store::machine";
namespace fs = std::filesystem;
using nlohmann::json;

struct MachineIdCache {
    std::mutex lock;
    // Set by the first successful load and kept from then on. A failed load leaves it empty, so
    // the next call tries again.
    std::optional<std::string> id;
    // Set when the data folder was erased under a cached identity: the next
    // flag writes machine.json again, else what it stores is orphaned at the
    // next start. Reads write nothing, so a deletion leaves nothing behind.
    bool file_erased = false;
};

// Allocated once and never destroyed, so the mutex stays usable while other statics are torn down
// at exit.
MachineIdCache& MACHINE_ID_CACHE() {
    static MachineIdCache& cache = *new MachineIdCache;
    return cache;
}

// The process's random source; fills the whole buffer or ends the process,
// as a failing system generator leaves nothing safe to do.
void process_prng(unsigned char* out, std::size_t size) {
    // getrandom may fill fewer bytes than asked, so the loop advances by what it got until the
    // buffer is full. An interrupted call is simply retried.
    while (size > 0) {
        ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads a whole file: nullopt when it does not exist, else bytes or the error.
Result<std::optional<std::string>> read_file(const Below& file) { return file_io::read_regular_file(file); }

// Takes only integers from 0 to UINT32_MAX: 4294967296, -1 and 1.0 all give nullopt.
std::optional<std::uint32_t> as_u32(const json& value) {
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n <= UINT32_MAX) return static_cast<std::uint32_t>(n);
    } else if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
        return 0;  // "-0"
    }
    return std::nullopt;
}

}  // namespace

// Uppercase digits fail, so "ABCD…" is not an id even though it is hex.
bool is_machine_id(std::string_view text) noexcept {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string new_machine_id() {
    unsigned char bytes[16];
    process_prng(bytes, sizeof bytes);
    // Sets the version and variant bits of a random (version 4) UUID: a byte 6 of 0xFF becomes
    // 0x4F and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    // High nibble first: 16 bytes give 32 digits, which is exactly the shape is_machine_id
    // accepts.
    for (unsigned char b : bytes) {
        id += HEX[b >> 4];
        id += HEX[b & 0x0F];
    }
    return id;
}

std::optional<MachineFile> parse_machine_file(std::string_view bytes) {
    // A known key given twice makes the document unreadable; unknown ones are ignored.
    int seen[3] = {0, 0, 0};
    // Counts only keys of the top-level object (depth 1), so a nested "v" does not count against
    // the outer one.
    json::parser_callback_t count_keys = [&seen](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (key == "v") ++seen[0];
            if (key == "machineId") ++seen[1];
            if (key == "createdAt") ++seen[2];
        }
        return true;
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the parser would skip it
    // With exceptions off, bad input comes back as a discarded value instead of throwing.
    json document = json::parse(bytes.begin(), bytes.end(), count_keys, false);
    if (document.is_discarded()) return std::nullopt;
    const json* v = nullptr;
    const json* id = nullptr;
    const json* created = nullptr;
    if (document.is_object()) {
        // The parser keeps only one value for a repeated key, so the counts are the only way to
        // see a key given twice; each of the three keys must appear exactly once.
        if (seen[0] != 1 || seen[1] != 1 || seen[2] != 1) return std::nullopt;
        v = &document["v"];
        id = &document["machineId"];
        created = &document["createdAt"];
    } else if (document.is_array() && document.size() == 3) {
        v = &document[0];
        id = &document[1];
        created = &document[2];
    } else {
        return std::nullopt;
    }
    auto version = as_u32(*v);
    // The id's shape is not checked here: load_or_create_machine_id applies is_machine_id.
    if (!version || !id->is_string() || !created->is_string()) return std::nullopt;
    return MachineFile{*version, id->get<std::string>(), created->get<std::string>()};
}

std::string machine_file_text(const MachineFile& file) {
    // Fixed key order and indentation; dump() quotes and escapes both strings.
    return fmt::format("{{\n  \"v\": {},\n  \"machineId\": {},\n  \"createdAt\": {}\n}}\n", file.v,
                       json(file.machineId).dump(), json(file.createdAt).dump());
}

// UTC with the shortest fraction that is exact: 1.5 s past a second gives ".500", 250 µs gives
// ".000250", a whole second gives none. floor keeps the fraction non-negative for times before the
// epoch.
std::string created_at_text(std::chrono::system_clock::time_point when) {
    auto since = when.time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
    std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out(text, n);
    if (nanos == 0) {
    } else if (nanos % 1000000 == 0) {
        out += fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
        out += fmt::format(".{:06}", nanos / 1000);
    } else {
        out += fmt::format(".{:09}", nanos);
    }
    out += "+00:00";
    return out;
}

Status write_pretty_json_file(const Below& file, const MachineFile& contents) {
    return write_file_atomic(file, machine_file_text(contents));
}

Status write_machine_file(const Below& file, std::string_view machine_id) {
    // Always version 1, stamped with the current time.
    return write_pretty_json_file(
        file, MachineFile{1, std::string(machine_id), created_at_text(std::chrono::system_clock::now())});
}

// Gives at most `limit` names of direct subfolders shaped like machine ids, in directory order. A
// folder that cannot be opened, or a limit of 0, gives an empty list.
std::vector<std::string> machine_folders(const Below& machines_folder, std::size_t limit) {
    std::vector<std::string> names;
    // A link is never followed below the data folder, so a `machines` that is
    // one has no machine folders and a link inside it is none.
    file_io::UniqueFd dir;
    if (file_io::open_folder(machines_folder, false, dir) != 0) return names;
    if (limit == 0) return names;
    file_io::for_each_entry(dir.get(), [&](const char* name) {
        if (!is_machine_id(name)) return true;  // also rules out text that is not UTF-8
        struct stat st {};
        if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) names.emplace_back(name);
        // The walk goes on only until `limit` names are found.
        return names.size() < limit;
    });
    return names;
}

Result<std::string> load_or_create_machine_id(const fs::path& data_folder) {
    const Below file{data_folder, data_folder / "machine.json"};
    const fs::path& path = file.path;
    auto read = read_file(file);
    // A link in its place is never followed: it is set aside like a damaged file.
    struct stat st {};
    // The link test runs only after a failed read. Any other read failure ends the call without
    // touching the file.
    const bool link = !read && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!read && !link) return fail(fmt::format("Failed to read machine.json: {}", read.error().message));
    // No file yet: the first start writes a fresh id.
    if (read && !*read) {
        std::string id = new_machine_id();
        if (auto written = write_machine_file(file, id); !written) return std::unexpected(written.error());
        QM_INFO("[Store] Created a new machine id");
        return id;
    }
    if (read) {
        // A file that reads but holds a malformed id counts as damaged. The version is not
        // checked.
        if (auto file = parse_machine_file(**read); file && is_machine_id(file->machineId)) return file->machineId;
    }

    fs::path aside = path;
    aside += ".broken-" + file_name_time(std::chrono::system_clock::now());
    // A failed rename only warns; the write below then replaces the damaged file.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        QM_WARN("[Store] Could not keep the damaged machine.json aside: {}", Error::last_os().message);
    }
    std::string id;
    // A limit of 2 is enough to tell one folder from several. Reusing a lone folder keeps what is
    // stored under it reachable, while zero or several folders give a new id.
    auto folders = machine_folders(Below{data_folder, data_folder / "machines"}, 2);
    if (folders.size() == 1) {
        QM_WARN("[Store] machine.json was damaged; reusing the one machine folder");
        id = folders.front();
    } else {
        QM_WARN("[Store] machine.json was damaged; made a new machine id");
        id = new_machine_id();
    }
    if (auto written = write_machine_file(file, id); !written) return std::unexpected(written.error());
    return id;
}

Result<std::string> current_machine_id() {
    MachineIdCache& cache = MACHINE_ID_CACHE();
    // The lock is held through the load, so concurrent first callers create the file only once.
    std::lock_guard guard(cache.lock);
    if (cache.id) return *cache.id;
    auto loaded = load_or_create_machine_id(data_folder());
    if (loaded) cache.id = *loaded;
    return loaded;
}

Status keep_machine_file(const fs::path& data_folder, std::string_view machine_id) {
    MachineIdCache& cache = MACHINE_ID_CACHE();
    std::lock_guard guard(cache.lock);
    // Acts only after note_data_folder_erased and only for the cached id.
    if (!cache.file_erased || cache.id != machine_id) return {};
    const Below file{data_folder, data_folder / "machine.json"};
    if (auto read = read_file(file); read && *read) {
        // The file already holds this id, so only the flag is cleared.
        if (auto kept = parse_machine_file(**read); kept && kept->machineId == machine_id) {
            cache.file_erased = false;
            return {};
        }
    }
    // On a failed write the flag stays set, so a later call tries again.
    if (auto written = write_machine_file(file, machine_id); !written) return written;
    cache.file_erased = false;
    return {};
}

Status prepare_data_folder() {
    fs::path folder = data_folder();
    auto opened = file_io::open_folder(Below{folder, folder}, true);
    if (!opened) return std::unexpected(opened.error());
    auto id = current_machine_id();
    if (!id) return std::unexpected(id.error());
    // What writes cut short by an earlier run left behind.
    file_io::remove_stale_temp_files(opened->get());
    const Below machine_folder{folder, folder / "machines" / *id};
    file_io::UniqueFd made;
    fs::path link;
    if (int rc = file_io::open_folder(machine_folder, true, made, &link); rc != 0) {
        // The program still starts: only the flagged events cannot be kept, and
        // their commands answer why.
        if (rc == ELOOP) {
            QM_WARN("[Store] Flagged events cannot be kept: {}", file_io::walk_error(rc, link));
            return {};
        }
        return std::unexpected(file_io::walk_error(rc, link));
    }
    file_io::remove_stale_temp_files(made.get());
    return {};
}

void note_data_folder_erased() {
    MachineIdCache& cache = MACHINE_ID_CACHE();
    std::lock_guard guard(cache.lock);
    // With no cached id there is nothing to restore: the next current_machine_id creates the file
    // itself.
    cache.file_erased = cache.id.has_value();
}

namespace testing {
// Clears both the id and the erased flag so that each test starts as a fresh process would.
void reset_machine_id_cache() {
    MachineIdCache& cache = MACHINE_ID_CACHE();
    std::lock_guard guard(cache.lock);
    cache.id.reset();
    cache.file_erased = false;
}
}  // namespace testing

}  // namespace quillmar::store
