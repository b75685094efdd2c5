/*
 * Puts an invisible input-only child window over part of a window so that pointer moves, leaves
 * and left-button presses there reach a callback. Host creates the overlay from a window's label,
 * and the overlay shares a Core with the toplevel's "event" handler. That handler forwards the
 * overlay's events and raises the overlay again after each resize. The toplevel's destroy handler
 * clears Core's pointers; after that, place() fails and events pass through. Host also reads and
 * sets a window's maximized state by label.
 */
#include "framework/gtk/snap_overlay.hpp"

#include "framework/gtk/internal.hpp"

namespace quillmar::framework::gtk {
namespace {

// Shared by the overlay and its signal handlers; the toolkit pointers are
// cleared when the toplevel goes away.
struct Core {
    GtkWidget* toplevel = nullptr;
    // The input-only child window; its events arrive through the toplevel's "event" signal.
    GdkWindow* input = nullptr;
    std::function<void(OverlayInput)> on_input;
};

gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* core = static_cast<Core*>(data);
    // Cleared by the destroy handler; from then on every event passes through untouched.
    if (core->input == nullptr) return FALSE;
    if (event->type == GDK_CONFIGURE) {
        // A resized page may restack its own windows once laid out: keep the
        // overlay above them afterwards.
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Core*>(data);
                // Checked again because the toplevel may have been destroyed between the resize
                // and this idle call.
                if (c->input != nullptr) {
                    gdk_window_show(c->input);
                    gdk_window_raise(c->input);
                }
                return G_SOURCE_REMOVE;
            },
            core);
        // The resize is passed on so the toplevel still handles it.
        return FALSE;
    }
    // Events on the page's own windows are left for the toplevel to handle normally.
    if (event->any.window != core->input) return FALSE;
    std::optional<OverlayInput> input;
    switch (event->type) {
        case GDK_ENTER_NOTIFY:
        case GDK_MOTION_NOTIFY: input = OverlayInput::MouseMove; break;
        case GDK_LEAVE_NOTIFY: input = OverlayInput::MouseLeave; break;
        // A double click arrives as press, release, press, double-press, release:
        // every press counts once, so a double click toggles twice.
        case GDK_BUTTON_PRESS:
            // Only the left button produces input; presses of other buttons on the overlay are
            // still consumed.
            if (event->button.button == 1) input = OverlayInput::ButtonDown;
            break;
        case GDK_BUTTON_RELEASE:
            if (event->button.button == 1) input = OverlayInput::ButtonUp;
            break;
        default: return FALSE;
    }
    if (input) runtime::guard_callback([&] { core->on_input(*input); });
    // TRUE stops further handling, so the page underneath never sees the overlay's events.
    return TRUE;
}

class Overlay final : public SnapOverlay {
public:
    explicit Overlay(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    bool alive() const override { return core_->toplevel != nullptr && core_->input != nullptr; }
    Status place(int x, int y, int width, int height) override {
        if (!alive()) return fail("the overlay's window was destroyed");
        // The coordinates arrive in device pixels and GDK works in logical ones: at scale 2, x 300
        // and width 1 become 150 and 1, with the size kept at least 1.
        int scale = std::max(1, gtk_widget_get_scale_factor(core_->toplevel));
        gdk_window_move_resize(core_->input, x / scale, y / scale, std::max(1, width / scale),
                               std::max(1, height / scale));
        gdk_window_show(core_->input);
        gdk_window_raise(core_->input);
        return {};
    }

private:
    std::shared_ptr<Core> core_;
};

class Host final : public SnapOverlayHost {
public:
    explicit Host(AppState& app) : app_(app) {}

    Result<std::shared_ptr<SnapOverlay>> create_overlay(const std::string& label,
                                                        std::function<void(OverlayInput)> on_input) override {
        auto window = app_.find(label);
        GtkWidget* toplevel = window ? window->widget() : nullptr;
        if (toplevel == nullptr) return fail("the window's native handle could not be obtained");
        // Realizing ensures the toplevel has its GdkWindow, which the child needs as its parent.
        gtk_widget_realize(toplevel);
        GdkWindow* parent = gtk_widget_get_window(toplevel);
        if (parent == nullptr) return fail("the window has no native window");
        GdkWindowAttr attributes{};
        attributes.wclass = GDK_INPUT_ONLY;
        attributes.window_type = GDK_WINDOW_CHILD;
        attributes.x = 0;
        attributes.y = 0;
        attributes.width = 1;
        attributes.height = 1;
        attributes.event_mask = GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK |
                                GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK;
        GdkWindow* input = gdk_window_new(parent, &attributes, GDK_WA_X | GDK_WA_Y);
        if (input == nullptr) return fail("the overlay window could not be created");
        // Makes GTK deliver the child's events to the toplevel widget, where on_event picks them
        // out.
        gdk_window_set_user_data(input, toplevel);

        // Lives as long as the toplevel's handlers can run, and as long as the overlay.
        auto core = std::make_shared<Core>(Core{toplevel, input, std::move(on_input)});
        // This copy belongs to the destroy handler and is deleted when that handler is
        // disconnected, which keeps Core alive for the raw pointer given to the event handler.
        auto* held = new std::shared_ptr<Core>(core);
        g_signal_connect_data(toplevel, "event", G_CALLBACK(on_event), core.get(), nullptr, GConnectFlags{});
        g_signal_connect_data(
            toplevel, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                auto* c = static_cast<std::shared_ptr<Core>*>(data);
                (*c)->toplevel = nullptr;
                (*c)->input = nullptr;
            }),
            held, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Core>*>(data); }, GConnectFlags{});
        return std::make_shared<Overlay>(core);
    }

    Result<bool> is_maximized(const std::string& label) override {
        auto window = app_.find(label);
        if (!window || window->widget() == nullptr) return fail("the window was destroyed");
        // The window is looked up by label each time, so a destroyed or forgotten window gives an
        // error instead of a stale pointer.
        return gtk_window_is_maximized(GTK_WINDOW(window->widget())) != FALSE;
    }

    Status set_maximized(const std::string& label, bool maximized) override {
        auto window = app_.find(label);
        if (!window || window->widget() == nullptr) return fail("the window was destroyed");
        if (maximized) gtk_window_maximize(GTK_WINDOW(window->widget()));
        else gtk_window_unmaximize(GTK_WINDOW(window->widget()));
        return {};
    }

private:
    AppState& app_;
};

}  // namespace

std::shared_ptr<SnapOverlayHost> make_snap_overlay_host(AppState& app) { return std::make_shared<Host>(app); }

}  // namespace quillmar::framework::gtk
