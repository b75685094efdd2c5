/*
 * Builds the callback run when the set of alerts changes. When an opener is given, the callback
 * posts it to the main thread. In every case it then emits `alerts-changed` to every window and
 * logs a warning if that emit fails. The one-argument overload supplies the program's own opener
 * and passes it to the two-argument one.
 */
#include "app/alerts.hpp"

#include "app/windows.hpp"
#include "logger.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib";
}

std::function<void()> alerts_changed_reaction(std::shared_ptr<AppHandle> app, OpenAlertWindow open_alert_window) {
    // The lambda takes ownership of the shared `app` handle and the opener, so the handle stays
    // alive for as long as the callback is kept.
    return [app = std::move(app), open_alert_window = std::move(open_alert_window)] {
        if (open_alert_window) {
            // A failed post means the event loop is gone; nothing to open then.
            (void)app->run_on_main_thread([app, open_alert_window] { open_alert_window(app); });
        }
        // The emit runs whether or not the post succeeded, and whether or not an opener was given.
        // A failed emit is only logged, so the callback itself never fails.
        if (auto emitted = app->emit("alerts-changed", nullptr); !emitted)
            QM_WARN("Could not tell the windows about new alerts: {}", emitted.error());
    };
}

std::function<void()> alerts_changed_reaction(std::shared_ptr<AppHandle> app) {
    // The default opener skips a null handle. It calls `show_alert_window_if_page_silent` only
    // when `open_alert_window_for_new_alert` returns true for that handle.
    return alerts_changed_reaction(std::move(app), [](std::shared_ptr<AppHandle> a) {
        if (a && open_alert_window_for_new_alert(*a)) show_alert_window_if_page_silent(a);
    });
}

}  // namespace quillmar::app
