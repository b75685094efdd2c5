/*
 * Tests two things: how a path becomes a file URI, and how a file is shown in the desktop file
 * manager. FakeDesktop puts shell scripts named dbus-send and xdg-open at the front of PATH. Each
 * script writes its arguments to a .args file beside itself and exits with a chosen code, so a
 * test can read back which tool ran and with what. reveal_in_file_manager first asks the file
 * manager service over D-Bus. Only when that fails does it open the parent folder with xdg-open,
 * and not when the admin override reports an elevated user.
 */
#include "store/reveal.hpp"

#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/shell.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

TEST(Reveal, FileUriEncodesEverythingButUnreservedCharacters) {
    // Letters, digits, '-', '.', '_', '~' and the '/' separators stay as they are. A space becomes
    // %20, a comma %2C and '%' itself %25, and each byte of the multi-byte character gets its own
    // %XX.
    EXPECT_EQ(file_uri("/tmp/a b,c/\xC3\xA9%.json"), "file:///tmp/a%20b%2Cc/%C3%A9%25.json");
    EXPECT_EQ(file_uri("/home/u/Downloads/x-1_2.~json"), "file:///home/u/Downloads/x-1_2.~json");
}

// Puts stand-ins for dbus-send and xdg-open first on PATH; each records its
// arguments and exits with the code given.
class FakeDesktop {
public:
    // An unset PATH gives a null from getenv, so an empty string is kept and later restored.
    FakeDesktop(int dbus_exit, int open_exit) : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        tool("dbus-send", dbus_exit);
        tool("xdg-open", open_exit);
        ::setenv("PATH", (folder_.path().string() + ":" + old_path_).c_str(), 1);
    }
    ~FakeDesktop() {
        ::setenv("PATH", old_path_.c_str(), 1);
        platform::set_is_user_an_admin_override(std::nullopt);
    }
    // A tool that never ran leaves no .args file, and read_bytes then answers an empty string; the
    // tests use that empty string to see that a tool was not started.
    std::string args(const char* name) const { return test::read_bytes(folder_.path() / (std::string(name) + ".args")); }

private:
    void tool(const char* name, int exit_code) {
        auto script = folder_.path() / name;
        // $0 is the script's own path, so the arguments land next to the script, one per line.
        test::write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit " + std::to_string(exit_code) + "\n");
        ::chmod(script.c_str(), 0700);
    }
    test::TempFolder folder_;
    std::string old_path_;
};

TEST(Reveal, AsksTheFileManagerServiceToShowTheFile) {
    FakeDesktop desktop(0, 0);
    ASSERT_TRUE(reveal_in_file_manager("/data/out dir/x.json"));
    EXPECT_EQ(desktop.args("dbus-send"),
              "--session\n--print-reply\n--reply-timeout=5000\n--dest=org.freedesktop.FileManager1\n"
              "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
              "array:string:file:///data/out%20dir/x.json\nstring:\n");
    // The service answered 0, so the fallback is never tried.
    EXPECT_EQ(desktop.args("xdg-open"), "");
}

TEST(Reveal, FallsBackToOpeningTheFolderExceptWhenElevated) {
    {
        FakeDesktop desktop(1, 0);
        platform::set_is_user_an_admin_override(false);
        ASSERT_TRUE(reveal_in_file_manager("/data/out/x.json"));
        EXPECT_EQ(desktop.args("xdg-open"), "/data/out\n");
    }
    {
        FakeDesktop desktop(1, 3);
        platform::set_is_user_an_admin_override(false);
        auto shown = reveal_in_file_manager("/data/out/x.json");
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error().message,
                  "the file manager service answered with exit code 1; xdg-open answered with exit code 3");
    }
    {
        FakeDesktop desktop(1, 0);
        platform::set_is_user_an_admin_override(true);
        auto shown = reveal_in_file_manager("/data/out/x.json");
        ASSERT_FALSE(shown);
        EXPECT_EQ(desktop.args("xdg-open"), "") << "no desktop program is started as root";
    }
}

}  // namespace
}  // namespace quillmar::store
