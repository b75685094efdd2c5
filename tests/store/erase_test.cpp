// delete-my-data where the person keeps a folder elsewhere behind a link.
#include "store/erase.hpp"

#include <gtest/gtest.h>

#include "logger.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {
namespace fs = std::filesystem;
using logger::CaptureLog;
using logger::Level;

// Names come back in directory order; the tests only compare them with an empty list.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// Data and logs inside home are links to folders on another disk, and signIn names a folder that
// never exists: both linked folders must be emptied but kept, with their links, while signIn
// reports absent.
TEST(EraseFolders, FoldersThatAreLinksAreEmptiedBehindTheLinkWhichStays) {
    test::TempFolder root;
    const fs::path home = root.path() / "com.quillmar";
    const fs::path disk = root.path() / "other-disk";
    const fs::path outside = root.path() / "outside";
    fs::create_directories(home);
    for (const char* name : {"data", "logs"}) fs::create_directories(disk / name);
    fs::create_symlink(disk / "data", home / "data");
    fs::create_symlink(disk / "logs", home / "logs");
    test::write_bytes(disk / "data" / "machine.json", "{}");
    test::write_bytes(disk / "data" / "settings.json", "{}");
    test::write_bytes(test::log_path(disk / "data"), "{}\n");
    test::write_bytes(disk / "logs" / "quillmar.log", "line\n");
    // Links below the linked folder go as links; what they point to stays.
    test::write_bytes(outside / "keep" / "precious.txt", "mine");
    // A folder link and a file link inside the linked folders must themselves be removed without
    // anything being deleted behind them.
    fs::create_symlink(outside / "keep", disk / "data" / "machines" / "elsewhere");
    fs::create_symlink(outside / "keep" / "precious.txt", disk / "logs" / "a-file-link");

    // Captures Error records for the duration of the call; a clean erase must produce none.
    CaptureLog log(Level::Error);
    // Outcomes come back in the same order as the named folders passed in.
    auto outcomes = erase_folders({{"data", home / "data"}, {"signIn", home / "auth"}, {"log", home / "logs"}});
    EXPECT_EQ(outcomes, (std::vector<EraseOutcome>{{"data", "removed"}, {"signIn", "absent"}, {"log", "removed"}}));
    EXPECT_TRUE(log.records().empty());
    for (const char* name : {"data", "logs"}) {
        EXPECT_TRUE(fs::is_symlink(home / name)) << name << ": the place the person chose stays";
        EXPECT_EQ(entries_of(disk / name), std::vector<std::string>{}) << name;
    }
    EXPECT_EQ(test::read_bytes(outside / "keep" / "precious.txt"), "mine");
}

// Each case builds a link at root/data, erases it, then checks the outcome, whether the link
// itself remains, and how many Error records were logged.
TEST(EraseFolders, LinksThatLeadNowhereOrToNoFolder) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& link, const fs::path& root)> arrange;
        const char* outcome;
        bool link_stays;
        const char* logged;  // the Error line, if any
    };
    // Dangling link: absent, link kept. Link to a file: removed, link gone. Link to
    // /proc/self/fdinfo, whose entries cannot be deleted: failed, link kept, one Error record.
    const std::vector<Case> cases = {
        {"a link to a folder that is not there (a disk not mounted)",
         [](const fs::path& link, const fs::path& root) { fs::create_symlink(root / "unmounted" / "data", link); },
         "absent", true, nullptr},
        {"a link to a file, which is no folder of ours",
         [](const fs::path& link, const fs::path& root) {
             test::write_bytes(root / "file", "x");
             fs::create_symlink(root / "file", link);
         },
         "removed", false, nullptr},
        {"a link to a folder whose contents cannot be removed",
         [](const fs::path& link, const fs::path&) { fs::create_symlink("/proc/self/fdinfo", link); }, "failed", true,
         "delete_my_data: could not remove the data folder: "},
    };
    for (const auto& c : cases) {
        // A fresh root for each case, so no case sees what an earlier one left behind.
        test::TempFolder root;
        const fs::path link = root.path() / "data";
        c.arrange(link, root.path());
        CaptureLog log(Level::Error);
        EXPECT_EQ(erase_folders({{"data", link}}), (std::vector<EraseOutcome>{{"data", c.outcome}})) << c.name;
        // symlink_status inspects the link itself, not what it points to, so a dangling link still
        // counts.
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(link)), c.link_stays) << c.name;
        EXPECT_EQ(log.records().size(), c.logged ? 1u : 0u) << c.name;
        if (c.logged) {
            // Exactly one Error record must match the expected text, on top of the total of one
            // checked above.
            EXPECT_EQ(log.count(Level::Error, c.logged), 1u) << c.name;
        }
    }
    // The folder behind the failing link must still be there after the erase attempt.
    EXPECT_TRUE(fs::exists("/proc/self/fdinfo"));
}

// A real folder, not a link, goes entirely, itself included, yet the link inside it is removed
// without following it to the outside file.
TEST(EraseFolders, AFolderTreeGoesWithoutFollowingTheLinksInIt) {
    test::TempFolder root;
    const fs::path data = root.path() / "data";
    test::write_bytes(data / "machines" / test::MACHINE / "evidence.jsonl", "{}\n");
    test::write_bytes(root.path() / "outside" / "precious.txt", "mine");
    fs::create_symlink(root.path() / "outside", data / "machines" / "linked");
    EXPECT_EQ(erase_folders({{"data", data}}), (std::vector<EraseOutcome>{{"data", "removed"}}));
    // symlink_status makes a leftover dangling entry still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data)));
    EXPECT_EQ(test::read_bytes(root.path() / "outside" / "precious.txt"), "mine");
}

}  // namespace
}  // namespace quillmar::store
