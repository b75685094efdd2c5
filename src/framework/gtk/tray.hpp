#pragma once
// The tray on a freedesktop desktop: a StatusNotifierItem on the session bus
// with a com.canonical.dbusmenu menu. `Activate` (the left click) reaches the
// icon handler as a left-button release; the menu's clicks reach the menu
// handler with the item's id. Without a StatusNotifierWatcher on the bus the
// item is still exported and registers as soon as a watcher appears.
#include <memory>
#include <optional>

#include "framework/tray.hpp"

namespace quillmar::framework::gtk {

std::shared_ptr<TrayHost> make_status_notifier_tray(std::optional<TrayImage> default_icon);

}  // namespace quillmar::framework::gtk
