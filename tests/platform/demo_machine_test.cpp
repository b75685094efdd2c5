// The built-in demo machine: generated the same every time, believable in
// size and shape, and kept in a private cache folder that is rebuilt when
// another version made it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "platform/sim/machine.hpp"
#include "platform/sim/demo_machine.hpp"
#include "platform/sim/demo_world.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;

// Generates the demo world text and parses it once for the whole suite; both are held through
// static heap pointers so every test reads the same parsed world, and both are freed in
// TearDownTestSuite.
class DemoWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        text_ = new std::string(sim::generate_demo_world_text());
        auto w = sim::parse_world(*text_, testing::fixed_now());
        ASSERT_TRUE(w.has_value()) << w.error().alternate();
        world_ = new sim::WorldResult(w);
    }
    static void TearDownTestSuite() {
        delete text_;
        delete world_;
    }
    // Dereferences the static pointer and then the result twice to reach the World; it is only
    // usable after SetUpTestSuite parsed successfully.
    static const sim::World& world() { return ***world_; }
    static std::string* text_;
    static sim::WorldResult* world_;
};
std::string* DemoWorld::text_ = nullptr;
sim::WorldResult* DemoWorld::world_ = nullptr;

// Walks a backslash-separated path from the root of the named hive, one child per segment, and
// returns null as soon as a segment is missing. For example, "SOFTWARE\\Microsoft" looks up
// "SOFTWARE" (start 0, end 8) and then "Microsoft" (start 9, end at the size); start then passes
// the size and the loop ends.
const sim::RegKeyNode* key(const sim::World& w, std::u16string_view hive, std::u16string_view path) {
    const sim::RegKeyNode* node = w.registry->at(std::u16string(hive)).get();
    std::size_t start = 0;
    // The `<=` lets the last segment after the final backslash be looked up; setting start to one
    // past the end is what stops the loop.
    while (node != nullptr && start <= path.size()) {
        auto end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        node = node->child(path.substr(start, end - start));
        start = end + 1;
    }
    return node;
}

// Regenerating must give byte for byte the text the suite parsed, so generation is deterministic.
TEST_F(DemoWorld, IsTheSameEveryTime) { EXPECT_EQ(sim::generate_demo_world_text(), *text_); }

TEST_F(DemoWorld, HasBelievableServicesAndDevices) {
    std::size_t win32 = 0, running = 0, drivers = 0;
    std::set<std::u16string> accounts;
    for (const auto& s : *world().services) {
        // Service type bits 0x30 are the Win32 own-process and shared-process kinds, and state 4
        // is running; every other type is counted as a driver.
        if ((s.type & 0x30) != 0) {
            ++win32;
            if (s.state == 4) ++running;
            if (s.account) accounts.insert(*s.account);
        } else {
            ++drivers;
        }
    }
    EXPECT_GE(win32, 150u);
    // More than a third must be running, so with 150 Win32 services at least 51 are running.
    EXPECT_GT(running, win32 / 3);
    EXPECT_GE(drivers, 10u);
    EXPECT_TRUE(accounts.count(u"LocalSystem") && accounts.count(u"NT AUTHORITY\\LocalService") &&
                accounts.count(u"NT AUTHORITY\\NetworkService"));

    std::size_t present = 0, problems = 0;
    std::set<std::string> classes;
    for (const auto& d : *world().devices) {
        if (d.present) ++present;
        if (d.problem != 0) ++problems;
        // Property 0x07 is the SetupAPI class property; its raw bytes go into a std::string, so
        // each distinct class counts once.
        if (auto it = d.properties.find(0x07); it != d.properties.end()) classes.insert(std::string(it->second.data.begin(), it->second.data.end()));
    }
    EXPECT_GE(present, 100u);
    EXPECT_GE(problems, 1u);
    EXPECT_GE(classes.size(), 20u);
}

TEST_F(DemoWorld, HasSoftwareAndStartUpEntriesInEveryPlaceTheInventoryReads) {
    const auto& w = world();
    auto subkeys = [&](std::u16string_view hive, std::u16string_view path) {
        const auto* node = key(w, hive, path);
        return node == nullptr ? std::size_t{0} : node->subkeys.size();
    };
    // Uninstall entries are counted in the 64-bit machine view, the 32-bit WOW6432Node view and
    // the per-user hive; a missing key counts as zero.
    const std::size_t machine64 = subkeys(u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    const std::size_t machine32 = subkeys(u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    const std::size_t user = subkeys(u"HKEY_CURRENT_USER", u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    EXPECT_GE(machine64 + machine32 + user, 60u);
    EXPECT_GE(machine32, 10u);
    EXPECT_GE(user, 5u);

    for (auto [hive, path] : {std::pair{u"HKEY_CURRENT_USER", u"Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              std::pair{u"HKEY_LOCAL_MACHINE", u"Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              std::pair{u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              std::pair{u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"}}) {
        const auto* node = key(w, hive, path);
        ASSERT_NE(node, nullptr) << testing::utf8(path);
        EXPECT_FALSE(node->values.empty()) << testing::utf8(path);
    }
    const auto* approved = key(w, u"HKEY_CURRENT_USER", u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
    ASSERT_NE(approved, nullptr);
    std::size_t disabled = 0;
    // An entry counts as disabled when its first data byte has the low bit set; empty data never
    // counts, and exactly one entry must be disabled.
    for (const auto& v : approved->values) disabled += (!v.data.empty() && (v.data[0] & 1) != 0);
    EXPECT_EQ(disabled, 1u);

    // Resolves the Startup known folder through the simulated file API and counts the shortcut
    // files found in it.
    sim::SimFiles files(*world_);
    std::u16string folder;
    ASSERT_EQ(files.SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &folder), S_OK);
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(files.FindFirstFileW((folder + u"\\*").c_str(), &data));
    std::size_t links = 0;
    if (find) {
        do {
            const std::u16string name = data.cFileName;
            // Requiring more than four characters leaves room for a base name, so a bare ".lnk" is
            // not counted; the extension is compared without regard to case.
            if (name.size() > 4 && sim::iequals(name.substr(name.size() - 4), u".lnk")) ++links;
        } while (files.FindNextFileW(find.get(), &data));
    }
    EXPECT_GE(links, 2u);
    (void)files.FindClose(find.release());
}

TEST_F(DemoWorld, HasNestedTaskFoldersHiddenTasksAndOneUnreadableFolder) {
    std::size_t tasks = 0, hidden = 0, depth = 0, never_run = 0;
    // The lambda takes itself as `self` so that it can recurse. The root is level 0, so a depth of
    // 3 means folders nested three deep.
    auto walk = [&](auto&& self, const sim::TaskFolderNode& f, std::size_t level) -> void {
        depth = std::max(depth, level);
        for (const auto& t : f.tasks) {
            ++tasks;
            hidden += t.hidden;
            // A last run time of 36494.0 is counted as never run. Only tasks that have both a next
            // run time and a real last run are checked for the order of the two.
            never_run += t.last_run_time == 36494.0;
            if (t.next_run_time != 0.0 && t.last_run_time != 36494.0) {
                EXPECT_GT(t.next_run_time, t.last_run_time);
            }
        }
        for (const auto& sub : f.folders) self(self, *sub, level + 1);
    };
    walk(walk, **world().tasks, 0);
    EXPECT_GE(tasks, 60u);
    EXPECT_GE(hidden, 5u);
    EXPECT_GE(never_run, 3u);
    EXPECT_GE(depth, 3u);
    std::size_t unreadable = 0;
    // Exactly one injected fault on GetTasks is expected, which makes exactly one task folder
    // unreadable.
    for (const auto& f : world().faults) unreadable += f.call == "GetTasks";
    EXPECT_EQ(unreadable, 1u);
}

TEST(DemoCache, IsPrivateAndRebuiltWhenAnotherVersionMadeIt) {
    // The process id in the name keeps concurrent test runs from sharing a cache; any leftover
    // folder is removed first so the build starts from scratch.
    const fs::path cache = fs::temp_directory_path() / ("qm-demo-cache-" + std::to_string(::getpid()));
    fs::remove_all(cache);
    auto made = sim::prepare_demo_machine(cache);
    ASSERT_TRUE(made.has_value()) << made.error().alternate();
    struct stat st{};
    ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
    // The permission bits must be exactly owner read, write and execute; lstat reports the entry
    // at the path itself even when it is a symlink.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(*made / sim::WORLD_FILE_NAME));
    EXPECT_TRUE(sim::load_world(*made).has_value());

    // Reused as it is while the version matches ...
    std::ofstream(*made / "mark") << "x";
    // The version marker still matches, so the folder is reused and the stray "mark" file
    // survives.
    ASSERT_TRUE(sim::prepare_demo_machine(cache).has_value());
    EXPECT_TRUE(fs::exists(*made / "mark"));
    // ... and built afresh once another version's marker is found.
    std::ofstream(*made / "demo-version") << "world 0\n";
    // Writing another version into the marker forces a rebuild, which removes the stray file and
    // leaves a loadable world.
    auto again = sim::prepare_demo_machine(cache);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(fs::exists(*again / "mark"));
    EXPECT_TRUE(sim::load_world(*again).has_value());
    fs::remove_all(cache);
}

}  // namespace
}  // namespace quillmar::platform
