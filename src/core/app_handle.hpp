#pragma once
// What the system's own code may do with the application and its windows. The
// GTK implementation and the test host's live in src/framework; tests use a
// fake. No GTK here.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace quillmar {

// The class the desktop sees on every window of the program (WM_CLASS "quillmar",
// "Quillmar"); the launcher entry names the same class, so the taskbar button and the
// entry's actions belong together.
inline constexpr std::string_view WINDOW_NAME = "quillmar";
inline constexpr std::string_view WINDOW_CLASS = "Quillmar";

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual std::string label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    // Raises the window and gives it keyboard focus. Like the toolkit's own
    // call, this puts a hidden window on screen: see app::focus_if_shown.
    virtual Status set_focus() = 0;
    virtual Status unminimize() = 0;
    virtual Result<bool> is_visible() const = 0;
    // Whether the window has been on screen at any time since it was built.
    virtual Result<bool> was_ever_shown() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Status set_always_on_top(bool on_top) = 0;
    virtual Result<bool> is_always_on_top() const = 0;
    // Emits an event to this window only.
    virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // The window with this label, if it exists.
    virtual std::shared_ptr<WindowHandle> get_window(std::string_view label) = 0;
    // Creates the window `label` from the configuration's definition (hidden or shown as it says).
    virtual Result<std::shared_ptr<WindowHandle>> create_window(std::string_view label) = 0;
    // Creates the window `label` with keyboard focus on first show or without it.
    virtual Result<std::shared_ptr<WindowHandle>> build_window(std::string_view label, bool focused) {
        (void)focused;
        return create_window(label);
    }
    // Emits an event to every window.
    virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
    // Runs `work` on the main thread; never waits for it.
    virtual Status run_on_main_thread(std::function<void()> work) = 0;
    // Ends the event loop and the process with this code.
    virtual void exit(int code) = 0;
};

}  // namespace quillmar
