/*
 * Tests how user folders are found. It covers parsing the user-dirs file, the shell-style
 * known-folder call built on environment variables, the choice of a private temporary folder, and
 * the admin check with its test override. The tests set HOME, XDG_* and TMPDIR for the whole
 * process and read the results through the platform calls.
 */
#include "core/user_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <unistd.h>

#include "core/test_folder.hpp"
#include "core/text.hpp"
#include "platform/shell.hpp"

namespace quillmar::user_folders {
namespace {
namespace fs = std::filesystem;

TEST(UserDirs, ParsesTheConfigurationFile) {
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Down loads\"\n"
        "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
        "XDG_MUSIC_DIR=$HOME/Music\n"
        "XDG_PICTURES_DIR=\"relative/pics\"\n"
        "XDG_VIDEOS_DIR=\"$HOME\"\n";
    struct Case {
        const char* key;
        std::optional<fs::path> expected;
    };
    // Only quoted values are read. "$HOME" expands to the given home and absolute paths are kept,
    // while unquoted, relative or missing entries give nothing. Keys must match whole, so
    // "XDG_DOWNLOAD" finds nothing.
    for (const auto& c : std::vector<Case>{{"XDG_DOWNLOAD_DIR", fs::path("/home/u/Down loads")},
                                           {"XDG_DOCUMENTS_DIR", fs::path("/srv/docs")},
                                           {"XDG_MUSIC_DIR", std::nullopt},
                                           {"XDG_PICTURES_DIR", std::nullopt},
                                           {"XDG_VIDEOS_DIR", fs::path("/home/u")},
                                           {"XDG_TEMPLATES_DIR", std::nullopt},
                                           {"XDG_DOWNLOAD", std::nullopt}}) {
        EXPECT_EQ(parse_user_dirs(text, c.key, "/home/u"), c.expected) << c.key;
    }
}

TEST(KnownFolders, ComeFromTheEnvironment) {
    test::TempFolder folder;
    fs::path home = folder.path() / "home";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");

    std::u16string path;
    using namespace platform;
    // With XDG_DATA_HOME unset, the local data folder is HOME/.local/share.
    ASSERT_EQ(sh_get_known_folder_path(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
    EXPECT_EQ(text::utf16_to_utf8(path), (home / ".local" / "share").string());
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    // A relative XDG_DATA_HOME is ignored, so the result stays the same.
    ASSERT_EQ(sh_get_known_folder_path(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
    EXPECT_EQ(text::utf16_to_utf8(path), (home / ".local" / "share").string());
    ::setenv("XDG_DATA_HOME", "/data/home/", 1);
    // An absolute value is used with its trailing slash removed.
    ASSERT_EQ(sh_get_known_folder_path(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
    EXPECT_EQ(text::utf16_to_utf8(path), "/data/home");

    // Downloads is read from HOME/.config/user-dirs.dirs, since XDG_CONFIG_HOME is unset.
    ASSERT_EQ(sh_get_known_folder_path(FOLDERID_Downloads, 0, nullptr, &path), S_OK);
    EXPECT_EQ(text::utf16_to_utf8(path), (home / "Downloads").string());
    // Documents isn't listed in that file, so its lookup fails.
    EXPECT_TRUE(failed(sh_get_known_folder_path(FOLDERID_Documents, 0, nullptr, &path)));
    // A null output pointer is an argument error rather than a lookup failure.
    EXPECT_EQ(sh_get_known_folder_path(FOLDERID_Documents, 0, nullptr, nullptr), E_INVALIDARG);
    ::unsetenv("XDG_DATA_HOME");
}

TEST(TemporaryFolder, OnlyAPrivateFolderIsUsed) {
    test::TempFolder folder;
    fs::path open_folder = folder.path() / "open";
    fs::create_directories(open_folder);
    ::chmod(open_folder.c_str(), 0777);
    fs::path link = folder.path() / "link";
    fs::create_directory_symlink(folder.path(), link);

    // A folder counts as private only if it exists, isn't a link and isn't open to others, as the
    // three rejected cases show.
    EXPECT_TRUE(is_private_folder(folder.path()));
    EXPECT_FALSE(is_private_folder(open_folder));
    EXPECT_FALSE(is_private_folder(link));
    EXPECT_FALSE(is_private_folder(folder.path() / "missing"));

    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    // XDG_RUNTIME_DIR is cleared above so that TMPDIR, which names a private folder here, is the
    // one returned.
    EXPECT_EQ(temp_folder().value(), folder.path());
    ::setenv("TMPDIR", open_folder.c_str(), 1);
    auto fallback = temp_folder();
    ASSERT_TRUE(fallback);
    // An open TMPDIR is passed over in favour of some other folder that is private.
    EXPECT_NE(*fallback, open_folder);
    EXPECT_TRUE(is_private_folder(*fallback));
    std::u16string path;
    EXPECT_GT(platform::get_temp_path(&path), 0u);
    // get_temp_path gives a length above zero and a path ending in a slash.
    EXPECT_EQ(path.back(), u'/');
    ::unsetenv("TMPDIR");
}

TEST(Elevation, OverrideForTests) {
    // Without an override, the answer is whether the effective user id is 0, and setting nullopt
    // brings that back.
    EXPECT_EQ(platform::is_user_an_admin(), ::geteuid() == 0);
    platform::set_is_user_an_admin_override(false);
    EXPECT_FALSE(platform::is_user_an_admin());
    platform::set_is_user_an_admin_override(true);
    EXPECT_TRUE(platform::is_user_an_admin());
    platform::set_is_user_an_admin_override(std::nullopt);
    EXPECT_EQ(platform::is_user_an_admin(), ::geteuid() == 0);
}

}  // namespace
}  // namespace quillmar::user_folders
