/*
 * Checks the store's file layer: where the data folder goes, UTC timestamps for file names, atomic
 * replacement through a temporary file and a rename, reading and appending JSON-lines files, and
 * the refusal of links and FIFOs below the data folder. The AtomicWrite fixture swaps the store's
 * pause and rename hooks through testing::set_pause and testing::set_rename, so retries are
 * counted without real sleeps. TearDown clears both hooks; without that, later tests would still
 * run through the fakes. Most tests drive a table of cases through one loop and tag every
 * expectation with the case name, so a failure says which row broke.
 */
#include "store/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <future>
#include <fstream>
#include <sstream>

#include "core/test_folder.hpp"
#include "core/user_folders.hpp"
#include "ended_process.hpp"
#include "logger.hpp"
#include "store/export.hpp"
#include "store/flag.hpp"
#include "store/machine.hpp"
#include "polling.hpp"
#include "store/settings.hpp"
#include "store/verify.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {
namespace fs = std::filesystem;
using logger::CaptureLog;
using logger::Level;

// Reads in binary mode so CR bytes survive and comparisons are byte for byte; if the file cannot
// be opened, nothing is inserted and the result is an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the bytes exactly as given and truncates earlier content, so tests can plant partial or
// damaged files. No folder is created here, so the parent must already exist.
void write_raw(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Collects bare file names and sorts them, because directory_iterator order is unspecified;
// comparing with a one-name vector proves no temporary file was left beside the target.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

// The overrides are process-wide, so the reset at the end is needed. The EXPECTs above do not
// abort the test, so the reset always runs.
TEST(DataFolder, LocalAppDataOrTemporaryFolder) {
    using namespace user_folders;
    // With the local app data override in place, the data folder is that base plus
    // com.quillmar/data. When it fails, the temporary folder plus Quillmar is used.
    set_known_folder_override(KnownFolder::LocalAppData, [] { return Result<fs::path>(fs::path("/home/ann/.local/share")); });
    EXPECT_EQ(compute_data_folder(), fs::path("/home/ann/.local/share/com.quillmar/data"));
    set_known_folder_override(KnownFolder::LocalAppData, [] { return Result<fs::path>(fail("no home")); });
    set_temp_folder_override([] { return Result<fs::path>(fs::path("/run/user/1000")); });
    EXPECT_EQ(compute_data_folder(), fs::path("/run/user/1000/Quillmar"));
    // No private temporary folder either: nothing is handed out.
    set_temp_folder_override([] { return Result<fs::path>(fail("not private")); });
    EXPECT_EQ(compute_data_folder(), fs::path());
    // Passing nullopt restores the real lookups for every test that runs after this one.
    set_known_folder_override(KnownFolder::LocalAppData, std::nullopt);
    set_temp_folder_override(std::nullopt);

    // The evidence path joins the data folder, "machines", the machine id and evidence.jsonl, with
    // no check on the id's shape.
    EXPECT_EQ(evidence_path("/d", "0123456789abcdef0123456789abcdef"),
              fs::path("/d/machines/0123456789abcdef0123456789abcdef/evidence.jsonl"));
}

TEST(FileNameTime, UtcWithMilliseconds) {
    using namespace std::chrono;
    // The extra 999 microseconds are dropped, not rounded: 123.999 ms shows as 123 in the name,
    // which is date, T, time, milliseconds and Z.
    auto when = sys_days{year{2026} / 12 / 12} + hours{10} + minutes{50} + seconds{45} + milliseconds{123} +
                microseconds{999};
    EXPECT_EQ(file_name_time(time_point_cast<system_clock::duration>(when)), "20261212T105045123Z");
}

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // Records each pause the store asks for instead of sleeping, so retry tests finish at once
        // and can check both the count and the length of every pause.
        testing::set_pause([this](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    }
    void TearDown() override {
        testing::set_pause(std::nullopt);
        testing::set_rename(std::nullopt);
    }
    // Refuses the first `refusals` renames with `code`, then renames for real.
    void refuse(int refusals, int code) {
        // The source path is recorded before deciding, so temp_names.size() counts every attempt,
        // refused ones included. With refusals = 2, calls 1 and 2 return `code`, call 3 renames
        // for real and returns 0 or errno.
        testing::set_rename([this, refusals, code](const fs::path& from, const fs::path& to) {
            temp_names.push_back(from);
            if (static_cast<int>(temp_names.size()) <= refusals) return code;
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        });
    }
    test::TempFolder folder;
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<fs::path> temp_names;
};

TEST_F(AtomicWrite, WritesNewFilePrivatelyAndNamesTemporaryFilesByCounter) {
    // With no refusals, the hook still records the temporary names, which the checks below
    // inspect.
    refuse(0, 0);
    fs::path target = folder.path() / "sub" / "settings.json";
    ASSERT_TRUE(write_file_atomic({folder.path(), target}, "{\"a\":1}"));
    ASSERT_TRUE(write_file_atomic({folder.path(), target}, "second"));
    EXPECT_EQ(read_all(target), "second");
    EXPECT_EQ(entries(target.parent_path()), std::vector<fs::path>{"settings.json"});
    // A newly created file is owner read/write only, and the folder the write created for it is
    // owner-only (0700).
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(target.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_EQ(temp_names.size(), 2u);
    std::string prefix = "settings.json.tmp-" + std::to_string(::getpid()) + "-";
    std::string first = temp_names[0].filename().string();
    std::string second = temp_names[1].filename().string();
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    ASSERT_EQ(second.rfind(prefix, 0), 0u) << second;
    // The counter after the process id goes up by exactly one from one write to the next, so it is
    // not restarted per write.
    EXPECT_EQ(std::stoull(second.substr(prefix.size())), std::stoull(first.substr(prefix.size())) + 1);
    // The temporary file sits in the target's own folder, so the final rename never crosses file
    // systems.
    EXPECT_EQ(temp_names[0].parent_path(), target.parent_path());
    // Nothing was refused, so no pause was asked for.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(AtomicWrite, RetriesOnlyAccessDenied) {
    // refusals: renames refused before a real one; attempts: rename calls expected; pauses: pauses
    // expected between attempts.
    struct Case {
        const char* name;
        int refusals;
        int code;
        bool succeeds;
        std::size_t attempts;
        std::size_t pauses;
    };
    // Trace: "denied five times" gives 5 attempts with 4 pauses of 50 ms and then fails. "Denied
    // four times then done" succeeds on the fifth try, so five attempts is the limit. Any code
    // other than EACCES fails after one attempt with no pause.
    const std::vector<Case> cases = {
        {"denied five times", 5, EACCES, false, 5, 4},
        {"denied twice then done", 2, EACCES, true, 3, 2},
        {"denied four times then done", 4, EACCES, true, 5, 4},
        {"other error", 1, EXDEV, false, 1, 0},
        {"busy is not denied", 1, EBUSY, false, 1, 0},
    };
    for (const auto& c : cases) {
        // The target name comes from the case's index, found by pointer difference, so each case
        // starts from its own file holding "old".
        fs::path target = folder.path() / (std::string("t-") + std::to_string(&c - cases.data()));
        write_raw(target, "old");
        temp_names.clear();
        pauses.clear();
        refuse(c.refusals, c.code);
        auto written = write_file_atomic({folder.path(), target}, "new");
        EXPECT_EQ(written.has_value(), c.succeeds) << c.name;
        EXPECT_EQ(temp_names.size(), c.attempts) << c.name;
        EXPECT_EQ(pauses.size(), c.pauses) << c.name;
        for (auto p : pauses) EXPECT_EQ(p, std::chrono::milliseconds(50)) << c.name;
        EXPECT_EQ(read_all(target), c.succeeds ? "new" : "old") << c.name;
        // The first recorded name is this write's temporary file. Whether the write succeeded or
        // failed, it must not remain.
        EXPECT_FALSE(fs::exists(temp_names.front())) << c.name;
        if (!c.succeeds) {
            // On failure, the alternate text names the target and the OS message of the code the
            // rename returned.
            EXPECT_EQ(written.error().alternate(),
                      "Failed to replace " + target.string() + ": " + Error::os(c.code).message)
                << c.name;
        }
    }
}

// Stale temporary files of this target are removed by the next write. A counter above what this
// process has handed out, such as self-99999999999, must come from an earlier process that had the
// same id. A counter already handed out, such as self-0, may still belong to a running write, so
// it stays.
TEST_F(AtomicWrite, TemporaryFilesOfTheTargetThatNoWriteCanStillUseAreRemoved) {
    const fs::path target = folder.path() / "token.bin";
    // This first write makes sure this process has handed out at least counter 0, so the self-0
    // case counts as in use.
    ASSERT_TRUE(write_file_atomic({folder.path(), target}, "first"));  // this process has handed out a number
    // The cases treat this id as one whose process has ended, so its temporary files are removed.
    const std::string dead = std::to_string(quillmar::testing::ended_process());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool stays;
        const char* why;
    };
    // Names that don't match target.tmp-pid-counter exactly are kept: a missing counter, an empty
    // pid, or trailing text after the counter. The largest 64-bit value as a counter still parses.
    const std::vector<Case> cases = {
        {"token.bin.tmp-" + dead + "-0", false, "its process has ended"},
        {"token.bin.tmp-" + dead + "-18446744073709551615", false, "its process has ended"},
        {"token.bin.tmp-" + self + "-99999999999", false, "an earlier process of this id; not a number handed out"},
        {"token.bin.tmp-" + self + "-0", true, "a number this process handed out: a write may still use it"},
        {"token.bin.tmp-1-0", true, "its process runs"},
        {"other.json.tmp-" + dead + "-0", true, "another file's: its own next write sees to it"},
        {"token.bin.tmp-" + dead, true, "not a temporary name"},
        {"token.bin.tmp--" + dead + "-0", true, "not a temporary name"},
        {"token.bin.tmp-" + dead + "-0x", true, "not a temporary name"},
    };
    for (const auto& c : cases) write_raw(folder.path() / c.name, "partial");
    // A folder with a removable-looking name must survive, because only regular files are removed.
    fs::create_directory(folder.path() / ("token.bin.tmp-" + dead + "-7"));
    ASSERT_TRUE(write_file_atomic({folder.path(), target}, "second"));
    EXPECT_EQ(read_all(target), "second");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder.path() / c.name), c.stays) << c.name << ": " << c.why;
    EXPECT_TRUE(fs::is_directory(folder.path() / ("token.bin.tmp-" + dead + "-7"))) << "only files are removed";
}

TEST_F(AtomicWrite, ParentThatIsAFileFails) {
    write_raw(folder.path() / "plain", "x");
    auto written = write_file_atomic({folder.path(), folder.path() / "plain" / "inner" / "f.json"}, "x");
    ASSERT_FALSE(written);
    // The message names the first folder that could not be created, and the OS error is attached
    // as the cause.
    EXPECT_EQ(written.error().message, "Failed to create folder " + (folder.path() / "plain" / "inner").string());
    ASSERT_TRUE(written.error().cause);
    EXPECT_EQ(written.error().cause->message, "File exists (os error 17)");
}

TEST(JsonLines, Reading) {
    // content nullopt means no file is written; skipped is the number of unreadable lines,
    // reported in one warning.
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        std::vector<nlohmann::json> expected;
        std::size_t skipped;
    };
    using nlohmann::json;
    // A missing file reads as empty without an error. The bytes that make a line blank on their
    // own make it unreadable when a value follows them. A lone CR at the end is kept and parsed as
    // JSON white space.
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, {}, 0},
        {"empty file", "", {}, 0},
        {"blank lines", "\n \n\t\r\n\xc2\xa0\xe3\x80\x80\n", {}, 0},
        {"objects with LF and CRLF", "{\"a\":1}\r\n{\"a\":2}\n{\"a\":3}", {json{{"a", 1}}, json{{"a", 2}}, json{{"a", 3}}}, 0},
        {"any JSON value", "7\n\"s\"\n[1,2]\nnull\n", {json(7), json("s"), json::array({1, 2}), json(nullptr)}, 0},
        {"white space around a value", "  {\"a\":1}\t\n", {json{{"a", 1}}}, 0},
        {"lone CR at the very end stays and is JSON white space", "{\"a\":1}\r", {json{{"a", 1}}}, 0},
        {"unreadable lines counted once", "{\n{\"a\":1}\n{\"b\":2} x\n\xc2\xa0{}\n", {json{{"a", 1}}}, 3},
        {"byte-order mark makes a line unreadable", "\xef\xbb\xbf{\"a\":1}\n{\"a\":2}\n", {json{{"a", 2}}}, 1},
        {"deep nesting does not crash", std::string(100000, '[') + "\n1\n", {json(1)}, 1},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        fs::path path = folder.path() / "evidence.jsonl";
        if (c.content) write_raw(path, *c.content);
        CaptureLog log;
        auto values = test::json_line_values(path);
        ASSERT_TRUE(values) << c.name;
        EXPECT_EQ(*values, c.expected) << c.name;
        auto records = log.records();
        // Unreadable lines produce exactly one warning with their total count, never one warning
        // per line, and a clean read logs nothing.
        if (c.skipped == 0) {
            EXPECT_TRUE(records.empty()) << c.name;
        } else {
            ASSERT_EQ(records.size(), 1u) << c.name;
            EXPECT_EQ(records[0].level, Level::Warn);
            EXPECT_EQ(records[0].target, "quillmar_lib::store::files");
            EXPECT_EQ(records[0].message,
                      "[Store] Skipped " + std::to_string(c.skipped) + " unreadable line(s) in " + path.string())
                << c.name;
        }
    }
}

TEST(JsonLines, ReadingFailures) {
    test::TempFolder folder;
    fs::path bad = folder.path() / "bad.jsonl";
    // Invalid UTF-8 inside a value fails the whole read, unlike a line that is merely not JSON,
    // which is skipped.
    write_raw(bad, "{\"a\":\"\xff\"}\n");
    auto values = test::json_line_values(bad);
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error().alternate(), "Failed to read " + bad.string() + ": stream did not contain valid UTF-8");

    // Reading a folder reports the OS error instead of an empty list.
    auto folder_values = test::json_line_values(folder.path());
    ASSERT_FALSE(folder_values);
    EXPECT_EQ(folder_values.error().alternate(),
              "Failed to read " + folder.path().string() + ": Is a directory (os error 21)");
}

TEST(JsonLines, AppendRepairsTheLastLine) {
    struct Case {
        // before nullopt means no file; after is the exact expected bytes; cut is how many bytes
        // were removed from an unfinished last line, or nullopt if none were.
        const char* name;
        std::optional<std::string> before;
        std::string after;
        std::optional<std::size_t> cut;
    };
    const std::string entry = "{\"entry\":1,\"hash\":\"abc\"}";
    // Trace: entry + "\n" + its first 10 bytes loses those 10 bytes before the two lines go on. A
    // complete value without a line end only gets a "\n" added. A tail of white space only, or one
    // that is not UTF-8, counts as unfinished and is cut.
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, "{\"n\":1}\n{\"n\":2}\n", std::nullopt},
        {"empty file", "", "{\"n\":1}\n{\"n\":2}\n", std::nullopt},
        {"ends with a line feed", entry + "\n", entry + "\n{\"n\":1}\n{\"n\":2}\n", std::nullopt},
        {"complete value without line end", entry, entry + "\n{\"n\":1}\n{\"n\":2}\n", std::nullopt},
        {"complete value with trailing blanks", entry + " \r", entry + " \r\n{\"n\":1}\n{\"n\":2}\n", std::nullopt},
        {"first 10 bytes of an object", entry + "\n" + entry.substr(0, 10), entry + "\n{\"n\":1}\n{\"n\":2}\n", 10},
        {"only an unfinished line", entry.substr(0, 7), "{\"n\":1}\n{\"n\":2}\n", 7},
        {"white space only tail", entry + "\n   ", entry + "\n{\"n\":1}\n{\"n\":2}\n", 3},
        {"tail that is not UTF-8", entry + "\n\"\xff\"", entry + "\n{\"n\":1}\n{\"n\":2}\n", 3},
        {"tail behind a byte-order mark", entry + "\n\xef\xbb\xbf{}", entry + "\n{\"n\":1}\n{\"n\":2}\n", 5},
        {"long unfinished tail", entry + "\n" + std::string(200000, '['), entry + "\n{\"n\":1}\n{\"n\":2}\n", 200000},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        // machines/m is created only when `before` is set, so the missing-file case also checks
        // that append creates the folders.
        fs::path path = folder.path() / "machines" / "m" / "evidence.jsonl";
        if (c.before) {
            fs::create_directories(path.parent_path());
            write_raw(path, *c.before);
        }
        CaptureLog log;
        ASSERT_TRUE(append_json_lines({folder.path(), path}, {"{\"n\":1}", "{\"n\":2}"})) << c.name;
        EXPECT_EQ(read_all(path), c.after) << c.name;
        // The warning is logged once exactly when bytes were cut, and its message gives the byte
        // count and the path.
        EXPECT_EQ(log.count(Level::Warn, "[Store] Cut an unfinished last line"), c.cut ? 1u : 0u) << c.name;
        if (c.cut) {
            EXPECT_EQ(log.records().at(0).message, "[Store] Cut an unfinished last line (" + std::to_string(*c.cut) +
                                                       " bytes) off " + path.string())
                << c.name;
        }
    }
}

TEST(JsonLines, AppendingNothingCreatesNothing) {
    test::TempFolder folder;
    fs::path path = folder.path() / "sub" / "evidence.jsonl";
    // Appending an empty list returns success before any folder is made.
    ASSERT_TRUE(append_json_lines({folder.path(), path}, {}));
    EXPECT_FALSE(fs::exists(path.parent_path()));
    write_raw(folder.path() / "plain", "x");
    // The parent is a regular file, so creating the folder fails and the message names that
    // parent.
    auto blocked = append_json_lines({folder.path(), folder.path() / "plain" / "e.jsonl"}, {"1"});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "Failed to create folder " + (folder.path() / "plain").string());
    // The data folder is given as the temporary folder's parent, so the target is the temporary
    // folder itself and the failure comes from opening a folder.
    auto opened = append_json_lines({folder.path().parent_path(), folder.path()}, {"1"});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().alternate(), "Failed to open " + folder.path().string() + ": Is a directory (os error 21)");
}

// Runs `work` and fails the test instead of hanging when it blocks; a FIFO it
// waits on is released by opening its other end.
template <class F>
auto without_blocking(const fs::path& fifo, F work) {
    // Runs on its own thread so an open that blocks on a FIFO can't hang the test thread.
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(polling::DEADLINE) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << fifo;
        // Opening the FIFO for reading and writing without blocking gives the stuck open a
        // partner, so the work can return before the descriptor is closed.
        int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        done.wait();
        ::close(fd);
    }
    return done.get();
}

TEST(StoreFiles, LinksAndFifosInTheDataFolderAreNeitherFollowedNorWaitedOn) {
    test::TempFolder folder, outside;
    const fs::path target = outside.path() / "target";
    write_raw(target, "outside\n");
    const fs::path link = folder.path() / "link.jsonl";
    const fs::path fifo = folder.path() / "fifo.jsonl";
    fs::create_symlink(target, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Through both the link and the FIFO, appending and reading must fail without following the
    // link or waiting on the FIFO. The file outside stays unchanged.
    for (const fs::path& path : {link, fifo}) {
        auto appended = without_blocking(fifo, [&] { return append_json_lines({folder.path(), path}, {"{\"n\":1}"}); });
        EXPECT_FALSE(appended) << path;
        auto read = without_blocking(fifo, [&] { return test::json_line_values(path); });
        EXPECT_FALSE(read) << path;
    }
    EXPECT_EQ(read_all(target), "outside\n");

    // The settings document and its damaged copy.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797072645123));
    // settings.json holds a non-object, so saving tries to copy it aside under a name stamped with
    // file_name_time(when). A link is planted at exactly that name, so the copy fails with a
    // warning, the save still succeeds, and the outside file is not written through.
    write_raw(folder.path() / "settings.json", "[]");
    const fs::path copy = folder.path() / "settings.corrupt-20261212T105045123Z.json";
    fs::create_symlink(target, copy);
    CaptureLog log(Level::Warn);
    ASSERT_TRUE(save_settings_text(folder.path(), "{}", when));
    EXPECT_EQ(log.count(Level::Warn, "[Store] settings.json was not a JSON object and the copy failed: "), 1u);
    EXPECT_EQ(read_all(target), "outside\n");
    fs::remove(folder.path() / "settings.json");
    // With settings.json replaced by a FIFO, the read must fail instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((folder.path() / "settings.json").c_str(), 0600), 0);
    auto settings = without_blocking(folder.path() / "settings.json", [&] { return read_settings_text(folder.path()); });
    EXPECT_FALSE(settings);
}

TEST(StoreFiles, AFolderBelowTheDataFolderThatIsALinkIsNeverFollowed) {
    test::TempFolder data, outside, exports;
    const fs::path machine = data.path() / "machines" / test::MACHINE;
    fs::create_directories(machine.parent_path());
    // The machine folder is a link to a folder outside the data folder, so every operation below
    // must refuse it.
    fs::create_symlink(outside.path(), machine);
    write_raw(outside.path() / "evidence.jsonl", "outside\n");
    const fs::path log = test::log_path(data.path());
    const std::string refused = machine.string() + " is a link";

    struct Case {
        const char* name;
        std::function<std::optional<Error>()> run;  // the failure, or nothing when it succeeded
    };
    // Turns any result into its error or nullopt, so operations with different result types fit
    // one std::function.
    auto failure = [](const auto& result) { return result ? std::nullopt : std::optional<Error>(result.error()); };
    const std::vector<Case> cases = {
        {"flag", [&] { return failure(append_flag(data.path(), test::MACHINE, test::make_event(1), test::at_ms(1))); }},
        {"flagged list", [&] { return failure(load_flagged_events(data.path(), test::MACHINE)); }},
        {"verify", [&] { return failure(verify_evidence_file(data.path(), test::MACHINE)); }},
        {"export", [&] { return failure(export_evidence_files(data.path(), test::MACHINE, exports.path(), test::at_ms(1))); }},
        {"append", [&] { return failure(append_json_lines({data.path(), log}, {"{}"})); }},
        {"atomic write", [&] { return failure(write_file_atomic({data.path(), log}, "{}\n")); }},
        {"machine folder", [&] { return failure(create_private_folders({data.path(), machine})); }},
    };
    for (const auto& c : cases) {
        auto error = c.run();
        ASSERT_TRUE(error) << c.name << " went through the link";
        const std::string shown = error->alternate();
        // Compares only the tail of the shown text. The std::min keeps substr in range when the
        // text is shorter than `refused`; the comparison then fails instead of throwing.
        EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), refused.size())), refused) << c.name << ": " << shown;
    }
    EXPECT_EQ(entries(outside.path()), std::vector<fs::path>{"evidence.jsonl"});
    EXPECT_EQ(read_all(outside.path() / "evidence.jsonl"), "outside\n");
    EXPECT_TRUE(fs::is_empty(exports.path()));

    // The data folder itself may be reached through a link of the user's own.
    test::TempFolder linked;
    fs::create_symlink(data.path(), linked.path() / "data");
    // Removing the machine link lets the machine folder be created for real inside `data`.
    fs::remove(machine);
    const fs::path through = linked.path() / "data";
    ASSERT_TRUE(append_flag(through, test::MACHINE, test::make_event(1), test::at_ms(1)));
    auto report = verify_evidence_file(through, test::MACHINE);
    ASSERT_TRUE(report) << report.error().alternate();
    EXPECT_EQ(report->entries, 1u);
    // symlink_status does not follow links, so this checks that the log written through the linked
    // data folder is a real file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
}

}  // namespace
}  // namespace quillmar::store
