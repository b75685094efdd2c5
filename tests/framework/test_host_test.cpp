#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

#include "framework/asset_fixture.hpp"
#include "framework/test_host/host.hpp"

namespace quillmar::framework {
namespace {

using nlohmann::json;

class TestHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<test_host::Host>(assets_.table(), "default-src 'self'", [this](handlers::Call call) {
            ++dispatched_;
            if (call.command == "get_alert_coverage") {
                handlers::Value laid_out = handlers::Value::object();
                laid_out["checked"] = true;
                laid_out["channels_listed"] = false;
                call.respond(std::move(laid_out));
                return true;
            }
            if (call.command != "read_settings") return false;
            call.respond(json{{"window", call.window}});
            return true;
        });
        auto port = host_->bind(0);
        ASSERT_TRUE(port);
        port_ = *port;
        server_ = std::thread([this] { host_->serve(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(5, 0);
        // Wait until the server answers.
        for (int i = 0; i < 200 && !client_->Get("/__quillmar/bridge.js"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override {
        host_->stop();
        if (server_.joinable()) server_.join();
    }
    json invoke(const json& body, const httplib::Headers& headers = {}) {
        auto res = client_->Post("/invoke", headers, body.dump(), "application/json");
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return json::parse(res->body);
    }

    testing::AssetFixture assets_{{{"/index.html", "<html><head></head><body>main</body></html>"},
                                   {"/indexAlert.html", "<html><head><style nonce=\"__QUILLMAR_STYLE_NONCE__\"></style></head></html>"},
                                   {"/app.js", "1"}},
                                  {"'sha256-x'"}};
    std::unique_ptr<test_host::Host> host_;
    std::thread server_;
    std::unique_ptr<httplib::Client> client_;
    std::atomic<int> dispatched_{0};
    int port_ = 0;
};

TEST_F(TestHostTest, PagesCarryThePolicyAndTheBridgeForTheirWindow) {
    auto res = client_->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'self'; script-src 'self' 'sha256-x'");
    EXPECT_NE(res->body.find("<head><script src=\"/__quillmar/bridge.js?window=main\"></script>"), std::string::npos);

    EXPECT_FALSE(host_->handle()->get_window("utility-alert"));
    auto alert = client_->Get("/indexAlert");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(host_->handle()->get_window("utility-alert"));  // the page's window now exists
    EXPECT_NE(alert->body.find("bridge.js?window=utility-alert"), std::string::npos);
    EXPECT_NE(alert->get_header_value("Content-Security-Policy").find("style-src 'self' 'nonce-"), std::string::npos);

    auto script = client_->Get("/app.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
    EXPECT_FALSE(script->has_header("Content-Security-Policy"));
    auto bridge = client_->Get("/__quillmar/bridge.js");
    ASSERT_TRUE(bridge);
    EXPECT_NE(bridge->body.find("__quillmar"), std::string::npos);
}

TEST_F(TestHostTest, InvokeAnswersAllowedCallsAndRefusesTheRest) {
    EXPECT_EQ(invoke({{"window", "utility-alert"}, {"command", "read_settings"}, {"args", json::object()}}),
              (json{{"ok", true}, {"value", {{"window", "utility-alert"}}}}));
    for (const auto& [window, command] : {std::pair{"utility-alert", "exit_app"}, {"settings", "read_settings"},
                                          {"utility-alert", "event.emit"}}) {
        auto reply = invoke({{"window", window}, {"command", command}});
        EXPECT_EQ(reply["ok"], false) << command;
        EXPECT_TRUE(reply["error"].is_string()) << command;
    }
    EXPECT_EQ(dispatched_, 1);
    auto missing = invoke({{"window", "main"}, {"command", "read_events"}});
    EXPECT_EQ(missing["error"], "command read_events not found");
}

TEST_F(TestHostTest, InvokeSendsTheAnswerInItsOwnKeyOrder) {
    auto res = client_->Post("/invoke", json{{"window", "main"}, {"command", "get_alert_coverage"}}.dump(),
                             "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"ok":true,"value":{"checked":true,"channels_listed":false}})");
}

TEST_F(TestHostTest, OtherOriginsAndSimpleRequestsAreRefused) {
    auto foreign = client_->Post("/invoke", {{"Origin", "http://evil.example"}},
                                 json{{"window", "main"}, {"command", "read_settings"}}.dump(), "application/json");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    auto rebound = client_->Get("/", {{"Host", "attacker.example:" + std::to_string(port_)}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    auto plain = client_->Post("/invoke", json{{"window", "main"}, {"command", "read_settings"}}.dump(), "text/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 415);
    auto own = client_->Post("/invoke", {{"Origin", "http://127.0.0.1:" + std::to_string(port_)}},
                             json{{"window", "main"}, {"command", "read_settings"}}.dump(), "application/json");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(dispatched_, 1);
}

TEST_F(TestHostTest, EventsStreamToTheWindowsTheyAreFor) {
    ASSERT_TRUE(host_->handle()->create_window("utility-alert"));
    std::string received;
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(5, 0);
        c.Get("/events?window=utility-alert", [&](const char* data, size_t n) {
            opened = true;
            received.append(data, n);
            return received.find("navigate-to-settings") == std::string::npos;
        });
    });
    // The stream is registered before the first keep-alive arrives.
    for (int i = 0; i < 400 && !opened; ++i) {
        (void)invoke({{"window", "main"}, {"command", "event.emit"}, {"args", {{"event", "warm-up"}}}});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto reply = invoke({{"window", "main"}, {"command", "event.emit"},
                         {"args", {{"event", "navigate-to-settings"}, {"payload", {{"page", "appearance"}}}}}});
    EXPECT_EQ(reply["ok"], true);
    reader.join();
    EXPECT_NE(received.find(R"(data: {"event":"navigate-to-settings","payload":{"page":"appearance"}})"),
              std::string::npos)
        << received;
}

}  // namespace
}  // namespace quillmar::framework
