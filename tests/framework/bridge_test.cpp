/*
 * Drives route_page_call and the bridge script builders against in-memory fakes. FakeWindow and
 * FakeApp record every emit and window operation, and Harness supplies an InvokeFn that records
 * each dispatched Call and answers only read_settings. Each test routes a named call from a chosen
 * window label. It then checks the reply together with what reached the dispatcher, the window and
 * the app broadcast, so refusals, argument shaping, event routing and window operations are each
 * seen from both sides. The envelope and script tests call their builders directly.
 */
#include <gtest/gtest.h>

#include <map>

#include "framework/bridge.hpp"

namespace quillmar::framework {
namespace {

using nlohmann::json;

// Stands in for a page's window. The label is its only configurable state, its state queries
// return fixed values, and emit and window_operation append to the public emitted and ops vectors
// that tests inspect afterwards.
class FakeWindow final : public WindowHandle, public PageWindow {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    std::string label() const override { return label_; }
    Status show() override { return {}; }
    Status hide() override { return {}; }
    Status set_focus() override { return {}; }
    Status unminimize() override { return {}; }
    Result<bool> is_visible() const override { return true; }
    Result<bool> was_ever_shown() const override { return true; }
    Result<bool> is_minimized() const override { return false; }
    Status set_always_on_top(bool) override { return {}; }
    Result<bool> is_always_on_top() const override { return false; }
    Status emit(std::string_view event, const json& payload) override {
        emitted.emplace_back(std::string(event), payload);
        return {};
    }
    // Records the operation name as given and answers true at once, so a window.* call has its
    // reply before route_page_call returns.
    void window_operation(std::string_view op, const json&, std::function<void(handlers::Reply)> respond) override {
        ops.emplace_back(op);
        respond(json(true));
    }
    std::vector<std::pair<std::string, json>> emitted;
    std::vector<std::string> ops;

private:
    std::string label_;
};

// The app side of the fakes: get_window looks labels up in the windows map, create_window always
// fails, and an app-wide emit lands in broadcast.
class FakeApp final : public AppHandle {
public:
    // std::less<> lets find take the string_view label without building a std::string.
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
    std::vector<std::pair<std::string, json>> broadcast;
    std::shared_ptr<WindowHandle> get_window(std::string_view label) override {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second;
    }
    Result<std::shared_ptr<WindowHandle>> create_window(std::string_view) override { return fail("no"); }
    Status emit(std::string_view event, const json& payload) override {
        broadcast.emplace_back(std::string(event), payload);
        return {};
    }
    // Runs the work inline, so anything handed to the main thread has finished when this returns.
    Status run_on_main_thread(std::function<void()> work) override {
        work();
        return {};
    }
    void exit(int) override {}
};

// Bundles one fake app with a recording dispatcher; invoke captures this, so a Harness must
// outlive the calls made through it.
struct Harness {
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    std::vector<handlers::Call> dispatched;
    // Records every call that got past the bridge before deciding. Anything other than
    // read_settings gets no reply and is reported as having no body by returning false.
    InvokeFn invoke = [this](handlers::Call call) {
        dispatched.push_back(call);
        if (call.command == "read_settings") {
            call.respond(json("{}"));
            return true;
        }
        return false;  // no body registered
    };
    // Routes one call and returns its reply. Every fake answers synchronously, so a reply is
    // expected before route_page_call returns; if none came, the check fails and the test still
    // gets an error value reading unanswered.
    handlers::Reply call(FakeWindow& window, std::string name, json args = json::object()) {
        std::optional<handlers::Reply> out;
        route_page_call(PageCall{std::move(name), std::move(args)}, window, app, invoke,
                        [&](handlers::Reply r) { out = std::move(r); });
        EXPECT_TRUE(out.has_value());
        return out.value_or(std::unexpected(json("unanswered")));
    }
};

// The refused calls include commands the alerts window lacks, a name no window has, and a granted
// command from a label (settings) with no grants at all. Each must be answered with a plain string
// that names the call and says not allowed, and none may touch the dispatcher, the window's
// operations or the broadcast.
TEST(Bridge, RefusedCallsNeverReachTheDispatcherOrTheWindow) {
    Harness h;
    FakeWindow alert("utility-alert"), other("settings");
    struct Case {
        FakeWindow* window;
        std::string name;
    } cases[] = {{&alert, "exit_app"}, {&alert, "write_settings"}, {&alert, "read_events"},
                 {&alert, "window.isMaximized"}, {&alert, "event.emit"}, {&other, "read_settings"},
                 {&alert, "no_such_command"}};
    for (const auto& c : cases) {
        auto reply = h.call(*c.window, c.name);
        ASSERT_FALSE(reply) << c.name;
        ASSERT_TRUE(reply.error().is_string()) << c.name;  // the bridge's own text, not a command error
        EXPECT_NE(reply.error().get<std::string>().find(c.name), std::string::npos) << reply.error();
        EXPECT_NE(reply.error().get<std::string>().find("not allowed"), std::string::npos) << reply.error();
    }
    EXPECT_TRUE(h.dispatched.empty());
    EXPECT_TRUE(alert.ops.empty());
    EXPECT_TRUE(h.app->broadcast.empty());
}

// The dispatcher's Call must carry the caller's label, the arguments as sent, and the same app
// pointer the harness holds.
TEST(Bridge, AllowedCommandCarriesTheCallingWindowAndArguments) {
    Harness h;
    FakeWindow alert("utility-alert");
    auto reply = h.call(alert, "read_settings", json{{"k", 1}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json("{}"));
    ASSERT_EQ(h.dispatched.size(), 1u);
    EXPECT_EQ(h.dispatched[0].window, "utility-alert");
    EXPECT_EQ(h.dispatched[0].args, (json{{"k", 1}}));
    EXPECT_EQ(h.dispatched[0].app, h.app);
    // Arguments that are not an object arrive as an empty object.
    (void)h.call(alert, "read_settings", json::array({1}));
    // Index 1 exists only because the call with array arguments still passed the bridge and
    // reached the dispatcher.
    EXPECT_EQ(h.dispatched[1].args, json::object());
}

// Main may call read_events, so the call passes the bridge. The harness dispatcher has no body for
// it and returns false, and the bridge turns that into this exact not-found text.
TEST(Bridge, CommandWithoutBodyIsNotFound) {
    Harness h;
    FakeWindow main("main");
    auto reply = h.call(main, "read_events");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), json("command read_events not found"));
}

// event.emit from main goes through the app's emit to all windows. event.emitTo from the alerts
// window finds the target label in the app's windows and emits on that window alone, with a null
// payload when none was sent.
TEST(Bridge, EventsGoToAllOrToTheNamedWindow) {
    Harness h;
    auto main = std::make_shared<FakeWindow>("main");
    auto alert = std::make_shared<FakeWindow>("utility-alert");
    h.app->windows = {{"main", main}, {"utility-alert", alert}};
    ASSERT_TRUE(h.call(*main, "event.emit", json{{"event", "settings-updated"}, {"payload", {{"key", "A"}}}}));
    ASSERT_EQ(h.app->broadcast.size(), 1u);
    EXPECT_EQ(h.app->broadcast[0].second["key"], "A");

    ASSERT_TRUE(h.call(*alert, "event.emitTo", json{{"target", "main"}, {"event", "navigate-to-settings"}}));
    ASSERT_EQ(main->emitted.size(), 1u);
    EXPECT_EQ(main->emitted[0].first, "navigate-to-settings");
    EXPECT_TRUE(main->emitted[0].second.is_null());
    EXPECT_TRUE(alert->emitted.empty());

    EXPECT_FALSE(h.call(*main, "event.emit", json{{"payload", 1}}));  // no event name
    EXPECT_FALSE(h.call(*alert, "event.emitTo", json{{"event", "x"}}));  // no target
}

// window.* names reach the calling window's window_operation unchanged and in the order they were
// called.
TEST(Bridge, WindowOperationsActOnTheCallingWindow) {
    Harness h;
    FakeWindow alert("utility-alert");
    ASSERT_TRUE(h.call(alert, "window.minimize"));
    ASSERT_TRUE(h.call(alert, "window.close"));
    EXPECT_EQ(alert.ops, (std::vector<std::string>{"window.minimize", "window.close"}));
}

// Success wraps as ok true with value, and failure as ok false with error. The last case inserts z
// before a; plain nlohmann::json would dump them sorted, so the expected text requires a
// handlers::Value object to keep insertion order through the envelope.
TEST(Bridge, ReplyEnvelopeKeepsTheAnswersKeyOrder) {
    EXPECT_EQ(reply_envelope(json(5)).dump(), R"({"ok":true,"value":5})");
    EXPECT_EQ(reply_envelope(std::unexpected(json{{"kind", "update"}, {"message", "m"}})).dump(),
              R"({"ok":false,"error":{"kind":"update","message":"m"}})");
    handlers::Value laid_out = handlers::Value::object();
    laid_out["z"] = 1;
    laid_out["a"] = 2;
    EXPECT_EQ(reply_envelope(laid_out).dump(), R"({"ok":true,"value":{"z":1,"a":2}})");
}

// The label, token and drag threshold must appear as JavaScript constants. The third argument
// decides whether the prototype freeze line is emitted: true puts it in, false leaves it out.
TEST(BridgeScript, CarriesLabelTokenAndDragThresholdAsDataAndFreezesThePrototype) {
    std::string script = webkit_bridge_script("utility-alert", "0123abcd", true, 12);
    EXPECT_NE(script.find("const LABEL = \"utility-alert\";"), std::string::npos);
    EXPECT_NE(script.find("const TOKEN = \"0123abcd\";"), std::string::npos);
    EXPECT_NE(script.find("const DRAG_THRESHOLD = 12;"), std::string::npos);
    EXPECT_NE(script.find("Object.freeze(Object.prototype)"), std::string::npos);
    EXPECT_EQ(webkit_bridge_script("main", "t", false, 8).find("Object.freeze(Object.prototype)"), std::string::npos);
    // A label can never break out of its string.
    EXPECT_NE(webkit_bridge_script("a\"b", "t", true, 8).find("\"a\\\"b\""), std::string::npos);
    // The HTTP variant is expected to post its calls to the /invoke path.
    EXPECT_NE(http_bridge_script(true).find("'/invoke'"), std::string::npos);
}

}  // namespace
}  // namespace quillmar::framework
