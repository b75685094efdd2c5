/*
 * Exports the program's tray icon as a StatusNotifierItem object on the session bus, with its menu
 * served by a dbusmenu server. build_tray assembles one Tray record, and the bus's property reads,
 * method calls, watcher callbacks and menu activations all reach it through a raw pointer. Menu
 * items must come from create_menu_item first, because build_tray treats every menu entry as a
 * MenuItem. Property reads are answered from the stored options on each call, and method calls
 * become icon events. The item registers with the watcher again each time a watcher appears on the
 * bus.
 */
#include "framework/gtk/tray.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/runtime.hpp"
#include "logger.hpp"

namespace quillmar::framework::gtk {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::framework::tray";

// Object path where build_tray exports the item interface described by ITEM_XML.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
// The dbusmenu server is created at this path, and the item's Menu property points clients to it,
// so the two must stay equal.
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

// Introspection data for the exported object; build_tray registers only its first interface, so
// the item interface must stay the first node child.
constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Wraps one dbusmenu item and owns one reference to it, which the destructor drops.
class MenuItem final : public TrayMenuItem {
public:
    MenuItem(std::string id, DbusmenuMenuitem* item) : id_(std::move(id)), item_(item) {}
    ~MenuItem() override { g_object_unref(item_); }
    std::string id() const override { return id_; }
    Status set_text(std::string_view text) override {
        // A false return from the property setter is reported as a failed Status rather than
        // ignored.
        if (!dbusmenu_menuitem_property_set(item_, DBUSMENU_MENUITEM_PROP_LABEL, std::string(text).c_str()))
            return fail("the menu item's text could not be set");
        return {};
    }
    // Borrowed pointer; the MenuItem keeps ownership, so callers must not unref it.
    DbusmenuMenuitem* item() const { return item_; }

private:
    std::string id_;
    DbusmenuMenuitem* item_;
};

// Lives for the program: the bus keeps calling into it.
struct Tray {
    // Read on every property request and event, so later reads see whatever build_tray moved in
    // here.
    TrayIconOptions options;
    GDBusConnection* bus = nullptr;
    std::string bus_name;
    DbusmenuServer* server = nullptr;
    DbusmenuMenuitem* root = nullptr;
    // True only after the watcher has answered a registration; the vanish handler uses it to
    // decide whether to warn and then clears it.
    bool registered = false;

    // Builds the IconPixmap value, which holds one entry when an icon of consistent size is set
    // and is otherwise an empty array.
    GVariant* pixmaps() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        // The buffer must hold exactly width × height × 4 bytes; for a 16×16 icon that is 1024.
        // Any other length yields no pixmap instead of a partial one.
        if (options.icon && options.icon->rgba.size() == std::size_t{options.icon->width} * options.icon->height * 4) {
            // ARGB32 in network byte order.
            std::vector<std::uint8_t> argb(options.icon->rgba.size());
            for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
                // Moves alpha to the front of each pixel: RGBA bytes 10,20,30,255 become
                // 255,10,20,30.
                argb[i] = options.icon->rgba[i + 3];
                argb[i + 1] = options.icon->rgba[i];
                argb[i + 2] = options.icon->rgba[i + 1];
                argb[i + 3] = options.icon->rgba[i + 2];
            }
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(options.icon->width),
                                  static_cast<gint32>(options.icon->height), bytes);
        }
        return g_variant_builder_end(&list);
    }
};

// Answers each property from fixed text or the tray options; an unknown name yields nullptr.
GVariant* property_value(const Tray* tray, const gchar* name) {
    std::string_view p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("com.quillmar");
    if (p == "Title") return g_variant_new_string(tray->options.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // Empty so that clients take the image from IconPixmap instead.
    if (p == "IconName") return g_variant_new_string("");
    if (p == "IconPixmap") return tray->pixmaps();
    // The tooltip carries no icon of its own; only its third field, the title, holds the tooltip
    // text.
    if (p == "ToolTip") {
        GVariantBuilder empty;
        g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
        return g_variant_new("(sa(iiay)ss)", "", &empty, tray->options.tooltip.c_str(), "");
    }
    // When set, a left click is meant to open the menu rather than activate the item.
    if (p == "ItemIsMenu") return g_variant_new_boolean(tray->options.menu_on_left_click);
    if (p == "Menu") return g_variant_new_object_path(MENU_PATH);
    return nullptr;
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                       gpointer data) {
    // If the lookup throws, the guard yields nullptr, the same as an unknown property.
    return runtime::guard_callback<GVariant*>(nullptr, [&] { return property_value(static_cast<Tray*>(data), name); });
}

void call_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer data) {
    auto* tray = static_cast<Tray*>(data);
    std::string_view m = method;
    // Every method gets an empty reply at once, before any handling, so a caller is never left
    // waiting, even for Scroll or when no handler is set.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (!tray->options.on_icon_event) return;
    TrayIconEvent event;
    if (m == "Activate") {
        event = {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, true};
    } else if (m == "SecondaryActivate") {
        // SecondaryActivate is reported as a middle click.
        event = {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Middle, true};
    } else if (m == "ContextMenu") {
        event = {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right, true};
    } else {
        // Scroll and any other method end here after the reply, without an event.
        return;
    }
    runtime::guard_callback([&] { tray->options.on_icon_event(event); });
}

void register_with_watcher(Tray* tray) {
    // Asynchronous call that does not start a watcher that is not already running; the Tray is
    // passed through as the callback data.
    g_dbus_connection_call(
        tray->bus, WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_NAME, "RegisterStatusNotifierItem",
        g_variant_new("(s)", tray->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* t = static_cast<Tray*>(data);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                // Set before logging, so a failure inside the guarded log cannot leave the flag
                // unset.
                t->registered = true;
            }
            runtime::guard_callback([&] {
                if (reply) QM_DEBUG("Tray icon registered with the status notifier watcher");
                else QM_WARN("No status notifier watcher took the tray icon: {}", error ? error->message : "no answer");
            });
            // The error is freed whichever way the call went; g_clear_error accepts an error that
            // was never set.
            g_clear_error(&error);
        },
        tray);
}

// A reference to the session bus, or why it cannot be reached.
Result<GDBusConnection*> session_bus() {
    GError* error = nullptr;
    // On success the caller owns the returned reference.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus != nullptr) return bus;
    // Falls back to fixed text when GLib reports no error.
    std::string text = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail(text);
}

class StatusNotifierTray final : public TrayHost {
public:
    explicit StatusNotifierTray(std::optional<TrayImage> icon) : icon_(std::move(icon)) {}

    // Items must be created this way before build_tray, which takes each menu entry to be a
    // MenuItem.
    Result<std::shared_ptr<TrayMenuItem>> create_menu_item(std::string id, std::string text) override {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        if (item == nullptr) return fail("the menu item could not be created");
        // The label setter's result is not checked here, unlike in set_text.
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        return std::make_shared<MenuItem>(std::move(id), item);
    }

    std::optional<TrayImage> default_window_icon() override { return icon_; }

    // Only checks that the session bus can be reached; the reference is dropped at once.
    Status reach_desktop() override {
        auto bus = session_bus();
        if (!bus) return std::unexpected(bus.error());
        g_object_unref(*bus);
        return {};
    }

    Status build_tray(TrayIconOptions options) override {
        auto connected = session_bus();
        if (!connected) return fail("the tray icon could not be built: " + connected.error().message);
        GDBusConnection* bus = *connected;
        GError* error = nullptr;
        // Allocated with new and never freed: the bus, the watcher and the menu activations keep
        // using this pointer.
        auto* tray = new Tray;
        tray->options = std::move(options);
        tray->bus = bus;
        tray->root = dbusmenu_menuitem_new();
        for (const auto& entry : tray->options.menu) {
            // Unchecked cast: an entry not made by create_menu_item would break here.
            auto* item = static_cast<MenuItem*>(entry.get());
            dbusmenu_menuitem_child_append(tray->root, item->item());
            using Activation = std::pair<Tray*, std::string>;
            // The unary plus turns the captureless lambda into a plain function pointer that
            // G_CALLBACK can take.
            auto on_activated = +[](DbusmenuMenuitem*, guint, gpointer data) {
                auto* activation = static_cast<Activation*>(data);
                runtime::guard_callback([&] {
                    // The handler is looked up on each click, so a missing handler simply ignores
                    // the click.
                    if (activation->first->options.on_menu_event) activation->first->options.on_menu_event(activation->second);
                });
            };
            // Each connection owns its Tray and id pair; the destroy notify deletes the pair when
            // the handler is disconnected.
            g_signal_connect_data(item->item(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated),
                                  new Activation(tray, item->id()),
                                  [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
                                  GConnectFlags{});
        }
        tray->server = dbusmenu_server_new(MENU_PATH);
        dbusmenu_server_set_root(tray->server, tray->root);

        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, &error);
        // Static because the bus keeps using the table after registration; only methods and
        // property reads are handled, and properties cannot be set.
        static const GDBusInterfaceVTable vtable = {call_method, get_property, nullptr, {}};
        // Skipped when the XML fails to parse, in which case object stays 0 and the error from the
        // parse is reported.
        guint object = node ? g_dbus_connection_register_object(bus, ITEM_PATH, node->interfaces[0], &vtable, tray,
                                                                nullptr, &error)
                            : 0;
        if (node) g_dbus_node_info_unref(node);
        if (object == 0) {
            std::string text = error ? error->message : "the item could not be exported";
            g_clear_error(&error);
            return fail("the tray icon could not be built: " + text);
        }
        // The name holds the process id, so that each running instance asks for a name of its own.
        tray->bus_name = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
        // Claimed without callbacks, so losing the name or failing to get it goes unnoticed here.
        g_bus_own_name_on_connection(bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                     nullptr, nullptr);
        // Registers now if a watcher runs, and again whenever one (re)appears.
        g_bus_watch_name_on_connection(
            bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                // Runs when a watcher is first seen and on each later reappearance, so the item
                // registers again after a watcher restarts.
                register_with_watcher(static_cast<Tray*>(data));
            },
            [](GDBusConnection*, const gchar*, gpointer data) {
                auto* t = static_cast<Tray*>(data);
                runtime::guard_callback([&] {
                    // Warns only when no registration was in place, as at start with no watcher;
                    // losing a watcher the item was registered with stays quiet.
                    if (!t->registered) QM_WARN("No status notifier watcher on the session bus; the tray icon waits for one");
                });
                t->registered = false;
            },
            tray, nullptr);
        return {};
    }

private:
    std::optional<TrayImage> icon_;
};

}  // namespace

std::shared_ptr<TrayHost> make_status_notifier_tray(std::optional<TrayImage> default_icon) {
    return std::make_shared<StatusNotifierTray>(std::move(default_icon));
}

}  // namespace quillmar::framework::gtk
