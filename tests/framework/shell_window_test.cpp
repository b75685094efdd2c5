// The program in the desktop: its tray item seen by a stand-in watcher, and
// its launcher actions. Run by ctest under a virtual display with a window
// manager and a session bus of its own.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "framework/child_process.hpp"

namespace {

using quillmar::testing::ChildProcess;
using quillmar::testing::TempFolder;
namespace polling = quillmar::polling;
using namespace std::chrono_literals;

constexpr const char* WATCHER_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// Owns org.kde.StatusNotifierWatcher and remembers who registered.
struct Watcher {
    GDBusConnection* bus = nullptr;
    std::string item_service;  // the registering connection's unique name
    bool owned = false;

    Watcher() {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus == nullptr) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                static_cast<Watcher*>(data)->item_service = sender;
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        g_dbus_node_info_unref(node);
        g_bus_own_name_on_connection(
            bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Watcher*>(data)->owned = true; }, nullptr,
            this, nullptr);
    }
    ~Watcher() {
        if (bus) g_object_unref(bus);
    }

    GVariant* call(const char* path, const char* iface, const char* method, GVariant* args, const char* reply) {
        return g_dbus_connection_call_sync(bus, item_service.c_str(), path, iface, method, args,
                                           reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                           nullptr, nullptr);
    }
    // (id, label) of the menu's items in order.
    std::vector<std::pair<int, std::string>> menu() {
        std::vector<std::pair<int, std::string>> items;
        const gchar* none[] = {nullptr};
        GVariant* layout = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
        if (layout == nullptr) return items;
        GVariant* root = g_variant_get_child_value(layout, 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* props = nullptr;
            g_variant_get_child(child, 0, "i", &id);
            props = g_variant_get_child_value(child, 1);
            const gchar* label = "";
            g_variant_lookup(props, "label", "&s", &label);
            items.emplace_back(id, label);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(layout);
        return items;
    }
    void click(int id) {
        GVariant* r = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
        if (r) g_variant_unref(r);
    }
    void activate() {
        GVariant* r = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
                           nullptr);
        if (r) g_variant_unref(r);
    }
};

// Runs the test's own bus work while waiting for something.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

bool main_window_listed() { return std::system("wmctrl -l | grep -q 'Quillmar$'") == 0; }

// The menu's labels as the watcher last read them, for a failure message.
std::string labels(const std::vector<std::pair<int, std::string>>& menu) {
    std::string out;
    for (const auto& [id, label] : menu) out += "[" + label + "] ";
    return out;
}

class ShellWindow : public ::testing::Test {
protected:
    std::vector<std::string> env() const {
        return {"XDG_DATA_HOME=" + data_.path().string(), "QUILLMAR_LOG=trace"};
    }
    TempFolder data_;
};

TEST_F(ShellWindow, TrayItemTogglesMainAndItsMenuFollows) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    Watcher watcher;
    ASSERT_TRUE(pump_until([&] { return watcher.owned; }, polling::DEADLINE));
    ChildProcess program({QM_PROGRAM_BINARY}, env());
    ASSERT_TRUE(program.wait_for("Page loaded in window: main", polling::DEADLINE)) << program.output();
    ASSERT_TRUE(pump_until([&] { return !watcher.item_service.empty(); }, polling::DEADLINE)) << program.output();

    GVariant* tooltip = watcher.call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), "(v)");
    ASSERT_NE(tooltip, nullptr);
    GVariant* inner = g_variant_get_child_value(tooltip, 0);
    GVariant* value = g_variant_get_variant(inner);
    const gchar* title = nullptr;
    g_variant_get_child(value, 2, "&s", &title);
    EXPECT_STREQ(title, "Quillmar");
    g_variant_unref(value);
    g_variant_unref(inner);
    g_variant_unref(tooltip);

    auto menu = watcher.menu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].second, "Hide Quillmar");
    EXPECT_EQ(menu[1].second, "Show Alerts");
    EXPECT_EQ(menu[2].second, "Quit");
    EXPECT_TRUE(pump_until(main_window_listed, polling::DEADLINE)) << run("wmctrl -l");

    watcher.activate();
    ASSERT_TRUE(program.wait_for("Toggling window 'main' visibility to false", polling::DEADLINE)) << program.output();
    EXPECT_TRUE(pump_until([&] { return watcher.menu()[0].second == "Show Quillmar"; }, polling::DEADLINE))
        << labels(watcher.menu());
    EXPECT_TRUE(pump_until([] { return !main_window_listed(); }, polling::DEADLINE)) << run("wmctrl -l");

    watcher.activate();
    ASSERT_TRUE(program.wait_for("Toggling window 'main' visibility to true", polling::DEADLINE)) << program.output();
    EXPECT_TRUE(pump_until([&] { return watcher.menu()[0].second == "Hide Quillmar"; }, polling::DEADLINE))
        << labels(watcher.menu());
    EXPECT_TRUE(pump_until(main_window_listed, polling::DEADLINE)) << run("wmctrl -l");

    watcher.click(menu[1].first);
    ASSERT_TRUE(program.wait_for("Tray menu event: toggle_alerts", polling::DEADLINE)) << program.output();
    EXPECT_TRUE(pump_until([&] { return watcher.menu()[1].second == "Hide Alerts"; }, polling::DEADLINE))
        << labels(watcher.menu());

    watcher.click(menu[2].first);
    EXPECT_EQ(program.wait_exit(polling::DEADLINE), 0) << program.output();
}

TEST_F(ShellWindow, EachLauncherActionReachesTheRunningCopy) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ChildProcess program({QM_PROGRAM_BINARY}, env());
    ASSERT_TRUE(program.wait_for("Page loaded in window: main", polling::DEADLINE)) << program.output();
    auto entry = data_.path() / "applications" / "com.quillmar.desktop";
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << "no desktop entry at " << entry;
    struct Action {
        const char* id;
        const char* arguments;
    } actions[] = {{"open-quillmar", R"(["--show-window", "main"])"}, {"open-alerts", R"(["--show-window", "alert"])"},
                   {"dashboard", R"(["--page", "dashboard"])"},        {"event-logs", R"(["--page", "event-logs"])"},
                   {"toolbox", R"(["--page", "toolbox"])"},            {"settings", R"(["--page", "settings"])"},
                   {"quit-quillmar", R"(["--quit"])"}};
    for (const auto& action : actions) {
        g_desktop_app_info_launch_action(info, action.id, nullptr);
        EXPECT_TRUE(program.wait_for(std::string("Second launch arguments: ") + action.arguments, polling::DEADLINE))
            << action.id << "\n" << program.output();
    }
    EXPECT_EQ(program.wait_exit(polling::DEADLINE), 0) << program.output();
    g_object_unref(info);
}

bool maximized(const std::string& window) {
    return run("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
}

TEST_F(ShellWindow, SnapOverlayOverTheMaximizeButtonMaximizesOnReleaseAndRestoresOnTheNext) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    if (!QM_FALLBACK_PAGES) GTEST_SKIP() << "the built-in pages place the overlay at a known spot";
    ChildProcess program({QM_PROGRAM_BINARY}, env());
    ASSERT_TRUE(program.wait_for("quillmar-page set_snap_overlay: {", polling::DEADLINE)) << program.output();
    ASSERT_TRUE(program.wait_for("\"answer\":null}", polling::DEADLINE)) << program.output();
    const std::regex placement(R"re("x":(\d+),"y":(\d+),"width":(\d+),"height":(\d+))re");
    const std::regex frame(R"re(X=(-?\d+)\nY=(-?\d+)\nWIDTH=(\d+))re");
    std::smatch m;
    std::string out = program.output();
    ASSERT_TRUE(std::regex_search(out, m, placement));
    int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);

    std::string window = run("xdotool search --onlyvisible --name '^Quillmar$' | head -n 1");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    ASSERT_FALSE(window.empty());
    std::string geometry = run("xdotool getwindowgeometry --shell " + window);
    ASSERT_TRUE(std::regex_search(geometry, m, frame)) << geometry;
    int wx = std::stoi(m[1]), wy = std::stoi(m[2]), ww = std::stoi(m[3]);
    EXPECT_FALSE(maximized(window));

    auto click = [&] {
        std::string target = std::to_string(wx + x + w / 2) + " " + std::to_string(wy + y + h / 2);
        return std::system(("xdotool mousemove --sync " + target + " click 1").c_str());
    };
    const std::size_t before_click = program.output().size();
    ASSERT_EQ(click(), 0);
    ASSERT_TRUE(program.wait_for(R"(snap-overlay-state: {"hovered":true,"pressed":true})", polling::DEADLINE)) << program.output();
    ASSERT_TRUE(program.wait_for(R"(snap-overlay-state: {"hovered":true,"pressed":false})", polling::DEADLINE)) << program.output();
    ASSERT_TRUE(pump_until([&] { return maximized(window); }, polling::DEADLINE)) << program.output();

    // The page places the overlay again over the button's new spot; a second click there restores.
    ASSERT_TRUE(program.wait_for("quillmar-page set_snap_overlay: {", polling::DEADLINE, before_click)) << program.output();
    // The window may pass through more than one size on its way: wait for the placement made at its
    // last size, where the button keeps its distance from the window's right edge.
    const int right_gap = ww - (x + w);
    std::string last;
    const bool placed = pump_until([&] {
        program.read_available(50ms);
        out = program.output();
        const auto at = out.rfind("set_snap_overlay: {");
        if (at == std::string::npos || at < before_click) return false;
        last = out.substr(at);
        geometry = run("xdotool getwindowgeometry --shell " + window);
        std::smatch p, g;
        if (!std::regex_search(last, p, placement) || !std::regex_search(geometry, g, frame)) return false;
        x = std::stoi(p[1]), y = std::stoi(p[2]), w = std::stoi(p[3]), h = std::stoi(p[4]);
        wx = std::stoi(g[1]), wy = std::stoi(g[2]), ww = std::stoi(g[3]);
        return std::abs(ww - (x + w) - right_gap) <= 1;
    }, polling::DEADLINE);
    ASSERT_TRUE(placed) << "last placement: " << last << "\nwindow: " << geometry;
    const std::size_t before_second = program.output().size();
    ASSERT_EQ(click(), 0);
    ASSERT_TRUE(program.wait_for(R"(snap-overlay-state: {"hovered":true,"pressed":true})", polling::DEADLINE, before_second))
        << program.output();
    EXPECT_TRUE(pump_until([&] { return !maximized(window); }, polling::DEADLINE)) << program.output();
}

}  // namespace
