// The real quillmar-test-host, started as a process and answered over loopback.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "framework/child_process.hpp"

namespace {

using nlohmann::json;
using quillmar::testing::ChildProcess;
using quillmar::testing::TempFolder;
using namespace std::chrono_literals;

TEST(TestHostProcess, ServesPagesAndAnswersCommandsOnLoopback) {
    TempFolder data;
    ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0", "--token", "run-token"},
                      {"XDG_DATA_HOME=" + data.path().string()});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for("listening on ", 60s)) << host.output();
    ASSERT_TRUE(host.wait_for("\n", 5s));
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
    EXPECT_EQ(host.wait_exit(10s), 0);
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
    ASSERT_TRUE(host.wait_for("listening on ", 60s)) << host.output();
    ASSERT_TRUE(host.wait_for("\n", 5s, host.output().find("listening on ")));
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
    EXPECT_EQ(host.wait_exit(10s), 0);
}

}  // namespace
