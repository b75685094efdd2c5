#pragma once
// Shared between the GTK application, its windows and its page scheme.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/runtime.hpp"
#include "framework/gtk/application.hpp"

namespace quillmar::framework::gtk {

class AppState;

// Runs `fn` on the main thread: at once when already there, else posted and
// awaited. Only workers wait; the main thread never waits on them.
bool on_main_thread() noexcept;
void set_main_thread() noexcept;
void post_to_main(std::function<void()> fn);

template <class F>
auto run_on_main(F fn) -> decltype(fn()) {
    using T = decltype(fn());
    if (on_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post_to_main([promise, fn = std::move(fn)]() mutable {
        if constexpr (std::is_void_v<T>) {
            fn();
            promise->set_value();
        } else {
            promise->set_value(fn());
        }
    });
    return future.get();
}

class Window final : public WindowHandle, public PageWindow, public std::enable_shared_from_this<Window> {
public:
    Window(AppState& app, WindowDefinition definition, bool focused);
    ~Window() override;
    // Main thread: creates the toolkit window and loads its page.
    void create();

    std::string label() const override { return definition_.label; }
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status unminimize() override;
    Result<bool> is_visible() const override;
    Result<bool> was_ever_shown() const override;
    Result<bool> is_minimized() const override;
    Status set_always_on_top(bool on_top) override;
    Result<bool> is_always_on_top() const override;
    Status emit(std::string_view event, const nlohmann::json& payload) override;

    void window_operation(std::string_view op, const nlohmann::json& args,
                          std::function<void(handlers::Reply)> respond) override;
    // Main thread: the toolkit window, or null once destroyed.
    GtkWidget* widget() const { return window_; }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_map(GtkWidget*, gpointer self);
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void on_load(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static gboolean receive(Window* w, JSCValue* value, WebKitScriptMessageReply* reply);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);

    // False when the program's handler failed.
    bool dispatch_event(WindowEvent& event);
    Status with_window(const char* what, const std::function<void(GtkWindow*)>& fn);
    void keep_place(GtkWindow* w);
    void return_to_place(GtkWindow* w);

    AppState& app_;
    WindowDefinition definition_;
    bool focused_;
    std::string token_;
    GtkWidget* window_ = nullptr;   // null once destroyed
    WebKitWebView* view_ = nullptr;
    bool minimized_ = false;
    bool ever_mapped_ = false;
    bool always_on_top_ = false;
    std::optional<GdkRectangle> kept_place_;  // position and size when last hidden
};

class AppState {
public:
    ApplicationContext context;
    Builder builder;
    GtkApplication* gtk_app = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::shared_ptr<AppHandle> handle;
    int exit_code = 0;
    bool started = false;

    std::mutex windows_lock;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;

    std::shared_ptr<Window> find(std::string_view label);
    Result<std::shared_ptr<Window>> create_window(std::string_view label, bool focused);
    void forget(const std::string& label);
};

// Registers the program's page scheme on the context.
void register_page_scheme(AppState& app);

}  // namespace quillmar::framework::gtk
