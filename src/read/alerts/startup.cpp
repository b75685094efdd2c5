/*
 * Starts the alert machinery at boot and stops the watcher's subscriptions at exit.
 */
#include "read/alerts/startup.hpp"

#include "logger.hpp"
#include "read/alerts/watcher.hpp"

namespace quillmar::read::alerts {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib";

}  // namespace

void start_alert_watcher(const std::shared_ptr<framework::AppHandle>& app, OpenAlertWindow open_alert_window) {
    QM_INFO("Starting the alert watcher...");
    start_alerts_notifier(app, std::move(open_alert_window));
    // The notifier comes first because send_alerts_changed does nothing until it is started, and
    // the watcher's first alerts would then go unsignalled.
    spawn_alert_watcher();
}

void on_app_exit() { stop_alert_watcher(); }

}  // namespace quillmar::read::alerts
