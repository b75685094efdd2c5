// The stand-ins for explorer.exe and cmd.exe, started the way the program starts
// them, with a recorder registered as the desktop's default handler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/test_folder.hpp"
#include "core/text.hpp"
#include "platform/process.hpp"
#include "polling.hpp"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets an environment variable for its own lifetime. On destruction it puts back the earlier
// value, or removes the variable if there was none.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::string value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // The pointer is kept as given, so the name must outlive the object; the fixture passes string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A recorder registered as this user's handler for https links and folders.
class StandIns : public ::testing::Test {
protected:
    // Writes a recorder script that prints each argument on its own line to seen.tmp and then
    // renames that file to seen, so a poll of seen never reads a half-written list. A desktop
    // entry and mimeapps.list then make the recorder the default for https links and folders.
    void SetUp() override {
        fs::create_directories(home.path() / "data" / "applications");
        fs::create_directories(home.path() / "config");
        recorder = home.path() / "recorder";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (home.path() / "seen.tmp").string()
                                << "\"\nmv \"" << (home.path() / "seen.tmp").string() << "\" \""
                                << (home.path() / "seen").string() << "\"\n";
        fs::permissions(recorder, fs::perms::owner_all);
        std::ofstream(home.path() / "data" / "applications" / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/https;inode/directory;\n";
        std::ofstream(home.path() / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\ninode/directory=recorder.desktop\n";
    }
    // Puts the quoted program first and the arguments after it, as in the command line a caller
    // would pass.
    BOOL start(const std::u16string& program, const std::u16string& arguments) {
        std::u16string line = u"\"" + program + u"\" " + arguments;
        PROCESS_INFORMATION info;
        return CreateProcessW(program.c_str(), line.c_str(), 0, nullptr, &info);
    }
    // Declared before the ScopedEnv members, so it is built first and their initializers can use
    // its path.
    test::TempFolder home;
    fs::path recorder;
    ScopedEnv data{"XDG_DATA_HOME", (home.path() / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    // Points the system data folders at a folder that does not exist, so only the recorder's entry
    // can be chosen.
    ScopedEnv dirs{"XDG_DATA_DIRS", (home.path() / "none").string()};
    // Points to a bus socket that does not exist, so no file manager on a session bus can take the
    // folder.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()};
    // Root starts nothing unless it knows whom it acts for.
    ScopedEnv invoker{"PKEXEC_UID", std::to_string(::getuid())};
};

TEST_F(StandIns, ExplorerHandsALinkToTheDefaultHandler) {
    ASSERT_TRUE(start(u"C:\\Windows\\explorer.exe", u"https://example.com/a?b=c&d=e")) << GetLastError();
    EXPECT_EQ(polling::text_once_written(home.path() / "seen"), "https://example.com/a?b=c&d=e\n");
}

TEST_F(StandIns, ExplorerShowsAFolderWithTheFolderHandlerWithoutAFileManagerOnTheBus) {
    fs::path folder = home.path() / "log folder";
    fs::create_directories(folder);
    // The folder's name has a space, so its path is quoted as one argument.
    ASSERT_TRUE(start(u"C:\\Windows\\explorer.exe", quote_argument(text::utf8_to_utf16(folder.string()))));
    // A local handler is given the folder's path rather than its file URI.
    EXPECT_EQ(polling::text_once_written(home.path() / "seen"), folder.string() + "\n");
}

// ping -n 2 pauses about a second before the program runs, so the elapsed time is checked against
// at least 900 ms.
TEST_F(StandIns, CmdStartsTheProgramAfterThePause) {
    fs::path program = home.path() / "program";
    std::ofstream(program) << "#!/bin/sh\necho started > \"" << (home.path() / "seen").string() << "\"\n";
    fs::permissions(program, fs::perms::owner_all);
    auto begun = std::chrono::steady_clock::now();
    std::u16string line = u"/c ping -n 2 127.0.0.1 >nul & \"C:\\Windows\\explorer.exe\" \"" +
                          text::utf8_to_utf16(program.string()) + u"\"";
    ASSERT_TRUE(start(u"C:\\Windows\\System32\\cmd.exe", line)) << GetLastError();
    EXPECT_EQ(polling::text_once_written(home.path() / "seen"), "started\n");
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 900ms);
}

}  // namespace
}  // namespace quillmar::platform
