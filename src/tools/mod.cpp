/*
 * Holds the fixed catalogue of toolbox items and turns it into the JSON list the front-end gets.
 * owned_toolbox_items copies each static entry into an owning ToolboxItem, toolbox_item_to_json
 * maps one item to an ordered object, and get_all_toolbox_items chains the two into an array in
 * table order. find_toolbox_item in command_prompt.cpp searches this same table, so an entry's
 * type and command decide how cmd.exe starts it, and its hidden flag decides whether it may be
 * started.
 */
#include "tools/mod.hpp"

#include "logger.hpp"

namespace quillmar::tools {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::tools";

// The example address and host only show up as hints in the prompt.
constexpr std::string_view TRACE_ROUTE_COMMAND =
    "cmd /V:ON /C \"set /p ip=Enter destination IP (192.168.1.1) or host (example.com): && tracert !ip!\"";

}  // namespace

// Table order is the order of the JSON list. Type "GUI" becomes start "" <command>, and "CMD"
// becomes start "" cmd /k <command>; run_tool_command accepts only these exact spellings. A
// nonzero last field makes find_toolbox_item refuse the entry; the "CMD-Admin" entry would also be
// refused for its type. %USERPROFILE% in a command is expanded by cmd.exe, because
// build_tool_command passes the text unquoted. Toolbox-29 runs a nested cmd with /V:ON, so !ip! is
// read only after set /p has stored the typed answer.
const std::array<StaticToolboxItem, TOOLBOX_ITEM_COUNT> TOOLBOX_ITEMS{{
    {"toolbox-1", "Look at startup programs", "Applications",
     "See which apps start automatically. Find details like command, location, and user.",
     "GUI", "ms-settings:startupapps", 0},
    {"toolbox-2", "Run service check", "Applications",
     "See all running services or start a network service. Quick way to tidy up.",
     "CMD", "net start", 0},
    {"toolbox-3", "Manage scheduled tasks", "Applications",
     "Create, delete, or run scheduled tasks. Keep your system tidy and on track.",
     "CMD", "schtasks", 0},
    {"toolbox-4", "Find programs and features", "Applications",
     "Open the control panel to uninstall or change apps. Tidy up your system fast.",
     "GUI", "appwiz.cpl", 0},
    {"toolbox-5", "Start services console", "Applications",
     "Open the services console to start, stop, or change how services run.",
     "GUI", "services.msc", 0},
    {"toolbox-6", "Open Task Manager", "Applications",
     "See what’s running right now—apps, background stuff, and startup programs.",
     "GUI", "taskmgr.exe", 0},
    {"toolbox-7", "Start Task Scheduler", "Applications",
     "Set up, run, or delete scheduled tasks. Keep your PC on track.",
     "GUI", "taskschd.msc", 0},
    {"toolbox-8", "Look at device manager", "Configuration",
     "Check your hardware and drivers. Spot issues fast and see what’s connected.",
     "GUI", "devmgmt.msc", 0},
    {"toolbox-9", "Open disk management", "Configuration",
     "See all your drives and partitions. Tidy up or troubleshoot storage problems.",
     "GUI", "diskmgmt.msc", 0},
    {"toolbox-10", "Show system info", "Configuration",
     "Get a quick snapshot of your Windows version, hardware, and installed updates.",
     "CMD", "systeminfo", 0},
    {"toolbox-11", "Show group policy report", "Configuration",
     "Get a clear report of your Group Policy settings. See what’s set and where.",
     "CMD", "GPResult /h \"%USERPROFILE%\\Documents\\gpresult.html\" /f", 0},
    {"toolbox-12", "List all drivers", "Configuration",
     "See every installed device driver with details. Spot issues or missing drivers fast.",
     "CMD", "driverquery /v", 0},
    {"toolbox-13", "Open system configuration", "Configuration",
     "Change startup options, boot settings, and services. Tidy up how your PC starts.",
     "GUI", "msconfig.exe", 0},
    {"toolbox-14", "Show environment variables", "Configuration",
     "See, set, or remove Windows environment variables. Quick way to check what’s set.",
     "CMD", "set", 0},
    {"toolbox-15", "Show command path", "Configuration",
     "See or change the command search path. Make sure your tools are easy to find.",
     "CMD", "path", 0},
    {"toolbox-16", "Open computer management", "Diagnostics",
     "Access key Windows admin tools—device manager, disk management, and more—in one place.",
     "GUI", "compmgmt.msc", 0},
    {"toolbox-17", "Run DirectX diagnostic", "Diagnostics",
     "Check DirectX, graphics, and sound details. Spot hardware or driver issues fast.",
     "GUI", "dxdiag.exe", 0},
    {"toolbox-18", "Generate battery report", "Diagnostics",
     "See battery health, usage, and charge history. Get a clear report for troubleshooting.",
     "CMD", "powercfg /batteryreport /output \"%USERPROFILE%\\Documents\\battery-report.html\"", 0},
    {"toolbox-19", "Troubleshoot System Settings", "Diagnostics",
     "Jump straight to Windows troubleshooting tools. Fix common problems fast.",
     "GUI", "ms-settings:troubleshoot", 0},
    {"toolbox-20", "Show reliability monitor", "Diagnostics",
     "See your PC’s stability history and problem reports. Spot patterns and fix issues.",
     "GUI", "perfmon /rel", 0},
    {"toolbox-21", "Repair Windows image", "Diagnostics",
     "Scan and repair your Windows image. Fix system issues using Windows Update.",
     "CMD", "dism /Online /Cleanup-Image /RestoreHealth", 1},
    {"toolbox-22", "Show system information", "Diagnostics",
     "See hardware, components, and software details for your PC—all in one place.",
     "GUI", "msinfo32.exe", 0},
    {"toolbox-23", "Show computer name", "Network",
     "Find your PC’s hostname. Handy for networking and troubleshooting.",
     "CMD", "hostname", 0},
    {"toolbox-24", "Show routing table", "Network",
     "See all network routes for your PC. Useful for advanced troubleshooting.",
     "CMD", "route print", 0},
    {"toolbox-25", "Flush DNS cache", "Network",
     "Clear out old DNS records. Fix network issues and get fresh results.",
     "CMD", "ipconfig /flushdns", 0},
    {"toolbox-26", "Show network connections (binaries)", "Network",
     "See which apps are using network connections and listening ports. Spot issues fast.",
     "CMD-Admin", "netstat -bq", 1},
    {"toolbox-27", "Reload NetBIOS cache", "Network",
     "Clear and reload the NetBIOS name cache. Handy for fixing network name issues.",
     "CMD", "nbtstat -R", 1},
    {"toolbox-28", "Reset IP stack", "Network",
     "Reset your TCP/IP stack to default. Good for fixing stubborn network problems.",
     "CMD", "netsh int ip reset", 1},
    {"toolbox-29", "Trace network route", "Network",
     "See the path your data takes to a network host. Great for troubleshooting slow connections.",
     "CMD", TRACE_ROUTE_COMMAND, 0},
    {"toolbox-30", "View ARP cache", "Network",
     "See all current ARP cache entries. Useful for checking local network mapping.",
     "CMD", "arp -a", 0},
    {"toolbox-31", "Show full IP config", "Network",
     "See all TCP/IP settings for every network adapter. Handy for troubleshooting.",
     "CMD", "ipconfig /all", 0},
    {"toolbox-32", "Show network stats", "Network",
     "See active TCP/UDP connections, listening ports, and process IDs. Spot network issues fast.",
     "CMD", "netstat -ano", 0},
    {"toolbox-33", "Open Event Viewer", "Performance",
     "Browse and manage system, app, and security event logs. Spot problems quickly.",
     "GUI", "eventvwr.msc", 0},
    {"toolbox-34", "Generate sleep study", "Performance",
     "Get a report on power transitions and sleep states. Useful for battery and sleep issues.",
     "CMD", "powercfg /sleepstudy", 1},
    {"toolbox-35", "List running tasks", "Performance",
     "See all running processes on your PC. Find what’s using resources.",
     "CMD", "tasklist", 0},
    {"toolbox-36", "Open Performance Monitor", "Performance",
     "See real-time and logged system performance data. Track CPU, memory, and more.",
     "GUI", "perfmon.msc", 0},
    {"toolbox-37", "Open Resource Monitor", "Performance",
     "Watch live CPU, memory, disk, and network usage. Spot resource hogs fast.",
     "GUI", "resmon.exe", 0},
    {"toolbox-38", "Run system file check", "Performance",
     "Scan and fix corrupted system files. Keep Windows running smoothly.",
     "CMD", "sfc /scannow", 1},
    {"toolbox-39", "Show current user info", "Security",
     "See your username and group details. Handy for troubleshooting permissions.",
     "CMD", "whoami /all", 0},
    {"toolbox-40", "Manage local groups", "Security",
     "List, add, or change local groups. Control who can do what on your PC.",
     "CMD", "net localgroup", 0},
    {"toolbox-41", "Manage user accounts", "Security",
     "See, add, or change user accounts on your PC. Control who can sign in.",
     "CMD", "net user", 0},
    {"toolbox-42", "Show account policies", "Security",
     "See password, logon, and lockout rules. Keep your accounts secure.",
     "CMD", "net accounts", 0},
    {"toolbox-43", "Open firewall console", "Security",
     "Open Windows Defender Firewall with Advanced Security. Tweak firewall rules easily.",
     "GUI", "wf.msc", 0},
    {"toolbox-44", "Open Registry Editor", "Advanced",
     "Open the Windows Registry Editor (regedit). Use with caution.",
     "GUI", "regedit.exe", 0},
}};

// Each entry's text is copied into std::string, so the result does not point into the table's
// storage. The hidden flag is copied unchanged.
std::vector<ToolboxItem> owned_toolbox_items() {
    QM_TRACE("Entering tools::get_all_toolbox_items");
    QM_DEBUG("Mapping {} static TOOLBOX_ITEMS to owned vector", TOOLBOX_ITEMS.size());
    std::vector<ToolboxItem> items;
    // Reserving the table's size lets the loop append without reallocating.
    items.reserve(TOOLBOX_ITEMS.size());
    for (const auto& item : TOOLBOX_ITEMS) {
        items.push_back({std::string(item.id), std::string(item.title), std::string(item.category),
                         std::string(item.description), std::string(item.type_), std::string(item.command),
                         item.hidden});
    }
    return items;
}

// ordered_json keeps keys in insertion order, so the object always serialises as id, title,
// category, description, type_, command, hidden rather than in the sorted order of plain
// nlohmann::json.
nlohmann::ordered_json toolbox_item_to_json(const ToolboxItem& item) {
    return nlohmann::ordered_json{{"id", item.id},
                                  {"title", item.title},
                                  {"category", item.category},
                                  {"description", item.description},
                                  {"type_", item.type_},
                                  {"command", item.command},
                                  {"hidden", item.hidden}};
}

// Hidden entries are listed too, with their flag. Refusing them is left to find_toolbox_item when
// a run is asked for.
nlohmann::ordered_json get_all_toolbox_items() {
    // Starting from array() means an empty catalogue serialises as [] rather than null, which a
    // default-constructed value would give.
    auto answer = nlohmann::ordered_json::array();
    for (const auto& item : owned_toolbox_items()) answer.push_back(toolbox_item_to_json(item));
    return answer;
}

}  // namespace quillmar::tools
