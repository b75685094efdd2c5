/*
 * Tests the elevation helpers: building and splitting relaunch arguments, comparing accounts,
 * filtering https links, the commands that relaunch as administrator and open links or the log
 * folder, and the fallback that starts a normal copy when an elevated copy fails before its window
 * is up. The fixture installs a RecordingProcessApi so process starts, waits and the system folder
 * are recorded or simulated, and forces admin status through an override. TearDown resets every
 * process-wide hook it or a test sets: arguments, link opener, admin override and the
 * waiting-for-window state. Dialogs are recorded in a static list instead of being shown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/elevation.hpp"
#include "app/fake_app.hpp"
#include "core/test_folder.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"

namespace quillmar::app {
namespace {

using nlohmann::json;
using platform::RecordingProcessApi;

// Builds a command error object from its kind and message.
json error_of(std::string kind, std::string message) { return json{{"kind", kind}, {"message", message}}; }

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv {
public:
    // Saves the current value, if any, so the destructor can restore it; a null value unsets the
    // variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it had none before.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class Elevation : public ::testing::Test {
protected:
    // Every fixture test starts as a non-administrator unless it overrides this.
    void SetUp() override { platform::set_is_user_an_admin_override(false); }
    void TearDown() override {
        platform::set_is_user_an_admin_override(std::nullopt);
        set_process_arguments_for_tests(std::nullopt);
        set_link_opener(nullptr);
        set_waiting_for_window_for_tests(false);
    }
    handlers::Call call(std::string command, json args = json::object()) {
        handlers::Call c;
        c.command = std::move(command);
        c.window = "main";
        c.args = std::move(args);
        c.app = app;
        return c;
    }
    std::shared_ptr<RecordingProcessApi> processes = std::make_shared<RecordingProcessApi>();
    // Declared after `processes` so it is built from the ready recorder; while the fixture lives,
    // all process calls go to it.
    platform::ScopedProcessApi installed{processes};
    std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
};

TEST(ElevationText, RelaunchArgumentsCleanTheAccountAndEndWithThePage) {
    struct Case {
        std::optional<std::string> account;
        std::string expected;
    } cases[] = {
        {"CONTOSO\\ann", "--wait-for-pid 4711 --launched-by \"CONTOSO\\ann\" --page event-logs"},
        {std::nullopt, "--wait-for-pid 4711 --page event-logs"},
        {"a\"nn", "--wait-for-pid 4711 --launched-by \"ann\" --page event-logs"},
        {"\"\"", "--wait-for-pid 4711 --page event-logs"},
        {"", "--wait-for-pid 4711 --page event-logs"},
    };
    // The pid follows --wait-for-pid, the account is quoted after --launched-by with any double
    // quotes removed and is left out when nothing remains, and --page event-logs always ends the
    // line; an account that is only two quotes becomes empty and is dropped.
    for (const auto& c : cases) EXPECT_EQ(relaunch_arguments(4711, c.account), c.expected) << c.expected;
}

TEST(ElevationText, RelaunchArgumentsSplitBackIntoTheIntendedWords) {
    // An account containing a space stays one word when the line is split by command_line_to_argv.
    auto line = u"app.exe " + std::u16string(u"--wait-for-pid 7 --launched-by \"HOST\\ann lee\" --page event-logs");
    auto words = platform::command_line_to_argv(line);
    EXPECT_EQ(words, (std::vector<std::u16string>{u"app.exe", u"--wait-for-pid", u"7", u"--launched-by",
                                                   u"HOST\\ann lee", u"--page", u"event-logs"}));
}

TEST(ElevationText, AccountsCompareIgnoringOnlyAsciiCase) {
    struct Case {
        std::optional<std::string> a, b;
        bool differs;
    } cases[] = {
        {"HOST\\Ann", "host\\ann", false}, {"HOST\\ann", "HOST\\bob", true}, {std::nullopt, "x", false},
        {"x", std::nullopt, false},       {"", "HOST\\ann", true},          {"\xC3\x84", "\xC3\xA4", true},
        {"ann", "ann ", true},
    };
    // An absent account on either side counts as no difference, an empty one differs from a name,
    // a trailing space differs, and the two non-ASCII byte sequences differ because only ASCII
    // letters are folded.
    for (const auto& c : cases)
        EXPECT_EQ(ascii_case_differs(c.a, c.b), c.differs) << c.a.value_or("<none>") << " / " << c.b.value_or("<none>");
}

TEST(ElevationText, WaitForPidIsAnUnsignedDecimalAfterTheExactWord) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<std::uint32_t> pid;
    } cases[] = {
        {{"q", "--wait-for-pid", "4711"}, 4711},
        {{"q", "--wait-for-pid", "+42"}, 42},
        {{"q", "--wait-for-pid", "4294967295"}, 4294967295u},
        {{"q", "--wait-for-pid", "4294967296"}, std::nullopt},
        {{"q", "--wait-for-pid", "-1"}, std::nullopt},
        {{"q", "--wait-for-pid", "+"}, std::nullopt},
        {{"q", "--wait-for-pid", "12a"}, std::nullopt},
        {{"q", "--wait-for-pid"}, std::nullopt},
        {{"q", "--WAIT-FOR-PID", "5"}, std::nullopt},
        {{"q", "--wait-for-pid", "x", "--wait-for-pid", "5"}, std::nullopt},
    };
    // Only the exact lowercase word counts, and the next word must be an unsigned decimal fitting
    // 32 bits with an optional plus; 4294967296 overflows to nullopt, and only the first
    // occurrence is read, so an invalid first value wins over a later valid one.
    for (const auto& c : cases) EXPECT_EQ(previous_copy_pid(c.args), c.pid) << c.args.back();
}

TEST(ElevationText, OnlyHttpsLinksWithoutWhiteSpaceOrQuotesOpen) {
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"https://example.com/a?b=c", true}, {"https://", true},          {"http://example.com", false},
        {"HTTPS://example.com", false},      {"", false},                 {"https:/", false},
        {"https://a b", false},              {"https://a\tb", false},     {"https://a\"b", false},
        {"https://a\xC2\xA0" "b", false},    {"https://a\xE3\x80\x80", false}, {"https://a\xE2\x80\x8A", false},
        {"https://caf\xC3\xA9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_openable_https_url(c.url), c.ok) << c.url;
}

TEST(ElevationText, CurrentAccountFromUserNameAndDomain) {
    {
        ScopedEnv user("USERNAME", "ann"), domain("USERDOMAIN", "CONTOSO");
        // The account is the domain, a backslash and the user name; an empty domain leaves the
        // user name alone, and an empty user name gives no account.
        EXPECT_EQ(current_account(), "CONTOSO\\ann");
    }
    {
        ScopedEnv user("USERNAME", "ann"), domain("USERDOMAIN", "");
        EXPECT_EQ(current_account(), "ann");
    }
    {
        ScopedEnv user("USERNAME", ""), domain("USERDOMAIN", "CONTOSO");
        EXPECT_EQ(current_account(), std::nullopt);
    }
    {
        // Unset on this desktop: the login name stands in.
        ScopedEnv user("USERNAME", nullptr), domain("USERDOMAIN", "D");
        auto account = current_account();
        ASSERT_TRUE(account.has_value());
        // The domain prefix still comes from USERDOMAIN even when the user name comes from
        // elsewhere.
        EXPECT_TRUE(account->starts_with("D\\"));
        EXPECT_GT(account->size(), 2u);
    }
}

TEST_F(Elevation, SystemProgramPathsFollowTheSystemFolder) {
    struct Case {
        std::u16string folder;
        std::optional<std::uint32_t> answer;
        std::u16string cmd, explorer;
    } cases[] = {
        {u"C:\\Windows\\System32", std::nullopt, u"C:\\Windows\\System32\\cmd.exe", u"C:\\Windows\\explorer.exe"},
        {u"D:\\W\\Sys", std::nullopt, u"D:\\W\\Sys\\cmd.exe", u"D:\\W\\explorer.exe"},
        {u"D:\\W\\Sys", 0u, u"C:\\Windows\\System32\\cmd.exe", u"C:\\Windows\\explorer.exe"},
        {u"D:\\W\\Sys", 260u, u"C:\\Windows\\System32\\cmd.exe", u"C:\\Windows\\explorer.exe"},
    };
    for (const auto& c : cases) {
        // The recorder reports this folder, or, given an answer, that return value instead; an
        // answer of 0 or 260 makes both paths fall back to the fixed C:\Windows locations.
        processes->set_system_directory(c.folder, c.answer);
        EXPECT_EQ(cmd_exe_path(), c.cmd);
        // explorer.exe is taken from the parent of the system folder, so D:\W\Sys gives
        // D:\W\explorer.exe.
        EXPECT_EQ(explorer_exe_path(), c.explorer);
    }
}

TEST_F(Elevation, RelaunchStartsTheProgramThroughRunasAndExits) {
    ScopedEnv user("USERNAME", "ann"), domain("USERDOMAIN", "HOST");
    processes->set_current_process_id(4711);
    // Not elevated, so it shell-executes one start with the runas verb and this pid's arguments,
    // asks the app to exit with code 0, and answers true.
    EXPECT_EQ(relaunch_as_admin(call("relaunch_as_admin")), json(true));
    auto started = processes->started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].shell_execute);
    EXPECT_EQ(started[0].verb, u"runas");
    EXPECT_EQ(started[0].command_line, u"--wait-for-pid 4711 --launched-by \"HOST\\ann\" --page event-logs");
    EXPECT_EQ(started[0].show, platform::SW_SHOWNORMAL);
    EXPECT_EQ(*app->log, (testing::Log{"exit 0"}));
}

TEST_F(Elevation, RelaunchAnswersDeclinedOrFailureAndKeepsRunning) {
    logger::CaptureLog capture;
    // A cancelled prompt answers false and logs at info level without exiting.
    processes->fail_starts_with(platform::ERROR_CANCELLED);
    EXPECT_EQ(relaunch_as_admin(call("relaunch_as_admin")), json(false));
    EXPECT_EQ(capture.count(logger::Level::Info, "Relaunch as administrator declined at the UAC prompt"), 1u);

    processes->fail_starts_with(platform::ERROR_ACCESS_DENIED);
    // Any other start failure is an io error with the fixed prefix, and the app is not asked to
    // exit.
    auto failed = relaunch_as_admin(call("relaunch_as_admin"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()["kind"], "io");
    EXPECT_TRUE(failed.error()["message"].get<std::string>().starts_with(
        "Windows could not start the app as administrator: "));
    EXPECT_TRUE(app->log->empty());
}

TEST_F(Elevation, AnElevatedCopyNeitherPromptsNorStartsAnything) {
    // Already elevated: both commands answer true and no prompt or exit happens.
    platform::set_is_user_an_admin_override(true);
    EXPECT_EQ(relaunch_as_admin(call("relaunch_as_admin")), json(true));
    EXPECT_EQ(is_running_as_admin(call("is_running_as_admin")), json(true));
    EXPECT_TRUE(processes->started().empty());
    EXPECT_TRUE(app->log->empty());
}

TEST_F(Elevation, DifferentAccountComparesLaunchedByWithThisAccount) {
    ScopedEnv user("USERNAME", "ann"), domain("USERDOMAIN", "HOST");
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        bool different;
    } cases[] = {
        {{"q"}, false},
        {{"q", "--launched-by", "host\\ANN"}, false},
        {{"q", "--launched-by", "HOST\\bob"}, true},
        {{"q", "--launched-by"}, false},
        {{"q", "--launched-by", ""}, true},
    };
    for (const auto& c : cases) {
        // A missing flag or missing value means no difference, while an empty value differs from
        // this account; case alone never differs.
        set_process_arguments_for_tests(c.args);
        EXPECT_EQ(is_running_as_different_account(call("is_running_as_different_account")), json(c.different))
            << c.args.back();
    }
}

TEST_F(Elevation, OpenExternalRefusesBeforeStartingAnything) {
    bool opened = false;
    set_link_opener([&](const std::string&) -> Status {
        opened = true;
        return {};
    });
    // Each refused link returns the same notFound error before the opener or any process is
    // touched.
    for (const char* url : {"http://example.com", "HTTPS://example.com", "", "https://a b", "https://a\"b"}) {
        EXPECT_EQ(open_external(call("open_external", {{"url", url}})),
                  std::unexpected(error_of("notFound", "Only https links can be opened.")))
            << url;
    }
    EXPECT_FALSE(opened);
    EXPECT_TRUE(processes->started().empty());
}

TEST_F(Elevation, OpenExternalUsesTheOpenerUnelevatedAndExplorerElevated) {
    std::vector<std::string> opened;
    set_link_opener([&](const std::string& url) -> Status {
        opened.push_back(url);
        return {};
    });
    const std::string url = "https://example.com/p?q=1&r=2";
    // When not elevated the link goes to the installed opener unchanged and no process starts.
    EXPECT_EQ(open_external(call("open_external", {{"url", url}})), json(nullptr));
    EXPECT_EQ(opened, std::vector<std::string>{url});
    EXPECT_TRUE(processes->started().empty());

    platform::set_is_user_an_admin_override(true);
    // When elevated it starts explorer.exe with the link as its one argument, the query string
    // intact.
    EXPECT_EQ(open_external(call("open_external", {{"url", url}})), json(nullptr));
    auto started = processes->started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].application, u"C:\\Windows\\explorer.exe");
    auto words = platform::command_line_to_argv(started[0].command_line);
    EXPECT_EQ(words, (std::vector<std::u16string>{u"C:\\Windows\\explorer.exe", u"https://example.com/p?q=1&r=2"}));

    // A failed explorer start becomes an error with the link prefix.
    processes->fail_starts_with(platform::ERROR_ACCESS_DENIED);
    auto failed = open_external(call("open_external", {{"url", url}}));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error()["message"].get<std::string>().starts_with("Could not open the link: "));

    platform::set_is_user_an_admin_override(false);
    // An opener failure keeps its own message after the prefix, with kind io.
    set_link_opener([](const std::string&) -> Status { return fail("no handler"); });
    EXPECT_EQ(open_external(call("open_external", {{"url", url}})),
              std::unexpected(error_of("io", "Could not open the link: no handler")));
}

TEST_F(Elevation, OpenLogFolderNeedsAFolderAndStartsExplorerWithIt) {
    // Pointing XDG_DATA_HOME at a temporary folder makes log_folder resolve inside it.
    quillmar::test::TempFolder home;
    ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    auto folder = logger::log_folder();
    const auto missing = std::unexpected(
        error_of("notFound", "There is no log folder yet. Release builds create it when they start."));
    // Nothing at the path, and then a plain file at the path, both give the same notFound error;
    // only a directory opens.
    EXPECT_EQ(open_log_folder(call("open_log_folder")), missing);
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file";
    EXPECT_EQ(open_log_folder(call("open_log_folder")), missing);
    std::filesystem::remove(folder);
    std::filesystem::create_directories(folder);
    EXPECT_EQ(open_log_folder(call("open_log_folder")), json(nullptr));
    auto started = processes->started();
    ASSERT_EQ(started.size(), 1u);
    auto words = platform::command_line_to_argv(started[0].command_line);
    ASSERT_EQ(words.size(), 2u);
    // The second word of the started line is the folder path converted to UTF-16.
    EXPECT_EQ(words[1], text::utf8_to_utf16(folder.string()));

    processes->fail_starts_with(platform::ERROR_FILE_NOT_FOUND);
    auto failed = open_log_folder(call("open_log_folder"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error()["message"].get<std::string>().starts_with("Could not open the log folder: "));
}

TEST_F(Elevation, PreviousCopyIsWaitedForFifteenSecondsAndATimeoutIsLogged) {
    logger::CaptureLog capture;
    // The previous copy's pid is opened and waited on for 15000 ms; a wait that returns normally
    // logs no warning.
    processes->set_open_processes({4711}, platform::WAIT_OBJECT_0);
    std::vector<std::string> args{"q", "--wait-for-pid", "4711"};
    wait_for_previous_copy(args);
    EXPECT_EQ(processes->waits(), (std::vector<std::pair<platform::DWORD, platform::DWORD>>{{4711, 15000}}));
    EXPECT_EQ(capture.count(logger::Level::Warn, "still running"), 0u);

    processes->set_open_processes({4711}, platform::WAIT_TIMEOUT);
    wait_for_previous_copy(args);
    // A timeout logs a warning naming the pid, and the opened handle is closed either way.
    EXPECT_EQ(capture.count(logger::Level::Warn, "Elevated relaunch: the previous copy (4711) is still running"), 1u);
    EXPECT_EQ(processes->open_handles(), 0u);

    // A process that cannot be opened, or no usable id: no wait at all.
    std::vector<std::string> gone{"q", "--wait-for-pid", "99"};
    // Pid 99 is not among the openable ones and -1 is no valid pid, so neither adds a wait and the
    // count stays at two.
    wait_for_previous_copy(gone);
    std::vector<std::string> none{"q", "--wait-for-pid", "-1"};
    wait_for_previous_copy(none);
    EXPECT_EQ(processes->waits().size(), 2u);
}

// A static list shared by the tests below, each of which clears it before use.
std::vector<std::pair<std::string, std::string>>& dialogs() {
    static std::vector<std::pair<std::string, std::string>> shown;
    return shown;
}
void record_dialog(std::string_view title, std::string_view message) {
    dialogs().emplace_back(std::string(title), std::string(message));
}

TEST_F(Elevation, FallbackActsOnlyOnTheWebViewFailure) {
    dialogs().clear();
    // With no waiting state armed, no report, or one unrelated to the web view, starts nothing and
    // shows no dialog.
    EXPECT_FALSE(run_relaunch_fallback(std::nullopt, record_dialog));
    EXPECT_FALSE(run_relaunch_fallback("could not register the application: no bus", record_dialog));
    EXPECT_TRUE(processes->started().empty());
    EXPECT_TRUE(dialogs().empty());

    logger::CaptureLog capture;
    // A display the elevated copy cannot open is reported as the failed web view it means.
    EXPECT_TRUE(run_relaunch_fallback("Failed to create webview: the display could not be opened (is DISPLAY set?)",
                                      record_dialog));
    EXPECT_EQ(processes->started().size(), 1u);
    // The web view failure is matched regardless of case and wherever it appears in the text.
    EXPECT_TRUE(run_relaunch_fallback("setup: FAILED TO CREATE WEBVIEW: no", record_dialog));
    // Each fallback logs the error once, so two runs give two entries.
    EXPECT_EQ(capture.count(logger::Level::Error, "Elevated relaunch: the window could not be built; starting a normal copy"), 2u);
    ASSERT_EQ(dialogs().size(), 2u);
    EXPECT_EQ(dialogs()[0].first, "Read as administrator could not open a window");
    EXPECT_TRUE(dialogs()[0].second.find("rights. If no window appears,\nstart") == std::string::npos);
    // The dialog tells that the copy did not start elevated and that a normal copy will be tried.
    EXPECT_NE(dialogs()[0].second.find("so it did not start as administrator.\n\nQuillmar will now try"), std::string::npos);

    auto started = processes->started();
    ASSERT_EQ(started.size(), 2u);
    // The normal copy is started through a hidden cmd.exe that pings the loopback address four
    // times as a pause and then has explorer.exe start a quoted target.
    EXPECT_EQ(started[0].application, u"C:\\Windows\\System32\\cmd.exe");
    EXPECT_EQ(started[0].creation_flags, platform::CREATE_NO_WINDOW);
    EXPECT_TRUE(started[0].command_line.starts_with(
        u"\"C:\\Windows\\System32\\cmd.exe\" /c ping -n 4 127.0.0.1 >nul & \"C:\\Windows\\explorer.exe\" \""));
    EXPECT_TRUE(started[0].command_line.ends_with(u"\""));
}

// The copy that asked has ended: until the elevated copy's window is up, any
// failure that stops its start-up would leave the person without the program.
TEST_F(Elevation, BeforeItsWindowIsUpAnyFailureOfTheStartUpFallsBack) {
    struct Case {
        const char* what;
        std::optional<std::string> message;
        bool on_main_thread;
        // `before` and `after` say whether the fallback acts while the window is pending and once
        // it is up.
        bool before, after;  // falls back before the window is up, and after
    } cases[] = {
        {"tray", "Failed to setup app: the tray icon could not be built: The connection is closed", true, true, false},
        {"registration", "could not register the application: no bus", true, true, false},
        {"no text", std::nullopt, true, true, false},
        {"web view", "Failed to create webview: gone", true, true, true},
        {"a worker's task", "task panicked: x", false, false, false},
    };
    for (const auto& c : cases) {
        for (bool up : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (up ? ", window up" : ", window pending"));
            dialogs().clear();
            // Arms the waiting state; relaunched_window_is_up then marks the window as shown.
            set_waiting_for_window_for_tests(true);
            if (up) relaunched_window_is_up();
            const auto before = processes->started().size();
            bool acted = false;
            if (c.on_main_thread) {
                acted = run_relaunch_fallback(c.message, record_dialog);
            } else {
                // A report from another thread never acts, even while the window is pending.
                std::thread([&] { acted = run_relaunch_fallback(c.message, record_dialog); }).join();
            }
            // Once the window is up only the web view failure still falls back; before that every
            // main-thread failure does.
            const bool expected = up ? c.after : c.before;
            EXPECT_EQ(acted, expected);
            // Compared as a difference because the recorder keeps the starts of earlier cases.
            EXPECT_EQ(processes->started().size() - before, expected ? 1u : 0u);
            EXPECT_EQ(dialogs().size(), expected ? 1u : 0u);
        }
    }
}

// A start-up that ends without a fatal report (the data folder, the application's
// build) falls back the same way, with the dialog given when the fallback was armed.
TEST_F(Elevation, AStartUpThatEndsWithoutAFatalReportFallsBackUntilTheWindowIsUp) {
    dialogs().clear();
    // Unarmed, it does nothing and returns false.
    EXPECT_FALSE(fall_back_before_window());
    // Arming stores the dialog function that the later fallback uses.
    set_waiting_for_window_for_tests(true, record_dialog);
    EXPECT_TRUE(fall_back_before_window());
    relaunched_window_is_up();
    // After the window is up it no longer acts; one start and one dialog came from the armed call.
    EXPECT_FALSE(fall_back_before_window());
    EXPECT_EQ(processes->started().size(), 1u);
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0].first, "Read as administrator could not open a window");
}

TEST_F(Elevation, FallbackStillShowsTheDialogWhenTheNormalCopyCannotStart) {
    dialogs().clear();
    logger::CaptureLog capture;
    processes->fail_starts_with(platform::ERROR_FILE_NOT_FOUND);
    // The failed start is logged as a warning, yet the fallback still counts as done and the
    // dialog is still shown.
    EXPECT_TRUE(run_relaunch_fallback("failed to create webview", record_dialog));
    EXPECT_EQ(capture.count(logger::Level::Warn, "Elevated relaunch: could not start a normal copy: "), 1u);
    EXPECT_EQ(dialogs().size(), 1u);
}

}  // namespace
}  // namespace quillmar::app
