#pragma once
// The tray's side of the windows. This desktop build has no tray icon yet: these
// are the calls the rest of the program makes into it, kept in one place so the
// tray can take them over.
#include <string_view>

#include "core/error.hpp"
#include "core/app_handle.hpp"

namespace quillmar::app {

// Creates the tray icon and its menu; success without a tray on this build.
Status setup_tray(AppHandle& app);
// Sets the toggle item's text for `label` after it was shown or hidden.
void update_tray_labels(std::string_view label, bool visible);
// Sets one menu item's text when the tray's menu exists.
void set_tray_item_text_if_present(std::string_view item, std::string_view text);

}  // namespace quillmar::app
