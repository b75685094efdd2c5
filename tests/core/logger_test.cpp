/*
 * Checks the logger, from formatting single lines up to an installed logger that writes to a file
 * and to standard output. format_log_line and parse_level are tested as pure functions with a
 * fixed clock time. The LoggerInstall tests run detail::install, log through the QM_ macros, and
 * call detail::uninstall_for_tests before reading the file. A second install fails while one is
 * active, so every install here is paired with an uninstall. The last test checks how log_folder
 * picks its folder from overridden user folders.
 */
#include "logger.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/runtime.hpp"
#include "core/user_folders.hpp"
#include "core/test_folder.hpp"

namespace quillmar::logger {
namespace {
namespace fs = std::filesystem;
// Lines logged from this file are expected with the target "logger_test", which is this name with
// the library prefix removed, as the formatting cases show.
constexpr std::string_view LOG_TARGET = "quillmar_lib::logger_test";

// Only the clock fields are set. The expected lines start with HH:MM:SS alone, so the zeroed date
// fields never show in them.
std::tm at(int h, int m, int s) {
    std::tm t{};
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

// Reads in binary mode so carriage returns reach the caller unchanged and the check for "\r" below
// can see them. A missing file gives an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LogLine, FileSinkFormat) {
    struct Case {
        const char* name;
        Level level;
        std::string target;
        std::string message;
        std::string expected;
    };
    // The target column is 30 characters wide and right-aligned: "quillmar" (8) gets 22 spaces and
    // "read::events" (12) gets 18. A 31-character target is cut to "..." plus its last 27
    // characters, which is why the expected text is thirty.substr(3).
    const std::string thirty(30, 'a');
    const std::string thirty_one = "b" + thirty;
    const std::vector<Case> cases = {
        {"plain root target", Level::Info, "quillmar", "hello",
         "14:03:07 INFO  " + std::string(22, ' ') + "quillmar hello"},
        {"library prefix removed", Level::Warn, "quillmar_lib::read::events", "x",
         "14:03:07 WARN  " + std::string(18, ' ') + "read::events x"},
        {"deep module", Level::Error, "quillmar_lib::read::inventory::startup", "x",
         "14:03:07 ERROR " + std::string(6, ' ') + "read::inventory::startup x"},
        {"exactly 30 kept whole", Level::Debug, thirty, "m", "14:03:07 DEBUG " + thirty + " m"},
        {"31 shortened", Level::Trace, thirty_one, "m", "14:03:07 TRACE ..." + thirty.substr(3) + " m"},
        {"white space collapsed", Level::Info, "quillmar", "one\n\n  \ttwo ",
         "14:03:07 INFO  " + std::string(22, ' ') + "quillmar one two"},
        {"leading white space and unicode spaces", Level::Info, "quillmar", " \u00a0a\u2003\u3000b\u2028",
         "14:03:07 INFO  " + std::string(22, ' ') + "quillmar a b"},
        {"empty message", Level::Info, "quillmar", " \r\n ", "14:03:07 INFO  " + std::string(22, ' ') + "quillmar "},
        {"malformed UTF-8 replaced", Level::Info, "quillmar", "a\xff" "b",
         "14:03:07 INFO  " + std::string(22, ' ') + "quillmar a\xef\xbf\xbd" "b"},
        {"non-ASCII kept", Level::Info, "quillmar", "caf\xc3\xa9 \xe2\x9c\x93",
         "14:03:07 INFO  " + std::string(22, ' ') + "quillmar caf\xc3\xa9 \xe2\x9c\x93"},
    };
    // The cases also fix the message rules: runs of white space, Unicode spaces included, become
    // one space, and leading and trailing ones are dropped. Invalid bytes become U+FFFD, and an
    // empty message still leaves the space after the target.
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_line(false, c.level, c.target, c.message, at(14, 3, 7)), c.expected) << c.name;
    }
}

TEST(LogLine, StandardOutputColoursWithoutPadding) {
    struct Case {
        Level level;
        std::string code;
        std::string word;
    };
    for (const auto& c : std::vector<Case>{{Level::Error, "31", "ERROR"},
                                           {Level::Warn, "33", "WARN"},
                                           {Level::Info, "36", "INFO"},
                                           {Level::Debug, "35", "DEBUG"},
                                           {Level::Trace, "90", "TRACE"}}) {
        // On standard output the level word is wrapped in a colour code and a reset, with no
        // padding to five characters, but the target is still padded to 30.
        EXPECT_EQ(format_log_line(true, c.level, "quillmar", "m", at(9, 5, 0)),
                  "09:05:00 \x1b[" + c.code + "m" + c.word + "\x1b[0m " + std::string(22, ' ') + "quillmar m")
            << c.word;
    }
}

TEST(LogLevel, ParsesOnlyTheSixWords) {
    struct Case {
        const char* value;
        Level expected;
    };
    // Unset or empty values, unknown words and anything with extra characters give Info. Matching
    // ignores case, and there is no trimming, no "target=level" form and no "warning" alias.
    const std::vector<Case> cases = {
        {nullptr, Level::Info},       {"", Level::Info},           {"debug", Level::Debug},
        {"DEBUG", Level::Debug},      {"DeBuG", Level::Debug},     {"off", Level::Off},
        {"trace", Level::Trace},      {"warn", Level::Warn},       {"error", Level::Error},
        {"INFO", Level::Info},        {"verbose", Level::Info},    {"quillmar=debug", Level::Info},
        {" debug", Level::Info},      {"debug\n", Level::Info},    {"\xff\xfe", Level::Info},
        {"warning", Level::Info},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_level(c.value), c.expected) << (c.value ? c.value : "(unset)");
    }
}

class LoggerInstall : public ::testing::Test {
protected:
    // TearDown runs even after a failed ASSERT, so a test that stops early still uninstalls. It
    // runs before the folder member is destroyed, so the logger is uninstalled before the folder
    // is removed.
    void TearDown() override { detail::uninstall_for_tests(); }
    test::TempFolder folder;
};

TEST_F(LoggerInstall, RotatesAtTenMebibytesExactly) {
    struct Case {
        std::uintmax_t size;
        bool rotated;
    };
    // 10485760 is 10 × 1024 × 1024. At that size the existing log becomes quillmar.log.old,
    // replacing the older one, and a fresh file starts. One byte less and the new lines are
    // appended after the old content.
    for (const auto& c : std::vector<Case>{{10485760, true}, {10485759, false}}) {
        // Each case gets its own subfolder. The logger is uninstalled inside the loop because a
        // second install would fail.
        fs::path logs = folder.path() / std::to_string(c.size);
        fs::create_directories(logs);
        { std::ofstream(logs / "quillmar.log.old") << "older"; }
        { std::ofstream(logs / "quillmar.log"); }
        // resize_file fills the empty log with zero bytes up to the wanted size.
        fs::resize_file(logs / "quillmar.log", c.size);

        ASSERT_TRUE(detail::install(logs, "info", false));
        QM_INFO("after start");
        detail::uninstall_for_tests();

        std::string current = read_all(logs / "quillmar.log");
        if (c.rotated) {
            EXPECT_EQ(fs::file_size(logs / "quillmar.log.old"), c.size);
            EXPECT_NE(current.find("Logger initialized successfully with level: INFO\n"), std::string::npos);
            EXPECT_NE(current.find("after start\n"), std::string::npos);
            // Under 1000 bytes means the fresh file holds only the new lines.
            EXPECT_LT(current.size(), 1000u);
        } else {
            EXPECT_EQ(read_all(logs / "quillmar.log.old"), "older");
            EXPECT_GT(current.size(), c.size);
            // Searching from offset c.size shows the new line comes after the kept bytes.
            EXPECT_NE(current.find("after start\n", c.size), std::string::npos);
        }
    }
}

TEST_F(LoggerInstall, FileGetsPlainLinesAndIsPrivate) {
    // The nested folders don't exist yet, so install has to create them.
    ASSERT_TRUE(detail::install(folder.path() / "new" / "logs", "debug", false));
    QM_DEBUG("two\twords");
    QM_TRACE("not written");
    detail::uninstall_for_tests();
    fs::path file = folder.path() / "new" / "logs" / "quillmar.log";
    std::string text = read_all(file);
    // The startup line uses the target "logger" (6 characters plus 24 spaces), and test lines use
    // "logger_test" (11 plus 19). The tab in the message collapses to one space.
    EXPECT_NE(text.find(" INFO  " + std::string(24, ' ') + "logger Logger initialized successfully with level: DEBUG\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" DEBUG " + std::string(19, ' ') + "logger_test two words\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("not written"), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The file must be readable and writable by its owner only, and its folder must be open to the
    // owner only.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(LoggerInstall, StandardOutputGetsColouredLines) {
    testing::internal::CaptureStdout();
    // Passing true also writes coloured lines to standard output, while the file still gets plain
    // ones.
    ASSERT_TRUE(detail::install(folder.path(), "warn", true));
    QM_WARN("careful\n now");
    QM_INFO("hidden");
    detail::uninstall_for_tests();
    std::string out = testing::internal::GetCapturedStdout();
    // The newline and the space after it become a single space.
    EXPECT_NE(out.find(" \x1b[33mWARN\x1b[0m " + std::string(19, ' ') + "logger_test careful now\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    EXPECT_NE(read_all(folder.path() / "quillmar.log").find(" WARN  " + std::string(19, ' ') + "logger_test careful now\n"),
              std::string::npos);
}

TEST_F(LoggerInstall, OffWritesNothingAndSecondInstallFails) {
    // With "off" nothing is enabled, not even errors, and the failed second install below leaves
    // that level as it was.
    ASSERT_TRUE(detail::install(folder.path(), "off", false));
    QM_ERROR("hidden");
    EXPECT_FALSE(enabled(Level::Error));
    auto second = detail::install(folder.path(), "trace", false);
    EXPECT_FALSE(second);
    EXPECT_FALSE(enabled(Level::Error));
    detail::uninstall_for_tests();
    EXPECT_EQ(read_all(folder.path() / "quillmar.log"), "");
}

TEST_F(LoggerInstall, UnusableFolderFallsBackToStandardOutput) {
    fs::path blocker = folder.path() / "file";
    { std::ofstream(blocker) << "x"; }
    testing::internal::CaptureStderr();
    // The parent is a regular file, so the folder can't be made. Install still succeeds and writes
    // one warning to standard error.
    auto installed = detail::install(blocker / "logs", "info", false);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(installed);
    EXPECT_EQ(err, "WARN: Failed to create log directory " + (blocker / "logs").string() +
                       ": Not a directory (os error 20) -- continuing with stdout-only logging\n");
}

TEST_F(LoggerInstall, ALinkOrFifoInPlaceOfTheLogFileIsNotWrittenThrough) {
    const fs::path outside = folder.path() / "outside";
    { std::ofstream(outside) << "kept"; }
    fs::create_directories(folder.path() / "linked");
    fs::create_symlink(outside, folder.path() / "linked" / "quillmar.log");
    fs::create_directories(folder.path() / "fifo");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo" / "quillmar.log").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* reason;
    };
    // Both the symbolic link and the FIFO must make opening the log fail with a warning while
    // logging continues, and the outside file keeps its content. Each case's reason is the system
    // error code expected in that warning.
    for (const auto& c : {Case{"linked", "(os error 40)"}, Case{"fifo", "(os error 6)"}}) {
        testing::internal::CaptureStderr();
        // Opening a FIFO with no reader for writing would wait without the no-blocking open.
        auto installed = detail::install(folder.path() / c.name, "info", false);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(installed) << c.name;
        QM_INFO("not to the outside");
        detail::uninstall_for_tests();
        EXPECT_NE(err.find("WARN: Failed to open log file " + (folder.path() / c.name / "quillmar.log").string()),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    EXPECT_EQ(read_all(outside), "kept");
}

TEST_F(LoggerInstall, FatalFailureOnAnyThreadLogsPanicLine) {
    ASSERT_TRUE(detail::install(folder.path(), "info", false));
    // The thread's uncaught exception makes join report failure. It is logged as a PANIC line
    // carrying the runtime's own source location and the exception text.
    auto thread = runtime::start_thread("boom", [] { throw std::runtime_error("it broke"); });
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->join());
    // A report with no message is logged as "no message", and its path is shown from "src/" on.
    runtime::report_fatal({"/somewhere/src/store/files.cpp", 12, std::nullopt});
    detail::uninstall_for_tests();
    std::string text = read_all(folder.path() / "quillmar.log");
    EXPECT_NE(text.find(" ERROR " + std::string(24, ' ') + "logger PANIC at src/core/runtime.cpp:"), std::string::npos)
        << text;
    EXPECT_NE(text.find(": it broke\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PANIC at src/store/files.cpp:12: no message\n"), std::string::npos) << text;
}

TEST(LogFolder, FollowsTheLocalDataFolderOrTheTemporaryFolder) {
    using namespace user_folders;
    // The log folder is com.quillmar/logs under the local data folder. When that lookup fails it
    // is Quillmar/logs under the temporary folder, and when both fail it is an empty path.
    set_known_folder_override(KnownFolder::LocalAppData, [] { return Result<fs::path>(fs::path("/home/u/.local/share")); });
    EXPECT_EQ(log_folder(), fs::path("/home/u/.local/share/com.quillmar/logs"));
    set_known_folder_override(KnownFolder::LocalAppData, [] { return Result<fs::path>(fail("unavailable")); });
    set_temp_folder_override([] { return Result<fs::path>(fs::path("/run/user/5")); });
    EXPECT_EQ(log_folder(), fs::path("/run/user/5/Quillmar/logs"));
    set_temp_folder_override([] { return Result<fs::path>(fail("not private")); });
    EXPECT_EQ(log_folder(), fs::path());
    // Clearing the overrides lets later tests see the real folders again.
    set_known_folder_override(KnownFolder::LocalAppData, std::nullopt);
    set_temp_folder_override(std::nullopt);
}

}  // namespace
}  // namespace quillmar::logger
