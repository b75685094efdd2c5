/*
 * Filters, formats and writes log records to standard output and to a log file, and keeps copies
 * for tests. The QM_* macros test the atomic max_level, which refresh_max_level_locked keeps at
 * the larger of the installed and captured levels; write then checks each destination against its
 * own level. install opens the log folder and file through a folder descriptor, rotates an
 * oversized file, fills both sinks and only then marks the logger installed. All state lives in
 * one LoggerState that is never freed, and each sink serialises its writes with its own mutex.
 */
#include "logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/file_io.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/user_folders.hpp"

namespace quillmar::logger {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::logger";
// Removed wherever it occurs in a target, not only at the start: "quillmar_lib::store::files" is
// shown as "store::files".
constexpr std::string_view ROOT_PREFIX = "quillmar_lib::";
// Shown targets are right-aligned in this many columns; longer ones keep their last 27 characters
// after "...".
constexpr std::size_t TARGET_WIDTH = 30;

// Writes all of `text` to `fd`, retrying short writes. False on failure.
bool write_all(int fd, std::string_view text) noexcept { return file_io::write_all(fd, text) == 0; }

struct Sink {
    std::mutex lock;
    std::atomic<int> fd{-1};
    bool colour = false;
    std::string name;
};

// captures counts live CaptureLog objects, which share capture_level and captured; installed_level
// is stored before installed becomes true.
struct LoggerState {
    std::mutex install_lock;
    std::atomic<bool> installed{false};
    Sink out;
    Sink file;
    std::mutex capture_lock;
    std::vector<CapturedRecord> captured;
    std::atomic<int> captures{0};
    Level capture_level = Level::Off;
    std::atomic<Level> installed_level{Level::Off};
};

// Never destroyed, so records written while other statics are torn down still find the state.
LoggerState& state() {
    static LoggerState& s = *new LoggerState;
    return s;
}

std::string_view colour_code(Level level) noexcept {
    switch (level) {
        case Level::Error: return "31";
        case Level::Warn: return "33";
        case Level::Info: return "36";
        case Level::Debug: return "35";
        case Level::Trace: return "90";
        case Level::Off: break;
    }
    return "0";
}

// Trims the message and collapses each run of white space to one blank, so a
// record is always one line. Malformed UTF-8 becomes U+FFFD.
void append_message(std::string& out, std::string_view message) {
    // pending_space is set only after a visible character, so leading blanks are dropped, and a
    // space is written only before the next visible one, so trailing blanks are too: "  a\n\t b  "
    // becomes "a b".
    bool pending_space = false;
    bool any = false;
    for (std::size_t i = 0; i < message.size();) {
        auto [cp, len] = text::decode_utf8(message, i);
        i += len;
        if (text::is_white_space(cp)) {
            pending_space = any;
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        any = true;
        if (len == 1 && cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp == 0xFFFD && len == 1) {
            text::append_utf8(out, cp);
        } else {
            out.append(message.data() + i - len, len);
        }
    }
}

// Example: a cleaned target of 40 characters becomes "..." plus its characters 13 to 39, exactly
// 30 columns; one of 12 gets 18 leading blanks.
void append_target(std::string& out, std::string_view target) {
    std::string cleaned;
    cleaned.reserve(target.size());
    for (std::size_t i = 0; i < target.size();) {
        if (target.substr(i, ROOT_PREFIX.size()) == ROOT_PREFIX) {
            i += ROOT_PREFIX.size();
        } else {
            cleaned += target[i++];
        }
    }
    if (cleaned.size() <= TARGET_WIDTH) {
        out.append(TARGET_WIDTH - cleaned.size(), ' ');
        out += cleaned;
    } else {
        out += "...";
        out.append(cleaned, cleaned.size() - (TARGET_WIDTH - 3), TARGET_WIDTH - 3);
    }
}

// errno is saved at once because formatting the report can change it; the report carries the plain
// line, and the try keeps a formatting failure inside this noexcept function.
void write_to(Sink& sink, std::string_view line, std::string_view plain_line) noexcept {
    std::lock_guard guard(sink.lock);
    if (sink.fd < 0) return;
    if (!write_all(sink.fd.load(), line)) {
        int code = errno;
        try {
            std::string report = fmt::format("Failed to write a log record to {}: {}; record: {}", sink.name,
                                             Error::os(code).message, plain_line);
            write_all(STDERR_FILENO, report);
        } catch (...) {
        }
    }
}

std::string stderr_line(std::string text) {
    text += '\n';
    return text;
}

}  // namespace

namespace detail {
std::atomic<std::uint8_t>& max_level() noexcept {
    static std::atomic<std::uint8_t> level{static_cast<std::uint8_t>(Level::Off)};
    return level;
}

// Callers hold capture_lock. The larger level wins: installed Info (3) with a Trace capture (5)
// stores 5, and write then keeps Debug and Trace out of the sinks while still capturing them.
void refresh_max_level_locked(LoggerState& s) {
    auto installed = static_cast<std::uint8_t>(s.installed ? s.installed_level.load() : Level::Off);
    auto captured = static_cast<std::uint8_t>(s.captures > 0 ? s.capture_level : Level::Off);
    max_level().store(std::max(installed, captured), std::memory_order_relaxed);
}
}  // namespace detail

std::string_view level_word(Level level) noexcept {
    switch (level) {
        case Level::Off: return "OFF";
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "OFF";
}

// Null, invalid UTF-8 and unknown words give Info. Only the value is folded, one ASCII letter at a
// time, against the upper-case words, so "debug" and "DeBuG" give Debug and " debug" gives Info.
Level parse_level(const char* value) noexcept {
    if (value == nullptr) return Level::Info;
    std::string_view text(value);
    if (!quillmar::text::is_valid_utf8(text)) return Level::Info;
    for (Level level : {Level::Off, Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
        std::string_view word = level_word(level);
        if (text.size() == word.size() &&
            std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
                return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 32) : a) == b;
            })) {
            return level;
        }
    }
    return Level::Info;
}

std::string format_log_line(bool colour, Level level, std::string_view target, std::string_view message,
                            const std::tm& local_time) {
    std::string line;
    // The fixed part before the message: 8 for the time, 1, 5 for the padded level, 1, 30 for the
    // target and 1, that is 46.
    line.reserve(48 + message.size());
    char time_text[16];
    std::size_t n = std::strftime(time_text, sizeof time_text, "%H:%M:%S", &local_time);
    line.append(time_text, n);
    line += ' ';
    std::string_view word = level_word(level);
    if (colour) {
        line += "\x1b[";
        line += colour_code(level);
        line += 'm';
        line += word;
        line += "\x1b[0m";
    } else {
        line += word;
        if (word.size() < 5) line.append(5 - word.size(), ' ');
    }
    line += ' ';
    append_target(line, target);
    line += ' ';
    append_message(line, message);
    return line;
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    if (!enabled(level) || level == Level::Off) return;
    try {
        LoggerState& s = state();
        // Checked once without the lock to skip it cheaply and again under it, since the last
        // CaptureLog may end in between. Captures keep the raw target and message.
        if (s.captures > 0) {
            std::lock_guard guard(s.capture_lock);
            if (s.captures > 0 && static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(s.capture_level)) {
                s.captured.push_back({level, std::string(target), std::string(message)});
            }
        }
        // max_level may have been raised by a capture, so the installed level is checked again
        // here.
        if (!s.installed ||
            static_cast<std::uint8_t>(level) > static_cast<std::uint8_t>(s.installed_level.load())) {
            return;
        }
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::string plain = format_log_line(false, level, target, message, local);
        plain += '\n';
        // The coloured line is built only while standard output is a sink; write_to rechecks this
        // unlocked read.
        if (s.out.fd >= 0) {
            std::string coloured = format_log_line(true, level, target, message, local);
            coloured += '\n';
            write_to(s.out, coloured, plain);
        }
        write_to(s.file, plain, plain);
    } catch (...) {
        write_all(STDERR_FILENO, "Failed to format a log record\n");
    }
}

fs::path log_folder() {
    if (auto local = user_folders::known_folder(user_folders::KnownFolder::LocalAppData)) {
        return *local / "com.quillmar" / "logs";
    }
    auto temp = user_folders::temp_folder();
    // Without a private temporary folder there is no safe place: an empty path
    // makes creating it fail, and logging goes to standard output only.
    if (!temp) return {};
    return *temp / "Quillmar" / "logs";
}

namespace detail {

Status install(const std::optional<fs::path>& folder, const char* level_value, bool to_stdout) {
    LoggerState& s = state();
    std::lock_guard guard(s.install_lock);
    if (s.installed) return fail("attempted to set a logger after the logging system was already initialized");

    int file_fd = -1;
    if (folder) {
        // The log folder is taken as it is; the files in it are opened and
        // moved through its descriptor, never through a link.
        file_io::UniqueFd dir;
        fs::path link;
        int made = file_io::open_folder(file_io::Below{*folder, *folder}, true, dir, &link);
        // Something other than a folder in the way: the path is no directory.
        if (made == EEXIST) made = ENOTDIR;
        if (made != 0) {
            write_all(STDERR_FILENO,
                      stderr_line(fmt::format("WARN: Failed to create log directory {}: {} -- continuing with "
                                              "stdout-only logging",
                                              folder->string(), file_io::walk_error(made, link).message)));
        } else {
            fs::path file = *folder / "quillmar.log";
            fs::path old = *folder / "quillmar.log.old";
            struct stat st {};
            // Rotation happens only here: a regular file, not followed through a link, of at least
            // LOG_ROTATE_BYTES is moved to quillmar.log.old. If that fails, the warning is written
            // and the file keeps growing.
            if (::fstatat(dir.get(), file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                static_cast<std::uintmax_t>(st.st_size) >= LOG_ROTATE_BYTES) {
                if (int rc = file_io::rename_replace(dir.get(), file, old); rc != 0) {
                    write_all(STDERR_FILENO,
                              stderr_line(fmt::format("WARN: Failed to rotate log file {} to {}: {}", file.string(),
                                                      old.string(), Error::os(rc).message)));
                }
            }
            // Only a regular file: a link or a FIFO put in its place neither redirects nor blocks logging.
            file_io::UniqueFd opened;
            // Mode 0600 for a new file; O_APPEND keeps every write at the end. On failure file_fd
            // stays -1 and the file sink stays off.
            if (int rc = file_io::open_regular_at(dir.get(), file.filename(), O_WRONLY | O_APPEND | O_CREAT, 0600, opened);
                rc == 0) {
                file_fd = opened.release();
            } else {
                write_all(STDERR_FILENO,
                          stderr_line(fmt::format(
                              "WARN: Failed to open log file {}: {} -- continuing with stdout-only logging",
                              file.string(), Error::os(rc).message)));
            }
            s.file.name = file.string();
        }
    }

    Level level = parse_level(level_value);
    // A closed pipe on standard output must fail the write, not end the process.
    if (to_stdout) std::signal(SIGPIPE, SIG_IGN);
    {
        std::scoped_lock sinks(s.out.lock, s.file.lock);
        s.out.fd = to_stdout ? STDOUT_FILENO : -1;
        s.out.colour = true;
        s.out.name = "standard output";
        s.file.fd = file_fd;
    }
    s.installed_level = level;
    s.installed = true;
    {
        std::lock_guard capture(s.capture_lock);
        refresh_max_level_locked(s);
    }

    runtime::push_fatal_hook([](const runtime::FatalReport& report, const runtime::FatalHook&) {
        const std::string* message = report.message ? &*report.message : nullptr;
        logger_panic_hook(report.file, report.line, message);
    });

    // Logged only after the sinks are set, so the start-up line reaches them when the level is
    // Info or finer.
    QM_INFO("Logger initialized successfully with level: {}", level_word(level));
    return {};
}

// Closes the file descriptor and switches off both sinks under their locks; max_level falls back
// to a live capture's level or Off. The level, sink names and live captures are left as they are.
void uninstall_for_tests() {
    LoggerState& s = state();
    std::lock_guard guard(s.install_lock);
    {
        std::scoped_lock sinks(s.out.lock, s.file.lock);
        if (s.file.fd >= 0) ::close(s.file.fd.load());
        s.file.fd = -1;
        s.out.fd = -1;
    }
    s.installed = false;
    std::lock_guard capture(s.capture_lock);
    refresh_max_level_locked(s);
}

}  // namespace detail

Status init_logger() {
    return detail::install(log_folder(), std::getenv(LOG_LEVEL_VARIABLE), true);
}

// Example: "/b/proj/src/core/io.cpp" shows as "src/core/io.cpp" (the last "/src/" counts),
// "src/io.cpp" stays whole and "C:\b\io.cpp" shows as "io.cpp".
void logger_panic_hook(std::string_view file, int line, const std::string* message) noexcept {
    try {
        // Show the file from the source root, never the build machine's path.
        std::string_view shown = file;
        if (auto at = shown.rfind("/src/"); at != std::string_view::npos) {
            shown.remove_prefix(at + 1);
        } else if (shown.starts_with("src/")) {
        } else if (auto slash = shown.find_last_of("/\\"); slash != std::string_view::npos) {
            shown.remove_prefix(slash + 1);
        }
        QM_ERROR("PANIC at {}:{}: {}", shown, line, message ? std::string_view(*message) : "no message");
    } catch (...) {
    }
}

// Each construction clears the shared records and sets the one level all live captures share, so a
// nested CaptureLog discards its outer one's records and replaces its level.
CaptureLog::CaptureLog(Level level) {
    LoggerState& s = state();
    std::lock_guard guard(s.capture_lock);
    s.captured.clear();
    s.capture_level = level;
    ++s.captures;
    detail::refresh_max_level_locked(s);
}

// Records are kept until the last live capture ends; max_level then drops back to the installed
// level.
CaptureLog::~CaptureLog() {
    LoggerState& s = state();
    std::lock_guard guard(s.capture_lock);
    --s.captures;
    if (s.captures == 0) s.captured.clear();
    detail::refresh_max_level_locked(s);
}

std::vector<CapturedRecord> CaptureLog::records() const {
    LoggerState& s = state();
    std::lock_guard guard(s.capture_lock);
    return s.captured;
}

// Substring match on the raw message at exactly `level`; an empty `text` counts every record of
// that level.
std::size_t CaptureLog::count(Level level, std::string_view text) const {
    LoggerState& s = state();
    std::lock_guard guard(s.capture_lock);
    return static_cast<std::size_t>(std::count_if(s.captured.begin(), s.captured.end(), [&](const auto& r) {
        return r.level == level && r.message.find(text) != std::string::npos;
    }));
}

}  // namespace quillmar::logger
