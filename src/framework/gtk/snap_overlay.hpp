#pragma once
// The snap-layout overlay on this desktop: an input-only child window of the
// page's toplevel, placed in logical pixels (the page's physical pixels divided
// by the window's scale factor) and raised above the web view.
#include <memory>

#include "framework/snap_overlay.hpp"

namespace quillmar::framework::gtk {

class AppState;
std::shared_ptr<SnapOverlayHost> make_snap_overlay_host(AppState& app);

}  // namespace quillmar::framework::gtk
