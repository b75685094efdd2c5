/*
 * Drives a local HTTP test host end to end through httplib clients. The fixture binds the host to
 * a free port and runs its serve loop on a background thread. A dispatcher lambda stands in for
 * the command handlers and counts every call that reaches it, so a test can tell a refused request
 * from a dispatched one. The tests cover the pages and their policy headers, the /invoke protocol,
 * the origin, host, content-type and token checks, the depth and size limits, and event streams
 * with their caps and bounded queues.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

#include "framework/asset_fixture.hpp"
#include "framework/test_host/host.hpp"
#include "polling.hpp"

namespace quillmar::framework {
namespace {

using nlohmann::json;

class TestHostTest : public ::testing::Test {
protected:
    // Each test gets a fresh host and client, so the dispatch count starts at zero.
    void SetUp() override {
        test_host::HostOptions options;
        options.token = "t0ken";
        // 1 MiB request bound; the size test sends a 2 MiB argument (2 << 20) to exceed it.
        options.max_request_bytes = 1 << 20;
        options.pool_threads = 6;
        // Two stream places against six pool threads, so streams that never read cannot take every
        // thread and calls are still answered.
        options.max_event_streams = 2;
        options.max_pending_events = 4;
        options.read_timeout = std::chrono::seconds(1);
        // The dispatcher returns true once it has responded and false for commands it does not
        // serve. The host then answers those with a "not found" error, as for read_events. The
        // counter rises before any check, so it counts every call that got this far.
        host_ = std::make_unique<test_host::Host>(assets_.table(), "default-src 'self'", [this](handlers::Call call) {
            ++dispatched_;
            if (call.command == "get_alert_coverage") {
                // The answer is built as a handlers::Value rather than nlohmann::json. Its
                // "checked" key must come out before "channels_listed", although it sorts after
                // it.
                handlers::Value laid_out = handlers::Value::object();
                laid_out["checked"] = true;
                laid_out["channels_listed"] = false;
                call.respond(std::move(laid_out));
                return true;
            }
            if (call.command != "read_settings") return false;
            call.respond(json{{"window", call.window}, {"args", std::move(call.args)}});
            return true;
        }, options);
        // Port 0 lets the system pick a free port; a failed bind ends SetUp through the ASSERT.
        auto port = host_->bind(0);
        ASSERT_TRUE(port);
        port_ = *port;
        // serve() blocks, so it runs on its own thread until TearDown stops it.
        server_ = std::thread([this] { host_->serve(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(polling::DEADLINE);
        // Every request from client_ carries the token, so tests that use it pass the token check.
        client_->set_default_headers({{"X-Quillmar-Token", "t0ken"}});
        // The server thread may not be accepting yet, so bridge.js is polled until one answer
        // arrives.
        ASSERT_TRUE(polling::until([&] { return static_cast<bool>(client_->Get("/__quillmar/bridge.js")); }))
            << "the host never answered";
    }
    void TearDown() override {
        // The host is stopped before the join so that serve() can return and the join can finish.
        host_->stop();
        if (server_.joinable()) server_.join();
    }
    // Refused calls still come back as 200 with ok false, so every call through this helper
    // expects 200.
    json invoke(const json& body, const httplib::Headers& headers = {}) {
        auto res = client_->Post("/invoke", headers, body.dump(), "application/json");
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return json::parse(res->body);
    }

    // The hash source here shows up in the page policy's script-src. indexAlert.html carries the
    // style nonce placeholder.
    testing::AssetFixture assets_{{{"/index.html", "<html><head></head><body>main</body></html>"},
                                   {"/indexAlert.html", "<html><head><style nonce=\"__QUILLMAR_STYLE_NONCE__\"></style></head></html>"},
                                   {"/app.js", "1"}},
                                  {"'sha256-x'"}};
    std::unique_ptr<test_host::Host> host_;
    std::thread server_;
    std::unique_ptr<httplib::Client> client_;
    // Atomic because the host's pool threads increment it while the test thread reads it.
    std::atomic<int> dispatched_{0};
    int port_ = 0;
};

TEST_F(TestHostTest, PagesCarryThePolicyAndTheBridgeForTheirWindow) {
    auto res = client_->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    // The given policy is extended with script-src holding 'self' and the assets' hash.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'self'; script-src 'self' 'sha256-x'");
    // The bridge script goes right after <head>, tagged with the window that / maps to, here main.
    EXPECT_NE(res->body.find("<head><script src=\"/__quillmar/bridge.js?window=main\"></script>"), std::string::npos);

    EXPECT_FALSE(host_->handle()->get_window("utility-alert"));
    // Fetching the page creates its window as a side effect.
    auto alert = client_->Get("/indexAlert");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(host_->handle()->get_window("utility-alert"));  // the page's window now exists
    EXPECT_NE(alert->body.find("bridge.js?window=utility-alert"), std::string::npos);
    // A page with a nonce placeholder also gets a style-src with a nonce.
    EXPECT_NE(alert->get_header_value("Content-Security-Policy").find("style-src 'self' 'nonce-"), std::string::npos);

    auto script = client_->Get("/app.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
    // Only HTML pages carry the policy header.
    EXPECT_FALSE(script->has_header("Content-Security-Policy"));
    auto bridge = client_->Get("/__quillmar/bridge.js");
    ASSERT_TRUE(bridge);
    EXPECT_NE(bridge->body.find("__quillmar"), std::string::npos);
}

TEST_F(TestHostTest, InvokeAnswersAllowedCallsAndRefusesTheRest) {
    EXPECT_EQ(invoke({{"window", "utility-alert"}, {"command", "read_settings"}, {"args", json::object()}}),
              (json{{"ok", true}, {"value", {{"window", "utility-alert"}, {"args", json::object()}}}}));
    // Each pair is refused: exit_app and event.emit from utility-alert, and any command from the
    // settings window.
    for (const auto& [window, command] : {std::pair{"utility-alert", "exit_app"}, {"settings", "read_settings"},
                                          {"utility-alert", "event.emit"}}) {
        auto reply = invoke({{"window", window}, {"command", command}});
        EXPECT_EQ(reply["ok"], false) << command;
        EXPECT_TRUE(reply["error"].is_string()) << command;
    }
    // Only the first read_settings reached the dispatcher, so refusals happen before dispatch.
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

// Decompression is off so that a Content-Encoding header would be seen if the host compressed
// anything.
TEST_F(TestHostTest, AnswersGoOutUncompressedToABrowserThatAcceptsBrotli) {
    httplib::Client raw("127.0.0.1", port_);
    raw.set_decompress(false);
    const httplib::Headers headers{{"X-Quillmar-Token", "t0ken"}, {"Accept-Encoding", "gzip, deflate, br"}};
    auto answer = raw.Post("/invoke", headers, json{{"window", "main"}, {"command", "get_alert_coverage"}}.dump(),
                           "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    EXPECT_FALSE(answer->has_header("Content-Encoding"));
    EXPECT_EQ(answer->body, R"({"ok":true,"value":{"checked":true,"channels_listed":false}})");
    for (const char* path : {"/", "/app.js", "/__quillmar/bridge.js"}) {
        auto res = raw.Get(path, headers);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_FALSE(res->has_header("Content-Encoding")) << path;
    }
    auto page = raw.Get("/", headers);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<body>main</body>"), std::string::npos);
}

// A foreign Origin, a Host header naming another host on the right port and a text/plain body are
// each refused. Only the call from the host's own origin is dispatched.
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
        c.set_read_timeout(polling::DEADLINE);
        c.set_default_headers({{"X-Quillmar-Token", "t0ken"}});
        // The callback returns false once the awaited event has arrived, which ends the Get so the
        // reader thread can be joined.
        c.Get("/events?window=utility-alert", [&](const char* data, size_t n) {
            opened = true;
            received.append(data, n);
            return received.find("navigate-to-settings") == std::string::npos;
        });
    });
    // The stream is registered before the first keep-alive arrives.
    polling::until([&] {
        (void)invoke({{"window", "main"}, {"command", "event.emit"}, {"args", {{"event", "warm-up"}}}});
        return opened.load();
    });
    auto reply = invoke({{"window", "main"}, {"command", "event.emit"},
                         {"args", {{"event", "navigate-to-settings"}, {"payload", {{"page", "appearance"}}}}}});
    EXPECT_EQ(reply["ok"], true);
    reader.join();
    // Each event arrives as an SSE data line holding the event name and payload as JSON.
    EXPECT_NE(received.find(R"(data: {"event":"navigate-to-settings","payload":{"page":"appearance"}})"),
              std::string::npos)
        << received;
}

TEST_F(TestHostTest, EveryRequestNeedsThisRunsToken) {
    httplib::Client bare("127.0.0.1", port_);
    bare.set_read_timeout(polling::DEADLINE);
    const std::string body = json{{"window", "main"}, {"command", "read_settings"}}.dump();
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    // The token is accepted from the header or from a quillmar_token cookie among others. A near
    // miss in value or cookie name is refused.
    const Case cases[] = {
        {"none", {}, 403},
        {"wrong header", {{"X-Quillmar-Token", "t0ke"}}, 403},
        {"empty header", {{"X-Quillmar-Token", ""}}, 403},
        {"wrong cookie", {{"Cookie", "quillmar_token=t0kenX"}}, 403},
        {"cookie of another name", {{"Cookie", "xquillmar_token=t0ken"}}, 403},
        {"header", {{"X-Quillmar-Token", "t0ken"}}, 200},
        {"cookie among others", {{"Cookie", "a=1; quillmar_token=t0ken; b=2"}}, 200},
    };
    for (const auto& c : cases) {
        // The GET paths are only checked for 403 or not, since /events for an unknown window may
        // answer with some other status.
        for (const char* path : {"/", "/__quillmar/bridge.js", "/events?window=nowhere"}) {
            auto res = bare.Get(path, c.headers);
            ASSERT_TRUE(res) << c.name;
            if (c.status == 403) EXPECT_EQ(res->status, 403) << c.name << " " << path;
            else EXPECT_NE(res->status, 403) << c.name << " " << path;
        }
        auto res = bare.Post("/invoke", c.headers, body, "application/json");
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
    }
    // Only the two passing cases reach the dispatcher.
    EXPECT_EQ(dispatched_, 2);
}

TEST_F(TestHostTest, ArgumentsNestedTooDeepAreRefusedBeforeTheyAreParsed) {
    // The args object plus levels-1 arrays gives levels of nesting. For 3 the args value is {"a":
    // [["[{"]]}, one object and two arrays.
    auto nested = [](int levels) {
        std::string text = R"({"window": "main", "command": "read_settings", "args": {"a": )";
        for (int i = 1; i < levels; ++i) text += "[";
        text += "\"[{\"";  // brackets inside a string do not count
        for (int i = 1; i < levels; ++i) text += "]";
        return text + "}}";
    };
    auto deepest = client_->Post("/invoke", nested(static_cast<int>(MAX_ARGS_DEPTH)), "application/json");
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->status, 200);
    EXPECT_EQ(json::parse(deepest->body)["ok"], true);
    // One level past the limit, and a depth far beyond it, are both answered 400 with the same
    // error and never dispatched.
    for (int levels : {static_cast<int>(MAX_ARGS_DEPTH) + 1, 100000}) {
        auto res = client_->Post("/invoke", nested(levels), "application/json");
        ASSERT_TRUE(res) << levels;
        EXPECT_EQ(res->status, 400) << levels;
        EXPECT_EQ(json::parse(res->body), (json{{"ok", false}, {"error", too_deep_text()}})) << levels;
    }
    EXPECT_EQ(dispatched_, 1);
    // Depth is 3 (object, array, object); the brackets in "]]]]" are inside a string and do not
    // count.
    EXPECT_TRUE(nesting_within(R"({"a": [1, {"b": "]]]]"}], "c": {}})", 3));
    // The escaped quote does not end the string, so its brackets are ignored and the depth of 3
    // exceeds 2.
    EXPECT_FALSE(nesting_within(R"({"a": [1, {"b": "\"[["}], "c": {}})", 2));
}

TEST_F(TestHostTest, RequestsLargerThanTheBoundAreRefused) {
    // 2 << 20 is 2 MiB, twice the request bound, so the host answers 413 before dispatch.
    std::string big = json{{"window", "main"}, {"command", "read_settings"}, {"args", {{"x", std::string(2 << 20, 'a')}}}}.dump();
    auto res = client_->Post("/invoke", big, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_EQ(dispatched_, 0);
}

TEST_F(TestHostTest, EventStreamsAreFewerThanThreadsAndEachQueueIsBounded) {
    ASSERT_TRUE(host_->handle()->create_window("utility-alert"));
    // Two streams whose pages never read: they hold their threads, so a third is refused
    // while calls are still answered.
    std::vector<std::unique_ptr<httplib::Client>> readers;
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
        c->set_read_timeout(polling::DEADLINE);
        c->set_default_headers({{"X-Quillmar-Token", "t0ken"}});
        threads.emplace_back([&, c = c.get()] {
            // The callback blocks on its first chunk, so opened rises once per stream until
            // release.
            c->Get("/events?window=utility-alert", [&](const char*, size_t) {
                ++opened;
                // Stop reading: the host's queue for this stream fills.
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return true;
            });
        });
        readers.push_back(std::move(c));
    }
    polling::until([&] {
        (void)invoke({{"window", "main"}, {"command", "event.emit"}, {"args", {{"event", "warm-up"}}}});
        return opened >= 2;
    });
    ASSERT_EQ(opened, 2);
    // Both stream places are taken, so a third stream gets 503.
    auto third = client_->Get("/events?window=utility-alert");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 503);
    EXPECT_EQ(invoke({{"window", "main"}, {"command", "read_settings"}})["ok"], true);

    // Once the unread sockets are full the events queue up to the bound; past it the
    // streams are closed, which frees their places. Sending never waits on a reader.
    const std::string filler(512 << 10, 'x');
    // 48 events of 512 KiB, 24 MiB in all, go well past the socket buffers and a queue of four
    // pending events. Every emit must still answer ok without waiting.
    for (int i = 0; i < 48; ++i) {
        auto reply = invoke({{"window", "main"}, {"command", "event.emit"},
                             {"args", {{"event", "bulk"}, {"payload", filler}}}});
        EXPECT_EQ(reply["ok"], true);
    }
    release = true;
    for (auto& t : threads) t.join();
    int status = 0;
    // After the readers are released and their streams closed, a new stream must again get 200.
    // The response handler returns false to stop after the headers.
    const bool reopened = polling::until([&] {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(polling::DEADLINE);
        c.set_default_headers({{"X-Quillmar-Token", "t0ken"}});
        c.Get("/events?window=utility-alert", [&](const httplib::Response& r) {
            status = r.status;
            return false;
        }, [](const char*, size_t) { return false; });
        return status == 200;
    });
    EXPECT_TRUE(reopened) << "last status " << status;
}

}  // namespace
}  // namespace quillmar::framework
