/*
 * Locates the data folder and supplies the file primitives the store's writers use. data_folder
 * answers a test override, or else a path computed once from the local app data known folder.
 * Whole-file writes go through file_io::write_file_atomic inside a folder opened below the trusted
 * root, and the final rename is retried while it reports EACCES. JSON-lines files are read chunk
 * by chunk, passing over blank lines and counting lines that are not UTF-8 JSON. Appends first
 * check the file's last line: an unfinished one that parses as JSON gets a line break written
 * before the new lines, and anything else is cut off. One mutex-guarded Hooks object holds the
 * test overrides for the folder, the rename and the pause.
 */
#include "store/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/file_io.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "platform/shell.hpp"
#include "store/json.hpp"
#include "store/text_file.hpp"

namespace quillmar::store {

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::store::files";
namespace fs = std::filesystem;

// Five attempts allow at most four 50 ms pauses, about 200 ms in all.
constexpr int REPLACE_ATTEMPTS = 5;
constexpr auto REPLACE_PAUSE = std::chrono::milliseconds(50);
// The step size used when reading backwards to find the start of an unfinished last line.
constexpr std::size_t TAIL_CHUNK = 64 * 1024;

struct Hooks {
    std::mutex lock;
    std::optional<fs::path> data_folder;
    std::optional<testing::RenameFn> rename;
    std::optional<testing::PauseFn> pause;
};

Hooks& hooks() {
    // Never destroyed, so the hooks stay usable during static destruction.
    static Hooks& h = *new Hooks;
    return h;
}

int rename_file(int dir, const fs::path& from, const fs::path& to) {
    {
        Hooks& h = hooks();
        std::lock_guard guard(h.lock);
        if (h.rename) return (*h.rename)(from, to);
    }
    return file_io::rename_replace(dir, from, to);
}

void pause_before_retry() {
    // The pause is copied out so that it runs without holding the hooks mutex; a slow test pause
    // then blocks no other hook lookup.
    std::optional<testing::PauseFn> pause;
    {
        Hooks& h = hooks();
        std::lock_guard guard(h.lock);
        pause = h.pause;
    }
    if (pause) {
        (*pause)(REPLACE_PAUSE);
    } else {
        std::this_thread::sleep_for(REPLACE_PAUSE);
    }
}

using file_io::UniqueFd;
using file_io::write_all;

// Answers 0 or an errno value, retrying EINTR. EIO is answered when fewer bytes remain than asked
// for.
int read_exact(int fd, char* buffer, std::size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = ::pread(fd, buffer, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // the file shrank under us
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

std::string shown(const fs::path& path) { return path.string(); }

// True when a (valid UTF-8) line holds only Unicode white space.
bool blank_line(std::string_view line) {
    // Nearly every line starts with its value.
    if (!line.empty() && static_cast<unsigned char>(line[0]) < 0x80 &&
        !text::is_white_space(static_cast<unsigned char>(line[0]))) {
        return false;
    }
    std::size_t i = 0;
    // ASCII bytes are checked one by one, and only the rest of the line is converted to UTF-16 for
    // the Unicode test. An empty line counts as blank.
    for (; i < line.size() && static_cast<unsigned char>(line[i]) < 0x80; ++i) {
        if (!text::is_white_space(static_cast<unsigned char>(line[i]))) return false;
    }
    std::u16string units = text::utf8_to_utf16(line.substr(i));
    for (char16_t u : units) {
        if (!text::is_white_space(u)) return false;
    }
    return true;
}

// One JSON value with JSON white space around it and nothing else (the parser
// would skip a byte-order mark, which is not JSON).
bool parses_as_json(std::string_view bytes) {
    // accept validates the text without building the value.
    return !bytes.starts_with("\xEF\xBB\xBF") && nlohmann::json::accept(bytes.begin(), bytes.end());
}

}  // namespace

fs::path compute_data_folder() {
    std::u16string local;
    if (platform::sh_get_known_folder_path(platform::FOLDERID_LocalAppData, 0, nullptr, &local) == platform::S_OK) {
        return fs::path(text::utf16_to_utf8(local)) / "com.quillmar" / "data";
    }
    std::u16string temp;
    if (platform::get_temp_path(&temp) == 0) {
        // No private folder anywhere: an empty path makes creating it fail
        // instead of putting the data somewhere another account controls.
        return {};
    }
    return fs::path(text::utf16_to_utf8(temp)) / "Quillmar";
}

fs::path data_folder() {
    {
        Hooks& h = hooks();
        std::lock_guard guard(h.lock);
        if (h.data_folder) return *h.data_folder;
    }
    // Computed on first use only; the override is checked first on every call, so tests can switch
    // folders at any time.
    static const fs::path& computed = *new fs::path(compute_data_folder());
    return computed;
}

fs::path evidence_path(const fs::path& data_folder, std::string_view machine_id) {
    return data_folder / "machines" / fs::path(std::string(machine_id)) / "evidence.jsonl";
}

Status create_private_folders(const Below& folder) {
    // true asks open_folder to create missing folders; the opened handle is dropped at once.
    if (auto opened = file_io::open_folder(folder, true); !opened) return std::unexpected(opened.error());
    return {};
}

std::string file_name_time(std::chrono::system_clock::time_point when) {
    auto since = when.time_since_epoch();
    // floor keeps the millisecond part in 0..999 for times before the epoch as well.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
    std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
    // {:03} pads the milliseconds, so 7 ms gives "007".
    return fmt::format("{}{:03}Z", std::string_view(text, n), millis);
}

namespace {

// The folder that holds `file`, made when missing.
Result<file_io::UniqueFd> made_folder_of(const Below& file) {
    Below folder = file.parent();
    auto opened = file_io::open_folder(folder, true);
    if (!opened) return fail(fmt::format("Failed to create folder {}", shown(folder.path)), opened.error());
    return opened;
}

}  // namespace

Status write_file_atomic(const Below& file, std::string_view bytes) {
    auto folder = made_folder_of(file);
    if (!folder) return std::unexpected(folder.error());
    // Access denied is what a reader holding the file open gives on Windows: worth a few more tries.
    auto replace = [](int dir, const fs::path& from, const fs::path& to) {
        for (int attempt = 1;; ++attempt) {
            int rc = rename_file(dir, from, to);
            // Success, or any error other than EACCES, ends the loop at once; after the fifth
            // attempt the EACCES itself is answered.
            if (rc == 0 || rc != EACCES || attempt == REPLACE_ATTEMPTS) return rc;
            pause_before_retry();
        }
    };
    // The lambda takes the place of the plain rename for the final step of the atomic write.
    return file_io::write_file_atomic(folder->get(), file.path, bytes, replace);
}

Result<std::size_t> read_json_lines(const Below& file, const std::function<void(std::string_view line)>& each) {
    const fs::path& path = file.path;
    std::size_t readable = 0;
    std::size_t skipped = 0;
    // Blank lines are neither handed on nor counted as skipped.
    auto take = [&](std::string_view line) {
        if (blank_line(line)) return;
        // Every piece handed on is UTF-8 already; a later key repeated in an
        // object wins, as it always has for these lines.
        if (!is_json_utf8(line)) {
            ++skipped;
            return;
        }
        ++readable;
        each(line);
    };
    std::string rest;
    auto read = read_text_lines(
        file,
        [&](std::string_view lines) {
            // Splits a chunk at each '\n', dropping one '\r' before it; returning true lets the
            // read go on.
            while (!lines.empty()) {
                std::size_t end = lines.find('\n');
                std::string_view line = lines.substr(0, end);
                lines.remove_prefix(end + 1);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                take(line);
            }
            return true;
        },
        rest);
    if (!read) return fail(fmt::format("Failed to read {}", shown(path)), read.error());
    // The last line has no "\n", so a "\r" at its end stays in it.
    if (!rest.empty()) take(rest);
    // One warning covers every skipped line of the file.
    if (skipped > 0) QM_WARN("[Store] Skipped {} unreadable line(s) in {}", skipped, shown(path));
    return readable;
}

Status append_json_lines(const Below& file, const std::vector<std::string>& lines) {
    // An empty list touches nothing: no folder or file is created.
    if (lines.empty()) return {};
    runtime::WriteInProgress writing;
    const fs::path& path = file.path;
    auto folder = made_folder_of(file);
    if (!folder) return std::unexpected(folder.error());
    // Only a regular file: a link or a FIFO put in its place neither redirects nor blocks the write.
    UniqueFd fd;
    // O_RDWR because the tail is read back; without O_APPEND, the write goes to an explicit
    // offset.
    if (int rc = file_io::open_regular_at(folder->get(), path.filename(), O_RDWR | O_CREAT, 0600, fd); rc != 0) {
        return fail(fmt::format("Failed to open {}", shown(path)), Error::os(rc));
    }

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::last_os());
    auto size = static_cast<std::uint64_t>(st.st_size);
    // New lines go at the end unless an unfinished last line is cut off below.
    std::uint64_t position = size;
    bool line_break_first = false;
    if (size > 0) {
        char last = 0;
        if (int rc = read_exact(fd.get(), &last, 1, static_cast<off_t>(size - 1)); rc != 0) {
            return std::unexpected(Error::os(rc));
        }
        if (last != '\n') {
            // Find the start of the unfinished last line, reading backwards.
            std::string tail;
            std::uint64_t start = size;
            for (;;) {
                // For a 100 KiB file with no line break at its end, the first read covers bytes
                // 36864..102400. If that piece holds a '\n' at index 10, start becomes 36875.
                std::uint64_t chunk = std::min<std::uint64_t>(TAIL_CHUNK, start);
                std::string piece(chunk, '\0');
                if (int rc = read_exact(fd.get(), piece.data(), chunk, static_cast<off_t>(start - chunk)); rc != 0) {
                    return std::unexpected(Error::os(rc));
                }
                start -= chunk;
                auto newline = piece.rfind('\n');
                if (newline != std::string::npos) {
                    tail = piece.substr(newline + 1) + tail;
                    start += newline + 1;
                    break;
                }
                tail = piece + tail;
                // A file with no '\n' at all is one unfinished line from byte 0.
                if (start == 0) break;
            }
            // A complete JSON value that only lacks its line break is kept and finished with '\n'.
            // Anything else is truncated at `start`, and writing begins there.
            if (parses_as_json(tail)) {
                line_break_first = true;
            } else {
                QM_WARN("[Store] Cut an unfinished last line ({} bytes) off {}", tail.size(), shown(path));
                if (::ftruncate(fd.get(), static_cast<off_t>(start)) != 0) return std::unexpected(Error::last_os());
                position = start;
            }
        }
    }

    // Room for an optional leading '\n' plus each line and its '\n', so the buffer is allocated
    // once.
    std::size_t total = line_break_first ? 1 : 0;
    for (const auto& line : lines) total += line.size() + 1;
    std::string buffer;
    buffer.reserve(total);
    if (line_break_first) buffer += '\n';
    for (const auto& line : lines) {
        buffer += line;
        buffer += '\n';
    }
    if (int rc = write_all(fd.get(), buffer, static_cast<off_t>(position)); rc != 0) {
        return std::unexpected(Error::os(rc));
    }
    // Synced before close, and a close failure is reported as well.
    if (::fsync(fd.get()) != 0) return std::unexpected(Error::last_os());
    if (int rc = fd.close(); rc != 0) return std::unexpected(Error::os(rc));
    return {};
}

namespace testing {
// Each test setter replaces its hook under the hooks mutex; nullopt brings back the real
// behaviour.
void set_data_folder(std::optional<fs::path> folder) {
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    h.data_folder = std::move(folder);
}
void set_rename(std::optional<RenameFn> rename) {
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    h.rename = std::move(rename);
}
void set_pause(std::optional<PauseFn> pause) {
    Hooks& h = hooks();
    std::lock_guard guard(h.lock);
    h.pause = std::move(pause);
}
}  // namespace testing

}  // namespace quillmar::store
