#pragma once
// The process-wide logger. Each source file names its target once, shaped like
// its module path, and logs through the QM_* macros:
//
//   namespace { constexpr std::string_view LOG_TARGET = "quillmar_lib::store::files"; }
//   QM_WARN("[Store] Skipped {} unreadable line(s) in {}", count, path);
//
// A record above the level costs one comparison: the message is not formatted.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"

namespace quillmar::logger {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace detail {
std::atomic<std::uint8_t>& max_level() noexcept;
}

inline bool enabled(Level level) noexcept {
    return static_cast<std::uint8_t>(level) <= detail::max_level().load(std::memory_order_relaxed);
}

// Formats and writes one record to every sink. Never throws.
void write(Level level, std::string_view target, std::string_view message) noexcept;

// Installs the logger (stdout + logs/quillmar.log) once per process.
Status init_logger();
// The log folder (computed on every call, not created).
std::filesystem::path log_folder();
// The level word "OFF", "ERROR", ... as written in lines and in the start-up line.
std::string_view level_word(Level level) noexcept;
// Parses the log-level variable's value; anything but one of the six words is Info.
Level parse_level(const char* value) noexcept;
// One line without its line end; `colour` wraps the level in its ANSI colour.
std::string format_log_line(bool colour, Level level, std::string_view target, std::string_view message,
                            const std::tm& local_time);
// Logs "PANIC at {file}:{line}: {message}" (or "no message").
void logger_panic_hook(std::string_view file, int line, const std::string* message) noexcept;

// The log-level variable's name.
inline constexpr const char* LOG_LEVEL_VARIABLE = "QUILLMAR_LOG";
// Records at least this large are moved aside at start-up.
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 10485760;

// Test support: while alive, every record of at most `level` (raw target and
// message) is kept here as well, whether or not a logger is installed.
struct CapturedRecord {
    Level level;
    std::string target;
    std::string message;
};
class CaptureLog {
public:
    explicit CaptureLog(Level level = Level::Trace);
    ~CaptureLog();
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;
    std::vector<CapturedRecord> records() const;
    // How many records at `level` have a message containing `text`.
    std::size_t count(Level level, std::string_view text) const;
};

namespace detail {
// Installs the logger with its file in `folder` (nullopt: standard output only)
// and the level parsed from `level_value`. init_logger calls this.
Status install(const std::optional<std::filesystem::path>& folder, const char* level_value, bool to_stdout);
// Removes the installed logger so that a test can install another.
void uninstall_for_tests();
}  // namespace detail

}  // namespace quillmar::logger

#define QM_LOG_AT(level, ...)                                                                   \
    do {                                                                                        \
        if (::quillmar::logger::enabled(level)) {                                               \
            ::quillmar::logger::write(level, LOG_TARGET, ::fmt::format(__VA_ARGS__));           \
        }                                                                                       \
    } while (0)
#define QM_ERROR(...) QM_LOG_AT(::quillmar::logger::Level::Error, __VA_ARGS__)
#define QM_WARN(...) QM_LOG_AT(::quillmar::logger::Level::Warn, __VA_ARGS__)
#define QM_INFO(...) QM_LOG_AT(::quillmar::logger::Level::Info, __VA_ARGS__)
#define QM_DEBUG(...) QM_LOG_AT(::quillmar::logger::Level::Debug, __VA_ARGS__)
#define QM_TRACE(...) QM_LOG_AT(::quillmar::logger::Level::Trace, __VA_ARGS__)
