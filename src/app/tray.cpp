/*
 * Tray calls for a build with no tray icon: setup logs one debug line and succeeds, and both label
 * updates do nothing.
 */
#include "app/tray.hpp"

#include "logger.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::app::tray";
}

Status setup_tray(AppHandle&) {
    QM_DEBUG("No tray icon on this build; windows come back through a later launch");
    return {};
}

void update_tray_labels(std::string_view, bool) {}

void set_tray_item_text_if_present(std::string_view, std::string_view) {}

}  // namespace quillmar::app
