/*
 * Records what is done to a fake application and its windows for tests to compare. FakeApp owns
 * windows by label and hands each the same shared Log, so builds, application-wide emits, exits
 * and every window operation land in one list in the order they happened. A window fails any
 * operation whose base name is in its failing set, yet still logs the attempt; queries are never
 * logged. The visibility and on-top flags change only when an operation succeeds, so a test can
 * read them after a failed call.
 */
#pragma once
// An application whose windows write what is done to them into one log, and
// fail on the operations a test names.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/app_handle.hpp"

namespace quillmar::app::testing {

using Log = std::vector<std::string>;

class FakeWindow final : public WindowHandle {
public:
    FakeWindow(std::string label, std::shared_ptr<Log> log) : label_(std::move(label)), log_(std::move(log)) {}
    // Matched against the operation name with any "(...)" argument cut off, so "set_always_on_top"
    // fails both the true and the false call.
    std::set<std::string> failing;  // operation names that fail
    bool on_top = false;
    bool visible = true;
    // Whether the window has been shown at least once; build_window starts it false for the alerts
    // window.
    bool ever_shown = true;

    // What the window's own page does to it; the host sees none of it.
    void shown_by_page() { visible = ever_shown = true; }

    std::string label() const override { return label_; }
    Status show() override {
        auto s = op("show");
        // Showing also marks the window as shown at least once.
        if (s) visible = ever_shown = true;
        return s;
    }
    Status hide() override {
        auto s = op("hide");
        if (s) visible = false;
        return s;
    }
    // As the toolkit presents a window: a hidden one comes on screen.
    Status set_focus() override {
        auto s = op("set_focus");
        if (s) visible = ever_shown = true;
        return s;
    }
    // Only logged; the fake never becomes minimized, so there is nothing to change.
    Status unminimize() override { return op("unminimize"); }
    // Queries add nothing to the log; they fail only when named in failing.
    Result<bool> is_visible() const override {
        if (failing.contains("is_visible")) return fail("window is gone");
        return visible;
    }
    Result<bool> was_ever_shown() const override {
        if (failing.contains("was_ever_shown")) return fail("window is gone");
        return ever_shown;
    }
    Result<bool> is_minimized() const override { return false; }
    Status set_always_on_top(bool value) override {
        // The log entry carries the value; a failure leaves on_top as it was.
        if (auto s = op(value ? "set_always_on_top(true)" : "set_always_on_top(false)"); !s) return s;
        on_top = value;
        return {};
    }
    Result<bool> is_always_on_top() const override {
        if (failing.contains("is_always_on_top")) return fail("window is gone");
        return on_top;
    }
    Status emit(std::string_view event, const nlohmann::json& payload) override {
        // A null payload adds nothing to the entry; any other payload is appended as its JSON
        // text.
        return op("emit " + std::string(event) + (payload.is_null() ? "" : " " + payload.dump()));
    }

private:
    // The entry is logged before the failure check, so a failing operation still appears in the
    // log.
    Status op(const std::string& name) const {
        log_->push_back(label_ + "." + name);
        // "set_always_on_top(true)" gives "set_always_on_top"; a name with no "(" is kept whole,
        // so an emit's base is its full logged text.
        auto base = name.substr(0, name.find('('));
        if (failing.contains(base)) return fail(base + " failed");
        return {};
    }
    std::string label_;
    std::shared_ptr<Log> log_;
};

class FakeApp final : public AppHandle {
public:
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // std::less<> lets get_window look a label up by string_view without building a string.
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
    bool fail_builds = false;

    // A window added under a label already present replaces the old one in the map.
    std::shared_ptr<FakeWindow> add(const std::string& label) {
        auto w = std::make_shared<FakeWindow>(label, log);
        windows[label] = w;
        return w;
    }
    std::shared_ptr<WindowHandle> get_window(std::string_view label) override {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second;
    }
    Result<std::shared_ptr<WindowHandle>> create_window(std::string_view label) override {
        return build_window(label, true);
    }
    Result<std::shared_ptr<WindowHandle>> build_window(std::string_view label, bool focused) override {
        // The build is logged first, so even a failed build shows in the log.
        log->push_back("build " + std::string(label) + (focused ? " focused" : " unfocused"));
        if (fail_builds) return fail("no display");
        auto window = add(std::string(label));
        // The alerts window is built hidden; its page shows it.
        if (label == "utility-alert") window->visible = window->ever_shown = false;
        return std::shared_ptr<WindowHandle>(window);
    }
    Status emit(std::string_view event, const nlohmann::json& payload) override {
        log->push_back("emit-all " + std::string(event) + (payload.is_null() ? "" : " " + payload.dump()));
        return {};
    }
    Status run_on_main_thread(std::function<void()> work) override {
        // Runs the work at once on the calling thread, so its effects are visible as soon as this
        // returns.
        work();
        return {};
    }
    // Only logs the code; the test process carries on.
    void exit(int code) override { log->push_back("exit " + std::to_string(code)); }
};

}  // namespace quillmar::app::testing
