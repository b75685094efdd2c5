#pragma once
// The program's library entries, one per boot step, so that the executable holds
// only the order of the stages, their log lines and their failure handling.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "framework/context.hpp"
#include "framework/gtk/application.hpp"

namespace quillmar::lib {

// Keeps the process's arguments (program path first) for the steps below.
void set_process_arguments(int argc, char** argv);
const std::vector<std::string>& process_arguments();

using DialogCallback = void (*)(std::string_view title, std::string_view message);

Status init_logging();
// A copy started by an elevated relaunch waits here for the copy that started it.
void await_previous_copy();
// With --wait-for-pid, turns a failure to open the window into a message and a plain relaunch.
void arm_relaunch_fallback(DialogCallback dialog);
// In a copy so armed whose window is not up yet: starts the plain relaunch and
// shows the message; true when it did (the caller then ends with exit code 1).
bool fall_back_from_relaunch();
Status init_system();
// Builds the application: plugins, hooks, dispatcher, setup hook, generated context.
Result<std::unique_ptr<framework::gtk::Application>> build_app();
// Stage 4: the alerts-changed notifier and, once per process, the alert watcher.
void start_alert_watcher(const std::shared_ptr<AppHandle>& app);
// The application is ready: its windows exist and setup has finished.
void on_app_ready();
void on_app_exit();
// Body of the context-creation thread.
framework::ApplicationContext create_context_thread();

// Hook bodies, exposed for tests.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args);
void handle_window_event(WindowHandle& window, framework::gtk::WindowEvent& event);
// "[\"--page\", \"settings\"]": the arguments after the program path.
std::string format_argument_list(const std::vector<std::string>& args);

}  // namespace quillmar::lib
