/*
 * Keeps one native overlay per window label, each with its own hover and press state, plus the
 * application handle taken from the first placement call. place_snap_overlay creates an overlay on
 * first use or when the recorded one is no longer alive, and moves it on every call. Overlay input
 * goes through on_overlay_input: snap_overlay_step updates the state, then maximize may be toggled
 * and the new state emitted to that window. One mutex guards the registry, and host and window
 * calls run after it is released.
 */
#include "app/snap_overlay.hpp"

#include <map>
#include <mutex>

#include "logger.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::app::snap_overlay";

using framework::OverlayInput;
using nlohmann::json;

struct Overlay {
    std::shared_ptr<framework::SnapOverlay> window;
    std::shared_ptr<SnapOverlayWindowState> state;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, Overlay, std::less<>> overlays;
    std::shared_ptr<AppHandle> app;  // overlay_app_handle: filled once
};
Registry& registry() {
    // Allocated once and never destroyed, so it stays valid through static destruction.
    static Registry& r = *new Registry;
    return r;
}

std::shared_ptr<AppHandle> overlay_app_handle() {
    std::lock_guard guard(registry().lock);
    return registry().app;
}

void emit_snap_overlay_state(const SnapOverlayWindowState& state) {
    auto app = overlay_app_handle();
    // Before the first placement call there is no handle, and nothing is emitted.
    if (!app) return;
    if (auto window = app->get_window(state.label))
        (void)window->emit("snap-overlay-state", json{{"hovered", state.hovered}, {"pressed", state.pressed}});
}

void toggle_maximize(const std::string& label) {
    auto app = overlay_app_handle();
    auto host = framework::snap_overlay_host();
    if (!app || !host || !app->get_window(label)) return;
    auto maximized = host->is_maximized(label);
    // A failed is_maximized read counts as not maximized, so the window is maximized.
    auto done = host->set_maximized(label, !(maximized && *maximized));
    if (!done) QM_ERROR("Snap overlay '{}': failed to toggle maximize: {}", label, done.error().message);
}

void on_overlay_input(const std::shared_ptr<SnapOverlayWindowState>& state, OverlayInput input) {
    auto step = snap_overlay_step(*state, input);
    if (step.toggle) toggle_maximize(state->label);
    if (step.emit) emit_snap_overlay_state(*state);
}

}  // namespace

SnapOverlayStep snap_overlay_step(SnapOverlayWindowState& state, OverlayInput input) {
    switch (input) {
        case OverlayInput::MouseMove:
            // Repeated moves while hovered emit nothing, so only the entering move is reported.
            if (state.hovered) return {};
            state.hovered = true;
            return {true, false};
        case OverlayInput::ButtonDown:
        case OverlayInput::ButtonDoubleClick:
            state.pressed = true;
            return {true, false};
        case OverlayInput::ButtonUp: {
            // Only a release that follows a press on the overlay toggles. A press begun elsewhere,
            // or one cleared by MouseLeave, gives an emit without a toggle.
            bool was_pressed = state.pressed;
            state.pressed = false;
            return {true, was_pressed};
        }
        case OverlayInput::MouseLeave:
            state.hovered = false;
            state.pressed = false;
            return {true, false};
    }
    return {};
}

handlers::Reply place_snap_overlay(const handlers::Call& call, int x, int y, int width, int height) {
    auto host = framework::snap_overlay_host();
    if (!host) return json(nullptr);  // no native windows here (the loopback host): nothing to place
    std::shared_ptr<framework::SnapOverlay> overlay;
    {
        std::lock_guard guard(registry().lock);
        if (!registry().app) registry().app = call.app;
        auto it = registry().overlays.find(call.window);
        // A dead overlay is passed over and a new one is created below, with fresh state.
        if (it != registry().overlays.end() && it->second.window->alive()) overlay = it->second.window;
    }
    if (!overlay) {
        auto state = std::make_shared<SnapOverlayWindowState>(SnapOverlayWindowState{call.window});
        // The callback shares ownership of state, so the state lives as long as the overlay holds
        // the callback.
        auto created = host->create_overlay(call.window, [state](OverlayInput input) { on_overlay_input(state, input); });
        if (!created) return handlers::reject({handlers::ErrorKind::Window, created.error().message});
        QM_DEBUG("Snap overlay created for '{}'", call.window);
        overlay = *created;
        std::lock_guard guard(registry().lock);
        registry().overlays[call.window] = Overlay{overlay, state};
    }
    if (auto placed = overlay->place(x, y, width, height); !placed)
        return handlers::reject({handlers::ErrorKind::Window, placed.error().message});
    return json(nullptr);
}

void reset_snap_overlays_for_tests() {
    std::lock_guard guard(registry().lock);
    registry().overlays.clear();
    registry().app.reset();
}

}  // namespace quillmar::app
