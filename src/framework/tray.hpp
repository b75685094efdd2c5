#pragma once
// The tray icon and its menu as the system's own code sees them. The desktop
// implementation (StatusNotifierItem with a dbusmenu menu) lives in
// src/framework/gtk; tests install a fake. No toolkit here.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace quillmar::framework {

class TrayMenuItem {
public:
    virtual ~TrayMenuItem() = default;
    virtual std::string id() const = 0;
    virtual Status set_text(std::string_view text) = 0;
};

struct TrayImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    bool button_up = true;
};

struct TrayIconOptions {
    std::optional<TrayImage> icon;
    std::string tooltip;
    std::vector<std::shared_ptr<TrayMenuItem>> menu;  // in menu order
    bool menu_on_left_click = false;
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual Result<std::shared_ptr<TrayMenuItem>> create_menu_item(std::string id, std::string text) = 0;
    // The application's default window icon, if it has one.
    virtual std::optional<TrayImage> default_window_icon() = 0;
    // Builds the tray icon; it stays for the program's lifetime.
    virtual Status build_tray(TrayIconOptions options) = 0;
    // Whether this process can reach the desktop's tray at all: a desktop's
    // session bus takes no other account's connections than its owner's.
    virtual Status reach_desktop() { return {}; }
};

namespace detail {
struct TraySlot {
    std::mutex lock;
    std::shared_ptr<TrayHost> host;
};
inline TraySlot& tray_slot() {
    static TraySlot& slot = *new TraySlot;
    return slot;
}
}  // namespace detail

// The installed tray host (none in a program without a desktop).
inline std::shared_ptr<TrayHost> tray_host() {
    std::lock_guard guard(detail::tray_slot().lock);
    return detail::tray_slot().host;
}
inline std::shared_ptr<TrayHost> set_tray_host(std::shared_ptr<TrayHost> host) {
    std::lock_guard guard(detail::tray_slot().lock);
    return std::exchange(detail::tray_slot().host, std::move(host));
}

}  // namespace quillmar::framework
