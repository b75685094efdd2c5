#pragma once
// The snap-layout overlay as the system's own code sees it: an invisible,
// input-only area laid over a page's maximize button that reports the pointer
// to its owner. The desktop implementation lives in src/framework/gtk; tests
// install a fake. No toolkit here.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace quillmar::framework {

enum class OverlayInput { MouseMove, ButtonDown, ButtonDoubleClick, ButtonUp, MouseLeave };

class SnapOverlay {
public:
    virtual ~SnapOverlay() = default;
    // False once its window is gone (the window was destroyed).
    virtual bool alive() const = 0;
    // Moves and sizes it (physical pixels of the page), shows it and raises it above the page.
    virtual Status place(int x, int y, int width, int height) = 0;
};

class SnapOverlayHost {
public:
    virtual ~SnapOverlayHost() = default;
    // A new overlay over the window `label`; `on_input` runs on the main thread.
    virtual Result<std::shared_ptr<SnapOverlay>> create_overlay(const std::string& label,
                                                                std::function<void(OverlayInput)> on_input) = 0;
    virtual Result<bool> is_maximized(const std::string& label) = 0;
    virtual Status set_maximized(const std::string& label, bool maximized) = 0;
};

namespace detail {
struct SnapOverlaySlot {
    std::mutex lock;
    std::shared_ptr<SnapOverlayHost> host;
};
inline SnapOverlaySlot& snap_overlay_slot() {
    static SnapOverlaySlot& slot = *new SnapOverlaySlot;
    return slot;
}
}  // namespace detail

inline std::shared_ptr<SnapOverlayHost> snap_overlay_host() {
    std::lock_guard guard(detail::snap_overlay_slot().lock);
    return detail::snap_overlay_slot().host;
}
inline std::shared_ptr<SnapOverlayHost> set_snap_overlay_host(std::shared_ptr<SnapOverlayHost> host) {
    std::lock_guard guard(detail::snap_overlay_slot().lock);
    return std::exchange(detail::snap_overlay_slot().host, std::move(host));
}

}  // namespace quillmar::framework
