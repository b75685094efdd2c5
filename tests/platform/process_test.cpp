#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

// Backslashes are literal unless they come before a quote, where each pair becomes one backslash
// and an odd one escapes the quote. For example, a \\"b c" splits into a and \b c: the pair gives
// one backslash and the quote opens a span that keeps the space. Inside quotes, "" yields one
// quote, so "x""y" gives x"y.
TEST(CommandLine, SplitsAsWindowsDoes) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> words;
    } cases[] = {
        {u"a.exe b c", {u"a.exe", u"b", u"c"}},
        {u"\"C:\\Program Files\\a.exe\" x", {u"C:\\Program Files\\a.exe", u"x"}},
        {u"a \"b c\" d", {u"a", u"b c", u"d"}},
        {u"a \\\\\"b c\"", {u"a", u"\\b c"}},
        {u"a \\\"b", {u"a", u"\"b"}},
        {u"a b\\c\\\\d", {u"a", u"b\\c\\\\d"}},
        {u"a \"\"", {u"a", u""}},
        {u"a \"x\"\"y\"", {u"a", u"x\"y"}},
        {u"a\t  b  ", {u"a", u"b"}},
        {u"C:\\dir\\a.exe", {u"C:\\dir\\a.exe"}},
    };
    for (const auto& c : cases) EXPECT_EQ(command_line_to_argv(c.line), c.words) << text::utf16_to_utf8(c.line);
}

// Round trip: for any word, quote_argument must produce text that command_line_to_argv splits back
// into that exact word. This covers the empty word, embedded quotes and tabs, and trailing
// backslashes that would otherwise escape the closing quote.
TEST(CommandLine, QuotedWordsComeBackUnchanged) {
    for (std::u16string word : {u"", u"plain", u"two words", u"tab\there", u"q\"uote", u"end\\", u"sp ace\\",
                                u"\\\\\"", u"https://example.com/a?b=c&d", u"C:\\Program Files\\x\\"}) {
        // The "prog " prefix keeps the quoted word at index 1, so even an empty word must come
        // back as its own argument.
        auto words = command_line_to_argv(u"prog " + quote_argument(word));
        ASSERT_EQ(words.size(), 2u) << text::utf16_to_utf8(word);
        EXPECT_EQ(words[1], word) << text::utf16_to_utf8(word);
    }
}

// Root starts nothing unless it knows whom it acts for: tests name themselves.
class RealStarts : public ::testing::Test {
protected:
    // Sets PKEXEC_UID only when running as root with none set. set_uid_ records this so that
    // TearDown removes only a value this fixture added.
    void SetUp() override {
        if (::geteuid() == 0 && std::getenv("PKEXEC_UID") == nullptr) {
            ::setenv("PKEXEC_UID", std::to_string(::getuid()).c_str(), 1);
            set_uid_ = true;
        }
    }
    void TearDown() override {
        if (set_uid_) ::unsetenv("PKEXEC_UID");
    }
    // Writes a shebang and the body, then gives the owner read, write and execute rights so the
    // file can be started directly. The returned path lives inside the temporary folder.
    fs::path write_script(const std::string& name, const std::string& body) {
        fs::path path = folder.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    test::TempFolder folder;
    bool set_uid_ = false;
};

// The script prints its working directory, each argument in brackets, and the numbers of its open
// descriptors. Descriptor 37 is made without close-on-exec just before the start, so its absence
// shows that the start closes inherited descriptors itself.
TEST_F(RealStarts, ChildGetsItsWordsTheSystemFolderAndNoOtherDescriptors) {
    fs::path out = folder.path() / "out";
    fs::path script = write_script("show", "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; ls /proc/$$/fd | sort -n; } > \"$OUT\".tmp; mv \"$OUT\".tmp \"$OUT\"\n");
    ::setenv("OUT", out.c_str(), 1);
    int opened = ::open("/dev/null", O_RDONLY);
    int leaked = ::dup2(opened, 37);  // no CLOEXEC: the child must still not see it
    ::close(opened);
    ASSERT_EQ(leaked, 37);
    std::u16string app = text::utf8_to_utf16(script.string());
    // The third word holds shell metacharacters, and it must arrive literally, so no shell
    // interprets the line.
    std::u16string line = quote_argument(app) + u" one \"two words\" \"it's; $(nothing)\"";
    PROCESS_INFORMATION info;
    ASSERT_TRUE(CreateProcessW(app.c_str(), line.c_str(), 0, u"C:\\elsewhere", &info)) << GetLastError();
    ::close(leaked);
    std::string text = polling::text_once_written(out);
    ::unsetenv("OUT");
    // The child reports "/" as its working directory, not the Windows-style folder passed in,
    // followed by the three words and then descriptors 0, 1 and 2.
    ASSERT_TRUE(text.starts_with("/\n[one]\n[two words]\n[it's; $(nothing)]\n0\n1\n2\n")) << text;
    // Beyond the standard three only the shell's own script descriptor may be open.
    std::istringstream rest(text.substr(text.find("0\n1\n2\n") + 6));
    // Every remaining descriptor must be 10 or above, which leaves room only for the shell's own.
    for (std::string fd; std::getline(rest, fd);) EXPECT_GE(std::stoi(fd), 10) << fd;
    EXPECT_EQ(text.find("\n37\n"), std::string::npos);
    // Reaped by the process that started it: no zombie stays behind.
    EXPECT_GT(info.dwProcessId, 0u);
    // Signal 0 fails once the pid no longer exists. After that, waitpid(-1, WNOHANG) returning -1
    // shows this process has no unreaped children left.
    polling::until([&] { return ::kill(static_cast<pid_t>(info.dwProcessId), 0) != 0; });
    EXPECT_NE(::kill(static_cast<pid_t>(info.dwProcessId), 0), 0);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(RealStarts, UnknownProgramsFailWithFileNotFound) {
    PROCESS_INFORMATION info;
    // An absolute path that does not exist, a Windows-style path and a bare relative name must all
    // fail with ERROR_FILE_NOT_FOUND.
    for (const char16_t* app : {u"/no/such/program", u"C:\\Windows\\notepad.exe", u"relative"}) {
        EXPECT_FALSE(CreateProcessW(app, app, 0, nullptr, &info));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << text::utf16_to_utf8(app);
    }
}

// 19 is the length of C:\Windows\System32 without its NUL. With a 5-character buffer the call
// returns 20 instead, the size needed including the NUL.
TEST(SystemFolder, AnswersTheFolderOrTheSizeNeeded) {
    char16_t buffer[SYSTEM_DIRECTORY_BUFFER];
    EXPECT_EQ(GetSystemDirectoryW(buffer, SYSTEM_DIRECTORY_BUFFER), 19u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\System32");
    EXPECT_EQ(GetSystemDirectoryW(buffer, 5), 20u);
}

// The child blocks in pause() until a signal arrives. The 50 ms wait must time out, and after
// SIGTERM the wait must finish within polling::DEADLINE.
TEST(WaitForProcess, TimesOutWhileItRunsAndReturnsWhenItEnds) {
    pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, 0, static_cast<DWORD>(child));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 50), WAIT_TIMEOUT);
    ::kill(child, SIGTERM);
    EXPECT_EQ(WaitForSingleObject(process, static_cast<DWORD>(std::chrono::milliseconds(polling::DEADLINE).count())),
              WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(process));
    ::waitpid(child, nullptr, 0);
    // Once the child is reaped its pid can no longer be opened, and pid 0 is refused too.
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, 0, static_cast<DWORD>(child)), nullptr);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, 0, 0), nullptr);
}

// pkexec stand-ins on PATH: one that approves, one dismissed, one without an agent.
class Runas : public RealStarts {
protected:
    void use_pkexec(const std::string& body) {
        fs::create_directories(folder.path() / "bin");
        fs::path path = folder.path() / "bin" / "pkexec";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        old_path_ = std::getenv("PATH");
        ::setenv("PATH", ((folder.path() / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        // PATH is restored only if use_pkexec saved one.
        if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
        RealStarts::TearDown();
    }
    // Fills in only the fields the shell-execute call reads here, always with the runas verb.
    BOOL run(const std::u16string& file, const std::u16string& parameters) {
        SHELLEXECUTEINFOW info;
        info.cbSize = sizeof info;
        info.lpVerb = u"runas";
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&info);
    }
    std::string old_path_;
};

TEST_F(Runas, ApprovedStartsTheProgramWithItsWords) {
    use_pkexec("sleep 0.2; exec \"$@\"\n");
    fs::path out = folder.path() / "args";
    fs::path target = write_script("target", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + out.string() +
                                                 ".tmp\"; mv \"" + out.string() + ".tmp\" \"" + out.string() + "\"; sleep 1\n");
    ASSERT_TRUE(run(text::utf8_to_utf16(target.string()),
                    u"--wait-for-pid 7 --launched-by \"HOST\\ann lee\" --page event-logs"))
        << GetLastError();
    // The quoted parameter containing a backslash and a space must arrive as a single word.
    EXPECT_EQ(polling::text_once_written(out), "[--wait-for-pid]\n[7]\n[--launched-by]\n[HOST\\ann lee]\n[--page]\n[event-logs]\n");
}

TEST_F(Runas, DismissedIsCancelledAndAnyOtherEndIsAccessDenied) {
    fs::path target = write_script("target", "exit 0\n");
    struct Case {
        std::string pkexec;
        DWORD code;
    } cases[] = {{"exit 126\n", ERROR_CANCELLED}, {"exit 127\n", ERROR_ACCESS_DENIED}};
    for (const auto& c : cases) {
        use_pkexec(c.pkexec);
        EXPECT_FALSE(run(text::utf8_to_utf16(target.string()), u"--page event-logs"));
        EXPECT_EQ(GetLastError(), c.code) << c.pkexec;
        // Restores PATH before the next case. Without this, the next use_pkexec would save a PATH
        // that already holds bin.
        TearDown();
    }
    // Clearing old_path_ keeps the framework's own TearDown call from setting PATH again after the
    // loop has already restored it.
    old_path_.clear();
}

// Any verb other than runas, such as open, fails with ERROR_NOT_SUPPORTED.
TEST(RunasVerb, OnlyRunasIsKnown) {
    SHELLEXECUTEINFOW info;
    info.cbSize = sizeof info;
    info.lpVerb = u"open";
    info.lpFile = u"/bin/true";
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// While ScopedProcessApi is alive, CreateProcessW goes to the recorder, which keeps the command
// line and creation flags and starts nothing.
TEST(Recorder, InstalledForAScopeStartsNothing) {
    auto recorder = std::make_shared<RecordingProcessApi>();
    {
        ScopedProcessApi installed(recorder);
        PROCESS_INFORMATION info;
        EXPECT_TRUE(CreateProcessW(u"C:\\Windows\\System32\\cmd.exe", u"\"C:\\Windows\\System32\\cmd.exe\" /C x",
                                   CREATE_NO_WINDOW, nullptr, &info));
    }
    auto started = recorder->started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].command_line, u"\"C:\\Windows\\System32\\cmd.exe\" /C x");
    EXPECT_EQ(started[0].creation_flags, CREATE_NO_WINDOW);
    char16_t buffer[SYSTEM_DIRECTORY_BUFFER];
    // Getting 19 again after the scope ends shows the default process API was put back.
    EXPECT_EQ(GetSystemDirectoryW(buffer, SYSTEM_DIRECTORY_BUFFER), 19u);  // the desktop one again
}

}  // namespace
}  // namespace quillmar::platform
