// Where the web view keeps its storage when the application-data folder is
// not configured: the private temporary folder, never a shared one.
#include <gtest/gtest.h>

#include "core/user_folders.hpp"
#include "framework/context.hpp"

namespace quillmar::framework {
namespace {
namespace fs = std::filesystem;
using user_folders::KnownFolder;

// Restores both folder overrides to unset when it goes out of scope, so a failed expectation still
// leaves the process-wide folder lookups as the test found them.
struct Overrides {
    ~Overrides() {
        user_folders::set_known_folder_override(KnownFolder::LocalAppData, std::nullopt);
        user_folders::set_temp_folder_override(std::nullopt);
    }
};

TEST(WebDataFolder, FallsBackToThePrivateTemporaryFolderOrNowhere) {
    Overrides restore;
    user_folders::set_known_folder_override(KnownFolder::LocalAppData,
                                            [] { return Result<fs::path>(fs::path("/data/home")); });
    user_folders::set_temp_folder_override([] { return Result<fs::path>(fs::path("/private/tmp")); });
    EXPECT_EQ(web_data_folder().value(), fs::path("/data/home/com.quillmar/webview"));

    // With the application-data lookup failing, the folder moves under the temporary folder the
    // override reports and keeps the same tail.
    user_folders::set_known_folder_override(KnownFolder::LocalAppData,
                                            [] { return Result<fs::path>(fail("no home")); });
    EXPECT_EQ(web_data_folder().value(), fs::path("/private/tmp/com.quillmar/webview"));

    // Once the temporary lookup fails too, no folder is returned at all, rather than some shared
    // default.
    user_folders::set_temp_folder_override([] { return Result<fs::path>(fail("not ours")); });
    EXPECT_FALSE(web_data_folder().has_value());
}

}  // namespace
}  // namespace quillmar::framework
