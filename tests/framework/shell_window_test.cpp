// The program in the desktop: its tray item seen by a stand-in watcher, and
// its launcher actions. Run by ctest under a virtual display with a window
// manager and a session bus of its own.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "framework/child_process.hpp"

namespace {

using quillmar::testing::ChildProcess;
using quillmar::testing::TempFolder;
namespace polling = quillmar::polling;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
        registration = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                         this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owner = g_bus_own_name_on_connection(
            bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Watcher*>(data)->owned = true; }, nullptr,
            this, nullptr);
    }
    // The bus outlives this watcher: a later test's copy must not reach it.
    ~Watcher() {
        if (owner) g_bus_unown_name(owner);
        if (bus && registration) g_dbus_connection_unregister_object(bus, registration);
        if (bus) g_object_unref(bus);
    }
    guint registration = 0;
    guint owner = 0;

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

// The program started with a stand-in watcher on the bus, once its page has loaded and
// its tray item has registered.
class TrayShell : public ShellWindow {
protected:
    void start_with_tray() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        ASSERT_TRUE(pump_until([&] { return watcher.owned; }, polling::DEADLINE));
        program.emplace(std::vector<std::string>{QM_PROGRAM_BINARY}, env());
        ASSERT_TRUE(program->wait_for("Page loaded in window: main", polling::DEADLINE)) << program->output();
        ASSERT_TRUE(pump_until([&] { return !watcher.item_service.empty(); }, polling::DEADLINE)) << program->output();
    }
    Watcher watcher;
    std::optional<ChildProcess> program;
};

TEST_F(TrayShell, TrayItemTogglesMainAndItsMenuFollows) {
    ASSERT_NO_FATAL_FAILURE(start_with_tray());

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
    ASSERT_TRUE(program->wait_for("Toggling window 'main' visibility to false", polling::DEADLINE)) << program->output();
    EXPECT_TRUE(pump_until([&] { return watcher.menu()[0].second == "Show Quillmar"; }, polling::DEADLINE))
        << labels(watcher.menu());
    EXPECT_TRUE(pump_until([] { return !main_window_listed(); }, polling::DEADLINE)) << run("wmctrl -l");

    watcher.activate();
    ASSERT_TRUE(program->wait_for("Toggling window 'main' visibility to true", polling::DEADLINE)) << program->output();
    EXPECT_TRUE(pump_until([&] { return watcher.menu()[0].second == "Hide Quillmar"; }, polling::DEADLINE))
        << labels(watcher.menu());
    EXPECT_TRUE(pump_until(main_window_listed, polling::DEADLINE)) << run("wmctrl -l");

    watcher.click(menu[1].first);
    ASSERT_TRUE(program->wait_for("Tray menu event: toggle_alerts", polling::DEADLINE)) << program->output();
    EXPECT_TRUE(pump_until([&] { return watcher.menu()[1].second == "Hide Alerts"; }, polling::DEADLINE))
        << labels(watcher.menu());

    watcher.click(menu[2].first);
    EXPECT_EQ(program->wait_exit(polling::DEADLINE), 0) << program->output();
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

// The shown window with this title as xdotool finds it (empty when there is none).
std::string visible_window(const std::string& title) {
    std::string window = run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    return window;
}

std::string quillmar_window() { return visible_window("Quillmar"); }

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words a process was started with ("" once it is gone).
std::string command_line(const std::string& pid) {
    std::string words = read_text("/proc/" + pid + "/cmdline");
    std::replace(words.begin(), words.end(), '\0', ' ');
    return words;
}

// Every process (but this one) whose environment holds `entry`: the copies a test
// started itself, however far down they were started, and nothing else.
std::set<pid_t> processes_with(const std::string& entry) {
    std::set<pid_t> found;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator("/proc", ec)) {
        const std::string name = dir.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        if (pid == ::getpid()) continue;
        std::string environment = read_text(dir.path() / "environ");
        for (std::size_t at = 0; at < environment.size();) {
            std::size_t end = environment.find('\0', at);
            if (end == std::string::npos) end = environment.size();
            if (environment.compare(at, end - at, entry) == 0) found.insert(pid);
            at = end + 1;
        }
    }
    return found;
}

// Ends, at the end of a test, whatever it started that still runs, and waits until it
// is gone, so that nothing writes into the test's folder while that is removed.
struct EndLeftovers {
    std::string entry;
    ~EndLeftovers() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (auto left = processes_with(entry); !left.empty(); left = processes_with(entry)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << left.size() << " processes of the test would not end";
                return;
            }
            for (pid_t pid : left) ::kill(pid, SIGKILL);
            std::this_thread::sleep_for(50ms);
        }
    }
};

void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// A stand-in for pkexec: like pkexec it approves, gives the command a bare environment
// with the caller's id and becomes the command it was given (env with the settings it
// was handed, the program, its words). The test host that asks has no window, so the
// program runs in its place, under the host's name as pkexec would show it. `extra`
// words follow the program's own.
void write_pkexec(const fs::path& path, const std::string& extra) {
    write_script(path, "#!/bin/bash\n"
                       "env_program=\"$1\"; shift\n"
                       "settings=()\n"
                       "while [ $# -gt 0 ] && [ \"${1#*=}\" != \"$1\" ]; do settings+=(\"$1\"); shift; done\n"
                       "host=\"$1\"; shift\n"
                       "exec /usr/bin/env -i PATH=\"$PATH\" PKEXEC_UID=\"$(id -u)\" XDG_DATA_HOME=\"$XDG_DATA_HOME\" "
                       "QUILLMAR_LOG=\"$QUILLMAR_LOG\" \"$env_program\" \"${settings[@]}\" "
                       "/bin/bash -c 'exec -a \"$0\" \"" QM_PROGRAM_BINARY "\" \"$@\" " +
                           extra + "' \"$host\" \"$@\"\n");
}

class Relaunch : public ShellWindow {
protected:
    // Starts the host without administrator rights and asks it to relaunch; true when
    // the host handed over and ended.
    bool relaunch_from_host(ChildProcess& host) {
        const int port = quillmar::testing::listening_port(host);
        if (port == 0) return false;
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120, 0);
        client.set_default_headers({{"X-Quillmar-Token", "t"}});
        // The host ends as it hands over, so the answer may not come back.
        (void)client.Post("/invoke",
                          nlohmann::json{{"window", "main"}, {"command", "relaunch_as_admin"}, {"args", nlohmann::json::object()}}.dump(),
                          "application/json");
        return host.wait_exit(120s) == 0;
    }
    std::vector<std::string> host_env() const {
        auto e = env();
        e.push_back("PATH=" + (data_.path() / "bin").string() + ":" + std::getenv("PATH"));
        return e;
    }
    // Asks the running copy to quit, and waits until its window is gone.
    void quit_running_copy() {
        ChildProcess quit({QM_PROGRAM_BINARY, "--quit"}, env());
        EXPECT_EQ(quit.wait_exit(60s), 0) << quit.output();
        EXPECT_TRUE(pump_until([] { return quillmar_window().empty(); }, 60s));
    }
    Relaunch() { fs::create_directories(data_.path() / "bin"); }
    EndLeftovers leftovers{"XDG_DATA_HOME=" + data_.path().string()};
};

// pkexec clears the environment; the elevated copy opens its window all the same,
// on the display the copy that asked handed it.
TEST_F(Relaunch, TheElevatedCopyOpensItsWindowOnTheCallersDisplay) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    write_pkexec(data_.path() / "bin" / "pkexec", "");
    ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0", "--token", "t", "--unelevated"}, host_env());
    ASSERT_TRUE(relaunch_from_host(host)) << host.output();
    // The elevated copy writes where the host did.
    ASSERT_TRUE(host.wait_for("Page loaded in window: main", 60s)) << host.output();
    std::string window;
    ASSERT_TRUE(pump_until([&] { return !(window = quillmar_window()).empty(); }, 60s)) << host.output();
    std::string pid = run("xdotool getwindowpid " + window);
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    EXPECT_NE(command_line(pid).find(" --wait-for-pid "), std::string::npos) << command_line(pid);
    quit_running_copy();
}

// An elevated copy that cannot open its window starts a normal copy (as the person who
// asked) and ends; the person is not left without the program. Here the display the
// elevated copy is told to use does not exist.
TEST_F(Relaunch, AnElevatedCopyWithoutAWindowLeavesANormalCopyRunning) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    write_pkexec(data_.path() / "bin" / "pkexec", "--display=:64999");
    ChildProcess host({QM_TEST_HOST_BINARY, "--port", "0", "--token", "t", "--unelevated"}, host_env());
    ASSERT_TRUE(relaunch_from_host(host)) << host.output();
    ASSERT_TRUE(host.wait_for("Elevated relaunch: the window could not be built; starting a normal copy", 60s))
        << host.output();
    std::string window;
    ASSERT_TRUE(pump_until([&] { return !(window = quillmar_window()).empty(); }, 90s)) << host.output();
    std::string pid = run("xdotool getwindowpid " + window);
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    const std::string words = command_line(pid);
    EXPECT_EQ(words.find("--wait-for-pid"), std::string::npos) << words;
    EXPECT_EQ(words.find("--display"), std::string::npos) << words;
    quit_running_copy();
}

// A desktop that belongs to an unprivileged account, as a person's own does: its display
// (with a cookie), window manager and session bus run as that account, from a folder only
// it may enter. Like any session bus, that bus takes no other account's connections.
class ForeignDesktop {
public:
    static constexpr uid_t USER = 65534;

    ForeignDesktop() {
        std::string pattern = (fs::temp_directory_path() / "qm-desk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        if (::chown(folder_.c_str(), USER, USER) != 0 || ::chmod(folder_.c_str(), 0700) != 0) return;
        // A cookie for whichever display number the server picks.
        std::string cookie;
        std::ifstream random("/dev/urandom", std::ios::binary);
        for (int i = 0; i < 16; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(random.get()));
            cookie += hex;
        }
        run("printf '%s\\n' 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 " + cookie + "' | " +
            "setpriv --reuid=65534 --regid=65534 --clear-groups xauth -f '" + authority() + "' nmerge - 2>/dev/null");
        server_ = std::make_unique<ChildProcess>(
            as_user({"Xvfb", "-displayfd", "1", "-auth", authority(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}),
            own_env());
        const std::regex number(R"((^|\n)(\d+)\n)");
        std::smatch m;
        if (!pump_until([&] {
                server_->read_available(std::chrono::milliseconds(50));
                return std::regex_search(server_->output(), m, number);
            }, polling::DEADLINE))
            return;
        display_ = ":" + m[2].str();
        bus_ = std::make_unique<ChildProcess>(
            as_user({"dbus-daemon", "--session", "--address=unix:path=" + (folder_ / "bus").string(), "--nofork",
                     "--print-address=1"}),
            own_env());
        if (!bus_->wait_for("unix:path=", polling::DEADLINE)) return;
        manager_ = std::make_unique<ChildProcess>(as_user({"openbox"}), own_env());
        ready_ = pump_until([&] { return std::system(on_it("wmctrl -m >/dev/null 2>&1").c_str()) == 0; },
                            polling::DEADLINE);
    }
    ~ForeignDesktop() {
        for (auto* process : {manager_.get(), bus_.get(), server_.get()}) {
            if (process == nullptr) continue;
            ::kill(process->pid(), SIGTERM);
            (void)process->wait_exit(polling::DEADLINE);
        }
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }

    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }
    std::string authority() const { return (folder_ / "xauth").string(); }
    std::string bus() const { return "unix:path=" + (folder_ / "bus").string(); }
    // `command` as a shell line that works on this desktop's display.
    std::string on_it(const std::string& command) const {
        return "DISPLAY=" + display_ + " XAUTHORITY='" + authority() + "' " + command;
    }
    std::string state() const {
        std::string out = "display " + display_ + "\n";
        for (auto* process : {server_.get(), bus_.get(), manager_.get()})
            if (process != nullptr) out += process->output() + "\n";
        return out;
    }

private:
    static std::vector<std::string> as_user(std::vector<std::string> words) {
        std::vector<std::string> out{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        out.insert(out.end(), words.begin(), words.end());
        return out;
    }
    std::vector<std::string> own_env() const {
        return {"HOME=" + folder_.string(), "DISPLAY=" + display_, "XAUTHORITY=" + authority(),
                "DBUS_SESSION_BUS_ADDRESS=" + bus()};
    }

    fs::path folder_;
    std::string display_;
    bool ready_ = false;
    std::unique_ptr<ChildProcess> server_, bus_, manager_;
};

// The elevated copy as it runs on a person's desktop: as root, with only what pkexec and
// env hand it, on the display and with the session bus of the person who asked. That bus
// refuses root, so the copy comes up without a tray icon; closing its window then ends it.
TEST_F(Relaunch, AnElevatedCopyComesUpOnADesktopWhoseSessionBusRefusesIt) {
    ASSERT_EQ(::geteuid(), 0u) << "the elevated copy runs as root";
    ForeignDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.state();
    // The copy that asked has ended by now.
    ChildProcess asked({"/bin/true"});
    ASSERT_EQ(asked.wait_exit(polling::DEADLINE), 0);
    ChildProcess elevated({"/usr/bin/env", "-i", "HOME=" + data_.path().string(), "USER=root", "LOGNAME=root",
                           std::string("PATH=") + std::getenv("PATH"), "PKEXEC_UID=65534",
                           "DISPLAY=" + desktop.display(), "XAUTHORITY=" + desktop.authority(),
                           "DBUS_SESSION_BUS_ADDRESS=" + desktop.bus(), "QUILLMAR_LOG=trace", QM_PROGRAM_BINARY,
                           "--wait-for-pid", std::to_string(asked.pid()), "--launched-by", "HOST\\nobody", "--page",
                           "event-logs"});
    ASSERT_TRUE(elevated.wait_for("Page loaded in window: main", 120s)) << elevated.output();
    EXPECT_NE(elevated.output().find("running without a tray icon: the desktop's session bus does not accept this "
                                     "copy, which runs as administrator"),
              std::string::npos)
        << elevated.output();
    std::string window;
    const std::string find = desktop.on_it("xdotool search --onlyvisible --name '^Quillmar$' 2>/dev/null | head -n 1");
    ASSERT_TRUE(pump_until([&] {
        window = run(find);
        while (!window.empty() && window.back() == '\n') window.pop_back();
        return !window.empty();
    }, polling::DEADLINE)) << run(desktop.on_it("wmctrl -lp")) << elevated.output();
    std::string pid = run(desktop.on_it("xdotool getwindowpid " + window));
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    EXPECT_EQ(pid, std::to_string(elevated.pid()));

    ASSERT_EQ(std::system(desktop.on_it("wmctrl -i -c " + window).c_str()), 0);
    EXPECT_EQ(elevated.wait_exit(polling::DEADLINE), 0) << elevated.output();
    EXPECT_NE(elevated.output().find("The main window was closed and no tray icon can bring it back; this copy ends"),
              std::string::npos)
        << elevated.output();
}

// Width and height of a PNG file (zeros when it is none).
std::pair<int, int> png_size(const fs::path& path) {
    const std::string b = read_text(path);
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto big = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = at; i < at + 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[i]);
        return v;
    };
    return {big(16), big(20)};
}

// The program as installed: its launcher entry names the program's icon, which the install
// put in the icon theme at the usual sizes, gives each of the seven actions an icon that
// the install put in place, and names the class its windows carry.
TEST_F(ShellWindow, InstalledEntryNamesItsIconsAndTheWindowsClass) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    TempFolder prefix;
    const std::string install = std::string("\"") + QM_CMAKE_COMMAND + "\" --install \"" + QM_BUILD_DIR +
                                "\" --prefix \"" + prefix.path().string() + "\" 2>&1";
    std::string installed = run(install + "; echo \"exit $?\"");
    ASSERT_NE(installed.find("exit 0\n"), std::string::npos) << installed;
    const fs::path program = prefix.path() / "bin" / "quillmar";
    EndLeftovers leftovers{"XDG_DATA_HOME=" + data_.path().string()};
    ChildProcess copy({program.string()}, env());
    ASSERT_TRUE(copy.wait_for("Page loaded in window: main", 60s)) << copy.output();

    const fs::path entry = data_.path() / "applications" / "com.quillmar.desktop";
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) << entry;
    gchar* app_icon = g_key_file_get_string(file, "Desktop Entry", "Icon", nullptr);
    ASSERT_NE(app_icon, nullptr) << read_text(entry);
    const std::string icon_name = app_icon;
    g_free(app_icon);
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::string square = std::to_string(size) + "x" + std::to_string(size);
        const fs::path themed = prefix.path() / "share" / "icons" / "hicolor" / square / "apps" / (icon_name + ".png");
        EXPECT_EQ(png_size(themed), std::pair(size, size)) << themed;
    }
    gsize count = 0;
    gchar** actions = g_key_file_get_string_list(file, "Desktop Entry", "Actions", &count, nullptr);
    EXPECT_EQ(count, 7u);
    std::set<std::string> icons;
    const fs::path icon_folder = prefix.path() / "share" / "quillmar" / "icons" / "jumplist";
    for (gsize i = 0; i < count; ++i) {
        std::string group = std::string("Desktop Action ") + actions[i];
        gchar* icon = g_key_file_get_string(file, group.c_str(), "Icon", nullptr);
        ASSERT_NE(icon, nullptr) << group;
        const fs::path path = icon;
        g_free(icon);
        EXPECT_EQ(path.parent_path(), icon_folder) << group;
        EXPECT_EQ(read_text(path).substr(0, 8), "\x89PNG\r\n\x1a\n") << path;
        icons.insert(path.string());
    }
    EXPECT_EQ(icons.size(), count) << "each action has its own picture";
    g_strfreev(actions);

    gchar* wm_class = g_key_file_get_string(file, "Desktop Entry", "StartupWMClass", nullptr);
    const std::string declared = wm_class ? wm_class : "";
    g_free(wm_class);
    g_key_file_free(file);
    std::string window;
    ASSERT_TRUE(pump_until([&] { return !(window = quillmar_window()).empty(); }, 60s));
    std::smatch m;
    const std::string property = run("xprop -id " + window + " WM_CLASS");
    ASSERT_TRUE(std::regex_search(property, m, std::regex(R"re(WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)")re")))
        << property;
    EXPECT_EQ(declared, m[2].str()) << property;

    ChildProcess quit({program.string(), "--quit"}, env());
    EXPECT_EQ(quit.wait_exit(60s), 0) << quit.output();
    // Only that it ends: how it ends while its first reads still run is not this test's matter.
    EXPECT_TRUE(copy.wait_exit(60s).has_value()) << copy.output();
}

// Where a window is on screen and how large, as the window manager has it.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Place&) const = default;
    std::string text() const {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
    }
};

std::optional<Place> place_of(const std::string& window) {
    const std::string geometry = run("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(geometry, m, std::regex(R"re(X=(-?\d+)\nY=(-?\d+)\nWIDTH=(\d+)\nHEIGHT=(\d+))re")))
        return std::nullopt;
    return Place{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// Moves and sizes the window as a person would, through the window manager.
void move_window(const std::string& window, const Place& place) {
    (void)std::system(("wmctrl -i -r " + window + " -e 0," + std::to_string(place.x) + "," + std::to_string(place.y) +
                       "," + std::to_string(place.width) + "," + std::to_string(place.height))
                          .c_str());
}

// Waits until the window titled `title` is shown at a place that `wanted` takes; empty
// then, else where it was last seen.
std::string wait_shown(const std::string& title, const std::function<bool(const Place&)>& wanted) {
    std::string seen = "never shown";
    const bool there = pump_until([&] {
        const std::string window = visible_window(title);
        const auto now = window.empty() ? std::nullopt : place_of(window);
        if (now) seen = now->text();
        return now && wanted(*now);
    }, polling::DEADLINE);
    return there ? "" : "last seen at " + seen;
}

// Hidden to the tray and shown again, by every way there is, a window comes back where
// the person left it and as large: the toolkit alone would place it anew.
TEST_F(TrayShell, AHiddenWindowComesBackWhereItWasAndAsLarge) {
    ASSERT_NO_FATAL_FAILURE(start_with_tray());
    const auto menu = watcher.menu();
    ASSERT_EQ(menu.size(), 3u);
    std::string main;
    ASSERT_TRUE(pump_until([&] { return !(main = quillmar_window()).empty(); }, polling::DEADLINE));

    const Place left{300, 60, 900, 640};
    auto at_left = [&](const Place& now) { return now == left; };
    move_window(main, left);
    ASSERT_EQ(wait_shown("Quillmar", at_left), "") << left.text();
    auto close = [] { (void)std::system("wmctrl -F -c Quillmar"); };
    auto tray_click = [&] { watcher.activate(); };
    auto show_item = [&] { watcher.click(menu[0].first); };
    auto second_launch = [&] {
        ChildProcess second({QM_PROGRAM_BINARY}, env());
        EXPECT_EQ(second.wait_exit(polling::DEADLINE), 0) << second.output();
    };
    struct Way {
        const char* name;
        std::function<void()> hide, show;
    } ways[] = {
        {"closed, then the tray clicked", close, tray_click},
        {"the tray clicked twice", tray_click, tray_click},
        {"closed, then Show Quillmar", close, show_item},
        {"closed, then a bare second launch", close, second_launch},
    };
    for (const auto& way : ways) {
        way.hide();
        ASSERT_TRUE(pump_until([] { return quillmar_window().empty(); }, polling::DEADLINE)) << way.name;
        way.show();
        EXPECT_EQ(wait_shown("Quillmar", at_left), "") << way.name << ": left at " << left.text();
    }

    // The alerts window keeps the height it was given; its page puts it back in its corner.
    watcher.click(menu[1].first);
    std::string alerts;
    ASSERT_TRUE(pump_until([&] { return !(alerts = visible_window("Quillmar Alerts")).empty(); }, polling::DEADLINE))
        << program->output();
    const Place taller{100, 120, 400, 520};
    Place before;
    move_window(alerts, taller);
    ASSERT_EQ(wait_shown("Quillmar Alerts", [&](const Place& now) { return before = now, now.height == taller.height; }), "");
    (void)std::system("wmctrl -F -c 'Quillmar Alerts'");
    ASSERT_TRUE(pump_until([] { return visible_window("Quillmar Alerts").empty(); }, polling::DEADLINE));
    watcher.click(menu[1].first);
    EXPECT_EQ(wait_shown("Quillmar Alerts", [&](const Place& now) {
                  return now.width == before.width && now.height == before.height && (!QM_FALLBACK_PAGES || now == before);
              }), "") << "was at " << before.text();
}

// The sizes of the images a window offers as its icon (_NET_WM_ICON), as xprop draws them.
std::set<std::string> window_icon_sizes(const std::string& window) {
    const std::string property = run("xprop -id " + window + " _NET_WM_ICON");
    std::set<std::string> sizes;
    const std::regex image(R"re(Icon \((\d+ x \d+)\):)re");
    for (auto it = std::sregex_iterator(property.begin(), property.end(), image); it != std::sregex_iterator(); ++it)
        sizes.insert((*it)[1]);
    return sizes;
}

std::string listed(const std::set<std::string>& sizes) {
    std::string out = sizes.empty() ? "no icon" : "";
    for (const auto& size : sizes) out += "[" + size + "] ";
    return out;
}

// The taskbar and the task switcher show the program's own icon for both windows.
TEST_F(ShellWindow, BothWindowsCarryTheProgramsIcon) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ChildProcess program({QM_PROGRAM_BINARY}, env());
    ASSERT_TRUE(program.wait_for("Page loaded in window: main", polling::DEADLINE)) << program.output();
    ChildProcess alerts({QM_PROGRAM_BINARY, "--show-window", "alert"}, env());
    EXPECT_EQ(alerts.wait_exit(polling::DEADLINE), 0) << alerts.output();
    // The images of the icon file; the toolkit may leave the largest out of the property.
    const std::set<std::string> offered{"16 x 16", "32 x 32", "48 x 48", "64 x 64", "128 x 128", "256 x 256"};
    const std::set<std::string> drawn{"16 x 16", "32 x 32", "48 x 48"};
    for (const char* title : {"Quillmar", "Quillmar Alerts"}) {
        std::string window;
        ASSERT_TRUE(pump_until([&] { return !(window = visible_window(title)).empty(); }, polling::DEADLINE))
            << title << "\n" << program.output();
        std::set<std::string> sizes;
        EXPECT_TRUE(pump_until([&] {
            sizes = window_icon_sizes(window);
            return std::includes(offered.begin(), offered.end(), sizes.begin(), sizes.end()) &&
                   std::includes(sizes.begin(), sizes.end(), drawn.begin(), drawn.end());
        }, polling::DEADLINE)) << title << " carries: " << listed(sizes);
    }
    ChildProcess quit({QM_PROGRAM_BINARY, "--quit"}, env());
    EXPECT_EQ(quit.wait_exit(polling::DEADLINE), 0) << quit.output();
    EXPECT_EQ(program.wait_exit(polling::DEADLINE), 0) << program.output();
}

}  // namespace
