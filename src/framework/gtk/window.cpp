// One window of the program: a frameless toolkit window holding a web view with
// its own content manager, so the bridge always knows which window called.
#include <cstring>

#include <openssl/crypto.h>

#include "framework/assets.hpp"
#include "framework/gtk/internal.hpp"
#include "framework/permissions.hpp"
#include "logger.hpp"

namespace quillmar::framework::gtk {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::framework::window";

// A successful reply; with no argument the result is JSON null.
handlers::Reply ok(nlohmann::json value = nullptr) { return value; }
// A rejection whose payload is the message as a JSON string.
handlers::Reply refuse(std::string text) { return std::unexpected(nlohmann::json(std::move(text))); }

// Describes a monitor in physical pixels: logical geometry times the scale factor. With scale 2, a
// 1920×1080 monitor at 0,0 becomes 3840×2160. A null monitor gives JSON null.
nlohmann::json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    auto rect = [scale](const GdkRectangle& r) {
        return nlohmann::json{{"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
                              {"size", {{"width", r.width * scale}, {"height", r.height * scale}}}};
    };
    nlohmann::json out = rect(geometry);
    out["name"] = model ? nlohmann::json(model) : nlohmann::json(nullptr);
    out["scaleFactor"] = scale;
    out["workArea"] = rect(work);
    return out;
}

// Gives the pointer's screen position and device in logical pixels; false when the seat has no
// pointer, and x and y are then left untouched.
bool pointer_position(GtkWidget* widget, int& x, int& y, GdkDevice*& device) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (device == nullptr) return false;
    gdk_device_get_position(device, nullptr, &x, &y);
    return true;
}

// Once the window manager moves or resizes the window, the release of the press that
// started it goes to the window manager: the page would take its next press for a
// part of this one. It gets a release of its own instead.
void end_page_press(WebKitWebView* view, GdkDevice* device) {
    // No page window exists before realization, so there is nothing to release into.
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
    if (target == nullptr) return;
    GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
    // The event holds its own reference to the window, which gdk_event_free drops again.
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = 1;
    // Marks button 1 as held in the state, as a real release of the button that started the drag
    // would.
    event->button.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, device);
    // Coordinates relative to the page's window come first, then screen coordinates, so the page
    // sees the release where the pointer is now.
    gdk_window_get_device_position_double(target, device, &event->button.x, &event->button.y, nullptr);
    gdk_device_get_position_double(device, nullptr, &event->button.x_root, &event->button.y_root);
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
}

}  // namespace

std::string WindowEvent::debug() const {
    switch (kind) {
        case Kind::CloseRequested: return "CloseRequested";
        case Kind::Destroyed: return "Destroyed";
        case Kind::Focused: return focused ? "Focused(true)" : "Focused(false)";
        case Kind::Resized: return "Resized(" + std::to_string(width) + "x" + std::to_string(height) + ")";
        // width and height are printed as the position here.
        case Kind::Moved: return "Moved(" + std::to_string(width) + ", " + std::to_string(height) + ")";
        case Kind::ThemeChanged: return "ThemeChanged";
    }
    return "Unknown";
}

Window::Window(AppState& app, WindowDefinition definition, bool focused)
    : app_(app), definition_(std::move(definition)), focused_(focused), token_(random_token()) {}

Window::~Window() = default;

void Window::create() {
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    // The handler name must match the detail in the signal name on the next line.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillmar", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quillmar", G_CALLBACK(on_message), this);
    // The threshold is passed to the page script so that page-side drags start where the toolkit's
    // own drags would.
    int drag_threshold = 8;  // the toolkit's default, should its settings be missing
    if (GtkSettings* desktop = gtk_settings_get_default())
        g_object_get(desktop, "gtk-dnd-drag-threshold", &drag_threshold, nullptr);
    std::string script =
        webkit_bridge_script(definition_.label, token_, app_.context.freeze_prototype, drag_threshold);
    g_autoptr(WebKitUserScript) user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context,
                                         "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Page console output reaches stdout only when debug logging is on.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, logger::enabled(logger::Level::Debug) ? TRUE : FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);

    window_ = gtk_application_window_new(app_.gtk_app);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, definition_.title.c_str());
    gtk_window_set_default_size(w, definition_.width, definition_.height);
    gtk_window_set_decorated(w, definition_.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(w, definition_.resizable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(w, focused_ ? TRUE : FALSE);
    // Geometry hints are set only when a limit exists, and the mask names only the limits given.
    if (definition_.min_size || definition_.max_size) {
        GdkGeometry hints{};
        int mask = 0;
        if (definition_.min_size) {
            hints.min_width = definition_.min_size->first;
            hints.min_height = definition_.min_size->second;
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (definition_.max_size) {
            hints.max_width = definition_.max_size->first;
            hints.max_height = definition_.max_size->second;
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_, "map", G_CALLBACK(on_map), this);
    gtk_widget_show(GTK_WIDGET(view_));
    std::string uri = std::string(APP_ORIGIN) + "/" + definition_.page;
    // The page is loaded before the window is shown, whether or not it will be visible.
    webkit_web_view_load_uri(view_, uri.c_str());
    if (definition_.visible) gtk_widget_show(window_);
    else gtk_widget_realize(window_);
    if (definition_.visible && focused_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool Window::dispatch_event(WindowEvent& event) {
    // True when no handler is set or the handler returned; false only when the guard caught a
    // failure.
    return runtime::guard_callback(false, [&] {
        if (app_.builder.on_window_event) app_.builder.on_window_event(*this, event);
        return true;
    });
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<Window*>(self);
    // Keeps the Window alive for the whole handler, whatever the event handler does with it.
    auto keep = w->shared_from_this();
    WindowEvent event{WindowEvent::Kind::CloseRequested};
    // A close that could not be handled keeps the window.
    const bool handled = w->dispatch_event(event);
    // TRUE keeps the window: either the handler failed or it asked to prevent the close.
    return !handled || event.prevent_close ? TRUE : FALSE;
}

void Window::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<Window*>(self);
    // Holds a reference in case forget drops the last other one while this handler is still
    // running.
    auto keep = w->shared_from_this();
    WindowEvent event{WindowEvent::Kind::Destroyed};
    w->dispatch_event(event);
    // Cleared so that every later call reports the window as destroyed instead of using freed
    // widgets.
    w->window_ = nullptr;
    w->view_ = nullptr;
    w->app_.forget(w->definition_.label);
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    WindowEvent event{WindowEvent::Kind::Focused};
    event.focused = true;
    static_cast<Window*>(self)->dispatch_event(event);
    // FALSE lets the toolkit go on handling focus changes as usual.
    return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    WindowEvent event{WindowEvent::Kind::Focused};
    event.focused = false;
    static_cast<Window*>(self)->dispatch_event(event);
    return FALSE;
}

gboolean Window::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // Recomputed on every state change from the iconified bit alone.
    static_cast<Window*>(self)->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void Window::on_map(GtkWidget*, gpointer self) { static_cast<Window*>(self)->ever_mapped_ = true; }

gboolean Window::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // the pages draw their own menus; the engine's would offer navigation
}

gboolean Window::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
    auto* w = static_cast<Window*>(self);
    // A navigation that could not be judged is refused.
    const bool refused = runtime::guard_callback(true, [&] {
        // Requests for new windows are always refused; any decision other than navigation or new
        // windows is let through.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return true;
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        std::string_view uri = webkit_uri_request_get_uri(request);
        const std::string own = std::string(APP_ORIGIN) + "/";
        // Only this program's own origin and the empty page may be loaded; everything else is
        // refused.
        if (uri.starts_with(own) || uri == "about:blank") return false;
        QM_WARN("Refused navigation of window {} to another origin", w->definition_.label);
        return true;
    });
    if (!refused) return FALSE;
    // Returning TRUE after ignoring stops the engine's default decision.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void Window::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<Window*>(self);
    runtime::guard_callback([&] {
        // Only the finished stage is reported; the other load stages are dropped.
        if (event == WEBKIT_LOAD_FINISHED && w->app_.builder.on_page_load) w->app_.builder.on_page_load(w->definition_.label);
    });
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
    // If receive throws, the guard returns TRUE, so the message still counts as handled.
    return runtime::guard_callback(TRUE, [&] { return receive(static_cast<Window*>(self), value, reply); });
}

gboolean Window::receive(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
    // Keeps the Window alive until receive returns.
    auto keep = w->shared_from_this();
    // The answer must be a value of the calling page's own script context.
    auto* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Drops the context and reply references it was given, so it must run exactly once for each
    // message; every path below calls it once.
    auto answer = [reply, ctx](const handlers::Reply& result) {
        std::string text = reply_envelope(result).dump();
        g_autoptr(JSCValue) v = jsc_value_new_string(ctx, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(ctx);
        webkit_script_message_reply_unref(reply);
    };
    // Keeps the reply alive past this signal for answers that arrive later; the answer drops it
    // again.
    webkit_script_message_reply_ref(reply);
    g_autofree char* json_text = jsc_value_to_json(value, 0);
    // The message holds the arguments one level down.
    if (json_text && !nesting_within(json_text, MAX_ARGS_DEPTH + 1)) {
        answer(std::unexpected(nlohmann::json(too_deep_text())));
        return TRUE;
    }
    // Parsing without exceptions: bad JSON gives a discarded value, which fails the object check
    // below.
    auto message = nlohmann::json::parse(json_text ? json_text : "", nullptr, false);
    const char* page_uri = w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr;
    std::string_view uri = page_uri ? page_uri : "";
    // Only the top frame of our own page holds this window's token.
    bool trusted = message.is_object() && message.contains("token") && message["token"].is_string() &&
                   message["token"].get_ref<const std::string&>().size() == w->token_.size() &&
                   CRYPTO_memcmp(message["token"].get_ref<const std::string&>().data(), w->token_.data(),
                                 w->token_.size()) == 0 &&
                   uri.starts_with(std::string(APP_ORIGIN) + "/") && message.contains("name") &&
                   message["name"].is_string();
    if (!trusted) {
        QM_TRACE("IPC: refused a message in window {} that did not come from its own page", w->definition_.label);
        answer(std::unexpected(nlohmann::json("this page may not call the host")));
        return TRUE;
    }
    // A message without args gets an empty object, not null.
    PageCall call{message["name"].get<std::string>(),
                  message.contains("args") ? std::move(message["args"]) : nlohmann::json::object()};
    std::string name = call.name;
    std::string label = w->definition_.label;
    // Here the allow check only picks the log line; the call is routed either way.
    if (!is_allowed(name, label)) QM_TRACE("IPC: refused {} from window {}", name, label);
    else QM_TRACE("IPC: {} called {}", label, name);
    // One shared answer, so every copy of the callback calls the same one-shot answer.
    auto shared_answer = std::make_shared<decltype(answer)>(answer);
    route_page_call(std::move(call), *w, w->app_.handle, w->app_.builder.invoke_handler,
                    [shared_answer, name, label](handlers::Reply result) {
                        auto deliver = [shared_answer, name, label, result = std::move(result)]() {
                            QM_TRACE("IPC: {} answered {} ({})", label, name, result ? "ok" : "rejected");
                            (*shared_answer)(result);
                        };
                        // Replies go to the web view only from the main thread, so answers from
                        // other threads are posted there first.
                        if (on_main_thread()) deliver();
                        else post_to_main(std::move(deliver));
                    });
    return TRUE;
}

// Runs fn on the main thread and returns its result; a destroyed window fails, naming the
// operation.
Status Window::with_window(const char* what, const std::function<void(GtkWindow*)>& fn) {
    return run_on_main([&]() -> Status {
        if (window_ == nullptr) return fail(std::string("the window was destroyed: ") + what);
        fn(GTK_WINDOW(window_));
        return {};
    });
}

// The toolkit places a window anew each time it is shown after a hide: keep where it
// was and its size, and ask for them again before it comes back.
void Window::keep_place(GtkWindow* w) {
    // Records only while shown, so a second hide keeps the place from before the first.
    if (!gtk_widget_get_visible(GTK_WIDGET(w))) return;
    GdkRectangle place{};
    gtk_window_get_position(w, &place.x, &place.y);
    gtk_window_get_size(w, &place.width, &place.height);
    kept_place_ = place;
}

void Window::return_to_place(GtkWindow* w) {
    // Applies only before a show; a visible window is left where it is.
    if (!kept_place_ || gtk_widget_get_visible(GTK_WIDGET(w))) return;
    gtk_window_move(w, kept_place_->x, kept_place_->y);
    gtk_window_resize(w, kept_place_->width, kept_place_->height);
}

Status Window::show() {
    return with_window("show", [this](GtkWindow* w) {
        return_to_place(w);
        gtk_widget_show(GTK_WIDGET(w));
    });
}
Status Window::hide() {
    return with_window("hide", [this](GtkWindow* w) {
        keep_place(w);
        gtk_widget_hide(GTK_WIDGET(w));
    });
}
Status Window::set_focus() {
    return with_window("focus", [this](GtkWindow* w) {
        return_to_place(w);
        gtk_window_present(w);
    });
}
Status Window::unminimize() { return with_window("unminimize", [](GtkWindow* w) { gtk_window_deiconify(w); }); }

// Visibility is read on the main thread; a destroyed window is an error, not false.
Result<bool> Window::is_visible() const {
    return run_on_main([&]() -> Result<bool> {
        if (window_ == nullptr) return fail("the window was destroyed: is_visible");
        return gtk_widget_get_visible(window_) != FALSE;
    });
}

Result<bool> Window::was_ever_shown() const {
    return run_on_main([&]() -> Result<bool> {
        if (window_ == nullptr) return fail("the window was destroyed: was_ever_shown");
        // Set by the map handler and never cleared, so it stays true after a hide.
        return ever_mapped_;
    });
}

Result<bool> Window::is_minimized() const {
    return run_on_main([&]() -> Result<bool> {
        if (window_ == nullptr) return fail("the window was destroyed: is_minimized");
        return minimized_;
    });
}

Status Window::set_always_on_top(bool on_top) {
    return with_window("set_always_on_top", [&](GtkWindow* w) {
        gtk_window_set_keep_above(w, on_top ? TRUE : FALSE);
        // Remembered here because the toolkit is not asked for the keep-above state; the getter
        // returns this value.
        always_on_top_ = on_top;
    });
}

Result<bool> Window::is_always_on_top() const {
    return run_on_main([&]() -> Result<bool> {
        if (window_ == nullptr) return fail("the window was destroyed: is_always_on_top");
        return always_on_top_;
    });
}

// Posts the event even from the main thread and reports success before delivery; a destroyed view
// drops it silently.
Status Window::emit(std::string_view event, const nlohmann::json& payload) {
    std::string name(event);
    std::string text = payload.dump();
    auto self = shared_from_this();
    post_to_main([self, name, text]() {
        if (self->view_ == nullptr) return;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        // Token, event name and JSON payload arrive as the function's arguments t, e and p, and
        // the page checks its deliverer exists before calling it.
        g_variant_builder_add(&args, "{sv}", "t", g_variant_new_string(self->token_.c_str()));
        g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(text.c_str()));
        webkit_web_view_call_async_javascript_function(
            self->view_, "if (window.__quillmarDeliver) window.__quillmarDeliver(t, e, p);", -1,
            g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return {};
}

// Every branch calls respond exactly once, and an unknown op is refused with the not-found text.
void Window::window_operation(std::string_view op, const nlohmann::json& args,
                              std::function<void(handlers::Reply)> respond) {
    if (window_ == nullptr) return respond(refuse("the window was destroyed"));
    GtkWindow* w = GTK_WINDOW(window_);
    if (op == "app.version") return respond(ok(app_.context.package.version_text));
    if (op == "window.close") {
        // Goes through the close request, which the program turns into hiding.
        gtk_window_close(w);
        return respond(ok());
    }
    if (op == "window.minimize") {
        gtk_window_iconify(w);
        return respond(ok());
    }
    if (op == "window.show") {
        // Same steps as show and set_focus, so a page-driven show also returns to the kept place.
        return_to_place(w);
        gtk_widget_show(window_);
        return respond(ok());
    }
    if (op == "window.setFocus") {
        return_to_place(w);
        gtk_window_present(w);
        return respond(ok());
    }
    if (op == "window.toggleMaximize" || op == "window.internalToggleMaximize") {
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
        else gtk_window_maximize(w);
        return respond(ok());
    }
    if (op == "window.isMaximized") return respond(ok(gtk_window_is_maximized(w) != FALSE));
    // Page coordinates are physical pixels; the toolkit works in logical ones.
    int scale = gtk_widget_get_scale_factor(window_);
    if (op == "window.setPosition") {
        if (!args.contains("x") || !args.contains("y") || !args["x"].is_number() || !args["y"].is_number())
            return respond(refuse("invalid args `x`, `y` for `window.setPosition`"));
        // Truncated before dividing: x = 1501.7 at scale 2 becomes 1501 / 2 = 750.
        const int x = static_cast<int>(args["x"].get<double>()) / scale;
        const int y = static_cast<int>(args["y"].get<double>()) / scale;
        gtk_window_move(w, x, y);
        // A place asked for while hidden is where the window comes back.
        if (kept_place_) kept_place_->x = x, kept_place_->y = y;
        return respond(ok());
    }
    if (op == "window.outerSize") {
        GdkWindow* gdk = gtk_widget_get_window(window_);
        // The size the window has, or comes up with while it is not on screen yet. Its
        // frame counts once the window manager has framed it: right after a show the
        // frame still has the size of the unconfigured window, far smaller.
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        if (gdk != nullptr && gtk_widget_get_mapped(window_)) {
            GdkRectangle frame{0, 0, 0, 0};
            gdk_window_get_frame_extents(gdk, &frame);
            // The frame is used only when it is at least as large as the content, which excludes
            // the small frame seen right after a show.
            if (frame.width >= width && frame.height >= height) width = frame.width, height = frame.height;
        }
        // Returned in physical pixels: 800×600 at scale 2 gives 1600×1200.
        return respond(ok({{"width", width * scale}, {"height", height * scale}}));
    }
    if (op == "window.currentMonitor") {
        GdkWindow* gdk = gtk_widget_get_window(window_);
        GdkDisplay* display = gtk_widget_get_display(window_);
        // An unrealized window has no monitor, which gives null.
        return respond(ok(monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr)));
    }
    if (op == "window.primaryMonitor") {
        return respond(ok(monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(window_)))));
    }
    if (op == "window.startDragging" || op == "window.startResizeDragging") {
        int x = 0, y = 0;
        GdkDevice* device = nullptr;
        if (!pointer_position(window_, x, y, device)) return respond(refuse("no pointer to drag with"));
        if (op == "window.startDragging") {
            // Button 1 and the pointer's current screen position start the move; the page's press
            // is then ended by a synthetic release.
            gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
            end_page_press(view_, device);
            return respond(ok());
        }
        static const std::pair<std::string_view, GdkWindowEdge> EDGES[] = {
            {"North", GDK_WINDOW_EDGE_NORTH},         {"South", GDK_WINDOW_EDGE_SOUTH},
            {"East", GDK_WINDOW_EDGE_EAST},           {"West", GDK_WINDOW_EDGE_WEST},
            {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
            {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
        };
        // A missing or non-string direction becomes empty text, which matches no edge and is
        // refused.
        std::string direction = args.contains("direction") && args["direction"].is_string()
                                    ? args["direction"].get<std::string>() : "";
        for (const auto& [name, edge] : EDGES)
            if (name == direction) {
                gtk_window_begin_resize_drag(w, edge, 1, x, y, GDK_CURRENT_TIME);
                end_page_press(view_, device);
                return respond(ok());
            }
        return respond(refuse("invalid args `direction` for `window.startResizeDragging`"));
    }
    // Reached only by ops that none of the branches above handle.
    respond(refuse(not_found_text(op)));
}

}  // namespace quillmar::framework::gtk
