#pragma once
// Boot stage 4 and the application's exit, as far as the alerts go.
#include <memory>

#include "framework/app_handle.hpp"
#include "read/alerts/notifier.hpp"

namespace quillmar::read::alerts {

// Starts the alerts-changed notifier with a clone of `app`, then, once per
// process, the alert watcher thread.
void start_alert_watcher(const std::shared_ptr<framework::AppHandle>& app, OpenAlertWindow open_alert_window);

// At the application's exit: closes the watcher's subscriptions.
void on_app_exit();

}  // namespace quillmar::read::alerts
