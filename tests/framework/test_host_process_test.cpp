// The real quillmar-test-host, started as a process and answered over loopback.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "framework/child_process.hpp"

namespace {

using nlohmann::json;
using quillmar::testing::ChildProcess;
using quillmar::testing::listening_port;
using quillmar::testing::TempFolder;
namespace polling = quillmar::polling;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

json invoke(httplib::Client& client, const std::string& command, json args = json::object()) {
    auto res = client.Post("/invoke", json{{"window", "main"}, {"command", command}, {"args", args}}.dump(),
                           "application/json");
    return res ? json::parse(res->body) : json();
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's text once it holds every one of `wanted`, or what it held at the deadline.
std::string wait_for_lines(const fs::path& path, const std::vector<std::string>& wanted) {
    std::string text;
    polling::until([&] {
        text = read_text(path);
        return std::all_of(wanted.begin(), wanted.end(), [&](const auto& w) { return text.find(w + "\n") != std::string::npos; });
    });
    return text;
}

void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

TEST(TestHostProcess, ServesPagesAndAnswersCommandsOnLoopback) {
    TempFolder data;
    ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0", "--token", "run-token"},
                      {"XDG_DATA_HOME=" + data.path().string()});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for("listening on ", polling::DEADLINE)) << host.output();
    ASSERT_TRUE(host.wait_for("\n", polling::DEADLINE));
    std::smatch m;
    std::string out = host.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("listening on (\\d+)\n"))) << out;
    int port = std::stoi(m[1]);

    EXPECT_EQ(out.find("token "), std::string::npos) << "a given token is not printed";

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    for (const httplib::Headers& wrong : {httplib::Headers{}, httplib::Headers{{"X-Quillmar-Token", "run-toke"}},
                                          httplib::Headers{{"Cookie", "quillmar_token=other"}}}) {
        auto refused = client.Get("/index.html", wrong);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
    }
    auto by_cookie = client.Get("/index.html", {{"Cookie", "theme=dark; quillmar_token=run-token"}});
    ASSERT_TRUE(by_cookie);
    EXPECT_EQ(by_cookie->status, 200);
    client.set_default_headers({{"X-Quillmar-Token", "run-token"}});
    auto page = client.Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string::npos);
    EXPECT_NE(page->body.find("/__quillmar/bridge.js?window=main"), std::string::npos);

    auto call = [&](const std::string& window, const std::string& command, json args = json::object()) {
        auto res = client.Post("/invoke", json{{"window", window}, {"command", command}, {"args", args}}.dump(),
                               "application/json");
        EXPECT_TRUE(res);
        return res ? json::parse(res->body) : json();
    };
    EXPECT_EQ(call("main", "get_startup_page"), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(call("main", "is_updater_enabled"), (json{{"ok", true}, {"value", false}}));
    EXPECT_EQ(call("main", "check_for_updates"),
              (json{{"ok", false},
                    {"error", {{"kind", "update"}, {"message", "This copy is updated by the Microsoft Store."}}}}));
    EXPECT_EQ(call("main", "app.version"), (json{{"ok", true}, {"value", "3.0.1"}}));
    EXPECT_EQ(call("utility-alert", "app.version")["ok"], false);
    // The alerts window may not end the program: the host keeps running.
    EXPECT_EQ(call("utility-alert", "exit_app")["ok"], false);
    EXPECT_TRUE(host.alive());
    auto flag = call("main", "flag_event");
    EXPECT_EQ(flag["ok"], false);
    EXPECT_TRUE(flag["error"].is_string()) << flag;  // missing `id`: the decoder's text

    // The shell commands answer through the host, none of them "not found".
    EXPECT_EQ(call("main", "is_running_as_admin"), (json{{"ok", true}, {"value", ::geteuid() == 0}}));
    EXPECT_EQ(call("main", "is_running_as_different_account"), (json{{"ok", true}, {"value", false}}));
    EXPECT_EQ(call("main", "open_external", {{"url", "http://example.com"}}),
              (json{{"ok", false}, {"error", {{"kind", "notFound"}, {"message", "Only https links can be opened."}}}}));
    // Unelevated these would open a real file manager or ask for a password, so only root asks here: it
    // starts nothing as root without knowing whom it acts for, and is elevated already.
    if (::geteuid() == 0 && std::getenv("PKEXEC_UID") == nullptr && std::getenv("SUDO_UID") == nullptr) {
        auto folder = call("main", "open_log_folder");
        EXPECT_EQ(folder["error"]["kind"], "io") << folder;
        EXPECT_TRUE(folder["error"]["message"].get<std::string>().starts_with("Could not open the log folder: ")) << folder;
        EXPECT_EQ(call("main", "relaunch_as_admin"), (json{{"ok", true}, {"value", true}}));
    }
    EXPECT_EQ(call("main", "set_snap_overlay", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}),
              (json{{"ok", true}, {"value", nullptr}}));

    // exit_app from the main window ends the host with code 0.
    (void)client.Post("/invoke", json{{"window", "main"}, {"command", "exit_app"}}.dump(), "application/json");
    EXPECT_EQ(host.wait_exit(polling::DEADLINE), 0);
}

TEST(TestHostProcess, WithoutGivenTokenOrDataFolderPrintsATokenAndKeepsDataInAFreshFolder) {
    TempFolder home, temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0700), 0);
    const char* had = std::getenv("XDG_DATA_HOME");
    const std::string saved = had ? had : "";
    ::unsetenv("XDG_DATA_HOME");
    ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0"},
                      {"HOME=" + home.path().string(), "TMPDIR=" + temp.path().string()});
    if (had) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for("listening on ", polling::DEADLINE)) << host.output();
    ASSERT_TRUE(host.wait_for("\n", polling::DEADLINE, host.output().find("listening on ")));
    std::smatch m;
    std::string out = host.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("(^|\n)token ([0-9a-f]{32,})\nlistening on (\\d+)\n"))) << out;
    const std::string token = m[2];
    httplib::Client client("127.0.0.1", std::stoi(m[3]));
    client.set_read_timeout(30, 0);
    auto refused = client.Get("/index.html");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    client.set_default_headers({{"X-Quillmar-Token", token}});
    auto page = client.Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    EXPECT_FALSE(std::filesystem::exists(home.path() / ".local" / "share" / "com.quillmar"));
    int fresh = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        if (entry.path().filename().string().starts_with("quillmar-test-host-") &&
            std::filesystem::exists(entry.path() / "com.quillmar"))
            ++fresh;
    EXPECT_EQ(fresh, 1);
    (void)client.Post("/invoke", json{{"window", "main"}, {"command", "exit_app"}}.dump(), "application/json");
    EXPECT_EQ(host.wait_exit(polling::DEADLINE), 0);
}

// A copy without administrator rights relaunches through pkexec. The stand-in on PATH
// either approves (it becomes a recorder in the program's place, as pkexec becomes the
// program) or says the person dismissed the prompt. pkexec clears the environment, so
// the display and the session bus travel as env's words, and nothing else does.
TEST(TestHostProcess, RelaunchGoesThroughPkexecOrKeepsTheCopyRunningWhenDeclined) {
    TempFolder data;
    const fs::path bin = data.path() / "bin";
    const fs::path words = data.path() / "started";
    fs::create_directories(bin);
    write_script(data.path() / "recorder",
                 "printf '%s\\n' \"$@\" > \"" + words.string() + ".tmp\"; mv \"" + words.string() + ".tmp\" \"" +
                     words.string() + "\"\n");
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + data.path().string(), "PATH=" + path,
                                          "USERNAME=ann", "USERDOMAIN=HOST", "DISPLAY=:42",
                                          "XAUTHORITY=/home/ann/.Xauthority", "WAYLAND_DISPLAY=wayland-1",
                                          "XDG_RUNTIME_DIR=/run/user/1000",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                          "LD_LIBRARY_PATH=/nowhere/lib", "GTK_MODULES=nowhere"};
    // The first env on the host's PATH, as pkexec would find it.
    const std::string env_program = [&] {
        std::stringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');)
            if (!folder.empty() && ::access((fs::path(folder) / "env").c_str(), X_OK) == 0)
                return (fs::path(folder) / "env").string();
        return std::string("env");
    }();

    write_script(bin / "pkexec", "exec \"" + (data.path() / "recorder").string() + "\" \"$@\"\n");
    {
        ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0", "--token", "t", "--unelevated"}, env);
        int port = listening_port(host);
        ASSERT_NE(port, 0) << host.output();
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        client.set_default_headers({{"X-Quillmar-Token", "t"}});
        EXPECT_EQ(invoke(client, "is_running_as_admin"), (json{{"ok", true}, {"value", false}}));
        // The copy ends as it hands over, so the answer may not come back.
        (void)invoke(client, "relaunch_as_admin");
        EXPECT_EQ(host.wait_exit(polling::DEADLINE), 0) << host.output();
        const std::string expected = env_program +
                                     "\nDISPLAY=:42\nXAUTHORITY=/home/ann/.Xauthority\n"
                                     "WAYLAND_DISPLAY=/run/user/1000/wayland-1\n"
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus\n" +
                                     std::string(QM_TEST_HOST_BINARY) + "\n--wait-for-pid\n" +
                                     std::to_string(host.pid()) + "\n--launched-by\nHOST\\ann\n--page\nevent-logs\n";
        EXPECT_EQ(wait_for_lines(words, {"event-logs"}), expected);
    }

    write_script(bin / "pkexec", "exit 126\n");
    {
        ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0", "--token", "t", "--unelevated"}, env);
        int port = listening_port(host);
        ASSERT_NE(port, 0) << host.output();
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        client.set_default_headers({{"X-Quillmar-Token", "t"}});
        EXPECT_EQ(invoke(client, "relaunch_as_admin"), (json{{"ok", true}, {"value", false}}));
        EXPECT_TRUE(host.alive());
        EXPECT_EQ(invoke(client, "app.version"), (json{{"ok", true}, {"value", "3.0.1"}}));
        const std::string log = read_text(data.path() / "com.quillmar" / "logs" / "quillmar.log") + host.output();
        EXPECT_NE(log.find("Relaunch as administrator declined at the UAC prompt"), std::string::npos) << log;
        (void)invoke(client, "exit_app");
        EXPECT_EQ(host.wait_exit(polling::DEADLINE), 0);
    }
}

TEST(TestHostProcess, StartUpArgumentsNameTheAccountThatAskedForTheRelaunch) {
    TempFolder data;
    struct Case {
        std::vector<std::string> extra;
        bool different;
    } cases[] = {
        {{"--launched-by", "HOST\\ann"}, false},
        {{"--launched-by", "host\\ANN"}, false},
        {{"--launched-by", "HOST\\bob"}, true},
        {{"--launched-by", ""}, true},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {QM_TEST_HOST_BINARY, "--port", "0", "--token", "t"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        ChildProcess host(argv, {"XDG_DATA_HOME=" + data.path().string(), "USERNAME=ann", "USERDOMAIN=HOST"});
        int port = listening_port(host);
        ASSERT_NE(port, 0) << host.output();
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        client.set_default_headers({{"X-Quillmar-Token", "t"}});
        EXPECT_EQ(invoke(client, "is_running_as_different_account"), (json{{"ok", true}, {"value", c.different}}))
            << (c.extra.empty() ? "none" : c.extra[1]);
        (void)invoke(client, "exit_app");
        EXPECT_EQ(host.wait_exit(polling::DEADLINE), 0);
    }
}

// The configuration's command list is what the host answers: every command has a
// body in the dispatcher (none is "not found") from each window it is granted to,
// and every other window is refused. Stand-ins take the place of the desktop's
// programs, so that no command starts a real one.
TEST(TestHostProcess, EveryConfiguredCommandHasABodyAndOnlyItsWindows) {
    const json config = json::parse(read_text(QM_CONFIG_FILE));
    ASSERT_TRUE(config["commands"].is_array());
    TempFolder data;
    // A machine with one empty log, so that the reads answer at once in any build.
    const fs::path machine = data.path() / "machine";
    fs::create_directories(machine / "events");
    std::ofstream(machine / "events" / "manifest.json")
        << R"({"format":1,"channels":[{"name":"System","file":"c001.jsonl","access":"user",)"
        << R"("query":true,"subscribe":true,"retention_days":30}]})";
    std::ofstream(machine / "events" / "c001.jsonl");
    const fs::path bin = data.path() / "bin";
    fs::create_directories(bin);
    write_script(bin / "xdg-open", "exit 0\n");
    write_script(bin / "pkexec", "exit 126\n");  // the person dismisses the prompt
    write_script(bin / "dbus-send", "exit 1\n");
    ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0", "--token", "t", "--unelevated"},
                      {"XDG_DATA_HOME=" + data.path().string(), "HOME=" + data.path().string(),
                       "QUILLMAR_MACHINE=" + machine.string(), "PATH=" + bin.string() + ":" + std::getenv("PATH")});
    int port = listening_port(host);
    ASSERT_NE(port, 0) << host.output();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    client.set_default_headers({{"X-Quillmar-Token", "t"}});
    auto call = [&](const std::string& window, const std::string& command) {
        auto res = client.Post("/invoke", json{{"window", window}, {"command", command}, {"args", json::object()}}.dump(),
                               "application/json");
        return res ? json::parse(res->body) : json();
    };

    std::set<std::string> names;
    for (const auto& command : config["commands"]) {
        const std::string name = command["name"];
        EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
        // Ending the host is the last call.
        if (name == "exit_app") continue;
        for (const std::string window : {"main", "utility-alert"}) {
            const bool granted = std::ranges::count(command["windows"], json(window)) == 1;
            json reply = call(window, name);
            ASSERT_TRUE(reply.contains("ok")) << window << " " << name << ": no answer\n" << host.output();
            if (granted) {
                EXPECT_NE(reply["error"], json("command " + name + " not found")) << window;
                EXPECT_FALSE(reply["error"].is_string() && reply["error"].get<std::string>().ends_with("not allowed on window " + window))
                    << window << " " << reply;
            } else {
                EXPECT_EQ(reply, (json{{"ok", false}, {"error", name + " not allowed on window " + window}}));
            }
        }
    }
    EXPECT_EQ(names.size(), 42u);
    EXPECT_TRUE(host.alive());
    EXPECT_EQ(call("utility-alert", "exit_app")["ok"], false);
    (void)call("main", "exit_app");
    EXPECT_EQ(host.wait_exit(polling::DEADLINE), 0) << host.output();
}

// Links and the log folder reach whatever the desktop names as their default handler:
// here a recorder registered for https and folders in the run's own XDG folders. As root
// (an elevated copy) both go to the invoking user, so the run names one.
TEST(TestHostProcess, LinksAndTheLogFolderReachTheDefaultHandler) {
    TempFolder data;
    std::vector<std::string> env = {"XDG_DATA_HOME=" + data.path().string(),
                                    "XDG_CONFIG_HOME=" + (data.path() / "config").string(),
                                    "XDG_DATA_DIRS=/usr/share",
                                    // xdg-open asks the desktop's handlers only in a graphical session;
                                    // nothing here draws, so no display server has to listen.
                                    "DISPLAY=:99",
                                    // No file manager on a bus: the folder goes to its default handler.
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (data.path() / "no-bus").string()};
    if (::geteuid() == 0) {
        passwd* user = ::getpwnam("nobody");
        if (user == nullptr) GTEST_SKIP() << "no unprivileged account to act for";
        env.push_back("PKEXEC_UID=" + std::to_string(user->pw_uid));
    }
    const fs::path opened = data.path() / "out" / "opened";
    fs::create_directories(data.path() / "out");
    fs::create_directories(data.path() / "config");
    fs::create_directories(data.path() / "applications");
    write_script(data.path() / "recorder", "printf '%s\\n' \"$@\" >> \"" + opened.string() + "\"\n");
    std::ofstream(data.path() / "applications" / "qm-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << (data.path() / "recorder").string()
        << " %u\nMimeType=x-scheme-handler/https;inode/directory;\nNoDisplay=true\n";
    std::ofstream(data.path() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=qm-recorder.desktop\n"
           "inode/directory=qm-recorder.desktop\n";
    // The user acted for must reach these (the run's folders belong to root).
    for (const auto& p : {data.path(), data.path() / "config", data.path() / "applications"})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(data.path() / "out", fs::perms::all);

    // As root: the elevated path (explorer.exe) and, told it is not elevated, the link opener.
    std::vector<std::vector<std::string>> flags = {{}};
    if (::geteuid() == 0) flags.push_back({"--unelevated"});
    for (const auto& flag : flags) {
        fs::remove(opened);
        std::vector<std::string> argv = {QM_TEST_HOST_BINARY, "--port", "0", "--token", "t"};
        argv.insert(argv.end(), flag.begin(), flag.end());
        ChildProcess host(argv, env);
        int port = listening_port(host);
        ASSERT_NE(port, 0) << host.output();
        const fs::path logs = data.path() / "com.quillmar" / "logs";
        for (const auto& p : {data.path() / "com.quillmar", logs})
            fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        client.set_default_headers({{"X-Quillmar-Token", "t"}});
        const std::string url = "https://example.com/help?a=1&b=2";
        EXPECT_EQ(invoke(client, "open_external", {{"url", url}}), (json{{"ok", true}, {"value", nullptr}}));
        EXPECT_EQ(invoke(client, "open_log_folder"), (json{{"ok", true}, {"value", nullptr}}));
        // The launcher hands a local folder over as its path or as its file: address.
        std::string got = wait_for_lines(opened, {url, logs.string()});
        EXPECT_NE(got.find(url + "\n"), std::string::npos) << got << host.output();
        EXPECT_NE(got.find(logs.string() + "\n"), std::string::npos) << got << host.output();
        (void)invoke(client, "exit_app");
        EXPECT_EQ(host.wait_exit(polling::DEADLINE), 0);
    }
}

}  // namespace
