#pragma once
// The application's answer to new alerts: the alerts window opens when it is
// missing and every window hears `alerts-changed`.
#include <functional>
#include <memory>

#include "core/app_handle.hpp"

namespace quillmar::app {

// Opens the alerts window when it does not exist (run on the main thread).
using OpenAlertWindow = std::function<void(std::shared_ptr<AppHandle>)>;

// The reaction the alerts notifier runs once per gathered burst: posts
// `open_alert_window` to the main thread, then emits `alerts-changed` to every
// window.
std::function<void()> alerts_changed_reaction(std::shared_ptr<AppHandle> app, OpenAlertWindow open_alert_window);

// The same with the program's own opening: the alerts window, hidden and unfocused.
std::function<void()> alerts_changed_reaction(std::shared_ptr<AppHandle> app);

}  // namespace quillmar::app
