#pragma once
// The desktop application over GTK 3 and WebKitGTK: one instance per session
// (later launches hand their arguments over), windows kept by label, pages from
// the program's own scheme, and the bridge to the command dispatcher.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/app_handle.hpp"
#include "framework/bridge.hpp"
#include "framework/context.hpp"
#include "handlers.hpp"

namespace quillmar::framework::gtk {

// The origin every page of the program is served from.
inline constexpr std::string_view APP_ORIGIN = "quillmar://localhost";

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed, Focused, Resized, Moved, ThemeChanged };
    Kind kind;
    bool focused = false;  // Focused
    int width = 0, height = 0;  // Resized; Moved uses them as x, y
    bool prevent_close = false;  // CloseRequested: set to keep the window
    std::string debug() const;  // "CloseRequested", "Focused(true)", ...
};

enum class RunEvent { Ready, ExitRequested, Exit };

struct Builder {
    // A later launch's arguments (program path first) and working folder.
    std::function<void(const std::vector<std::string>&, const std::string&)> on_second_instance;
    std::function<void(std::string_view label)> on_page_load;
    std::function<void(WindowHandle&, WindowEvent&)> on_window_event;
    InvokeFn invoke_handler;
    // Runs once when the application is ready, after the configured windows exist.
    std::function<Status(const std::shared_ptr<AppHandle>&)> setup;
};

class Application {
public:
    virtual ~Application() = default;
    // The handle the program's own code uses; safe to copy to other threads.
    virtual std::shared_ptr<AppHandle> handle() = 0;
    // Runs the event loop on the calling (main) thread and ends the process.
    [[noreturn]] virtual void run(std::function<void(RunEvent)> on_run_event) = 0;
};

// Builds the application. When another copy is already running, hands it this
// launch's arguments and ends this process with that copy's answer.
Result<std::unique_ptr<Application>> build(Builder builder, ApplicationContext context, int argc, char** argv);

}  // namespace quillmar::framework::gtk
