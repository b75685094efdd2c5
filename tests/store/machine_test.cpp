/*
 * Tests the machine identity: the id's shape, the strict machine.json format and its creation-time
 * text, and load_or_create_machine_id, which creates, reads back or recovers the file. Recovery
 * keeps the damaged bytes in one machine.json.broken-* copy. It reuses the sole machine folder
 * only when exactly one qualifies, and otherwise makes a new id; a link is never taken as a folder
 * or file. Later tests drive prepare_data_folder and the cached current_machine_id through testing
 * hooks, and each resets the data folder and cache at its end so no state reaches the next test.
 */
#include "store/machine.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/test_folder.hpp"
#include "ended_process.hpp"
#include "logger.hpp"
#include "store/erase.hpp"
#include "store/files.hpp"
#include "store/flag.hpp"
#include "store/verify.hpp"

namespace quillmar::store {
namespace {
namespace fs = std::filesystem;
using logger::CaptureLog;
using logger::Level;

// UPPER and LOWER spell the same id in two cases, and only LOWER has the accepted shape; OTHER is
// a second valid id different from LOWER.
const std::string UPPER = "0123456789ABCDEF0123456789ABCDEF";
const std::string LOWER = "0123456789abcdef0123456789abcdef";
const std::string OTHER = "fedcba9876543210fedcba9876543210";

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_raw(const fs::path& path, std::string_view bytes) {
    // Truncates and writes the bytes exactly as given, so tests can plant empty, non-UTF-8 or
    // white-space-only files.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lists the backup copies that recovery leaves beside machine.json; rfind at position 0 acts as a
// prefix test.
std::vector<std::string> broken_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        auto name = e.path().filename().string();
        if (name.rfind("machine.json.broken-", 0) == 0) found.push_back(name);
    }
    return found;
}

TEST(MachineId, Shape) {
    EXPECT_TRUE(is_machine_id(LOWER));
    EXPECT_FALSE(is_machine_id(UPPER));
    EXPECT_FALSE(is_machine_id(LOWER.substr(1)));
    EXPECT_FALSE(is_machine_id(LOWER + "0"));
    EXPECT_FALSE(is_machine_id("0123456789abcdef0123456789abcdeg"));
    // New ids follow the random UUID layout without dashes: position 12 holds version digit 4 and
    // position 16 one of 8, 9, a or b.
    for (int i = 0; i < 50; ++i) {
        std::string id = new_machine_id();
        ASSERT_TRUE(is_machine_id(id)) << id;
        EXPECT_EQ(id[12], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    }
    EXPECT_NE(new_machine_id(), new_machine_id());
}

TEST(MachineFileFormat, ParsesStrictly) {
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    // machine.json may be an object or a three-element array. v must be a non-negative integer
    // below 2^32, and a repeat of v is refused while repeated or nested unknown keys are not.
    // Extra keys and an empty createdAt are accepted, but trailing text, a mark or invalid UTF-8
    // anywhere are refused.
    const std::vector<Case> cases = {
        {"written form", "{\n  \"v\": 1,\n  \"machineId\": \"" + LOWER + "\",\n  \"createdAt\": \"x\"\n}\n", true},
        {"v 7, empty time and extra key", "{\"v\":7,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\",\"x\":[1]}", true},
        {"array form", "[1,\"" + LOWER + "\",\"t\"]", true},
        {"array of four", "[1,\"" + LOWER + "\",\"t\",4]", false},
        {"duplicate key", "{\"v\":1,\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", false},
        {"duplicate unknown key is fine", "{\"x\":1,\"x\":2,\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", true},
        {"nested duplicate is fine", "{\"x\":{\"v\":1},\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", true},
        {"missing createdAt", "{\"v\":1,\"machineId\":\"" + LOWER + "\"}", false},
        {"negative v", "{\"v\":-1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", false},
        {"fractional v", "{\"v\":1.5,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", false},
        {"v above 32 bits", "{\"v\":4294967296,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", false},
        {"huge v", "{\"v\":1e400,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", false},
        {"id not a string", "{\"v\":1,\"machineId\":5,\"createdAt\":\"\"}", false},
        {"trailing text", "{\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"} x", false},
        {"empty", "", false},
        {"white space", " \n\t", false},
        {"not UTF-8 in a string", "{\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\xff\"}", false},
        {"byte order mark", "\xef\xbb\xbf{\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_machine_file(c.bytes).has_value(), c.readable) << c.name;
    }
}

TEST(MachineFileFormat, CreatedAtFraction) {
    using namespace std::chrono;
    auto base = sys_days{year{2026} / 12 / 12} + hours{10} + minutes{50} + seconds{45};
    struct Case {
        nanoseconds extra;
        const char* expected;
    };
    // No fraction is printed for zero. Otherwise the fraction takes the shortest of 3, 6 or 9
    // digits that holds it: 120 ms prints .120, 123456 µs .123456, and 123456700 ns all nine
    // digits. The offset is always +00:00.
    for (const auto& c : std::vector<Case>{{nanoseconds{0}, "2026-12-12T10:50:45+00:00"},
                                           {milliseconds{120}, "2026-12-12T10:50:45.120+00:00"},
                                           {microseconds{123456}, "2026-12-12T10:50:45.123456+00:00"},
                                           {nanoseconds{123456700}, "2026-12-12T10:50:45.123456700+00:00"}}) {
        EXPECT_EQ(created_at_text(time_point_cast<system_clock::duration>(base + c.extra)), c.expected);
    }
}

// Each test gets a fresh temporary folder; data() is the store root and machine.json sits directly
// in it.
class MachineIdentity : public ::testing::Test {
protected:
    fs::path data() const { return folder.path() / "data"; }
    fs::path machine_json() const { return data() / "machine.json"; }
    void make_machine_folders(std::initializer_list<std::string> names) {
        for (const auto& n : names) fs::create_directories(data() / "machines" / n);
    }
    test::TempFolder folder;
};

TEST_F(MachineIdentity, FirstRunIgnoresMachineFoldersAndWritesTheFile) {
    fs::create_directories(data());
    // With no machine.json, an existing machine folder is not reused; only recovery of a damaged
    // file reuses one.
    make_machine_folders({LOWER});
    CaptureLog log;
    auto id = load_or_create_machine_id(data());
    ASSERT_TRUE(id);
    EXPECT_NE(*id, LOWER);
    EXPECT_EQ(log.count(Level::Info, "[Store] Created a new machine id"), 1u);
    EXPECT_EQ(log.records().at(0).target, "quillmar_lib::store::machine");

    // The new file is the pretty form: five LF-ended lines with keys v, machineId, createdAt in
    // that order, a createdAt ending in +00:00, and a final "}\n".
    std::string text = read_all(machine_json());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.rfind("{\n  \"v\": 1,\n  \"machineId\": \"" + *id + "\",\n  \"createdAt\": \"", 0), 0u) << text;
    EXPECT_NE(text.find("+00:00\"\n}\n"), std::string::npos) << text;

    // Reads back unchanged, without writing or logging.
    auto before = fs::last_write_time(machine_json());
    CaptureLog quiet;
    EXPECT_EQ(load_or_create_machine_id(data()).value(), *id);
    EXPECT_TRUE(quiet.records().empty());
    EXPECT_EQ(fs::last_write_time(machine_json()), before);
}

TEST_F(MachineIdentity, AcceptedFileIsNotRewritten) {
    fs::create_directories(data());
    // A file that parses is returned as is, even with another v and extra keys, and its bytes stay
    // untouched.
    std::string odd = "{\"v\":7,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\",\"extra\":true}";
    write_raw(machine_json(), odd);
    EXPECT_EQ(load_or_create_machine_id(data()).value(), LOWER);
    EXPECT_EQ(read_all(machine_json()), odd);
}

TEST_F(MachineIdentity, DamagedFileRecovery) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> folders;
        // The folder qualifies only when exactly one entry under machines is a directory named as
        // a valid id. The UPPER folder, "notes" and the loose file do not count.
        bool reuses;  // the one lower-case folder becomes the identity
    };
    const std::string upper_file = "{\"v\":1,\"machineId\":\"" + UPPER + "\",\"createdAt\":\"\"}";
    const std::vector<Case> cases = {
        {"upper-case id, one machine folder", upper_file, {LOWER}, true},
        {"upper-case id, two machine folders", upper_file, {LOWER, OTHER}, false},
        {"upper-case id, no machine folder", upper_file, {}, false},
        {"empty file, one folder among other entries", "", {LOWER, "notes", UPPER}, true},
        {"white space only", " \n", {}, false},
        {"not UTF-8", "\xff\xfe{", {LOWER}, true},
    };
    for (const auto& c : cases) {
        test::TempFolder local;
        fs::path data = local.path() / "data";
        fs::create_directories(data / "machines");
        for (const auto& f : c.folders) fs::create_directories(data / "machines" / f);
        write_raw(data / "machines" / "loose-file", "x");
        write_raw(data / "machine.json", c.content);

        CaptureLog log;
        auto id = load_or_create_machine_id(data);
        ASSERT_TRUE(id) << c.name;
        EXPECT_TRUE(is_machine_id(*id)) << c.name;
        if (c.reuses) {
            EXPECT_EQ(*id, LOWER) << c.name;
            EXPECT_EQ(log.count(Level::Warn, "[Store] machine.json was damaged; reusing the one machine folder"), 1u)
                << c.name;
        } else {
            EXPECT_NE(*id, LOWER) << c.name;
            EXPECT_NE(*id, OTHER) << c.name;
            EXPECT_EQ(log.count(Level::Warn, "[Store] machine.json was damaged; made a new machine id"), 1u) << c.name;
        }
        // Every case leaves exactly one backup holding the damaged bytes and a fresh machine.json
        // that parses and carries the chosen id.
        auto broken = broken_files(data);
        ASSERT_EQ(broken.size(), 1u) << c.name;
        // Only the length of the backup name is checked against a sample, so any fixed-width time
        // stamp passes.
        EXPECT_EQ(broken[0].size(), std::string("machine.json.broken-20261212T105045123Z").size()) << c.name;
        EXPECT_EQ(read_all(data / broken[0]), c.content) << c.name;
        auto rewritten = parse_machine_file(read_all(data / "machine.json"));
        ASSERT_TRUE(rewritten) << c.name;
        EXPECT_EQ(rewritten->machineId, *id) << c.name;
        // No machine folder is removed or moved.
        for (const auto& f : c.folders) EXPECT_TRUE(fs::is_directory(data / "machines" / f)) << c.name;
    }
}

TEST_F(MachineIdentity, UnreadableFileFailsAndIsLeftAlone) {
    // A directory at machine.json makes reading fail with the OS error text and no cause; nothing
    // is renamed or replaced.
    fs::create_directories(machine_json());
    auto id = load_or_create_machine_id(data());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().alternate(), "Failed to read machine.json: Is a directory (os error 21)");
    EXPECT_FALSE(id.error().cause);
    EXPECT_TRUE(fs::is_directory(machine_json()));
    EXPECT_TRUE(broken_files(data()).empty());
}

TEST_F(MachineIdentity, PrepareCreatesFoldersAndCachesTheIdentity) {
    testing::set_data_folder(data());
    testing::reset_machine_id_cache();
    ASSERT_TRUE(prepare_data_folder());
    auto id = current_machine_id();
    ASSERT_TRUE(id);
    EXPECT_TRUE(fs::is_directory(data() / "machines" / *id));
    // prepare_data_folder creates the data folder with owner-only permissions and a machine folder
    // named by the id.
    EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Cached: a later change to the file is not seen, and many threads get one value.
    fs::remove(machine_json());
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = current_machine_id().value_or(""); });
    }
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, *id);
    // With the id cached, preparing again does not rewrite the removed machine.json.
    ASSERT_TRUE(prepare_data_folder());
    EXPECT_FALSE(fs::exists(machine_json()));
    testing::reset_machine_id_cache();
    testing::set_data_folder(std::nullopt);
}

TEST_F(MachineIdentity, AfterDeleteMyDataOnlyAFlagWritesTheIdentityAgain) {
    testing::set_data_folder(data());
    testing::reset_machine_id_cache();
    ASSERT_TRUE(prepare_data_folder());
    const std::string id = current_machine_id().value();
    // erase_my_data takes named paths to remove; afterwards reads of the id, the flags and the
    // evidence must not bring the folder back.
    erase_my_data({{"data", data()}});
    ASSERT_FALSE(fs::exists(data()));

    // Reads leave the deletion as it was.
    EXPECT_EQ(current_machine_id().value(), id);
    EXPECT_TRUE(load_flagged_events(data(), id));
    EXPECT_TRUE(verify_evidence_file(data(), id));
    EXPECT_FALSE(fs::exists(data()));

    // What a flag stores belongs to an identity the next start finds again.
    Json event = {{"id", id + ":System:1"}};
    // Appending a flag recreates the data folder with owner-only permissions and writes the
    // evidence file. Because the same id is found after the cache reset, the append must also have
    // stored machine.json again.
    ASSERT_EQ(append_flag(data(), id, event, std::chrono::system_clock::now()).value(), true);
    EXPECT_TRUE(fs::is_regular_file(evidence_path(data(), id)));
    testing::reset_machine_id_cache();
    EXPECT_EQ(current_machine_id().value(), id);
    EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);
    testing::reset_machine_id_cache();
    testing::set_data_folder(std::nullopt);
}

TEST_F(MachineIdentity, ALinkIsNeverTakenForAMachineFolderOrMachineJson) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& data, const fs::path& outside)> arrange;
        std::string machine_json;  // written unless empty
    };
    const std::string upper_file = "{\"v\":1,\"machineId\":\"" + UPPER + "\",\"createdAt\":\"\"}";
    // Each arrangement puts a link where loading or recovery looks. The id must be new rather than
    // LOWER reached through a linked folder or OTHER through a linked file. The link at
    // machine.json counts as damage, gets a backup and is replaced by a regular file;
    // symlink_status checks this without following links.
    const std::vector<Case> cases = {
        {"the one machine folder is a link",
         [](const fs::path& data, const fs::path& outside) {
             fs::create_directories(data / "machines");
             fs::create_directories(outside / "folder");
             fs::create_symlink(outside / "folder", data / "machines" / LOWER);
         },
         upper_file},
        {"machines is a link to a folder holding one machine folder",
         [](const fs::path& data, const fs::path& outside) {
             fs::create_directories(outside / "machines" / LOWER);
             fs::create_symlink(outside / "machines", data / "machines");
         },
         upper_file},
        {"machine.json is a link",
         [](const fs::path& data, const fs::path& outside) {
             write_raw(outside / "machine.json", "{\"v\":1,\"machineId\":\"" + OTHER + "\",\"createdAt\":\"\"}");
             fs::create_symlink(outside / "machine.json", data / "machine.json");
         },
         ""},
    };
    for (const auto& c : cases) {
        test::TempFolder local, outside;
        const fs::path data = local.path() / "data";
        fs::create_directories(data);
        c.arrange(data, outside.path());
        if (!c.machine_json.empty()) write_raw(data / "machine.json", c.machine_json);

        CaptureLog log;
        auto id = load_or_create_machine_id(data);
        ASSERT_TRUE(id) << c.name << ": " << id.error().alternate();
        EXPECT_NE(*id, LOWER) << c.name;
        EXPECT_NE(*id, OTHER) << c.name;
        EXPECT_EQ(log.count(Level::Warn, "[Store] machine.json was damaged; made a new machine id"), 1u) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "machine.json"))) << c.name;
        EXPECT_EQ(parse_machine_file(read_all(data / "machine.json"))->machineId, *id) << c.name;
        EXPECT_EQ(broken_files(data).size(), 1u) << c.name;
    }
}

TEST_F(MachineIdentity, StartsWhenTheMachineFolderIsALinkAndWritesNothingThrough) {
    // With a valid machine.json, a link at the machine folder or at machines does not stop
    // startup. Only a warning naming the link is logged, nothing is written into the link's
    // target, and the link stays.
    for (const bool whole_machines : {false, true}) {
        test::TempFolder local, outside;
        const fs::path data = local.path() / "data";
        testing::set_data_folder(data);
        testing::reset_machine_id_cache();
        fs::create_directories(data);
        write_raw(data / "machine.json", "{\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}");
        const fs::path link = whole_machines ? data / "machines" : data / "machines" / LOWER;
        fs::create_directories(link.parent_path());
        fs::create_symlink(outside.path(), link);

        CaptureLog log(Level::Warn);
        ASSERT_TRUE(prepare_data_folder()) << whole_machines;
        EXPECT_EQ(log.count(Level::Warn, "[Store] Flagged events cannot be kept: " + link.string() + " is a link"), 1u)
            << whole_machines;
        EXPECT_TRUE(fs::is_empty(outside.path())) << whole_machines;
        EXPECT_TRUE(fs::is_symlink(link)) << whole_machines;
    }
    testing::reset_machine_id_cache();
    testing::set_data_folder(std::nullopt);
}

TEST_F(MachineIdentity, PreparingRemovesTheTemporaryFilesThatEarlierWritesLeft) {
    testing::set_data_folder(data());
    testing::reset_machine_id_cache();
    fs::create_directories(data() / "machines" / LOWER);
    write_raw(machine_json(), "{\"v\":1,\"machineId\":\"" + LOWER + "\",\"createdAt\":\"\"}");
    const std::string dead = std::to_string(quillmar::testing::ended_process());
    // Temporary files whose name carries an ended process's id are removed, both in the data
    // folder and in a machine folder. A temporary file of a running process and unrelated files
    // are kept.
    const std::vector<fs::path> stale = {data() / ("settings.json.tmp-" + dead + "-0"),
                                         data() / ("machine.json.tmp-" + dead + "-4"),
                                         data() / "machines" / LOWER / ("evidence.jsonl.tmp-" + dead + "-2")};
    const std::vector<fs::path> kept = {data() / "settings.json.tmp-1-0",  // its process runs
                                        data() / "notes.txt"};
    for (const auto& p : stale) write_raw(p, "partial");
    for (const auto& p : kept) write_raw(p, "x");

    ASSERT_TRUE(prepare_data_folder());
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    testing::reset_machine_id_cache();
    testing::set_data_folder(std::nullopt);
}

TEST_F(MachineIdentity, ConcurrentFirstCallsLoadOnce) {
    testing::set_data_folder(data());
    testing::reset_machine_id_cache();
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8);
    CaptureLog log;
    // Eight threads make the first call at once on an empty folder; one creation is logged and
    // every thread sees the same id.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = current_machine_id().value_or(""); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.count(Level::Info, "[Store] Created a new machine id"), 1u);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    testing::reset_machine_id_cache();
    testing::set_data_folder(std::nullopt);
}

TEST_F(MachineIdentity, FailureIsNotCached) {
    testing::set_data_folder(data());
    testing::reset_machine_id_cache();
    fs::create_directories(machine_json());
    // A failed load is not cached: once the directory blocking machine.json is removed, the next
    // call succeeds.
    EXPECT_FALSE(current_machine_id());
    fs::remove(machine_json());
    EXPECT_TRUE(current_machine_id());
    testing::reset_machine_id_cache();
    testing::set_data_folder(std::nullopt);
}

}  // namespace
}  // namespace quillmar::store
