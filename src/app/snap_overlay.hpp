#pragma once
// The snap-layout overlay over each window's maximize button: it tracks hover
// and press, tells its own window (`snap-overlay-state`) so the page can draw
// the button, and maximizes or restores the window when a press is released on it.
#include <memory>
#include <string>

#include "core/app_handle.hpp"
#include "framework/snap_overlay.hpp"
#include "handlers.hpp"

namespace quillmar::app {

struct SnapOverlayWindowState {
    std::string label;
    bool hovered = false;
    bool pressed = false;
};

// What one pointer input asks for: emit the state, toggle maximize.
struct SnapOverlayStep {
    bool emit = false;
    bool toggle = false;
};
SnapOverlayStep snap_overlay_step(SnapOverlayWindowState& state, framework::OverlayInput input);

// Places (creating once per window) the overlay over the calling window.
handlers::Reply place_snap_overlay(const handlers::Call& call, int x, int y, int width, int height);
// Test support: forgets every overlay and the application handle.
void reset_snap_overlays_for_tests();

}  // namespace quillmar::app
