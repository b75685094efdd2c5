/*
 * Tests the pure pointer state machine behind the snap overlay, and the set_snap_overlay command
 * that keeps one overlay per window. The first test feeds OverlayInput sequences to
 * snap_overlay_step and adds up the emit and toggle flags it returns. The fixture installs a
 * FakeOverlayHost as the process-wide overlay host, so creating, placing and querying overlays is
 * recorded instead of performed. Tests then call the input callback captured at creation directly,
 * and check the events the fake app logged and the maximize state the host holds. SetUp and
 * TearDown clear the overlay registry so every test starts with no overlays.
 */
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/fake_app.hpp"
#include "app/snap_overlay.hpp"

namespace quillmar::app {
namespace {

using framework::OverlayInput;
using nlohmann::json;
using testing::FakeApp;
using testing::Log;

// Each case runs on a fresh state for window main. Repeated moves emit only once, so only a change
// of hovered is published, yet a release always emits. Tracing "leave, return, release": move,
// down, leave and move each change a flag, which gives 4 emits, and the final up emits a 5th but
// does not toggle, because the leave had already cleared pressed.
TEST(SnapOverlayState, PointerSequences) {
    using I = OverlayInput;
    // Expected totals over the whole sequence, then the expected hovered and pressed flags
    // afterwards.
    struct Case {
        const char* name;
        std::vector<I> inputs;
        int emits;
        int toggles;
        bool hovered, pressed;
    } cases[] = {
        {"moves emit once", {I::MouseMove, I::MouseMove, I::MouseMove}, 1, 0, true, false},
        {"leave clears both", {I::MouseMove, I::ButtonDown, I::MouseLeave}, 3, 0, false, false},
        {"press and release toggles", {I::MouseMove, I::ButtonDown, I::ButtonUp}, 3, 1, true, false},
        {"leave, return, release: no toggle", {I::MouseMove, I::ButtonDown, I::MouseLeave, I::MouseMove, I::ButtonUp}, 5, 0, true, false},
        {"double click toggles twice", {I::MouseMove, I::ButtonDown, I::ButtonUp, I::ButtonDoubleClick, I::ButtonUp}, 5, 2, true, false},
        {"release without press emits only", {I::ButtonUp}, 1, 0, false, false},
    };
    for (const auto& c : cases) {
        SnapOverlayWindowState state{"main"};
        int emits = 0, toggles = 0;
        for (auto input : c.inputs) {
            auto step = snap_overlay_step(state, input);
            // The step's flags are summed, with true counting as one.
            emits += step.emit;
            toggles += step.toggle;
        }
        EXPECT_EQ(emits, c.emits) << c.name;
        EXPECT_EQ(toggles, c.toggles) << c.name;
        EXPECT_EQ(state.hovered, c.hovered) << c.name;
        EXPECT_EQ(state.pressed, c.pressed) << c.name;
    }
}

// Records every place call in order and keeps the input callback that the host handed it, so a
// test can drive pointer input as a real window would; clearing is_alive makes the command treat
// the overlay as gone.
class FakeOverlay final : public framework::SnapOverlay {
public:
    bool alive() const override { return is_alive; }
    Status place(int x, int y, int w, int h) override {
        places.push_back({x, y, w, h});
        return {};
    }
    bool is_alive = true;
    std::vector<std::array<int, 4>> places;
    std::function<void(OverlayInput)> input;
};

class FakeOverlayHost final : public framework::SnapOverlayHost {
public:
    // With fail_create set it fails before anything is recorded, so created lists only successful
    // overlays, each with its window label.
    Result<std::shared_ptr<framework::SnapOverlay>> create_overlay(const std::string& label,
                                                                   std::function<void(OverlayInput)> on_input) override {
        if (fail_create) return fail("CreateWindowExW failed");
        auto overlay = std::make_shared<FakeOverlay>();
        overlay->input = std::move(on_input);
        created.emplace_back(label, overlay);
        return overlay;
    }
    Result<bool> is_maximized(const std::string& label) override {
        if (fail_query) return fail("no state");
        // operator[] inserts false for a label that was never set, so a query alone adds that
        // label to the map.
        return maximized[label];
    }
    Status set_maximized(const std::string& label, bool value) override {
        maximized[label] = value;
        return {};
    }
    std::vector<std::pair<std::string, std::shared_ptr<FakeOverlay>>> created;
    std::map<std::string, bool> maximized;
    bool fail_create = false;
    bool fail_query = false;
};

class SnapOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        reset_snap_overlays_for_tests();
        // The previous host is kept so that TearDown can put it back and later tests see no fake.
        previous = framework::set_snap_overlay_host(host);
        app->add("main");
        app->add("utility-alert");
    }
    void TearDown() override {
        framework::set_snap_overlay_host(previous);
        reset_snap_overlays_for_tests();
    }
    // Builds the command call by hand and invokes the handler directly, bypassing any dispatch.
    handlers::Reply place(const std::string& window, json args) {
        handlers::Call c;
        c.command = "set_snap_overlay";
        c.window = window;
        c.args = std::move(args);
        c.app = app;
        return set_snap_overlay(c);
    }
    std::shared_ptr<FakeOverlayHost> host = std::make_shared<FakeOverlayHost>();
    std::shared_ptr<framework::SnapOverlayHost> previous;
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
};

// Two placements for main must reuse a single overlay, and a second window gets its own overlay,
// which makes two creations in total.
TEST_F(SnapOverlay, CreatedOncePerWindowThenMoved) {
    EXPECT_EQ(place("main", {{"x", 10}, {"y", 0}, {"width", 46}, {"height", 32}}), json(nullptr));
    EXPECT_EQ(place("main", {{"x", 20}, {"y", 1}, {"width", 40}, {"height", 30}}), json(nullptr));
    EXPECT_EQ(place("utility-alert", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}), json(nullptr));
    ASSERT_EQ(host->created.size(), 2u);
    // Both rectangles land on the first overlay in call order, which shows that the second call
    // moved it instead of creating a new one.
    EXPECT_EQ(host->created[0].second->places, (std::vector<std::array<int, 4>>{{10, 0, 46, 32}, {20, 1, 40, 30}}));

    // A rebuilt window gets a new overlay.
    host->created[0].second->is_alive = false;
    // Once the overlay reports it is dead, the next placement creates a third one.
    EXPECT_EQ(place("main", {{"x", 5}, {"y", 5}, {"width", 5}, {"height", 5}}), json(nullptr));
    EXPECT_EQ(host->created.size(), 3u);
}

// The second move emits nothing because hovered is already true, so the log holds three states:
// hover, press, and release, which also toggles maximize.
TEST_F(SnapOverlay, EachOverlayEmitsToItsOwnWindowAndTogglesMaximize) {
    ASSERT_EQ(place("main", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}), json(nullptr));
    ASSERT_EQ(place("utility-alert", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}), json(nullptr));
    auto& input = host->created[0].second->input;
    app->log->clear();
    input(OverlayInput::MouseMove);
    input(OverlayInput::MouseMove);
    input(OverlayInput::ButtonDown);
    input(OverlayInput::ButtonUp);
    EXPECT_EQ(*app->log, (Log{R"(main.emit snap-overlay-state {"hovered":true,"pressed":false})",
                              R"(main.emit snap-overlay-state {"hovered":true,"pressed":true})",
                              R"(main.emit snap-overlay-state {"hovered":true,"pressed":false})"}));
    // The first toggle reads false from the fake host and writes true.
    EXPECT_TRUE(host->maximized["main"]);
    input(OverlayInput::ButtonDown);
    input(OverlayInput::ButtonUp);
    EXPECT_FALSE(host->maximized["main"]);
    // A state that cannot be read counts as not maximized.
    host->fail_query = true;
    input(OverlayInput::ButtonDown);
    input(OverlayInput::ButtonUp);
    // A failing query is read as not maximized, so this third toggle writes true again.
    EXPECT_TRUE(host->maximized["main"]);
    // The other window's overlay was never driven, so its label was never queried or set.
    EXPECT_FALSE(host->maximized.contains("utility-alert"));
}

// Overlay creation fails, and the error reaches the caller as an object of kind window carrying
// the host's message.
TEST_F(SnapOverlay, FailuresAreWindowErrorsAndFractionsAreRefusedFirst) {
    host->fail_create = true;
    EXPECT_EQ(place("main", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}),
              std::unexpected(json{{"kind", "window"}, {"message", "CreateWindowExW failed"}}));
    auto fraction = place("main", {{"x", 10.5}, {"y", 0}, {"width", 1}, {"height", 1}});
    ASSERT_FALSE(fraction);
    // The error is a plain string, not the window-kind object that fail_create would produce,
    // which shows the fractional x is refused before the host is asked.
    EXPECT_TRUE(fraction.error().is_string());
    EXPECT_TRUE(host->created.empty());
}

}  // namespace
}  // namespace quillmar::app
