/*
 * Defines what the demo machine's event channels hold: pools of service names, program paths, host
 * names, packages, tasks and other values, the providers that events are attributed to, and a list
 * of Templates for each channel. A Template pairs a provider, event id, level, task, opcode, a
 * 64-bit mask and a weight with a fill function. Given a Ctx, that function writes the event's
 * payload into an EventXml through data() or user_data(), and some fills also override the level,
 * user SID, binary data, channel or computer. make_channels gathers the channels with their daily
 * event counts and first record numbers, and channels() builds that list once and returns the same
 * vector afterwards.
 */
#include "platform/sim/events/demo_event_tables.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/sim/demo_time.hpp"
#include "platform/sim/events/demo_events.hpp"
#include "platform/sim/events/text.hpp"

namespace quillmar::platform::sim::events::demo {

namespace {

// Lower-case hexadecimal with a 0x prefix and no padding: 1000 gives "0x3e8" and 0 gives "0x0".
// Logon ids, process ids and offsets below are written through it.
std::string hex_text(std::uint64_t v) { return fmt::format("0x{:x}", v); }

// ---------------------------------------------------------------------------
// What the machine is made of, as its events name it.

constexpr const char* USER = DEMO_USER_NAME;
// The user SID, computer name and user name come from the shared demo constants, so these events
// name the same account and machine as the rest of the demo world.
constexpr const char* USER_SID = DEMO_USER_SID;
constexpr const char* COMPUTER = DEMO_COMPUTER_NAME;
// The well-known SIDs of the local system, local service and network service accounts. Providers
// carry one of them as their user SID, and fills write them into payload fields or set them on
// e.user_sid.
constexpr const char* SYSTEM_SID = "S-1-5-18";
constexpr const char* LOCAL_SERVICE_SID = "S-1-5-19";
constexpr const char* NETWORK_SERVICE_SID = "S-1-5-20";

// A service's key name and its display name. SCM fills write the display name into param1 and use
// the key name for param4 and for the hash in the binary data, so both fields must describe the
// same service.
struct Service {
    const char* name;
    const char* display;
};
// The pool for the SCM fills in System and ForwardedEvents. Every entry is picked with the same
// weight, so adding a service makes each existing one less frequent.
constexpr Service SERVICES[] = {
    {"BITS", "Background Intelligent Transfer Service"},
    {"wuauserv", "Windows Update"},
    {"UsoSvc", "Update Orchestrator Service"},
    {"TrustedInstaller", "Windows Modules Installer"},
    {"sppsvc", "Software Protection"},
    {"WinDefend", "Microsoft Defender Antivirus Service"},
    {"WdNisSvc", "Microsoft Defender Antivirus Network Inspection Service"},
    {"DoSvc", "Delivery Optimization"},
    {"edgeupdate", "Microsoft Edge Update Service (edgeupdate)"},
    {"gupdate", "Google Update Service (gupdate)"},
    {"DiagTrack", "Connected User Experiences and Telemetry"},
    {"WaaSMedicSvc", "Windows Update Medic Service"},
    {"InstallService", "Microsoft Store Install Service"},
    {"ClipSVC", "Client License Service (ClipSVC)"},
    {"AppXSvc", "AppX Deployment Service (AppXSVC)"},
    {"wlidsvc", "Microsoft Account Sign-in Assistant"},
    {"NgcCtnrSvc", "Microsoft Passport Container"},
    {"lfsvc", "Geolocation Service"},
    {"StorSvc", "Storage Service"},
    {"TabletInputService", "Touch Keyboard and Handwriting Panel Service"},
    {"WinHttpAutoProxySvc", "WinHTTP Web Proxy Auto-Discovery Service"},
    {"Netman", "Network Connections"},
    {"PcaSvc", "Program Compatibility Assistant Service"},
    {"WpnUserService_4b8e2", "Windows Push Notifications User Service_4b8e2"},
    {"OneSyncSvc_4b8e2", "Sync Host_4b8e2"},
    {"cbdhsvc_4b8e2", "Clipboard User Service_4b8e2"},
    {"DevicesFlowUserSvc_4b8e2", "DevicesFlow_4b8e2"},
    {"SgrmBroker", "System Guard Runtime Monitor Broker"},
    {"MozillaMaintenance", "Mozilla Maintenance Service"},
    {"Steam Client Service", "Steam Client Service"},
    {"NVDisplay.ContainerLocalSystem", "NVIDIA Display Container LS"},
    {"RtkAudioUniversalService", "Realtek Audio Universal Service"},
    {"WMPNetworkSvc", "Windows Media Player Network Sharing Service"},
    {"dmwappushservice", "Device Management Wireless Application Protocol (WAP) Push message Routing Service"},
    {"SysMain", "SysMain"},
    {"VSS", "Volume Shadow Copy"},
    {"smphost", "Microsoft Storage Spaces SMP"},
    {"WerSvc", "Windows Error Reporting Service"},
    {"TokenBroker", "Web Account Manager"},
    {"LicenseManager", "Windows License Manager Service"},
};

// Full program paths. Fills write the whole path into fields such as AppPath and ApplicationPath,
// and the part after the last backslash, through file_name_of, into name fields such as AppName.
constexpr const char* APPS[] = {
    "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
    "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
    "C:\\Users\\jordan\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
    "C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE",
    "C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE",
    "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE",
    "C:\\Users\\jordan\\AppData\\Local\\Discord\\app-1.0.9164\\Discord.exe",
    "C:\\Program Files (x86)\\Steam\\steam.exe",
    "C:\\Program Files\\Spotify\\Spotify.exe",
    "C:\\Windows\\explorer.exe",
    "C:\\Windows\\System32\\SearchHost.exe",
    "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal_1.21.2911.0_x64__8wekyb3d8bbwe\\WindowsTerminal.exe",
    "C:\\Program Files\\7-Zip\\7zFM.exe",
    "C:\\Program Files\\VideoLAN\\VLC\\vlc.exe",
    "C:\\Program Files\\Notepad++\\notepad++.exe",
};

// Returns the text after the last backslash, or the whole text when there is none:
// "C:\\Windows\\explorer.exe" gives "explorer.exe", and a path ending in a backslash gives an
// empty name. The result is a view into path, so it must be copied before path goes away.
std::string_view file_name_of(std::string_view path) {
    const std::size_t at = path.rfind('\\');
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Host names for the DNS query events in System and in the DNS client channel, and for the URLs of
// BITS transfers; the bare name "wpad" carries no domain.
constexpr const char* HOSTS[] = {
    "www.google.com", "clients4.google.com", "login.microsoftonline.com", "outlook.office365.com",
    "settings-win.data.microsoft.com", "v10.events.data.microsoft.com", "github.com", "api.github.com",
    "www.youtube.com", "i.ytimg.com", "discord.com", "gateway.discord.gg", "open.spotify.com",
    "spclient.wg.spotify.com", "steamcommunity.com", "store.steampowered.com", "fonts.gstatic.com",
    "ctldl.windowsupdate.com", "fe3cr.delivery.mp.microsoft.com", "tile-service.weather.microsoft.com",
    "www.bing.com", "edge.microsoft.com", "img-s-msn-com.akamaized.net", "arc.msn.com",
    "wpad", "time.windows.com", "dns.msftncsi.com", "www.msftconnecttest.com", "en.wikipedia.org",
    "news.ycombinator.com", "www.reddit.com", "cdn.jsdelivr.net", "update.code.visualstudio.com",
    "marketplace.visualstudio.com", "raw.githubusercontent.com", "mail.google.com",
};

// Package identifiers for the Setup channel's servicing events; each event picks one on its own.
constexpr const char* KBS[] = {"KB5044284", "KB5043080", "KB5046617", "KB5045935", "KB890830", "KB5007651",
                               "KB2267602", "KB4052623", "KB5046740", "KB5047621"};

// Update titles shared by the update-client events in System and in the update client's
// operational channel.
constexpr const char* UPDATE_TITLES[] = {
    "Security Intelligence Update for Microsoft Defender Antivirus - KB2267602 (Version 1.421.1585.0) - Current Channel (Broad)",
    "2026-11 Cumulative Update for Windows 11 Version 24H2 for x64-based Systems (KB5046617)",
    "Windows Malicious Software Removal Tool x64 - v5.131 (KB890830)",
    "2026-11 Cumulative Update for .NET Framework 3.5 and 4.8.1 for Windows 11, version 24H2 for x64 (KB5045935)",
    "9NBLGGH4NNS1-Microsoft.DesktopAppInstaller",
    "9WZDNCRFJ3PT-Microsoft.ZuneMusic",
    "Intel Corporation - Extension - 31.0.101.5590",
    "Realtek Semiconductor Corp. - Audio - 6.0.9733.1",
    "Update for Microsoft Defender Antivirus antimalware platform - KB4052623 (Version 4.18.24090.11)",
};

// Package full names for the AppX deployment, state repository and store fills.
constexpr const char* PACKAGES[] = {
    "Microsoft.WindowsCalculator_11.2409.0.0_x64__8wekyb3d8bbwe",
    "Microsoft.WindowsStore_22410.1401.5.0_x64__8wekyb3d8bbwe",
    "Microsoft.YourPhone_1.24102.143.0_x64__8wekyb3d8bbwe",
    "MicrosoftWindows.Client.WebExperience_524.34401.20.0_x64__cw5n1h2txyewy",
    "Microsoft.BingWeather_4.53.60911.0_x64__8wekyb3d8bbwe",
    "Microsoft.GamingApp_2410.1001.25.0_x64__8wekyb3d8bbwe",
    "Microsoft.Windows.Photos_2024.11100.16007.0_x64__8wekyb3d8bbwe",
    "Microsoft.WindowsTerminal_1.21.2911.0_x64__8wekyb3d8bbwe",
    "Microsoft.DesktopAppInstaller_1.24.25180.0_x64__8wekyb3d8bbwe",
    "Microsoft.ZuneMusic_11.2410.3.0_x64__8wekyb3d8bbwe",
    "SpotifyAB.SpotifyMusic_1.250.258.0_x86__zpdnekdrzrea0",
    "Microsoft.XboxGamingOverlay_7.324.10221.0_x64__8wekyb3d8bbwe",
};

// Task paths for the task scheduler fills; the 203 fill names one task by its literal path, and
// that path is also in this list.
constexpr const char* TASKS[] = {
    "\\Microsoft\\Windows\\UpdateOrchestrator\\Schedule Scan",
    "\\Microsoft\\Windows\\Windows Defender\\Windows Defender Scheduled Scan",
    "\\Microsoft\\Windows\\WindowsUpdate\\Scheduled Start",
    "\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser",
    "\\Microsoft\\Windows\\DiskCleanup\\SilentCleanup",
    "\\Microsoft\\Windows\\Time Synchronization\\SynchronizeTime",
    "\\Microsoft\\Windows\\Maintenance\\WinSAT",
    "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag",
    "\\Microsoft\\Windows\\Customer Experience Improvement Program\\Consolidator",
    "\\Microsoft\\Windows\\Flighting\\OneSettings\\RefreshCache",
    "\\Microsoft\\Windows\\SoftwareProtectionPlatform\\SvcRestartTask",
    "\\Microsoft\\Windows\\Shell\\FamilySafetyMonitor",
    "\\Microsoft\\Windows\\Wininet\\CacheTask",
    "\\Microsoft\\Windows\\InstallService\\ScanForUpdates",
    "\\MicrosoftEdgeUpdateTaskMachineUA",
    "\\GoogleUpdateTaskMachineUA{4A1F4C5B-7E1B-4F2F-9C3B-6D2D3A1B0E55}",
    "\\OneDrive Standalone Update Task-S-1-5-21-3623811015-3361044348-30300820-1001",
    "\\Mozilla\\Firefox Default Browser Agent 308046B0AF4A39CB",
    "\\NvTmRep_CrashReport1_{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}",
};

// Network names shared by the WLAN, firewall and network profile fills; the WLAN 8002 fill names
// the guest network by literal text instead of picking one.
constexpr const char* SSIDS[] = {"Hearthlight-5G", "Hearthlight", "CafeBrio Guest"};

// CLSIDS and APPIDS are read with one shared index in the 10016 fill, so the CLSID at a position
// always appears with the APPID at the same position. Both arrays must keep the same length, and
// the below(4) in that fill must match it.
constexpr const char* CLSIDS[] = {
    "{2593F8B9-4EAF-457C-B68A-50F6B8EA6B54}", "{C2F03A33-21F5-47FA-B4BB-156362A2F239}",
    "{6B3B8D23-FA8D-40B9-8DBD-B950333E2C52}", "{8BC3F05E-D86B-11D0-A075-00C04FB68820}",
};
constexpr const char* APPIDS[] = {
    "{15C20B67-12E7-4BB6-92BB-7AFF07997402}", "{316CDED5-E4AE-4B15-9113-7055D84DCC97}",
    "{4839DDB7-58C2-48F5-8283-E1D1807D0D7D}", "{F72671A9-012C-4725-9D2F-2A4D32D65169}",
};
// Package names that the 10016 fill writes into param10 when it reports a package.
constexpr const char* DCOM_PACKAGES[] = {
    "Microsoft.Windows.ShellExperienceHost_10.0.26100.2454_neutral_neutral_cw5n1h2txyewy",
    "MicrosoftWindows.Client.CBS_1000.26100.23.0_x64__cw5n1h2txyewy",
    "Microsoft.Windows.StartMenuExperienceHost_10.0.26100.2454_neutral_neutral_cw5n1h2txyewy",
};

// Command lines shared by the classic PowerShell 800 fill and the operational 4104 fill.
constexpr const char* POWERSHELL_COMMANDS[] = {
    "Get-ChildItem -Path $env:USERPROFILE\\Downloads | Sort-Object LastWriteTime -Descending",
    "Get-Process | Where-Object { $_.CPU -gt 100 }",
    "winget upgrade --all",
    "Get-Service | Where-Object Status -eq 'Stopped'",
    "Test-NetConnection github.com -Port 443",
    "git status",
    "Get-AppxPackage *Xbox* | Select-Object Name, Version",
    "Set-Location C:\\Users\\jordan\\source\\repos\\garden-planner",
    "npm run build",
    "Get-WinEvent -LogName System -MaxEvents 20",
};


// Makes the payload EventData and replaces any items already there with these name/value pairs, in
// the given order. An empty name writes an unnamed item, the form the classic-source events in
// this file use. An empty list leaves an EventData payload with no items, which subject_system and
// subject_user then append to.
void data(EventXml& e, std::initializer_list<std::pair<const char*, std::string>> items) {
    e.payload = EventXml::Payload::EventData;
    e.data.clear();
    for (const auto& [name, value] : items) e.data.emplace_back(name, value);
}
// Makes the payload UserData under the given element name and namespace and replaces earlier
// UserData items; it does not clear e.data.
void user_data(EventXml& e, const char* element, const char* ns,
               std::initializer_list<std::pair<const char*, std::string>> items) {
    e.payload = EventXml::Payload::UserData;
    e.user_data_element = element;
    e.user_data_namespace = ns;
    e.user_data.clear();
    for (const auto& [name, value] : items) e.user_data.emplace_back(name, value);
}
// data() with no items, in the Fill shape so that tables can name it directly.
void empty_data(Ctx&, EventXml& e) { data(e, {}); }

// Not tied to the session, so each call gives a different id. With r.below(4) at 2 and
// r.below(0xFFFF) at 0x100, the value is 0x3e7 + 0x20000 + 0x100 = 0x204e7, written "0x204e7".
std::string logon_id(DemoRng& r) { return hex_text(0x3e7 + r.below(4) * 0x10000 + r.below(0xFFFF)); }
// Depends only on the boot number, so every event of one session carries the same subject logon
// id. Boot 1000 gives 1000 % 997 = 3, and 0x2A000 + 3 * 0x31 = 0x2A093, written "0x2a093".
std::string user_logon_id(const Session& s) { return hex_text(0x2A000 + (s.boot_number % 997) * 0x31); }
std::string num(std::uint64_t v) { return std::to_string(v); }
// The times given here are c.time and offsets from it built with the TICKS_PER_ constants, written
// in format_system_time's text form.
std::string file_time_text(std::uint64_t ft) { return format_system_time(ft); }

// Providers.
constexpr Provider SCM{"Service Control Manager", "{555908d1-a6d7-4695-8e1e-26931d2012f4}", "Service Control Manager", nullptr};
// Each provider gives a name, a GUID text or null, a second name or null, and a SID or null.
// Templates keep a pointer to one, so providers must remain namespace-scope objects.
constexpr Provider KERNEL_GENERAL{"Microsoft-Windows-Kernel-General", "{a68ca8b7-004f-d7b6-a698-07e2de0f1f5d}", nullptr, SYSTEM_SID};
constexpr Provider KERNEL_POWER{"Microsoft-Windows-Kernel-Power", "{331c3b3a-2005-44c2-ac5e-77220c37d6b4}", nullptr, SYSTEM_SID};
constexpr Provider KERNEL_BOOT{"Microsoft-Windows-Kernel-Boot", "{15ca44ff-4d7a-4baa-bba5-0998955e531e}", nullptr, SYSTEM_SID};
// The only provider with just a name: it has no GUID, no second name and no SID.
constexpr Provider EVENTLOG{"EventLog", nullptr, nullptr, nullptr};
constexpr Provider USER32{"User32", "{b0aa8734-56f7-41cc-b2f4-de228e98b946}", "User32", SYSTEM_SID};
constexpr Provider DCOM{"Microsoft-Windows-DistributedCOM", "{1b562e86-b7aa-4131-badc-b6f3a001407e}", "DCOM", SYSTEM_SID};
constexpr Provider TIME_SERVICE{"Microsoft-Windows-Time-Service", "{06edcfeb-0fd0-4e53-acca-a6f8bbf81bcb}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider WU_CLIENT{"Microsoft-Windows-WindowsUpdateClient", "{945a8954-c147-4acd-923f-40c45405a658}", nullptr, SYSTEM_SID};
constexpr Provider DNS_CLIENT{"Microsoft-Windows-DNS-Client", "{1c95126e-7eea-49a9-a3fe-a378b03ddb4d}", nullptr, NETWORK_SERVICE_SID};
constexpr Provider KERNEL_PROC_POWER{"Microsoft-Windows-Kernel-Processor-Power", "{0f67e49f-fe51-4e9f-b490-6f2948cc6027}", nullptr, SYSTEM_SID};
constexpr Provider WINLOGON{"Microsoft-Windows-Winlogon", "{dbe9b383-7cf3-4331-91cc-a3cb16a3b538}", nullptr, SYSTEM_SID};
constexpr Provider NETWTW{"Netwtw14", nullptr, "Netwtw14", nullptr};
constexpr Provider WHEA{"Microsoft-Windows-WHEA-Logger", "{c26c4f3c-3f66-4e99-8f8a-39405cfed220}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider DISK{"disk", nullptr, "disk", nullptr};
constexpr Provider FILTER_MANAGER{"Microsoft-Windows-FilterManager", "{f3c5e28e-63f6-49c7-a204-e48a1bc4b09d}", nullptr, SYSTEM_SID};
constexpr Provider USER_PNP{"Microsoft-Windows-UserPnp", "{96f4a050-7e31-453c-88be-9634f4e02139}", nullptr, SYSTEM_SID};
constexpr Provider RESOURCE_EXHAUSTION{"Microsoft-Windows-Resource-Exhaustion-Detector", "{9988748e-c2e8-4054-85f6-0c3e1cad2470}", nullptr, SYSTEM_SID};

constexpr Provider WER{"Windows Error Reporting", nullptr, "Windows Error Reporting", nullptr};
constexpr Provider APP_ERROR{"Application Error", "{a0e9b465-b939-57d7-b27d-95d8e925ff57}", nullptr, nullptr};
constexpr Provider APP_HANG{"Application Hang", nullptr, "Application Hang", nullptr};
constexpr Provider SPP{"Microsoft-Windows-Security-SPP", "{e23b33b0-c8c9-472c-a5f9-f2bdfea0f156}", "Software Protection Platform Service", nullptr};
constexpr Provider MSI{"MsiInstaller", nullptr, "MsiInstaller", USER_SID};
constexpr Provider ESENT{"ESENT", "{478ea8a8-00be-4ba6-8e75-8b9dc7db9f78}", nullptr, nullptr};
// Same name and GUID as WINLOGON, but with a second name and no SID. The Application channel's
// Winlogon entries use this one, the System channel's entries use WINLOGON.
constexpr Provider WINLOGON_APP{"Microsoft-Windows-Winlogon", "{dbe9b383-7cf3-4331-91cc-a3cb16a3b538}", "Winlogon", nullptr};
constexpr Provider RESTART_MANAGER{"Microsoft-Windows-RestartManager", "{0888e5ef-9b98-4695-979d-e92ce4247224}", nullptr, USER_SID};
constexpr Provider VSS{"VSS", nullptr, "VSS", nullptr};
constexpr Provider DOTNET{".NET Runtime", nullptr, ".NET Runtime", nullptr};
constexpr Provider SECURITY_CENTER{"SecurityCenter", nullptr, "SecurityCenter", nullptr};
constexpr Provider EDGE_UPDATE{"edgeupdate", nullptr, "edgeupdate", nullptr};
constexpr Provider SEARCH{"Microsoft-Windows-Search", "{ca4e628d-8567-4896-ab6b-835b221f373f}", "Windows Search Service", nullptr};
constexpr Provider WMI_APP{"Microsoft-Windows-WMI", "{1edeee53-0afe-4609-b846-d8c0b2075b1f}", "WinMgmt", nullptr};
constexpr Provider CONTOSO{"Fabrikam Sync Agent", nullptr, "Fabrikam Sync Agent", nullptr};

constexpr Provider EVENTLOG_SVC{"Microsoft-Windows-Eventlog", "{fc65ddd8-d6ef-4962-83d5-6e5cfe9ce148}", nullptr, nullptr};
constexpr Provider SERVICING{"Microsoft-Windows-Servicing", "{bd12f3b8-fc40-4a61-a307-b7a013a069c1}", nullptr, SYSTEM_SID};
constexpr Provider POWERSHELL_CLASSIC{"PowerShell", nullptr, "PowerShell", nullptr};
constexpr Provider POWERSHELL{"Microsoft-Windows-PowerShell", "{a0c1853b-5c40-4b15-8766-3cf1c58f985a}", nullptr, USER_SID};
constexpr Provider TASK_SCHEDULER{"Microsoft-Windows-TaskScheduler", "{de7b24ea-73c8-4a09-985d-5bdadcfa9017}", nullptr, SYSTEM_SID};
constexpr Provider FIREWALL{"Microsoft-Windows-Windows Firewall With Advanced Security", "{d1bc9aff-2abf-4d71-9146-ecb2a986eb85}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider DEFENDER{"Microsoft-Windows-Windows Defender", "{11cd958a-c507-4ef3-b3f2-5fd9dfbd2c78}", nullptr, nullptr};
constexpr Provider WLAN{"Microsoft-Windows-WLAN-AutoConfig", "{9580d7dd-0379-4658-9870-d5be7d52d6de}", nullptr, SYSTEM_SID};
constexpr Provider NETWORK_PROFILE{"Microsoft-Windows-NetworkProfile", "{fbcfac3f-8459-419f-8e48-1f0b49cdb85e}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider BITS{"Microsoft-Windows-Bits-Client", "{ef1cc15b-46c1-414e-bb95-e76b077bd51e}", nullptr, SYSTEM_SID};
constexpr Provider KERNEL_PNP{"Microsoft-Windows-Kernel-PnP", "{9c205a39-1250-487d-abd7-e831c6290539}", nullptr, SYSTEM_SID};
constexpr Provider DIAG_PERF{"Microsoft-Windows-Diagnostics-Performance", "{cfc18ec0-96b1-4eba-961b-622caee05b0a}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider GROUP_POLICY{"Microsoft-Windows-GroupPolicy", "{aea1b4fa-97d1-45f2-a64c-4d69fffd92c9}", nullptr, SYSTEM_SID};
constexpr Provider CODE_INTEGRITY{"Microsoft-Windows-CodeIntegrity", "{4ee76bd8-3cf4-44a0-a0ac-3937643e37a3}", nullptr, SYSTEM_SID};
constexpr Provider APPX{"Microsoft-Windows-AppXDeploymentServer", "{3f471139-acb7-4a01-b7a7-ff5da4ba2d43}", nullptr, USER_SID};
constexpr Provider SHELL_CORE{"Microsoft-Windows-Shell-Core", "{30336ed4-e327-447c-9de0-51b652c86108}", nullptr, USER_SID};
// Field for field the same as WINLOGON; the Winlogon operational channel's templates use this
// constant.
constexpr Provider WINLOGON_OP{"Microsoft-Windows-Winlogon", "{dbe9b383-7cf3-4331-91cc-a3cb16a3b538}", nullptr, SYSTEM_SID};
constexpr Provider USER_PROFILE{"Microsoft-Windows-User Profiles Service", "{89b1e9f0-5aff-44a6-9b44-0a07a7ce5845}", nullptr, SYSTEM_SID};
constexpr Provider LSM{"Microsoft-Windows-TerminalServices-LocalSessionManager", "{5d896912-022d-40aa-a3a8-4fa5515c76d7}", nullptr, SYSTEM_SID};
constexpr Provider WMI{"Microsoft-Windows-WMI-Activity", "{1418ef04-b0b4-4623-bf7e-d74ab47bbdaa}", nullptr, NETWORK_SERVICE_SID};
// Repeats TIME_SERVICE field for field, for the time service's operational channel.
constexpr Provider TIME_SERVICE_OP{"Microsoft-Windows-Time-Service", "{06edcfeb-0fd0-4e53-acca-a6f8bbf81bcb}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider STORPORT{"Microsoft-Windows-StorPort", "{c4636a1e-7986-4646-bf10-7bc3b4a76e8e}", nullptr, SYSTEM_SID};
constexpr Provider SMB_CLIENT{"Microsoft-Windows-SMBClient", "{988c59c5-0a1c-45b6-a555-0c62276e327d}", nullptr, NETWORK_SERVICE_SID};
constexpr Provider NTFS{"Microsoft-Windows-Ntfs", "{3ff37a1c-a68d-4d6e-8c9b-f79e8b16c482}", nullptr, SYSTEM_SID};
constexpr Provider APP_EXPERIENCE{"Microsoft-Windows-Application-Experience", "{eef54e71-0661-422d-9a98-82fd4940b820}", nullptr, USER_SID};
constexpr Provider STATE_REPOSITORY{"Microsoft-Windows-StateRepository", "{89592015-d996-4636-8f61-066b5d4dd739}", nullptr, SYSTEM_SID};
constexpr Provider MITIGATIONS{"Microsoft-Windows-Security-Mitigations", "{fae10392-f0af-4ac0-b8ff-9f4d920c3cdf}", nullptr, USER_SID};
constexpr Provider KERNEL_WHEA{"Microsoft-Windows-Kernel-WHEA", "{7b563579-53c8-44e7-8236-0f87b9fe6594}", nullptr, SYSTEM_SID};
constexpr Provider DEVICE_SETUP{"Microsoft-Windows-DeviceSetupManager", "{fcbb06bb-6a2a-46e3-abaa-246cb4e508b2}", nullptr, SYSTEM_SID};
constexpr Provider PRINT_SERVICE{"Microsoft-Windows-PrintService", "{747ef6fd-e535-4d16-b510-42c90f6873a1}", nullptr, USER_SID};
constexpr Provider AAD{"Microsoft-Windows-AAD", "{4de9bc9c-b27a-43c9-8994-0915f1a5e24f}", nullptr, USER_SID};
constexpr Provider MDM{"Microsoft-Windows-DeviceManagement-Enterprise-Diagnostics-Provider", "{3da494e4-0fe2-415c-b895-fb5265c5c83b}", nullptr, SYSTEM_SID};
constexpr Provider DHCP{"Microsoft-Windows-Dhcp-Client", "{15a7a4f8-0072-4eab-abad-f98a4d666aed}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider DHCPV6{"Microsoft-Windows-DHCPv6-Client", "{6a1f2b00-6a90-4c38-95a5-5cab3b056778}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider WINRM{"Microsoft-Windows-WinRM", "{a7975c8f-ac13-49f1-87da-5a984a4ab417}", nullptr, NETWORK_SERVICE_SID};
constexpr Provider STORE{"Microsoft-Windows-Store", "{9c2a37f3-e5fd-5cae-bcd1-43dafeee1ff0}", nullptr, USER_SID};
constexpr Provider PUSH{"Microsoft-Windows-PushNotifications-Platform", "{88cd9180-4491-4640-b571-e3bee2527943}", nullptr, USER_SID};
constexpr Provider OALERTS{"Microsoft Office 16 Alerts", nullptr, "Microsoft Office 16 Alerts", nullptr};
// Same fields as KERNEL_POWER; the thermal channel's templates use it.
constexpr Provider KERNEL_POWER_THERMAL{"Microsoft-Windows-Kernel-Power", "{331c3b3a-2005-44c2-ac5e-77220c37d6b4}", nullptr, SYSTEM_SID};
constexpr Provider BTH{"Microsoft-Windows-Bluetooth-BthLEPrepairing", "{4af188ac-e9c4-4c11-b07b-1fabc07dfeb2}", nullptr, SYSTEM_SID};
constexpr Provider AUDIO{"Microsoft-Windows-Audio", "{ae4bd3be-f36f-45b6-8d21-bdd6fb832853}", nullptr, LOCAL_SERVICE_SID};
constexpr Provider HELLO{"Microsoft-Windows-HelloForBusiness", "{04a4fa6b-5571-4fbd-a1de-1bbf3c937aa8}", nullptr, USER_SID};

// Even odds between the two texts, whatever service was picked; it takes no account of the
// service's state in the world's service table.
std::string service_status(DemoRng& r) { return r.chance(0.5) ? "running" : "stopped"; }

// Builds the tab-indented, CRLF-separated detail text of the classic PowerShell 400 and 403
// events, with the new and previous engine states filled in. SequenceNumber comes from
// c.r.between(13, 90). HostId and RunspaceId come from two separate demo_guid_text calls, so they
// differ. substr(1, 36) keeps the 36 characters after the first, which turns a braced GUID text
// into its bare form.
std::string ps_host_data(Ctx& c, const char* state_new, const char* state_prev) {
    return fmt::format(
        "\tNewEngineState={}\r\n\tPreviousEngineState={}\r\n\r\n\tSequenceNumber={}\r\n\r\n\tHostName=ConsoleHost\r\n"
        "\tHostVersion=5.1.26100.2454\r\n\tHostId={}\r\n\tHostApplication=C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"
        "\r\n\tEngineVersion=5.1.26100.2454\r\n\tRunspaceId={}\r\n\tPipelineId=\r\n\tCommandName=\r\n\tCommandType=\r\n\tScriptName=\r\n"
        "\tCommandPath=\r\n\tCommandLine=",
        state_new, state_prev, c.r.between(13, 90), demo_guid_text(c.r).substr(1, 36), demo_guid_text(c.r).substr(1, 36));
}

// --- Templates by channel --------------------------------------------------

std::vector<Template> system_templates() {
    // Entries give, in order, the provider, event id, a further field, level, task, opcode, a
    // 64-bit mask, weight and fill, optionally followed by a When and a count. In this list every
    // entry that names a When has weight 0.
    return {
        {&SCM, 7036, 16384, 4, 0, 0, 0x8080000000000000ull, 220, [](Ctx& c, EventXml& e) {
             // One pick feeds both the display name in param1 and the key name hashed into the
             // binary data, so the two always describe the same service.
             const Service& s = c.r.pick(SERVICES);
             data(e, {{"param1", s.display}, {"param2", service_status(c.r)}});
             // Upper-case hex of the low 32 bits of the name's hash, unpadded, followed by "00": a
             // hash whose low bits are 0x1A2B gives "1A2B00".
             e.binary = fmt::format("{:X}00", demo_hash(s.name) & 0xFFFFFFFFu);
         }},
        {&SCM, 7040, 16384, 4, 0, 0, 0x8080000000000000ull, 14, [](Ctx& c, EventXml& e) {
             const Service& s = c.r.pick(SERVICES);
             // One flag sets both start types, so param2 and param3 are always opposite, either
             // demand to auto or auto to demand; param4 carries the key name while param1 carries
             // the display name.
             const bool to_auto = c.r.chance(0.5);
             data(e, {{"param1", s.display}, {"param2", to_auto ? "demand start" : "auto start"},
                      {"param3", to_auto ? "auto start" : "demand start"}, {"param4", s.name}});
         }},
        {&SCM, 7045, 16384, 4, 0, 0, 0x8080000000000000ull, 0.4, [](Ctx& c, EventXml& e) {
             // Names of newly installed services; each pick also supplies the folder and
             // executable name in ImagePath.
             const char* names[] = {"MEIx64", "GoogleUpdaterInternalService131.0.6778.86", "WinRing0_1_2_0", "ZoomCptService"};
             const char* n = c.r.pick(names);
             // ImagePath repeats n as both folder and file, inside quotes and followed by a
             // --service argument. The event gets USER_SID on e.user_sid, while the SCM provider
             // itself carries no SID.
             data(e, {{"ServiceName", n},
                      {"ImagePath", fmt::format("\"C:\\Program Files\\{}\\{}.exe\" --service", n, n)},
                      {"ServiceType", "user mode service"},
                      {"StartType", "auto start"},
                      {"AccountName", "LocalSystem"}});
             e.user_sid = USER_SID;
         }},
        {&SCM, 7000, 49152, 2, 0, 0, 0x8080000000000000ull, 1.2, [](Ctx& c, EventXml& e) {
             // Service names for the 7000 entry, written as they are into param1, with a fixed
             // insert string in param2.
             const char* svc[] = {"Intel(R) Dynamic Application Loader Host Interface Service", "RzActionSvc",
                                  "Steam Client Service"};
             data(e, {{"param1", c.r.pick(svc)}, {"param2", "%%1053"}});
         }},
        {&SCM, 7009, 49152, 2, 0, 0, 0x8080000000000000ull, 0.8, [](Ctx& c, EventXml& e) {
             // param1 stays fixed; param2 names one of the two services with even odds.
             data(e, {{"param1", "30000"}, {"param2", c.r.chance(0.5) ? "RzActionSvc" : "Steam Client Service"}});
         }},
        {&SCM, 7031, 49152, 2, 0, 0, 0x8080000000000000ull, 0.5, [](Ctx& c, EventXml& e) {
             // Only param2 varies, from c.r.between(1, 3); the other four values are fixed texts.
             data(e, {{"param1", "Realtek Audio Universal Service"}, {"param2", num(c.r.between(1, 3))},
                      {"param3", "60000"}, {"param4", "1"}, {"param5", "Restart the service"}});
         }},
        {&SCM, 7023, 49152, 2, 0, 0, 0x8080000000000000ull, 0.4, [](Ctx& c, EventXml& e) {
             // A fully fixed payload. The (void)c cast marks the unused context as used, as in the
             // other fills that need nothing from it.
             data(e, {{"param1", "Windows Update Medic Service"}, {"param2", "%%2147942405"}});
             (void)c;
         }},
        {&DCOM, 10016, 0, 3, 0, 0, 0x8080000000000000ull, 42, [](Ctx& c, EventXml& e) {
             // i indexes both CLSIDS and APPIDS so the pair stays matched; the literal 4 must
             // equal the length of both arrays.
             const std::size_t i = c.r.below(4);
             // The one package flag decides both param10 and param11, so they either both name a
             // package or both say "Unavailable".
             const bool package = c.r.chance(0.6);
             data(e, {{"param1", "application-specific"},
                      {"param2", "Local"},
                      {"param3", "Activation"},
                      {"param4", CLSIDS[i]},
                      {"param5", APPIDS[i]},
                      {"param6", COMPUTER},
                      {"param7", USER},
                      {"param8", USER_SID},
                      {"param9", "LocalHost (Using LRPC)"},
                      {"param10", package ? c.r.pick(DCOM_PACKAGES) : "Unavailable"},
                      {"param11", package ? "S-1-15-2-155514346-2573954481-755741238-1654018636-1233331829-3075935687-2861478708"
                                          : "Unavailable"}});
             // Chosen independently of param8, which always holds USER_SID, so an event may carry
             // LOCAL_SERVICE_SID while its payload names the user.
             e.user_sid = c.r.chance(0.5) ? USER_SID : LOCAL_SERVICE_SID;
         }},
        {&DCOM, 10010, 49152, 2, 0, 0, 0x8080000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // Picks from CLSIDS alone; no APPID goes with it here.
             data(e, {{"param1", c.r.pick(CLSIDS)}});
         }},
        {&KERNEL_GENERAL, 16, -1, 4, 0, 0, 0x8000000000000000ull, 18, [](Ctx& c, EventXml& e) {
             const char* hives[] = {"\\??\\C:\\Users\\jordan\\AppData\\Local\\Packages\\Microsoft.Windows.Search_cw5n1h2txyewy\\Settings\\settings.dat",
                                    "\\??\\C:\\ProgramData\\Microsoft\\Windows\\AppRepository\\Packages\\Microsoft.WindowsStore_22410.1401.5.0_x64__8wekyb3d8bbwe\\ActivationStore.dat",
                                    "\\??\\C:\\Users\\jordan\\AppData\\Local\\Packages\\MicrosoftWindows.Client.CBS_cw5n1h2txyewy\\Settings\\settings.dat"};
             // HiveName, KeysUpdated and DirtyPages vary independently; HiveNameLength is fixed
             // text.
             data(e, {{"HiveNameLength", "120"}, {"HiveName", c.r.pick(hives)}, {"KeysUpdated", num(c.r.between(1, 40))},
                      {"DirtyPages", num(c.r.between(1, 90))}});
         }},
        {&KERNEL_GENERAL, 1, -1, 4, 5, 0, 0x8000000000000200ull, 1.5, [](Ctx& c, EventXml& e) {
             // OldTime lies skew before c.time. A draw of 250 gives a skew of 2,500,000, which is
             // subtracted from c.time for OldTime, while NewTime is c.time itself.
             const std::uint64_t skew = c.r.between(2, 900) * 10000;
             data(e, {{"NewTime", file_time_text(c.time)}, {"OldTime", file_time_text(c.time - skew)}, {"Reason", "2"}});
             // Replaces the provider's SYSTEM_SID with LOCAL_SERVICE_SID for this event.
             e.user_sid = LOCAL_SERVICE_SID;
         }},
        {&KERNEL_POWER, 507, -1, 4, 242, 0, 0x8000000000000404ull, 9, [](Ctx& c, EventXml& e) {
             // ActiveDurationMs comes from c.r.between(600000, 7200000); Reason is fixed.
             data(e, {{"ActiveDurationMs", num(c.r.between(600000, 7200000))}, {"Reason", "3"}});
         }},
        {&KERNEL_POWER, 506, -1, 4, 241, 0, 0x8000000000000404ull, 9, [](Ctx& c, EventXml& e) {
             // Reason is one of three literal values, written in decimal.
             data(e, {{"Reason", num(c.r.pick({12u, 7u, 31u}))}, {"BatteryRemainingCapacityOnEnter", "0"}});
         }},
        {&KERNEL_POWER, 105, -1, 4, 100, 0, 0x8000000000000404ull, 3, [](Ctx& c, EventXml& e) {
             // ac decides AcOnline alone. Both bounds for RemainingCapacity lie below the fixed
             // FullChargeCapacity of 52740.
             const bool ac = c.r.chance(0.5);
             data(e, {{"AcOnline", ac ? "true" : "false"}, {"RemainingCapacity", num(c.r.between(20000, 52000))},
                      {"FullChargeCapacity", "52740"}});
         }},
        {&KERNEL_PROC_POWER, 55, -1, 4, 47, 0, 0x8000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // Only the processor Number varies, from c.r.below(16); the state counts and
             // percentages are fixed texts.
             data(e, {{"Group", "0"}, {"Number", num(c.r.below(16))}, {"IdleStateCount", "3"},
                      {"PerfStateCount", "0"}, {"ThrottleStateCount", "0"}, {"NominalFrequency", "2304"},
                      {"MaximumPerformancePercent", "192"}, {"MinimumPerformancePercent", "17"},
                      {"MinimumThrottlePercent", "17"}});
         }},
        {&TIME_SERVICE, 35, 0, 4, 0, 0, 0x8000000000000000ull, 1.2, [](Ctx& c, EventXml& e) {
             // A fixed source text; the 37 entry that follows writes the same text.
             data(e, {{"TimeSource", "time.windows.com,0x9 (ntp.m|0x9|0.0.0.0:123->20.101.57.9:123)"}});
             (void)c;
         }},
        {&TIME_SERVICE, 37, 0, 4, 0, 0, 0x8000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             data(e, {{"TimeSource", "time.windows.com,0x9 (ntp.m|0x9|0.0.0.0:123->20.101.57.9:123)"}});
             (void)c;
         }},
        {&TIME_SERVICE, 129, 0, 3, 0, 0, 0x8000000000000000ull, 0.6, [](Ctx& c, EventXml& e) {
             // RetryMinutes is one of 15, 30 or 60; the peer and error texts are fixed.
             data(e, {{"DomainPeer", "time.windows.com,0x9"}, {"ErrorMessage", "No such host is known. (0x80072AF9)"},
                      {"RetryMinutes", num(c.r.pick({15u, 30u, 60u}))}});
         }},
        {&WU_CLIENT, 19, -1, 4, 1, 13, 0x8000000000000018ull, 4, [](Ctx& c, EventXml& e) {
             // updateGuid takes demo_guid_text unchanged, braces included, unlike the bare ids
             // elsewhere. The revision number and title vary per event; serviceGuid is fixed.
             data(e, {{"updateTitle", c.r.pick(UPDATE_TITLES)}, {"updateGuid", demo_guid_text(c.r)},
                      {"updateRevisionNumber", num(c.r.between(1, 200))}, {"serviceGuid", "{855e8a7c-ecb4-4ca3-b045-1dfa50104289}"}});
         }},
        {&WU_CLIENT, 43, -1, 4, 1, 12, 0x8000000000000018ull, 4, [](Ctx& c, EventXml& e) {
             data(e, {{"updateTitle", c.r.pick(UPDATE_TITLES)}, {"updateGuid", demo_guid_text(c.r)},
                      {"updateRevisionNumber", num(c.r.between(1, 200))}, {"serviceGuid", "{855e8a7c-ecb4-4ca3-b045-1dfa50104289}"}});
         }},
        {&WU_CLIENT, 44, -1, 4, 1, 12, 0x8000000000000018ull, 3, [](Ctx& c, EventXml& e) {
             // The same fields as the 43 entry, without serviceGuid.
             data(e, {{"updateTitle", c.r.pick(UPDATE_TITLES)}, {"updateGuid", demo_guid_text(c.r)},
                      {"updateRevisionNumber", num(c.r.between(1, 200))}});
         }},
        {&WU_CLIENT, 20, -1, 2, 1, 13, 0x8000000000000028ull, 0.5, [](Ctx& c, EventXml& e) {
             // errorCode is one of two literal texts with even odds; the remaining fields follow
             // the 19 entry.
             data(e, {{"errorCode", c.r.chance(0.5) ? "0x80073d02" : "0x800f0922"}, {"updateTitle", c.r.pick(UPDATE_TITLES)},
                      {"updateGuid", demo_guid_text(c.r)}, {"updateRevisionNumber", num(c.r.between(1, 200))},
                      {"serviceGuid", "{855e8a7c-ecb4-4ca3-b045-1dfa50104289}"}});
         }},
        {&DNS_CLIENT, 1014, -1, 3, 1014, 0, 0x4000000010000000ull, 7, [](Ctx& c, EventXml& e) {
             // Only the query name varies; AddressLength and Address are fixed texts.
             data(e, {{"QueryName", c.r.pick(HOSTS)}, {"AddressLength", "128"},
                      {"Address", "0200003501010101000000000000000000000000000000000000000000000000"}});
         }},
        {&NETWTW, 6062, 0, 4, 0, 0, 0x80000000000000ull, 5, [](Ctx& c, EventXml& e) {
             // The empty names make these three unnamed items, kept in the given order.
             data(e, {{"", "\\Device\\NDMP5"}, {"", "Intel(R) Wi-Fi 6E AX211 160MHz"}, {"", "Lso was triggered"}});
             (void)c;
         }},
        {&NETWTW, 7021, 0, 4, 0, 0, 0x80000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // The third item puts the roam count from c.r.below(9) into a fixed sentence.
             data(e, {{"", "\\Device\\NDMP5"}, {"", "Intel(R) Wi-Fi 6E AX211 160MHz"},
                      {"", fmt::format("Connection telemetry fields and analysis usage: Roam count {}", c.r.below(9))}});
         }},
        {&WHEA, 17, -1, 3, 0, 0, 0x8000000000000000ull, 0.7, [](Ctx& c, EventXml& e) {
             // Only CorrectedErrorCount varies; the bus, vendor and device fields are fixed.
             data(e, {{"ErrorSource", "4"}, {"ErrorType", "1"}, {"CorrectedErrorCount", num(c.r.between(1, 4))},
                      {"PrimaryBusName", "Bus:Device:Function: 0x0:0x1C:0x0"}, {"VendorId", "0x8086"}, {"DeviceId", "0x51B8"}});
         }},
        {&DISK, 153, 32772, 3, 0, 0, 0x80000000000000ull, 0.4, [](Ctx& c, EventXml& e) {
             // The offset is c.r.between(0x1000, 0xFFFFFFF) times 512, so it is always a multiple
             // of 512: a draw of 0x1000 gives 0x200000, written "0x200000".
             data(e, {{"", "\\Device\\Harddisk1\\DR1"}, {"", hex_text(c.r.between(0x1000, 0xFFFFFFF) * 512)}, {"", "1"}});
             e.binary = "000004000100000000000000990004800000000000000000";
         }},
        {&FILTER_MANAGER, 6, -1, 4, 0, 0, 0x8000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             const char* drivers[] = {"FileInfo", "bindflt", "wcifs", "storqosflt", "WdFilter"};
             // DeviceName is picked from the five driver names and DeviceTime is c.time; the other
             // fields are fixed.
             data(e, {{"FinalStatus", "0x0"}, {"DeviceVersionMajor", "2"}, {"DeviceVersionMinor", "0"},
                      {"DeviceNameLength", "8"}, {"DeviceName", c.r.pick(drivers)}, {"DeviceTime", file_time_text(c.time)}});
         }},
        {&USER_PNP, 20003, -1, 4, 7005, 0, 0x8000000000000000ull, 1.5, [](Ctx& c, EventXml& e) {
             const char* devices[] = {"USB\\VID_046D&PID_C52B\\5&2C5C4D6C&0&2", "HID\\VID_046D&PID_C52B&MI_01&COL01\\7&1A2F3B6&0&0000",
                                      "BTHENUM\\{0000110B-0000-1000-8000-00805F9B34FB}_VID&0002004C_PID&4024\\8&33D5A8F&0&C8A3E2F15B21_C00000000"};
             // The device instance id is picked from three; the service and driver file are fixed.
             data(e, {{"ServiceName", "HidUsb"}, {"DriverFileName", "\\SystemRoot\\System32\\drivers\\hidusb.sys"},
                      {"DeviceInstanceID", c.r.pick(devices)}, {"AddServiceStatus", "0"},
                      {"UpdateBootConfigStatus", "0"}});
         }},
        {&RESOURCE_EXHAUSTION, 2004, -1, 3, 3, 0, 0x8000000000000000ull, 0.15, [](Ctx& c, EventXml& e) {
             // SystemCommitCharge is 33,500,000,000 plus c.r.below(500000000), so it stays under
             // the fixed limit of 34,087,911,424: even 33,500,000,000 + 500,000,000 is only
             // 34,000,000,000. ProcessCommitCharge is a whole number of billions from
             // c.r.between(4, 9).
             data(e, {{"SystemCommitLimit", "34087911424"}, {"SystemCommitCharge", num(33500000000ull + c.r.below(500000000))},
                      {"ProcessCommitCharge", num(c.r.between(4, 9) * 1000000000ull)}, {"PagedPoolUsage", "1218371584"},
                      {"PhysicalMemorySize", "17018343424"}, {"PhysicalMemoryUsage", "16619282432"},
                      {"NonPagedPoolUsage", "1050275840"}, {"Processes", "3"}});
             e.user_sid = SYSTEM_SID;
         }},
        {&WINLOGON, 7001, -1, 4, 1101, 0, 0x2000000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // Written with When::Boot and weight 0; the 7002 entry with the same payload is its
             // shutdown counterpart.
             data(e, {{"TSId", "1"}, {"UserSid", USER_SID}});
             (void)c;
         }, When::Boot},
        // Boot and shutdown, in the order Windows writes them.
        {&KERNEL_POWER, 41, -1, 1, 63, 0, 0x8000400000000002ull, 0, [](Ctx& c, EventXml& e) {
             // Written only when the previous shutdown was unclean. PowerButtonTimestamp is 0, or,
             // with chance 0.3, c.session.shutdown minus c.r.below(4 * TICKS_PER_SECOND); every
             // other field is fixed.
             data(e, {{"BugcheckCode", "0"}, {"BugcheckParameter1", "0x0"}, {"BugcheckParameter2", "0x0"},
                      {"BugcheckParameter3", "0x0"}, {"BugcheckParameter4", "0x0"}, {"SleepInProgress", "0"},
                      {"PowerButtonTimestamp", num(c.r.chance(0.3) ? c.session.shutdown - c.r.below(4 * TICKS_PER_SECOND) : 0)},
                      {"BootAppStatus", "0"}, {"Checkpoint", "0"}, {"ConnectedStandbyInProgress", "false"},
                      {"SystemSleepTransitionsToOn", "0"}, {"CsEntryScenarioInstanceId", "0"},
                      {"BugcheckInfoFromEFI", "false"}, {"CheckpointStatus", "0"}});
         }, When::BootAfterUnclean, 8},
        {&EVENTLOG, 6008, 32768, 2, 0, 0, 0x80000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // t is split into its first ten characters and the eight from position 11. This
             // relies on format_system_time putting the date first and the time after a
             // one-character separator. A text shorter than 11 characters would make substr throw
             // std::out_of_range.
             const std::string t = file_time_text(c.session.shutdown);
             // Four of the seven unnamed items are empty; the fifth holds c.r.between(1000, 9000).
             data(e, {{"", t.substr(11, 8)}, {"", t.substr(0, 10)}, {"", ""}, {"", ""}, {"", num(c.r.between(1000, 9000))},
                      {"", ""}, {"", ""}});
             e.binary = "E9070C00020009001600230016008A03E9070C00030009001600230016008A030000000000000000";
         }, When::BootAfterUnclean},
        {&KERNEL_GENERAL, 12, -1, 4, 1, 0, 0x8000000000000080ull, 0, [](Ctx& c, EventXml& e) {
             // StartTime is five seconds before the event's own time c.time; the version fields
             // are fixed.
             data(e, {{"MajorVersion", "10"}, {"MinorVersion", "0"}, {"BuildVersion", "26100"}, {"QfeVersion", "2454"},
                      {"ServiceVersion", "0"}, {"BootMode", "0"}, {"StartTime", file_time_text(c.time - 5 * TICKS_PER_SECOND)}});
         }, When::Boot, 2},
        {&KERNEL_BOOT, 20, -1, 4, 29, 0, 0x8000000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // LastShutdownGood follows c.session.after_unclean, so it is "false" exactly in the
             // sessions that begin after an unclean shutdown.
             data(e, {{"LastBootGood", "true"}, {"LastShutdownGood", c.session.after_unclean ? "false" : "true"}});
         }, When::Boot, 1},
        {&KERNEL_BOOT, 27, -1, 4, 33, 0, 0x8000000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // BootType is "0" after an unclean shutdown and "1" otherwise.
             data(e, {{"BootType", c.session.after_unclean ? "0" : "1"}, {"LoadOptions", ""}, {"BootEntryId", "0"}});
         }, When::Boot, 1},
        {&EVENTLOG, 6005, 32768, 4, 0, 0, 0x80000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // No data items, only fixed binary data; the 6006 entry at shutdown is written the
             // same way.
             data(e, {});
             e.binary = "E9070C00";
             (void)c;
         }, When::Boot},
        {&EVENTLOG, 6009, 32768, 4, 0, 0, 0x80000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // Four unnamed items, all with fixed version texts.
             data(e, {{"", "10.00."}, {"", "26100"}, {"", "Multiprocessor Free"}, {"", "0"}});
             (void)c;
         }, When::Boot},
        {&EVENTLOG, 6013, 32768, 4, 0, 0, 0x80000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // All seven unnamed items are fixed texts, most of them empty.
             data(e, {{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", "27"}, {"", ""},
                      {"", "0 Pacific Standard Time"}});
             (void)c;
         }, When::Boot},
        {&USER32, 1074, 32768, 4, 0, 0, 0x8080000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // With chance 0.2 the shutdown is reported as a restart, otherwise as power off.
             // param7 joins COMPUTER and USER with a backslash.
             const bool restart = c.r.chance(0.2);
             data(e, {{"param1", "C:\\Windows\\System32\\RuntimeBroker.exe (DESKTOP-4KQ7M2R)"},
                      {"param2", COMPUTER},
                      {"param3", "Other (Unplanned)"},
                      {"param4", "0x0"},
                      {"param5", restart ? "restart" : "power off"},
                      {"param6", ""},
                      {"param7", fmt::format("{}\\{}", COMPUTER, USER)}});
             // The event gets USER_SID in place of the provider's SYSTEM_SID.
             e.user_sid = USER_SID;
         }, When::Shutdown},
        {&WINLOGON, 7002, -1, 4, 1102, 0, 0x2000000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // The same payload as the 7001 boot entry; only the id and task differ.
             data(e, {{"TSId", "1"}, {"UserSid", USER_SID}});
             (void)c;
         }, When::Shutdown},
        {&EVENTLOG, 6006, 32768, 4, 0, 0, 0x80000000000000ull, 0, [](Ctx& c, EventXml& e) {
             data(e, {});
             e.binary = "E9070C00";
             (void)c;
         }, When::Shutdown},
        {&KERNEL_POWER, 109, -1, 4, 0, 0, 0x8000000000000404ull, 0, [](Ctx& c, EventXml& e) {
             // Fixed shutdown action values.
             data(e, {{"ShutdownActionType", "5"}, {"ShutdownEventCode", "0"}, {"ShutdownReason", "1"}});
             (void)c;
         }, When::Shutdown},
        {&KERNEL_GENERAL, 13, -1, 4, 2, 0, 0x8000000000000080ull, 0, [](Ctx& c, EventXml& e) {
             // StopTime is the event's own time.
             data(e, {{"StopTime", file_time_text(c.time)}});
         }, When::Shutdown, 1},
    };
}


// Four dotted parts from independent draws: 120, 3, 4512 and 7 give "120.3.4512.7".
std::string app_version(DemoRng& r) { return fmt::format("{}.{}.{}.{}", r.between(1, 131), r.below(10), r.below(9999), r.below(300)); }

std::vector<Template> application_templates() {
    return {
        {&APP_ERROR, 1000, -1, 2, 100, 0, 0x8000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // The path is copied into a std::string, so AppName, taken from a view of it through
             // file_name_of, and AppPath come from the same pick. AppName is copied into its own
             // string before app is gone.
             const std::string app = c.r.pick(APPS);
             // Faulting module names; one is picked for each event.
             const char* modules[] = {"ntdll.dll", "KERNELBASE.dll", "ucrtbase.dll", "nvwgf2umx.dll", "libcef.dll"};
             // Both timestamps are the low 32 bits of c.r.next(), written as 8 zero-padded
             // lower-case hex digits. ProcessId has its two low bits cleared, so it is a multiple
             // of 4: 1003 becomes 1000, written "0x3e8". ProcessCreationTime is c.time minus
             // c.r.below(TICKS_PER_HOUR), written in hex.
             data(e, {{"AppName", std::string(file_name_of(app))}, {"AppVersion", app_version(c.r)},
                      {"AppTimeStamp", fmt::format("{:08x}", c.r.next() & 0xFFFFFFFFu)}, {"ModuleName", c.r.pick(modules)},
                      {"ModuleVersion", "10.0.26100.2454"}, {"ModuleTimeStamp", fmt::format("{:08x}", c.r.next() & 0xFFFFFFFFu)},
                      {"ExceptionCode", c.r.chance(0.6) ? "c0000005" : "c0000409"},
                      {"FaultingOffset", fmt::format("{:016x}", c.r.below(0x1000000))},
                      {"ProcessId", hex_text(c.r.between(1000, 30000) & ~3ull)},
                      {"ProcessCreationTime", hex_text(c.time - c.r.below(TICKS_PER_HOUR))}, {"AppPath", app},
                      {"ModulePath", "C:\\Windows\\SYSTEM32\\ntdll.dll"}, {"IntegratorReportId", demo_guid_text(c.r).substr(1, 36)},
                      {"PackageFullName", ""}, {"PackageRelativeAppId", ""}});
         }},
        {&WER, 1001, 0, 4, 0, 0, 0x80000000000000ull, 8, [](Ctx& c, EventXml& e) {
             // Report kinds; one is picked for the third unnamed item.
             const char* kinds[] = {"APPCRASH", "AppHangB1", "BEX64", "StoreAgentScanForUpdatesFailure0", "LiveKernelEvent"};
             // The first item is the low 44 bits of c.r.next() in decimal, and the program name
             // and version are picked independently of the kind. The archive path uses the eight
             // characters after the first one of one demo_guid_text, and a second, separate GUID
             // text supplies the bare report id.
             data(e, {{"", num(c.r.next() & 0xFFFFFFFFFFFull)}, {"", "5"}, {"", c.r.pick(kinds)}, {"", "Not available"}, {"", "0"},
                      {"", std::string(file_name_of(c.r.pick(APPS)))}, {"", app_version(c.r)}, {"", ""}, {"", ""}, {"", ""},
                      {"", ""}, {"", ""}, {"", ""}, {"", ""},
                      {"", "C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportArchive\\AppCrash_" + demo_guid_text(c.r).substr(1, 8)},
                      {"", ""}, {"", ""}, {"", "0"}, {"", demo_guid_text(c.r).substr(1, 36)}, {"", "268435456"}, {"", ""},
                      {"", "0"}});
         }},
        {&APP_HANG, 1002, 0, 2, 101, 0, 0x80000000000000ull, 1.2, [](Ctx& c, EventXml& e) {
             // One pick gives both the executable name in the first item and the full path in the
             // sixth.
             const std::string app = c.r.pick(APPS);
             // The fourth item is "01db" followed by the low 48 bits of c.r.next() as 12
             // zero-padded hex digits; the fifth is c.r.between(5, 120) in decimal.
             data(e, {{"", std::string(file_name_of(app))}, {"", app_version(c.r)}, {"", fmt::format("{:x}", c.r.between(1000, 60000))},
                      {"", "01db" + fmt::format("{:012x}", c.r.next() & 0xFFFFFFFFFFFFull)}, {"", num(c.r.between(5, 120))},
                      {"", app}, {"", demo_guid_text(c.r).substr(1, 36)}, {"", ""}, {"", ""}, {"", "Quiesce"}});
         }},
        {&SPP, 16384, 16384, 4, 0, 0, 0x80000000000000ull, 10, [](Ctx& c, EventXml& e) {
             // A time seven days after c.time, less up to a day: with c.r.below(TICKS_PER_DAY) at
             // 0 it is exactly seven days later.
             data(e, {{"", file_time_text(c.time + 7 * TICKS_PER_DAY - c.r.below(TICKS_PER_DAY))}, {"", "RulesEngine"}});
         }},
        {&SPP, 16394, 16384, 4, 0, 0, 0x80000000000000ull, 8, empty_data},
        {&SPP, 8198, 49152, 2, 0, 0, 0x80000000000000ull, 0.3, [](Ctx& c, EventXml& e) {
             // Fixed texts; the fill reads nothing from the context.
             data(e, {{"", "hr=0x8007232B"}, {"", "RuleId=31e71c49-8da7-4a2f-ad92-45d98a1c79ba;Action=AutoActivate;AppId=55c92734-d682-4d71-983e-d6ec3f16059f;SkuId=4de7cb65-cdf1-4de9-8ae8-e3cce27b9f2c;NotificationInterval=1440;Trigger=TimerEvent"}});
             (void)c;
         }},
        {&MSI, 1040, 0, 4, 0, 0, 0x80000000000000ull, 1, [](Ctx& c, EventXml& e) {
             // The installer file name is the low 24 bits of c.r.next() in unpadded hex, so low
             // bits 0x3fa21c give "3fa21c.msi" under the Installer folder. The 1042 entry builds
             // the same payload.
             data(e, {{"", "C:\\Windows\\Installer\\" + fmt::format("{:x}", c.r.next() & 0xFFFFFF) + ".msi"}, {"", num(c.r.between(1000, 30000))}, {"", "(NULL)"}, {"", "(NULL)"}, {"", "(NULL)"}, {"", "(NULL)"}, {"", ""}});
         }},
        {&MSI, 1042, 0, 4, 0, 0, 0x80000000000000ull, 1, [](Ctx& c, EventXml& e) {
             data(e, {{"", "C:\\Windows\\Installer\\" + fmt::format("{:x}", c.r.next() & 0xFFFFFF) + ".msi"}, {"", num(c.r.between(1000, 30000))}, {"", "(NULL)"}, {"", "(NULL)"}, {"", "(NULL)"}, {"", "(NULL)"}, {"", ""}});
         }},
        {&MSI, 11707, 0, 4, 0, 0, 0x80000000000000ull, 0.3, [](Ctx& c, EventXml& e) {
             const char* products[] = {"Product: Microsoft Edge WebView2 Runtime -- Installation completed successfully.",
                                       "Product: Python 3.12.7 Core Interpreter (64-bit) -- Installation completed successfully.",
                                       "Product: Node.js -- Installation completed successfully."};
             // The product message is picked; the other six items are fixed.
             data(e, {{"", c.r.pick(products)}, {"", "(NULL)"}, {"", "(NULL)"}, {"", "(NULL)"}, {"", "(NULL)"}, {"", "(NULL)"}, {"", ""}});
         }},
        {&MSI, 1033, 0, 4, 0, 0, 0x80000000000000ull, 0.3, [](Ctx& c, EventXml& e) {
             data(e, {{"", "Node.js"}, {"", "22.11.0"}, {"", "1033"}, {"", "0"}, {"", "Node.js Foundation"}, {"", "(NULL)"}, {"", ""}});
             (void)c;
         }},
        {&RESTART_MANAGER, 10000, -1, 4, 0, 0, 0x8000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // RmSessionId comes from c.r.below(4), and the start time is c.time.
             data(e, {{"RmSessionId", num(c.r.below(4))}, {"UTCStartTime", file_time_text(c.time)}});
         }},
        {&RESTART_MANAGER, 10001, -1, 4, 0, 0, 0x8000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // Drawn independently of the 10000 entry, so a 10000 event and a 10001 event need not
             // share a session id. The start time lies c.r.below(60 * TICKS_PER_SECOND) before
             // c.time.
             data(e, {{"RmSessionId", num(c.r.below(4))}, {"UTCStartTime", file_time_text(c.time - c.r.below(60 * TICKS_PER_SECOND))}});
         }},
        {&ESENT, 916, 0, 4, 1, 0, 0x80000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // Only the process id varies; the other texts are fixed.
             data(e, {{"", "svchost"}, {"", num(c.r.between(1000, 30000))}, {"", "DataStore"}, {"", ""},
                      {"", "0x410022D8"}, {"", "9.0"}, {"", "9.0"}});
         }},
        {&ESENT, 326, 0, 4, 1, 0, 0x80000000000000ull, 4, [](Ctx& c, EventXml& e) {
             // The 326 and 327 entries name the same database path; in both only the second item,
             // a process id, varies.
             data(e, {{"", "SearchIndexer"}, {"", num(c.r.between(1000, 30000))}, {"", "SearchIndexer: "},
                      {"", "1"}, {"", "C:\\ProgramData\\Microsoft\\Search\\Data\\Applications\\Windows\\Windows.db"},
                      {"", "0"}, {"", "[1] 0.000, [2] 0.000, [3] 0.000, [4] 0.000, [5] 0.000"}});
         }},
        {&ESENT, 327, 0, 4, 1, 0, 0x80000000000000ull, 4, [](Ctx& c, EventXml& e) {
             data(e, {{"", "SearchIndexer"}, {"", num(c.r.between(1000, 30000))}, {"", "SearchIndexer: "},
                      {"", "1"}, {"", "C:\\ProgramData\\Microsoft\\Search\\Data\\Applications\\Windows\\Windows.db"}});
         }},
        {&SEARCH, 1003, 16384, 4, 0, 0, 0x80000000000000ull, 0.5, [](Ctx& c, EventXml& e) {
             // No data items at all.
             data(e, {});
             (void)c;
         }},
        {&VSS, 8224, 0, 4, 0, 0, 0x80000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // One empty unnamed item, with fixed binary data.
             data(e, {{"", ""}});
             e.binary = "2D20436F64653A20434F52534E505343303030303033332D2043616C6C3A20434F52534E505343303030303030312D205049443A";
             (void)c;
         }},
        {&DOTNET, 1026, 0, 2, 0, 0, 0x80000000000000ull, 0.3, [](Ctx& c, EventXml& e) {
             // One unnamed item holding a multi-line message whose lines are separated by \n, not
             // by the CRLF used in other texts here.
             data(e, {{"", "Application: GardenPlanner.exe\nCoreCLR Version: 8.0.1124.51707\n.NET Version: 8.0.11\n"
                           "Description: The process was terminated due to an unhandled exception.\n"
                           "Exception Info: System.IO.FileNotFoundException: Could not find file 'C:\\Users\\jordan\\Documents\\garden\\beds.json'.\n"
                           "   at System.IO.FileSystem.ThrowFileNotFound(String fullPath)"}});
             (void)c;
         }},
        {&SECURITY_CENTER, 15, 0, 4, 0, 0, 0x80000000000000ull, 1, [](Ctx& c, EventXml& e) {
             // Fixed product and state texts.
             data(e, {{"", "Windows.SecurityCenter.WindowsDefender"}, {"", "SECURITY_PRODUCT_STATE_ON"}});
             (void)c;
         }},
        {&EDGE_UPDATE, 0, 0, 4, 0, 0, 0x80000000000000ull, 6, [](Ctx& c, EventXml& e) {
             // One item, which says stopped or started with even odds.
             data(e, {{"", c.r.chance(0.5) ? "Service stopped" : "Service started"}});
         }},
        {&WINLOGON_APP, 6003, 0, 4, 0, 0, 0x80000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // Written at boot in Application; the 6000 entry is its shutdown counterpart.
             data(e, {{"", "WLMS"}});
             (void)c;
         }, When::Boot},
        {&WINLOGON_APP, 6000, 0, 4, 0, 0, 0x80000000000000ull, 0, [](Ctx& c, EventXml& e) {
             data(e, {{"", "SessionEnv"}});
             (void)c;
         }, When::Shutdown},
        {&WMI_APP, 63, 16384, 3, 0, 0, 0x80000000000000ull, 0.6, [](Ctx& c, EventXml& e) {
             // Four unnamed items with fixed texts.
             data(e, {{"", "Win32_PerfRawData_NvidiaProvider"}, {"", "root\\cimv2"}, {"", "NvWmiProvider"},
                      {"", "LocalSystem"}});
             (void)c;
         }},
        {&CONTOSO, 2, 0, 2, 0, 0, 0x80000000000000ull, 0.8, [](Ctx& c, EventXml& e) {
             // The receipt number is zero-padded to two digits, so c.r.between(1, 12) at 3 gives
             // "receipts-03.pdf", and the retry delay is 5, 10 or 30. The message holds quote
             // marks, angle brackets and an ampersand, all of which are special in XML.
             data(e, {{"", fmt::format("Upload of \"C:\\Users\\jordan\\Documents\\Tax 2026\\receipts-{:02}.pdf\" failed: "
                                       "the server answered 503 <Service Unavailable> & will be retried in {} minutes",
                                       c.r.between(1, 12), c.r.pick({5u, 10u, 30u}))}});
         }},
    };
}

// Privilege names joined by CRLF and three tabs, with no separator after the last; only the 4672
// fill uses it.
std::string privilege_list() {
    return "SeAssignPrimaryTokenPrivilege\r\n\t\t\tSeTcbPrivilege\r\n\t\t\tSeSecurityPrivilege\r\n\t\t\tSeTakeOwnershipPrivilege\r\n"
           "\t\t\tSeLoadDriverPrivilege\r\n\t\t\tSeBackupPrivilege\r\n\t\t\tSeRestorePrivilege\r\n\t\t\tSeDebugPrivilege\r\n"
           "\t\t\tSeAuditPrivilege\r\n\t\t\tSeSystemEnvironmentPrivilege\r\n\t\t\tSeImpersonatePrivilege\r\n"
           "\t\t\tSeDelegateSessionUserImpersonatePrivilege";
}

// Appends the four Subject fields of the machine account, whose name is COMPUTER followed by "$",
// to whatever e.data already holds. It neither clears the list nor sets the payload kind, so
// callers run data() first.
void subject_system(EventXml& e) {
    e.data.emplace_back("SubjectUserSid", SYSTEM_SID);
    e.data.emplace_back("SubjectUserName", std::string(COMPUTER) + "$");
    e.data.emplace_back("SubjectDomainName", "WORKGROUP");
    e.data.emplace_back("SubjectLogonId", "0x3e7");
}
// Appends the user's Subject fields. SubjectLogonId comes from user_logon_id, so every event of
// one session shows the same id.
void subject_user(EventXml& e, const Session& s) {
    e.data.emplace_back("SubjectUserSid", USER_SID);
    e.data.emplace_back("SubjectUserName", USER);
    e.data.emplace_back("SubjectDomainName", COMPUTER);
    e.data.emplace_back("SubjectLogonId", user_logon_id(s));
}

std::vector<Template> security_templates() {
    // Masks for the success entries and the failure entry; make_channels gives the Security
    // channel the same value as SUCCESS for its own mask.
    constexpr std::uint64_t SUCCESS = 0x8020000000000000ull;
    constexpr std::uint64_t FAILURE = 0x8010000000000000ull;
    return {
        {&AUDITING, 4624, -1, 0, 12544, 0, SUCCESS, 30, [](Ctx& c, EventXml& e) {
             // One flag decides every account-dependent field below, so an event is wholly a
             // SYSTEM logon through services.exe or wholly a user logon through svchost.exe, never
             // a mix of the two.
             const bool service = c.r.chance(0.8);
             data(e, {});
             e.data.emplace_back("SubjectUserSid", SYSTEM_SID);
             e.data.emplace_back("SubjectUserName", std::string(COMPUTER) + "$");
             e.data.emplace_back("SubjectDomainName", "WORKGROUP");
             e.data.emplace_back("SubjectLogonId", "0x3e7");
             e.data.emplace_back("TargetUserSid", service ? SYSTEM_SID : USER_SID);
             e.data.emplace_back("TargetUserName", service ? "SYSTEM" : USER);
             e.data.emplace_back("TargetDomainName", service ? "NT AUTHORITY" : COMPUTER);
             // The user's TargetLogonId comes from logon_id, which changes on each call, not from
             // user_logon_id.
             e.data.emplace_back("TargetLogonId", service ? "0x3e7" : logon_id(c.r));
             // A user logon is type "7" with chance 0.7 and "2" otherwise; a system logon is
             // always "5".
             e.data.emplace_back("LogonType", service ? "5" : (c.r.chance(0.7) ? "7" : "2"));
             // Both process names keep their trailing spaces: two after Advapi and one after
             // User32.
             e.data.emplace_back("LogonProcessName", service ? "Advapi  " : "User32 ");
             e.data.emplace_back("AuthenticationPackageName", "Negotiate");
             e.data.emplace_back("WorkstationName", service ? "-" : COMPUTER);
             e.data.emplace_back("LogonGuid", "{00000000-0000-0000-0000-000000000000}");
             e.data.emplace_back("TransmittedServices", "-");
             e.data.emplace_back("LmPackageName", "-");
             e.data.emplace_back("KeyLength", "0");
             e.data.emplace_back("ProcessId", service ? "0x3a4" : "0x4f8");
             e.data.emplace_back("ProcessName", service ? "C:\\Windows\\System32\\services.exe" : "C:\\Windows\\System32\\svchost.exe");
             e.data.emplace_back("IpAddress", service ? "-" : "127.0.0.1");
             e.data.emplace_back("IpPort", service ? "-" : "0");
             e.data.emplace_back("ImpersonationLevel", "%%1833");
             e.data.emplace_back("RestrictedAdminMode", "-");
             e.data.emplace_back("RemoteCredentialGuard", "-");
             e.data.emplace_back("TargetOutboundUserName", "-");
             e.data.emplace_back("TargetOutboundDomainName", "-");
             e.data.emplace_back("VirtualAccount", "%%1843");
             e.data.emplace_back("TargetLinkedLogonId", "0x0");
             e.data.emplace_back("ElevatedToken", "%%1842");
         }, When::Random, 3},
        {&AUDITING, 4672, -1, 0, 12548, 0, SUCCESS, 30, [](Ctx& c, EventXml& e) {
             // A fixed SYSTEM subject with the privilege_list text.
             data(e, {{"SubjectUserSid", SYSTEM_SID}, {"SubjectUserName", "SYSTEM"}, {"SubjectDomainName", "NT AUTHORITY"},
                      {"SubjectLogonId", "0x3e7"}, {"PrivilegeList", privilege_list()}});
             (void)c;
         }},
        {&AUDITING, 4798, -1, 0, 13824, 0, SUCCESS, 14, [](Ctx& c, EventXml& e) {
             // Caller paths; one is picked for each event.
             const char* callers[] = {"C:\\Windows\\System32\\svchost.exe", "C:\\Windows\\explorer.exe",
                                      "C:\\Windows\\System32\\SettingSyncHost.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"};
             // The Target fields come first and subject_user appends the Subject fields after
             // them, so here the payload order is Target, Subject, Caller.
             data(e, {{"TargetUserName", USER}, {"TargetDomainName", COMPUTER}, {"TargetSid", USER_SID}});
             subject_user(e, c.session);
             // CallerProcessId is c.r.between(0x200, 0x8000) with its two low bits cleared,
             // written in hex.
             e.data.emplace_back("CallerProcessId", hex_text(c.r.between(0x200, 0x8000) & ~3ull));
             e.data.emplace_back("CallerProcessName", c.r.pick(callers));
         }},
        {&AUDITING, 4799, -1, 0, 13826, 0, SUCCESS, 5, [](Ctx& c, EventXml& e) {
             const char* groups[] = {"Administrators", "Users", "Remote Desktop Users"};
             const char* sids[] = {"S-1-5-32-544", "S-1-5-32-545", "S-1-5-32-555"};
             // One index into both arrays keeps each group name with its SID; the literal 3 must
             // match the length of both.
             const std::size_t i = c.r.below(3);
             data(e, {{"TargetUserName", groups[i]}, {"TargetDomainName", "Builtin"}, {"TargetSid", sids[i]}});
             subject_system(e);
             e.data.emplace_back("CallerProcessId", "0x1c3c");
             e.data.emplace_back("CallerProcessName", "C:\\Windows\\System32\\svchost.exe");
         }},
        {&AUDITING, 5379, -1, 0, 13824, 0, SUCCESS, 22, [](Ctx& c, EventXml& e) {
             // Credential target names; one is picked for each event.
             const char* targets[] = {"MicrosoftAccount:user=jordan.ellis@outlook.com", "OneDrive Cached Credential",
                                      "git:https://github.com", "WindowsLive:target=virtualapp/didlogical",
                                      "LegacyGeneric:target=Adobe App Info"};
             data(e, {});
             subject_user(e, c.session);
             e.data.emplace_back("TargetName", c.r.pick(targets));
             e.data.emplace_back("Type", "0");
             e.data.emplace_back("CountOfCredentialsReturned", num(c.r.below(3)));
             e.data.emplace_back("ReadOperation", "%%8100");
             e.data.emplace_back("ReturnCode", "0");
             // The session's boot time plus 40 seconds, so it is the same for every event of a
             // session. ClientProcessId is written in decimal through num, not in hex.
             e.data.emplace_back("ProcessCreationTime", file_time_text(c.session.boot + 40 * TICKS_PER_SECOND));
             e.data.emplace_back("ClientProcessId", num(c.r.between(1000, 30000) & ~3ull));
         }},
        {&AUDITING, 4634, -1, 0, 12545, 0, SUCCESS, 6, [](Ctx& c, EventXml& e) {
             // TargetLogonId comes from its own logon_id call, so it is not tied to any 4624
             // event.
             data(e, {{"TargetUserSid", USER_SID}, {"TargetUserName", USER}, {"TargetDomainName", COMPUTER},
                      {"TargetLogonId", logon_id(c.r)}, {"LogonType", "7"}});
         }},
        {&AUDITING, 4648, -1, 0, 12544, 0, SUCCESS, 2, [](Ctx& c, EventXml& e) {
             // Starts from an empty EventData, then appends the system subject, then the fixed
             // target and process fields.
             data(e, {});
             subject_system(e);
             e.data.emplace_back("LogonGuid", "{00000000-0000-0000-0000-000000000000}");
             e.data.emplace_back("TargetUserName", USER);
             e.data.emplace_back("TargetDomainName", COMPUTER);
             e.data.emplace_back("TargetLogonGuid", "{00000000-0000-0000-0000-000000000000}");
             e.data.emplace_back("TargetServerName", "localhost");
             e.data.emplace_back("TargetInfo", "localhost");
             e.data.emplace_back("ProcessId", "0x4f8");
             e.data.emplace_back("ProcessName", "C:\\Windows\\System32\\svchost.exe");
             e.data.emplace_back("IpAddress", "127.0.0.1");
             e.data.emplace_back("IpPort", "0");
             (void)c;
         }},
        {&AUDITING, 5058, -1, 0, 12290, 0, SUCCESS, 4, [](Ctx& c, EventXml& e) {
             data(e, {});
             subject_user(e, c.session);
             e.data.emplace_back("ProviderName", "Microsoft Software Key Storage Provider");
             e.data.emplace_back("AlgorithmName", "UNKNOWN");
             // KeyName is a bare GUID text.
             e.data.emplace_back("KeyName", demo_guid_text(c.r).substr(1, 36));
             e.data.emplace_back("KeyType", "%%2500");
             // {:032x} writes c.r.next() as 32 lower-case hex digits, zero-padded on the left.
             e.data.emplace_back("KeyFilePath", "C:\\Users\\jordan\\AppData\\Roaming\\Microsoft\\Crypto\\Keys\\" +
                                                    fmt::format("{:032x}", c.r.next()));
             e.data.emplace_back("Operation", "%%2458");
             e.data.emplace_back("ReturnCode", "0x0");
         }},
        {&AUDITING, 5061, -1, 0, 12290, 0, SUCCESS, 4, [](Ctx& c, EventXml& e) {
             // Like the 5058 entry, but with RSA, no KeyFilePath and a different Operation insert.
             data(e, {});
             subject_user(e, c.session);
             e.data.emplace_back("ProviderName", "Microsoft Software Key Storage Provider");
             e.data.emplace_back("AlgorithmName", "RSA");
             e.data.emplace_back("KeyName", demo_guid_text(c.r).substr(1, 36));
             e.data.emplace_back("KeyType", "%%2500");
             e.data.emplace_back("Operation", "%%2480");
             e.data.emplace_back("ReturnCode", "0x0");
         }},
        {&AUDITING, 4625, -1, 0, 12544, 0, FAILURE, 0.25, [](Ctx& c, EventXml& e) {
             // Used with the FAILURE mask. The target SID is the null SID "S-1-0-0", while the
             // target name is the user.
             data(e, {});
             subject_system(e);
             e.data.emplace_back("TargetUserSid", "S-1-0-0");
             e.data.emplace_back("TargetUserName", USER);
             e.data.emplace_back("TargetDomainName", COMPUTER);
             e.data.emplace_back("Status", "0xc000006d");
             e.data.emplace_back("FailureReason", "%%2313");
             e.data.emplace_back("SubStatus", "0xc000006a");
             e.data.emplace_back("LogonType", "2");
             e.data.emplace_back("LogonProcessName", "User32 ");
             e.data.emplace_back("AuthenticationPackageName", "Negotiate");
             e.data.emplace_back("WorkstationName", COMPUTER);
             e.data.emplace_back("TransmittedServices", "-");
             e.data.emplace_back("LmPackageName", "-");
             e.data.emplace_back("KeyLength", "0");
             e.data.emplace_back("ProcessId", "0x4f8");
             e.data.emplace_back("ProcessName", "C:\\Windows\\System32\\svchost.exe");
             e.data.emplace_back("IpAddress", "127.0.0.1");
             e.data.emplace_back("IpPort", "0");
             (void)c;
         }},
        {&AUDITING, 4616, -1, 0, 12288, 0, SUCCESS, 0.1, [](Ctx& c, EventXml& e) {
             data(e, {});
             // The subject is the local service account, with logon id 0x3e5 rather than the
             // system's 0x3e7.
             e.data.emplace_back("SubjectUserSid", LOCAL_SERVICE_SID);
             e.data.emplace_back("SubjectUserName", "LOCAL SERVICE");
             e.data.emplace_back("SubjectDomainName", "NT AUTHORITY");
             e.data.emplace_back("SubjectLogonId", "0x3e5");
             // PreviousTime lies c.r.between(10, 900) * 10000 before c.time, the value NewTime
             // holds.
             e.data.emplace_back("PreviousTime", file_time_text(c.time - c.r.between(10, 900) * 10000));
             e.data.emplace_back("NewTime", file_time_text(c.time));
             e.data.emplace_back("ProcessId", "0x6f4");
             e.data.emplace_back("ProcessName", "C:\\Windows\\System32\\svchost.exe");
         }},
        {&AUDITING, 4608, -1, 0, 12288, 0, SUCCESS, 0, empty_data, When::Boot},
        {&AUDITING, 4826, -1, 0, 13573, 0, SUCCESS, 0, [](Ctx& c, EventXml& e) {
             // Every boot configuration value after the system subject is a fixed insert string.
             data(e, {});
             subject_system(e);
             e.data.emplace_back("LoadOptions", "-");
             e.data.emplace_back("AdvancedOptions", "%%1843");
             e.data.emplace_back("ConfigAccessPolicy", "%%1846");
             e.data.emplace_back("RemoteEventLogging", "%%1843");
             e.data.emplace_back("KernelDebug", "%%1843");
             e.data.emplace_back("VsmLaunchType", "%%1848");
             e.data.emplace_back("TestSigning", "%%1843");
             e.data.emplace_back("FlightSigning", "%%1843");
             e.data.emplace_back("DisableIntegrityChecks", "%%1843");
             e.data.emplace_back("HypervisorLoadOptions", "-");
             e.data.emplace_back("HypervisorLaunchType", "%%1848");
             e.data.emplace_back("HypervisorDebug", "%%1843");
             (void)c;
         }, When::Boot},
        {&AUDITING, 5024, -1, 0, 12292, 0, SUCCESS, 0, empty_data, When::Boot},
        {&EVENTLOG_SVC, 1100, -1, 4, 103, 0, 0x4020000000000000ull, 0, [](Ctx& c, EventXml& e) {
             // A UserData payload named ServiceShutdown with no items, written at shutdown; its
             // mask differs from the masks of the audit entries.
             user_data(e, "ServiceShutdown", "http://manifests.microsoft.com/win/2004/08/windows/eventlog", {});
             (void)c;
         }, When::Shutdown},
    };
}

std::vector<Template> setup_templates() {
    return {
        {&SERVICING, 2, -1, 4, 1, 0, 0x8000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             // The package identifier is picked from KBS; the state and client texts are fixed.
             user_data(e, "CbsPackageChangeState", "http://manifests.microsoft.com/win/2004/08/windows/setup_provider",
                       {{"PackageIdentifier", c.r.pick(KBS)}, {"IntendedPackageState", "Installed"},
                        {"IntendedPackageStateTextized", ""}, {"ErrorCode", "0x0"}, {"Client", "UpdateAgentLCU"}});
         }},
        {&SERVICING, 1, -1, 4, 1, 0, 0x8000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             user_data(e, "CbsPackageInitiateChanges", "http://manifests.microsoft.com/win/2004/08/windows/setup_provider",
                       {{"PackageIdentifier", c.r.pick(KBS)}, {"InitialPackageState", "Staged"},
                        {"IntendedPackageState", "Installed"}, {"Client", "UpdateAgentLCU"}});
         }},
        {&SERVICING, 4, -1, 4, 1, 0, 0x8000000000000000ull, 0.3, [](Ctx& c, EventXml& e) {
             // The same element as the 2 entry, but with a fixed error code.
             user_data(e, "CbsPackageChangeState", "http://manifests.microsoft.com/win/2004/08/windows/setup_provider",
                       {{"PackageIdentifier", c.r.pick(KBS)}, {"IntendedPackageState", "Installed"},
                        {"ErrorCode", "0x800f0922"}, {"Client", "UpdateAgentLCU"}});
             // This fill sets level 2, while the entry lists level 4.
             e.level = 2;
         }},
    };
}

std::vector<Template> powershell_classic_templates() {
    return {
        {&POWERSHELL_CLASSIC, 400, 0, 4, 4, 0, 0x80000000000000ull, 5, [](Ctx& c, EventXml& e) {
             // The same state literals go into the first two items and into ps_host_data, so the
             // short and long forms agree.
             data(e, {{"", "Available"}, {"", "None"}, {"", ps_host_data(c, "Available", "None")}});
         }},
        {&POWERSHELL_CLASSIC, 403, 0, 4, 4, 0, 0x80000000000000ull, 5, [](Ctx& c, EventXml& e) {
             data(e, {{"", "Stopped"}, {"", "Available"}, {"", ps_host_data(c, "Stopped", "Available")}});
         }},
        {&POWERSHELL_CLASSIC, 600, 0, 4, 6, 0, 0x80000000000000ull, 15, [](Ctx& c, EventXml& e) {
             const char* providers[] = {"Registry", "Alias", "Environment", "FileSystem", "Function", "Variable"};
             // p names the provider both in the first item and in the detail text.
             const char* p = c.r.pick(providers);
             data(e, {{"", p}, {"", "Started"},
                      {"", fmt::format("\tProviderName={}\r\n\tNewProviderState=Started\r\n\r\n\tSequenceNumber={}\r\n\r\n"
                                       "\tHostName=ConsoleHost\r\n\tHostVersion=5.1.26100.2454",
                                       p, c.r.between(1, 12))}});
         }},
        {&POWERSHELL_CLASSIC, 800, 0, 4, 8, 0, 0x80000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // cmd fills both the first item and the CommandLine of the detail text.
             const char* cmd = c.r.pick(POWERSHELL_COMMANDS);
             // The detail text's UserId joins COMPUTER and USER with a backslash; SequenceNumber
             // comes from c.r.between(20, 400).
             data(e, {{"", cmd}, {"", fmt::format("\tDetailSequence=1\r\n\tDetailTotal=1\r\n\r\n\tSequenceNumber={}\r\n\r\n"
                                                  "\tUserId={}\\{}\r\n\tHostName=ConsoleHost\r\n\tCommandLine={}",
                                                  c.r.between(20, 400), COMPUTER, USER, cmd)},
                      {"", "CommandInvocation(Get-ChildItem): \"Get-ChildItem\""}});
         }},
    };
}

std::vector<Template> powershell_operational_templates() {
    return {
        {&POWERSHELL, 4104, -1, 5, 2, 15, 0x0ull, 12, [](Ctx& c, EventXml& e) {
             // The script text is picked from the command list; ScriptBlockId is a bare GUID text.
             data(e, {{"MessageNumber", "1"}, {"MessageTotal", "1"}, {"ScriptBlockText", c.r.pick(POWERSHELL_COMMANDS)},
                      {"ScriptBlockId", demo_guid_text(c.r).substr(1, 36)}, {"Path", ""}});
             // With chance 0.08 the level becomes 3 instead of the entry's 5.
             if (c.r.chance(0.08)) e.level = 3;
         }, When::Random, 1},
        {&POWERSHELL, 40961, -1, 4, 4, 1, 0x0ull, 3, empty_data},
        {&POWERSHELL, 40962, -1, 4, 4, 2, 0x0ull, 3, empty_data},
        {&POWERSHELL, 53504, -1, 4, 111, 0, 0x0ull, 3, [](Ctx& c, EventXml& e) {
             // param1 is a number from c.r.between(1000, 30000).
             data(e, {{"param1", num(c.r.between(1000, 30000))}, {"param2", "DefaultAppDomain"}});
         }},
        {&POWERSHELL, 4100, -1, 3, 106, 19, 0x0ull, 0.6, [](Ctx& c, EventXml& e) {
             // Fixed warning texts, their lines separated by CRLF and indented with spaces.
             data(e, {{"ContextInfo", "        Severity = Warning\r\n        Host Name = ConsoleHost\r\n        Host Version = 5.1.26100.2454\r\n"
                                      "        Command Name = Import-Module\r\n        User = DESKTOP-4KQ7M2R\\jordan"},
                      {"UserData", ""},
                      {"Payload", "Error Message = The specified module 'posh-git' was not loaded because no valid module file was found in any module directory."}});
             (void)c;
         }},
    };
}

std::vector<Template> task_scheduler_templates() {
    // A shared fill, used by the 107 entry, that writes a task path and a braced instance id.
    auto task_fill = [](Ctx& c, EventXml& e) {
        data(e, {{"TaskName", c.r.pick(TASKS)}, {"InstanceId", demo_guid_text(c.r)}});
    };
    return {
        {&TASK_SCHEDULER, 100, -1, 4, 100, 1, 0x8000000000000000ull, 20, [](Ctx& c, EventXml& e) {
             // The 100 and 102 entries fill the same three fields, and each picks its task and id
             // on its own.
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"UserContext", "NT AUTHORITY\\System"}, {"InstanceId", demo_guid_text(c.r)}});
         }},
        {&TASK_SCHEDULER, 102, -1, 4, 102, 2, 0x8000000000000000ull, 19, [](Ctx& c, EventXml& e) {
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"UserContext", "NT AUTHORITY\\System"}, {"InstanceId", demo_guid_text(c.r)}});
         }},
        {&TASK_SCHEDULER, 107, -1, 4, 107, 0, 0x8000000000000000ull, 8, task_fill},
        {&TASK_SCHEDULER, 110, -1, 4, 110, 0, 0x8000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // The 110 entry names the interactive user as UserContext, unlike the system context
             // of the 100 and 102 entries.
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"InstanceId", demo_guid_text(c.r)}, {"UserContext", "DESKTOP-4KQ7M2R\\jordan"}});
         }},
        {&TASK_SCHEDULER, 129, -1, 4, 129, 0, 0x8000000000000000ull, 18, [](Ctx& c, EventXml& e) {
             // ProcessID is c.r.between(1000, 30000) with its two low bits cleared, written in
             // decimal.
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"Path", "C:\\Windows\\system32\\sc.exe"}, {"ProcessID", num(c.r.between(1000, 30000) & ~3ull)},
                      {"Priority", "16384"}});
         }},
        {&TASK_SCHEDULER, 140, -1, 4, 140, 0, 0x8000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             // UserName holds the system SID as literal text.
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"UserName", "S-1-5-18"}});
         }},
        {&TASK_SCHEDULER, 200, -1, 4, 200, 1, 0x8000000000000000ull, 19, [](Ctx& c, EventXml& e) {
             // The 200 and 201 entries share the task, instance and action fields. The 201 entry
             // adds ResultCode: "0" with chance 0.9, otherwise a fixed failure code.
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"TaskInstanceId", demo_guid_text(c.r)}, {"ActionName", "C:\\Windows\\system32\\usoclient.exe"},
                      {"EnginePID", num(c.r.between(1000, 30000) & ~3ull)}});
         }},
        {&TASK_SCHEDULER, 201, -1, 4, 201, 2, 0x8000000000000000ull, 19, [](Ctx& c, EventXml& e) {
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"TaskInstanceId", demo_guid_text(c.r)}, {"ActionName", "C:\\Windows\\system32\\usoclient.exe"},
                      {"ResultCode", c.r.chance(0.9) ? "0" : "2147942402"}, {"EnginePID", num(c.r.between(1000, 30000) & ~3ull)}});
         }},
        {&TASK_SCHEDULER, 322, -1, 3, 322, 0, 0x8000000000000000ull, 0.8, [](Ctx& c, EventXml& e) {
             // Two separate demo_guid_text calls, so InstanceId and QueuedTaskInstanceId differ.
             data(e, {{"TaskName", c.r.pick(TASKS)}, {"InstanceId", demo_guid_text(c.r)}, {"QueuedTaskInstanceId", demo_guid_text(c.r)}});
         }},
        {&TASK_SCHEDULER, 203, -1, 2, 203, 0, 0x8000000000000000ull, 0.3, [](Ctx& c, EventXml& e) {
             // A fixed task and action with a fixed failure code; only the instance id varies.
             data(e, {{"TaskName", "\\NvTmRep_CrashReport1_{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}"}, {"TaskInstanceId", demo_guid_text(c.r)},
                      {"ActionName", "C:\\Program Files\\NVIDIA Corporation\\NvContainer\\NvTmRep.exe"}, {"ResultCode", "2147942402"}});
         }},
    };
}

std::vector<Template> dns_templates() {
    return {
        {&DNS_CLIENT, 3006, -1, 4, 0, 0, 0x8000000000000000ull, 30, [](Ctx& c, EventXml& e) {
             // QueryType is "1" with chance 0.7 and "28" otherwise; the options and flags are
             // fixed.
             data(e, {{"QueryName", c.r.pick(HOSTS)}, {"QueryType", c.r.chance(0.7) ? "1" : "28"}, {"QueryOptions", "140737488355328"},
                      {"ServerList", ""}, {"IsNetworkQuery", "0"}, {"NetworkQueryIndex", "0"}, {"InterfaceIndex", "0"}, {"IsAsyncQuery", "0"}});
         }},
        {&DNS_CLIENT, 3008, -1, 4, 0, 0, 0x8000000000000000ull, 30, [](Ctx& c, EventXml& e) {
             // QueryResults is a dotted quad followed by ";". Its first part comes from
             // c.r.between(13, 220), the middle two from c.r.below(256) and the last from
             // c.r.between(1, 254).
             data(e, {{"QueryName", c.r.pick(HOSTS)}, {"QueryType", c.r.chance(0.7) ? "1" : "28"}, {"QueryOptions", "140737488355328"},
                      {"QueryStatus", "0"}, {"QueryResults", fmt::format("{}.{}.{}.{};", c.r.between(13, 220), c.r.below(256), c.r.below(256), c.r.between(1, 254))}});
         }},
        {&DNS_CLIENT, 3009, -1, 4, 0, 0, 0x8000000000000000ull, 8, [](Ctx& c, EventXml& e) {
             // Fixed server-list fields.
             data(e, {{"NetworkIndex", "0"}, {"InterfaceCount", "1"}, {"Interface", "18"}, {"TotalServerCount", "1"},
                      {"Index", "0"}, {"DynamicAddress", "0"}, {"AddressLength", "16"}, {"Address", "192.168.1.1"}});
             (void)c;
         }},
        {&DNS_CLIENT, 3010, -1, 4, 0, 0, 0x8000000000000000ull, 8, [](Ctx& c, EventXml& e) {
             // The query name is picked; the server fields are fixed.
             data(e, {{"QueryName", c.r.pick(HOSTS)}, {"AddressLength", "16"}, {"DnsServerIpAddress", "192.168.1.1"}});
         }},
        {&DNS_CLIENT, 3011, -1, 4, 0, 0, 0x8000000000000000ull, 8, [](Ctx& c, EventXml& e) {
             data(e, {{"QueryName", c.r.pick(HOSTS)}, {"AddressLength", "16"}, {"DnsServerIpAddress", "192.168.1.1"}, {"ResponseStatus", "0"}});
         }},
        {&DNS_CLIENT, 3020, -1, 4, 0, 0, 0x8000000000000000ull, 10, [](Ctx& c, EventXml& e) {
             // QueryResults names a second host, picked separately from QueryName, after the fixed
             // "type:  5 " prefix with its two spaces.
             data(e, {{"QueryName", c.r.pick(HOSTS)}, {"NetworkIndex", "0"}, {"InterfaceIndex", "0"}, {"Status", "0"},
                      {"QueryResults", "type:  5 " + std::string(c.r.pick(HOSTS)) + ";"}});
         }},
        {&DNS_CLIENT, 1015, -1, 3, 0, 0, 0x8000000000000000ull, 0.2, [](Ctx& c, EventXml& e) {
             // A fixed query for wpad.
             data(e, {{"QueryName", "wpad"}, {"AddressLength", "16"}, {"Address", "192.168.1.1"}});
             (void)c;
         }},
    };
}

std::vector<Template> firewall_templates() {
    return {
        {&FIREWALL, 2004, -1, 4, 0, 0, 0x8000020000000000ull, 4, [](Ctx& c, EventXml& e) {
             // RuleName is the file name of an APPS pick, made a std::string through fmt::format.
             // Protocol is "6" or "17" with even odds, and the other rule fields are fixed.
             data(e, {{"RuleId", demo_guid_text(c.r)}, {"RuleName", fmt::format("{}", file_name_of(c.r.pick(APPS)))},
                      {"Origin", "1"}, {"ApplicationPath", c.r.pick(APPS)}, {"ServiceName", ""}, {"Direction", "1"},
                      {"Protocol", c.r.chance(0.5) ? "6" : "17"}, {"LocalPorts", "*"}, {"RemotePorts", "*"}, {"Action", "3"},
                      {"Profiles", "7"}, {"LocalAddresses", "*"}, {"RemoteAddresses", "*"}, {"RemoteMachineAuthorizationList", ""},
                      {"RemoteUserAuthorizationList", ""}, {"EmbeddedContext", ""}, {"Flags", "1"}, {"Active", "1"},
                      {"EdgeTraversal", "0"}, {"LooseSourceMapped", "0"}, {"SecurityOptions", "0"},
                      {"ModifyingUser", USER_SID}, {"ModifyingApplication", "C:\\Windows\\System32\\dllhost.exe"},
                      {"SchemaVersion", "542"}, {"RuleStatus", "65536"}, {"LocalOnlyMapped", "0"}});
         }},
        {&FIREWALL, 2006, -1, 4, 0, 0, 0x8000020000000000ull, 3, [](Ctx& c, EventXml& e) {
             // A fixed rule name; only RuleId varies.
             data(e, {{"RuleId", demo_guid_text(c.r)}, {"RuleName", "Microsoft Edge (mDNS-In)"},
                      {"ModifyingUser", USER_SID}, {"ModifyingApplication", "C:\\Windows\\System32\\svchost.exe"}});
         }},
        {&FIREWALL, 2010, -1, 4, 0, 0, 0x8000020000000000ull, 2, [](Ctx& c, EventXml& e) {
             // InterfaceName is one of the network names; the profile values are fixed.
             data(e, {{"InterfaceGuid", demo_guid_text(c.r)}, {"InterfaceName", c.r.pick(SSIDS)}, {"OldProfile", "4"}, {"NewProfile", "2"}});
         }},
        {&FIREWALL, 2011, -1, 4, 0, 0, 0x8000020000000000ull, 1, [](Ctx& c, EventXml& e) {
             // Port comes from c.r.between(49152, 65535), and ProcessId from c.r.between(1000,
             // 30000) with its two low bits cleared.
             data(e, {{"ReasonForNotification", "2"}, {"ApplicationPath", c.r.pick(APPS)}, {"IPVersion", "4"}, {"Protocol", "17"},
                      {"Port", num(c.r.between(49152, 65535))}, {"ProcessId", num(c.r.between(1000, 30000) & ~3ull)},
                      {"User", USER_SID}});
         }},
        {&FIREWALL, 2097, -1, 4, 0, 0, 0x8000020000000000ull, 2, [](Ctx& c, EventXml& e) {
             // A fixed DHCP rule whose modifying user is SYSTEM_SID.
             data(e, {{"RuleId", demo_guid_text(c.r)}, {"RuleName", "Core Networking - Dynamic Host Configuration Protocol (DHCP-In)"},
                      {"Origin", "1"}, {"ModifyingUser", SYSTEM_SID}});
         }},
    };
}

std::vector<Template> defender_templates() {
    return {
        {&DEFENDER, 1150, -1, 4, 0, 0, 0x8000000000000000ull, 6, [](Ctx& c, EventXml& e) {
             // The third part of the intelligence version comes from c.r.between(1500, 1800); the
             // other versions are fixed.
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Platform version", "4.18.24090.11"},
                      {"Unused", ""}, {"Engine version", "1.1.24090.11"}, {"Security intelligence version", fmt::format("1.421.{}.0", c.r.between(1500, 1800))}});
         }},
        {&DEFENDER, 1151, -1, 4, 0, 0, 0x8000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // Last quick scan age comes from c.r.below(3); the full scan age is fixed text.
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Platform version", "4.18.24090.11"},
                      {"Engine version", "1.1.24090.11"}, {"RTP state", "Enabled"}, {"OA state", "Enabled"},
                      {"BM state", "Enabled"}, {"Last quick scan age", num(c.r.below(3))}, {"Last full scan age", "4294967295"}});
         }},
        {&DEFENDER, 2000, -1, 4, 0, 0, 0x8000000000000000ull, 5, [](Ctx& c, EventXml& e) {
             // v is drawn once, so the previous version is always two below the current one: 1600
             // gives "1.421.1600.0" and "1.421.1598.0".
             const std::uint64_t v = c.r.between(1500, 1800);
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Product Version", "4.18.24090.11"},
                      {"Current security intelligence Version", fmt::format("1.421.{}.0", v)},
                      {"Previous security intelligence Version", fmt::format("1.421.{}.0", v - 2)},
                      {"Security intelligence Type Index", "1"}, {"Security intelligence Type", "%%800"},
                      {"Update Type Index", "2"}, {"Update Type", "%%803"}, {"User", "NT AUTHORITY\\SYSTEM"},
                      {"Current Engine Version", "1.1.24090.11"}, {"Previous Engine Version", "1.1.24090.11"}, {"Domain", "NT AUTHORITY"}});
         }},
        {&DEFENDER, 1000, -1, 4, 0, 0, 0x8000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             // A scan start with a braced Scan ID and fixed type and parameter inserts.
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Product Version", "4.18.24090.11"},
                      {"Scan ID", demo_guid_text(c.r)}, {"Scan Type Index", "1"}, {"Scan Type", "%%802"},
                      {"Scan Parameters Index", "1"}, {"Scan Parameters", "%%806"}, {"Domain", "NT AUTHORITY"}, {"User", "SYSTEM"}});
         }},
        {&DEFENDER, 1001, -1, 4, 0, 0, 0x8000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             // Scan minutes come from c.r.between(1, 9), seconds from c.r.below(60), and hours are
             // fixed at "0". The Scan ID is drawn here on its own, not taken from a 1000 event.
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Product Version", "4.18.24090.11"},
                      {"Scan ID", demo_guid_text(c.r)}, {"Scan Type", "%%802"}, {"Scan Parameters", "%%806"},
                      {"Scan Time Hours", "0"}, {"Scan Time Minutes", num(c.r.between(1, 9))}, {"Scan Time Seconds", num(c.r.below(60))}});
         }},
        {&DEFENDER, 5007, -1, 4, 0, 0, 0x8000000000000000ull, 0.8, [](Ctx& c, EventXml& e) {
             // Fixed old and new values.
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Product Version", "4.18.24090.11"},
                      {"Old Value", "HKLM\\SOFTWARE\\Microsoft\\Windows Defender\\Features\\TamperProtection = 0x5"},
                      {"New Value", "HKLM\\SOFTWARE\\Microsoft\\Windows Defender\\Features\\TamperProtection = 0x1"}});
             (void)c;
         }},
        {&DEFENDER, 1116, -1, 3, 0, 0, 0x8000000000000000ull, 0.08, [](Ctx& c, EventXml& e) {
             // Detection Time is c.time, and the threat, path and action texts are fixed; the 1117
             // entry names the same threat and path.
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Product Version", "4.18.24090.11"},
                      {"Detection ID", demo_guid_text(c.r)}, {"Detection Time", file_time_text(c.time)},
                      {"Threat ID", "2147735505"}, {"Threat Name", "PUA:Win32/Presenoker"}, {"Severity ID", "1"},
                      {"Severity Name", "Low"}, {"Category ID", "27"}, {"Category Name", "Potentially Unwanted Software"},
                      {"Path", "file:_C:\\Users\\jordan\\Downloads\\FreeVideoConverterSetup.exe"},
                      {"Detection Origin Name", "%%845"}, {"Detection Type Name", "%%822"}, {"Process Name", "C:\\Windows\\explorer.exe"},
                      {"Detection User", "DESKTOP-4KQ7M2R\\jordan"}, {"Action Name", "%%887"}});
         }},
        {&DEFENDER, 1117, -1, 4, 0, 0, 0x8000000000000000ull, 0.08, [](Ctx& c, EventXml& e) {
             data(e, {{"Product Name", "Microsoft Defender Antivirus"}, {"Threat Name", "PUA:Win32/Presenoker"},
                      {"Path", "file:_C:\\Users\\jordan\\Downloads\\FreeVideoConverterSetup.exe"},
                      {"Action Name", "Quarantine"}, {"Error Code", "0x00000000"}, {"Error Description", "The operation completed successfully. "}});
             (void)c;
         }},
    };
}

std::vector<Template> wlan_templates() {
    return {
        {&WLAN, 8001, -1, 4, 0, 0, 0x4000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // s goes into both ProfileName and SSID, so the two always match; the 8003 entry does
             // the same.
             const char* s = c.r.pick(SSIDS);
             data(e, {{"InterfaceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}, {"InterfaceDescription", "Intel(R) Wi-Fi 6E AX211 160MHz"},
                      {"ConnectionMode", "Automatic connection with a profile"}, {"ProfileName", s}, {"SSID", s},
                      {"BSSType", "Infrastructure"}, {"PHYType", "802.11ax"}, {"AuthenticationAlgorithm", "WPA2-Personal"},
                      {"CipherAlgorithm", "AES-CCMP"}, {"OnexEnabled", "0"}, {"ConnectionId", hex_text(c.r.between(1, 40))},
                      {"NonBroadcast", "false"}});
         }},
        {&WLAN, 8003, -1, 4, 0, 0, 0x4000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             const char* s = c.r.pick(SSIDS);
             data(e, {{"InterfaceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}, {"InterfaceDescription", "Intel(R) Wi-Fi 6E AX211 160MHz"},
                      {"ConnectionMode", "Automatic connection with a profile"}, {"ProfileName", s}, {"SSID", s},
                      {"BSSType", "Infrastructure"}, {"Reason", "The network is disconnected by the driver."},
                      {"ConnectionId", hex_text(c.r.between(1, 40))}, {"ReasonCode", "40966"}});
         }},
        {&WLAN, 11000, -1, 4, 0, 0, 0x4000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             // The SSID is picked; the adapter, hardware and security fields are fixed.
             data(e, {{"DeviceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}, {"Adapter", "Intel(R) Wi-Fi 6E AX211 160MHz"},
                      {"LocalMac", "A4-C3-F0-5E-21-9B"}, {"SSID", c.r.pick(SSIDS)}, {"BSSType", "Infrastructure"},
                      {"Auth", "WPA2-Personal"}, {"Cipher", "AES-CCMP"}, {"OnexEnabled", "No"}, {"IHVConnectivitySetting", ""},
                      {"ConnectionId", hex_text(c.r.between(1, 40))}});
         }},
        {&WLAN, 11001, -1, 4, 0, 0, 0x4000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             data(e, {{"DeviceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}, {"Adapter", "Intel(R) Wi-Fi 6E AX211 160MHz"},
                      {"PeerMac", "B0-BE-76-14-9A-C2"}, {"SSID", c.r.pick(SSIDS)}, {"ConnectionId", hex_text(c.r.between(1, 40))}});
         }},
        {&WLAN, 4000, -1, 4, 0, 0, 0x4000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // The profile is picked and the rest is fixed.
             data(e, {{"InterfaceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}, {"InterfaceDescription", "Intel(R) Wi-Fi 6E AX211 160MHz"},
                      {"ConnectionMode", "Automatic connection with a profile"}, {"ProfileName", c.r.pick(SSIDS)}});
         }},
        {&WLAN, 8002, -1, 2, 0, 0, 0x4000000000000000ull, 0.15, [](Ctx& c, EventXml& e) {
             // Always the guest network, named by literal text.
             data(e, {{"InterfaceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}, {"ConnectionMode", "Automatic connection with a profile"},
                      {"ProfileName", "CafeBrio Guest"}, {"SSID", "CafeBrio Guest"}, {"FailureReason", "The specific network is not available."},
                      {"ReasonCode", "163851"}, {"ConnectionId", hex_text(c.r.between(1, 40))}});
         }},
    };
}

// A short form for plain entries. It writes -1 in the third field and 0 in the mask, and takes
// task and opcode last, both defaulting to 0: t(BITS, 3, 4, 10, fill) gives Template{&BITS, 3, -1,
// 4, 0, 0, 0, 10, fill}. The Template keeps &p, so p must be one of the namespace-scope providers,
// never a temporary.
Template t(const Provider& p, std::uint16_t id, std::uint8_t level, double weight, Fill fill, std::uint16_t task = 0,
           std::uint8_t opcode = 0) {
    return Template{&p, id, -1, level, task, opcode, 0, weight, fill};
}

std::vector<Template> network_profile_templates() {
    return {
        t(NETWORK_PROFILE, 10000, 4, 3, [](Ctx& c, EventXml& e) {
            // Name and Description are picked separately, so they can name different networks.
            data(e, {{"Name", c.r.pick(SSIDS)}, {"Description", c.r.pick(SSIDS)}, {"Type", "0"}, {"State", "1"}, {"Category", "1"}});
        }),
        t(NETWORK_PROFILE, 10001, 4, 2, [](Ctx& c, EventXml& e) {
            data(e, {{"Name", c.r.pick(SSIDS)}, {"Description", c.r.pick(SSIDS)}, {"Type", "0"}, {"State", "0"}, {"Category", "1"}});
        }),
        t(NETWORK_PROFILE, 4004, 4, 4, [](Ctx& c, EventXml& e) {
            // The interface GUID is written in upper case; NlmRefreshState comes from
            // c.r.below(4).
            data(e, {{"InterfaceGuid", "{8C3B2F4E-71A5-4E9B-9C2D-4F0B4D7A5E11}"}, {"NlmRefreshState", num(c.r.below(4))}});
        }),
    };
}

std::vector<Template> bits_templates() {
    return {
        t(BITS, 3, 4, 10, [](Ctx& c, EventXml& e) {
            // Job titles; one is picked for each event.
            const char* jobs[] = {"Push Notification Platform Job: 1", "Font Download", "MicrosoftEdgeUpdate",
                                  "Dropbox Update", "OneDriveUpdate", "Delivery Optimization"};
            // jobOwner is the system or the user with even odds. ClientProcessStartKey is
            // 0x1000000000000 plus c.r.below(0xFFFFFF), written in decimal.
            data(e, {{"jobTitle", c.r.pick(jobs)}, {"jobId", demo_guid_text(c.r)}, {"jobOwner", c.r.chance(0.5) ? "NT AUTHORITY\\SYSTEM" : "DESKTOP-4KQ7M2R\\jordan"},
                     {"processPath", "C:\\Windows\\System32\\svchost.exe"}, {"processId", num(c.r.between(1000, 30000) & ~3ull)},
                     {"ClientProcessStartKey", num(0x1000000000000ull + c.r.below(0xFFFFFF))}});
        }),
        t(BITS, 4, 4, 9, [](Ctx& c, EventXml& e) {
            // A fixed job whose bytesTransferred comes from c.r.between(1000, 90000000).
            data(e, {{"User", "NT AUTHORITY\\SYSTEM"}, {"jobTitle", "Push Notification Platform Job: 1"}, {"jobId", demo_guid_text(c.r)},
                     {"jobOwner", "NT AUTHORITY\\SYSTEM"}, {"fileCount", "1"}, {"bytesTransferred", num(c.r.between(1000, 90000000))},
                     {"bytesTransferredFromPeer", "0"}});
        }),
        t(BITS, 59, 4, 10, [](Ctx& c, EventXml& e) {
            // The URL joins a picked host with the 64-bit c.r.next() written as 16 zero-padded hex
            // digits. fileTime is one day before c.time, and bytesTotal is the largest 64-bit
            // value written as text.
            data(e, {{"transferId", demo_guid_text(c.r)}, {"name", "Push Notification Platform Job: 1"}, {"Id", demo_guid_text(c.r)},
                     {"url", fmt::format("https://{}/v1/content/{:016x}", c.r.pick(HOSTS), c.r.next())},
                     {"peer", ""}, {"fileTime", file_time_text(c.time - TICKS_PER_DAY)}, {"fileLength", num(c.r.between(1000, 9000000))},
                     {"bytesTotal", "18446744073709551615"}, {"bytesTransferred", "0"}, {"bytesTransferredFromPeer", "0"}});
        }),
        t(BITS, 60, 4, 10, [](Ctx& c, EventXml& e) {
            // Like the 59 entry, but fileLength, bytesTotal and bytesTransferred come from
            // independent draws, and hr, proxy and peer flags are added.
            data(e, {{"transferId", demo_guid_text(c.r)}, {"name", "Push Notification Platform Job: 1"}, {"Id", demo_guid_text(c.r)},
                     {"url", fmt::format("https://{}/v1/content/{:016x}", c.r.pick(HOSTS), c.r.next())},
                     {"peer", ""}, {"hr", "0"}, {"fileTime", file_time_text(c.time - TICKS_PER_DAY)}, {"fileLength", num(c.r.between(1000, 9000000))},
                     {"bytesTotal", num(c.r.between(1000, 9000000))}, {"bytesTransferred", num(c.r.between(1000, 9000000))},
                     {"proxy", ""}, {"peerProtocolFlags", "0"}, {"bytesTransferredFromPeer", "0"}});
        }),
        t(BITS, 16403, 3, 0.4, [](Ctx& c, EventXml& e) {
            // A fixed failed job, with hr written as a negative decimal.
            data(e, {{"jobTitle", "MicrosoftEdgeUpdate"}, {"jobId", demo_guid_text(c.r)}, {"jobOwner", "NT AUTHORITY\\SYSTEM"},
                     {"url", "http://msedge.b.tlu.dl.delivery.mp.microsoft.com/filestreamingservice/files/"},
                     {"hr", "-2145844845"}});
        }),
    };
}

std::vector<Template> wu_operational_templates() {
    return {
        t(WU_CLIENT, 25, 4, 2, [](Ctx& c, EventXml& e) { data(e, {{"updatelist", c.r.pick(UPDATE_TITLES)}}); }),
        t(WU_CLIENT, 26, 4, 3, [](Ctx& c, EventXml& e) { data(e, {{"updatelist", num(c.r.below(4))}}); }),
        t(WU_CLIENT, 41, 4, 2, [](Ctx& c, EventXml& e) { data(e, {{"updateTitle", c.r.pick(UPDATE_TITLES)}, {"updateGuid", demo_guid_text(c.r)}}); }),
        t(WU_CLIENT, 31, 2, 0.3, [](Ctx& c, EventXml& e) {
            // A fixed error code; the title and GUID vary.
            data(e, {{"errorCode", "0x80248007"}, {"updateTitle", c.r.pick(UPDATE_TITLES)}, {"updateGuid", demo_guid_text(c.r)}});
        }),
    };
}

std::vector<Template> kernel_pnp_templates() {
    return {
        t(KERNEL_PNP, 400, 4, 5, [](Ctx& c, EventXml& e) {
            const char* devs[] = {"SWD\\PRINTENUM\\{6C8C41E3-16CE-4F31-9C5E-5A0E7A1C2B11}", "USB\\VID_046D&PID_C52B\\5&2C5C4D6C&0&2",
                                  "BTHLE\\DEV_C8A3E2F15B21\\8&1D36C6E4&0&C8A3E2F15B21", "SWD\\MMDEVAPI\\{0.0.0.00000000}.{3F1A8E0C-2B4D-4C59-9E21-6F7D8A9B0C1D}"};
            // The device id is picked and the driver fields are fixed; the trailing 223 is passed
            // as the task.
            data(e, {{"DeviceInstanceId", c.r.pick(devs)}, {"DriverName", "oem42.inf"}, {"ClassGuid", "{4d36e97d-e325-11ce-bfc1-08002be10318}"},
                     {"DriverDate", "06/21/2006"}, {"DriverVersion", "10.0.26100.1"}, {"DriverProvider", "Microsoft"},
                     {"DriverInbox", "true"}, {"DriverSection", "MachineMigration"}, {"DriverRank", "0xFF0000"},
                     {"MatchingDeviceId", "root\\legacy"}, {"OutrankedDrivers", ""}, {"DeviceUpdated", "false"},
                     {"Status", "0x0"}, {"ParentDeviceInstanceId", "HTREE\\ROOT\\0"}});
        }, 223),
        t(KERNEL_PNP, 410, 4, 4, [](Ctx& c, EventXml& e) {
            data(e, {{"DeviceInstanceId", "USB\\VID_046D&PID_C52B\\5&2C5C4D6C&0&2"}, {"DriverName", "input.inf"},
                     {"ClassGuid", "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}"}, {"ServiceName", "HidUsb"}, {"LowerFilters", ""},
                     {"UpperFilters", ""}, {"Problem", "0x0"}, {"Status", "0x0"}});
            (void)c;
        }, 224),
        t(KERNEL_PNP, 420, 4, 2, [](Ctx& c, EventXml& e) {
            data(e, {{"DeviceInstanceId", "BTHLE\\DEV_C8A3E2F15B21\\8&1D36C6E4&0&C8A3E2F15B21"}, {"LocationPath", ""},
                     {"Problem", "0x2D"}, {"ProblemStatus", "0x0"}});
            (void)c;
        }, 225),
        t(KERNEL_PNP, 219, 3, 0.3, [](Ctx& c, EventXml& e) {
            data(e, {{"DriverNameLength", "45"}, {"DriverName", "WUDFRd"}, {"Status", "3221226341"}, {"FailureNameLength", "0"},
                     {"FailureName", ""}, {"Version", "0"}});
            (void)c;
        }, 212),
    };
}

std::vector<Template> diag_perf_templates() {
    return {
        {&DIAG_PERF, 100, -1, 2, 4002, 34, 0x8000000000010000ull, 0, [](Ctx& c, EventXml& e) {
             // boot_ms is drawn once and split by integer division: 30000 gives MainPathBootTime
             // 20000 and BootPostBootTime 10000, while 31000 gives 20666 and 10333. BootStartTime
             // is 40 seconds before the session's boot and BootEndTime is c.time; the instance
             // numbers are the boot number modulo 400 and modulo 390. The entry is written in
             // brace form for its When::Boot, trailing 2 and mask, which t() cannot give.
             const std::uint64_t boot_ms = c.r.between(18000, 65000);
             data(e, {{"BootTsVersion", "2"}, {"BootStartTime", file_time_text(c.session.boot - 40 * TICKS_PER_SECOND)},
                      {"BootEndTime", file_time_text(c.time)}, {"SystemBootInstance", num(c.session.boot_number % 400)},
                      {"UserBootInstance", num(c.session.boot_number % 390)}, {"BootTime", num(boot_ms)},
                      {"MainPathBootTime", num(boot_ms * 2 / 3)}, {"BootKernelInitTime", "25"}, {"BootDriverInitTime", "1544"},
                      {"BootDevicesInitTime", "71"}, {"BootPrefetchInitTime", "0"}, {"BootPrefetchBytes", "0"},
                      {"BootAutoChkTime", "0"}, {"BootSmssInitTime", "1879"}, {"BootCriticalServicesInitTime", "319"},
                      {"BootUserProfileProcessingTime", "845"}, {"BootMachineProfileProcessingTime", "1"},
                      {"BootExplorerInitTime", num(c.r.between(900, 5000))}, {"BootNumStartupApps", "18"},
                      {"BootPostBootTime", num(boot_ms / 3)}, {"BootIsRebootAfterInstall", "false"}, {"BootRootCauseStepImprovementBits", "0"},
                      {"BootRootCauseGradualImprovementBits", "0"}, {"BootRootCauseStepDegradationBits", "0"},
                      {"BootRootCauseGradualDegradationBits", "0"}, {"BootIsDegradation", "false"}, {"BootIsStepDegradation", "false"},
                      {"BootIsGradualDegradation", "false"}, {"BootImprovementDelta", "0"}, {"BootDegradationDelta", "0"},
                      {"BootIsRootCauseIdentified", "false"}, {"OSLoaderDuration", "801"}, {"BootPNPInitStartTimeMS", "25"},
                      {"BootPNPInitDuration", "1596"}, {"OtherKernelInitDuration", "216"}, {"SystemPNPInitStartTimeMS", "1805"},
                      {"SystemPNPInitDuration", "313"}, {"SessionInitStartTimeMS", "2124"}, {"Session0InitDuration", "1094"},
                      {"Session1InitDuration", "112"}, {"SessionInitOtherDuration", "672"}, {"WinLogonStartTimeMS", "4003"},
                      {"OtherLogonInitActivityDuration", "1201"}, {"UserLogonWaitDuration", num(c.r.between(3000, 20000))}});
         }, When::Boot, 2},
        t(DIAG_PERF, 101, 3, 0.5, [](Ctx& c, EventXml& e) {
            // A fixed program with times from two draws, passed with task 4001.
            data(e, {{"Name", "OneDrive.exe"}, {"FriendlyName", "Microsoft OneDrive"}, {"Version", "24.221.1110.0004"},
                     {"TotalTime", num(c.r.between(3000, 9000))}, {"DegradationTime", num(c.r.between(1000, 4000))}});
        }, 4001),
        t(DIAG_PERF, 203, 3, 0.3, [](Ctx& c, EventXml& e) {
            // The same fields for a service, passed with task 5003.
            data(e, {{"Name", "wuauserv"}, {"FriendlyName", "Windows Update"}, {"TotalTime", num(c.r.between(3000, 9000))},
                     {"DegradationTime", num(c.r.between(1000, 4000))}});
        }, 5003),
    };
}

std::vector<Template> group_policy_templates() {
    return {
        t(GROUP_POLICY, 4004, 4, 3, [](Ctx& c, EventXml& e) {
            // PolicyActivityId varies and the other fields are fixed. It is passed as task 0,
            // opcode 1, while the 8004 entry uses opcode 2.
            data(e, {{"PolicyActivityId", demo_guid_text(c.r)}, {"PolicyProcessingMode", "0"}, {"IsMachine", "1"},
                     {"IsDomainJoined", "false"}, {"IsBackgroundProcessing", "true"}, {"IsAsyncProcessing", "false"},
                     {"PrincipalSamName", "WORKGROUP\\DESKTOP-4KQ7M2R$"}});
        }, 0, 1),
        t(GROUP_POLICY, 5340, 4, 3, [](Ctx& c, EventXml& e) { data(e, {{"PolicyApplicationMode", "2"}}); (void)c; }),
        t(GROUP_POLICY, 8004, 4, 3, [](Ctx& c, EventXml& e) {
            // Elapsed seconds come from c.r.below(3); the field names keep their spelling as
            // written.
            data(e, {{"PolicyElaspedTimeInSeconds", num(c.r.below(3))}, {"ErrorCode", "0"}, {"PrincipalSamName", "WORKGROUP\\DESKTOP-4KQ7M2R$"},
                     {"IsMachine", "1"}, {"IsConnectivityFailure", "false"}});
        }, 0, 2),
        t(GROUP_POLICY, 5016, 4, 6, [](Ctx& c, EventXml& e) {
            // Extension names, one picked for each event, each with its own GUID drawn separately,
            // so the same name can come with different ids.
            const char* exts[] = {"Registry", "Scripts", "Security", "Windows Firewall", "Group Policy Services"};
            data(e, {{"CSEElaspedTimeInMilliSeconds", num(c.r.below(120))}, {"ErrorCode", "0"}, {"CSEExtensionName", c.r.pick(exts)},
                     {"CSEExtensionId", demo_guid_text(c.r)}});
        }),
        t(GROUP_POLICY, 7016, 3, 0.1, [](Ctx& c, EventXml& e) {
            // A fixed error for one extension.
            data(e, {{"CSEElaspedTimeInMilliSeconds", "15"}, {"ErrorCode", "1168"}, {"CSEExtensionName", "Folder Redirection"}});
            (void)c;
        }),
    };
}

std::vector<Template> code_integrity_templates() {
    return {
        t(CODE_INTEGRITY, 3033, 3, 5, [](Ctx& c, EventXml& e) {
            // Process paths, one picked as ProcessNameBuffer; the module path and the length
            // fields are fixed.
            const char* files[] = {"\\Device\\HarddiskVolume3\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                                   "\\Device\\HarddiskVolume3\\Windows\\System32\\svchost.exe",
                                   "\\Device\\HarddiskVolume3\\Program Files\\WindowsApps\\SpotifyAB.SpotifyMusic_1.250.258.0_x86__zpdnekdrzrea0\\Spotify.exe"};
            data(e, {{"FileNameLength", "87"}, {"FileNameBuffer", "\\Device\\HarddiskVolume3\\Program Files\\Common Files\\RazerSynapse\\RzChromaSDK64.dll"},
                     {"ProcessNameLength", "64"}, {"ProcessNameBuffer", c.r.pick(files)}, {"RequestedPolicy", "8"},
                     {"ValidatedPolicy", "1"}, {"Status", "3221226536"}});
        }, 1),
        t(CODE_INTEGRITY, 3089, 4, 5, [](Ctx& c, EventXml& e) {
            // Hash is two 64-bit draws written as 16 upper-case hex digits each. The validity
            // window runs from 300 days before c.time to 200 days after it.
            data(e, {{"TotalSignatureCount", "1"}, {"Signature", "0"}, {"CacheState", "0"}, {"Hash Size", "20"},
                     {"Hash", fmt::format("{:016X}{:016X}", c.r.next(), c.r.next())}, {"PageHash", "false"},
                     {"SignatureType", "1"}, {"ValidatedSigningLevel", "12"}, {"VerificationError", "0"}, {"Flags", "0"},
                     {"PolicyBits", "0"}, {"NotValidBefore", file_time_text(c.time - 300 * TICKS_PER_DAY)},
                     {"NotValidAfter", file_time_text(c.time + 200 * TICKS_PER_DAY)}, {"PublisherNameLength", "21"},
                     {"PublisherName", "Microsoft Corporation"}, {"IssuerNameLength", "34"},
                     {"IssuerName", "Microsoft Windows Production PCA 2011"}});
        }, 3),
        t(CODE_INTEGRITY, 3004, 2, 0.05, [](Ctx& c, EventXml& e) {
            // A fixed driver and process.
            data(e, {{"FileNameLength", "51"}, {"FileNameBuffer", "\\Device\\HarddiskVolume3\\Windows\\System32\\drivers\\WinRing0x64.sys"},
                     {"ProcessNameLength", "6"}, {"ProcessNameBuffer", "System"}});
            (void)c;
        }, 1),
    };
}

std::vector<Template> appx_templates() {
    return {
        t(APPX, 854, 4, 4, [](Ctx& c, EventXml& e) { data(e, {{"PackageFullName", c.r.pick(PACKAGES)}, {"Path", "C:\\Program Files\\WindowsApps"}}); }),
        t(APPX, 855, 4, 4, [](Ctx& c, EventXml& e) { data(e, {{"PackageFullName", c.r.pick(PACKAGES)}, {"Path", "C:\\Program Files\\WindowsApps"}}); }),
        t(APPX, 10002, 4, 8, [](Ctx& c, EventXml& e) {
            // The package is picked; the user and context are fixed.
            data(e, {{"PackageFullName", c.r.pick(PACKAGES)}, {"UserSid", USER_SID}, {"Context", "Activation"}});
        }),
        t(APPX, 478, 4, 4, [](Ctx& c, EventXml& e) {
            // ActivityId is a braced GUID text, and the package is picked.
            data(e, {{"ActivityId", demo_guid_text(c.r)}, {"PackageFullName", c.r.pick(PACKAGES)}, {"Flags", "0x40000"}});
        }),
        t(APPX, 603, 4, 2, [](Ctx& c, EventXml& e) {
            // The package is picked; the calling process, options and path are fixed.
            data(e, {{"PackageFullName", c.r.pick(PACKAGES)}, {"CallingProcess", "C:\\Windows\\System32\\svchost.exe"},
                     {"DeploymentOptions", "Update"}, {"Path", "https://tlu.dl.delivery.mp.microsoft.com/filestreamingservice/files/"}});
        }),
        t(APPX, 401, 2, 0.15, [](Ctx& c, EventXml& e) {
            // The package is picked and the error is fixed; the entry has level 2 and weight 0.15.
            data(e, {{"PackageFullName", c.r.pick(PACKAGES)}, {"ErrorCode", "0x80073D02"},
                     {"ErrorMessage", "The package could not be installed because resources it modifies are currently in use."},
                     {"ActivityId", demo_guid_text(c.r)}});
        }),
    };
}

std::vector<Template> shell_core_templates() {
    return {
        t(SHELL_CORE, 9705, 4, 3, [](Ctx& c, EventXml& e) {
            // A fixed key name, passed with task 9705, the same value as the id.
            data(e, {{"KeyName", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}});
            (void)c;
        }, 9705),
        t(SHELL_CORE, 9707, 4, 6, [](Ctx& c, EventXml& e) {
            // Startup commands; one is picked for each event.
            const char* cmds[] = {"\"C:\\Program Files\\WindowsApps\\Microsoft.YourPhone_1.24102.143.0_x64__8wekyb3d8bbwe\\PhoneExperienceHost.exe\" --startup",
                                  "\"C:\\Users\\jordan\\AppData\\Local\\Discord\\Update.exe\" --processStart Discord.exe",
                                  "\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent",
                                  "\"C:\\Program Files\\Realtek\\Audio\\HDA\\RtkNGUI64.exe\" -s"};
            data(e, {{"Command", c.r.pick(cmds)}});
        }, 9707),
        t(SHELL_CORE, 9708, 4, 6, [](Ctx& c, EventXml& e) {
            // A fixed command with a process id from c.r.between(1000, 30000), its two low bits
            // cleared.
            data(e, {{"Command", "\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent"}, {"ProcessId", num(c.r.between(1000, 30000) & ~3ull)}});
        }, 9708),
        t(SHELL_CORE, 62408, 4, 10, [](Ctx& c, EventXml& e) {
            // The 62408 and 62407 entries differ in PhaseName and in opcode, 1 and 2; in both,
            // Duration comes from c.r.below(400).
            data(e, {{"Name", "Microsoft.Windows.Explorer"}, {"ActivityId", demo_guid_text(c.r)}, {"PhaseName", "Start"},
                     {"Duration", num(c.r.below(400))}});
        }, 0, 1),
        t(SHELL_CORE, 62407, 4, 10, [](Ctx& c, EventXml& e) {
            data(e, {{"Name", "Microsoft.Windows.Explorer"}, {"ActivityId", demo_guid_text(c.r)}, {"PhaseName", "Stop"},
                     {"Duration", num(c.r.below(400))}});
        }, 0, 2),
        t(SHELL_CORE, 28115, 3, 0.4, [](Ctx& c, EventXml& e) {
            // Fixed names and error code.
            data(e, {{"Name", "Microsoft.AutoGenerated.{92A8E2F5-C4A9-52FD-4B20-16BC5C69F1DE}"}, {"AppID", "Chrome"},
                     {"ErrorCode", "0x80004002"}});
            (void)c;
        }),
    };
}

std::vector<Template> winlogon_templates() {
    return {
        t(WINLOGON_OP, 811, 4, 3, [](Ctx& c, EventXml& e) {
            // Event comes from c.r.below(12) and the subscriber is picked separately; the entry
            // uses task 6002.
            const char* ev[] = {"CreateSession", "Logon", "Lock", "Unlock", "StartShell"};
            data(e, {{"Event", num(c.r.below(12))}, {"SubscriberName", c.r.pick(ev)}});
        }, 6002),
        t(WINLOGON_OP, 812, 4, 3, [](Ctx& c, EventXml& e) {
            const char* ev[] = {"Profiles", "Sens", "SessionEnv", "TermSrv", "GPClient"};
            // The same shape as the 811 entry, plus a fixed Result.
            data(e, {{"Event", num(c.r.below(12))}, {"SubscriberName", c.r.pick(ev)}, {"Result", "0"}});
        }, 6002),
        t(WINLOGON_OP, 6, 4, 1, [](Ctx& c, EventXml& e) { data(e, {{"Name", "SessionEnv"}, {"Duration", num(c.r.below(200))}}); }),
    };
}

std::vector<Template> user_profile_templates() {
    return {
        t(USER_PROFILE, 1, 4, 3, [](Ctx&, EventXml& e) { data(e, {{"User", "DESKTOP-4KQ7M2R\\jordan"}}); }, 1),
        t(USER_PROFILE, 2, 4, 3, [](Ctx&, EventXml& e) { data(e, {{"User", "DESKTOP-4KQ7M2R\\jordan"}}); }, 1),
        t(USER_PROFILE, 5, 4, 3, [](Ctx& c, EventXml& e) {
            // The key is USER_SID followed by "_Classes".
            data(e, {{"Key", fmt::format("{}_Classes", USER_SID)}, {"File", "C:\\Users\\jordan\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat"}});
            (void)c;
        }, 2),
        t(USER_PROFILE, 67, 4, 2, [](Ctx& c, EventXml& e) {
            // Fixed profile fields, passed with task 4.
            data(e, {{"LogonType", "Interactive"}, {"LocalPath", "C:\\Users\\jordan"}, {"ProfileType", "0"}});
            (void)c;
        }, 4),
    };
}

std::vector<Template> lsm_templates() {
    return {
        {&LSM, 21, -1, 4, 0, 0, 0x1000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // The 21 and 22 entries give the same three UserData items; the 41 and 42 entries
             // leave out Address.
             user_data(e, "EventXML", "Event_NS", {{"User", "DESKTOP-4KQ7M2R\\jordan"}, {"SessionID", "1"}, {"Address", "LOCAL"}});
             (void)c;
         }},
        {&LSM, 22, -1, 4, 0, 0, 0x1000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             user_data(e, "EventXML", "Event_NS", {{"User", "DESKTOP-4KQ7M2R\\jordan"}, {"SessionID", "1"}, {"Address", "LOCAL"}});
             (void)c;
         }},
        {&LSM, 41, -1, 4, 0, 0, 0x1000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             user_data(e, "EventXML", "Event_NS", {{"User", "DESKTOP-4KQ7M2R\\jordan"}, {"SessionID", "1"}});
             (void)c;
         }},
        {&LSM, 42, -1, 4, 0, 0, 0x1000000000000000ull, 3, [](Ctx& c, EventXml& e) {
             user_data(e, "EventXML", "Event_NS", {{"User", "DESKTOP-4KQ7M2R\\jordan"}, {"SessionID", "1"}});
             (void)c;
         }},
        {&LSM, 40, -1, 4, 0, 0, 0x1000000000000000ull, 2, [](Ctx& c, EventXml& e) {
             // Session is fixed, and Reason is one of 0, 5 or 11.
             user_data(e, "EventXML", "Event_NS", {{"Session", "1"}, {"Reason", num(c.r.pick({0u, 5u, 11u}))}});
         }},
    };
}

std::vector<Template> wmi_templates() {
    return {
        t(WMI, 5857, 4, 8, [](Ctx& c, EventXml& e) {
            const char* providers[] = {"CIMWin32", "MSiSCSIInitiatorProvider", "NVWMI", "WmiPerfClass", "Msft_ProviderSubSystem"};
            // p names the provider in ProviderName and forms the DLL file name in ProviderPath.
            const char* p = c.r.pick(providers);
            user_data(e, "Operation_StartedOperational", "http://manifests.microsoft.com/win/2006/windows/WMI",
                      {{"ProviderName", p}, {"Code", "0x0"}, {"HostProcess", "wmiprvse.exe"},
                       {"ProcessID", num(c.r.between(1000, 30000) & ~3ull)},
                       {"ProviderPath", fmt::format("%systemroot%\\system32\\wbem\\{}.dll", p)}});
        }),
        t(WMI, 5858, 2, 1.5, [](Ctx& c, EventXml& e) {
            // Id is a braced GUID-like text built from the low 32 bits of c.r.next() and
            // c.r.below(0xFFFF), zero-padded and upper case, with the last three groups zero; the
            // doubled braces are literal. With 0xAB12 and 0x3C it gives
            // {0000AB12-003C-0000-0000-000000000000}.
            user_data(e, "Operation_ClientFailure", "http://manifests.microsoft.com/win/2006/windows/WMI",
                      {{"Id", fmt::format("{{{:08X}-{:04X}-0000-0000-000000000000}}", c.r.next() & 0xFFFFFFFF, c.r.below(0xFFFF))},
                       {"ClientMachine", COMPUTER}, {"User", "NT AUTHORITY\\SYSTEM"}, {"ClientProcessId", num(c.r.between(1000, 30000) & ~3ull)},
                       {"Component", "Unknown"}, {"Operation", "Start IWbemServices::ExecQuery - ROOT\\CIMV2 : SELECT * FROM Win32_PerfFormattedData_Counters_ProcessorInformation"},
                       {"ResultCode", "0x80041032"}, {"PossibleCause", "Unknown"}});
        }),
        t(WMI, 5860, 4, 1, [](Ctx& c, EventXml& e) {
            // Fixed query fields with a process id.
            user_data(e, "Operation_TemporaryEssStarted", "http://manifests.microsoft.com/win/2006/windows/WMI",
                      {{"NamespaceName", "//./root/CIMV2"}, {"Query", "SELECT * FROM Win32_ProcessStartTrace"},
                       {"User", "NT AUTHORITY\\SYSTEM"}, {"processid", num(c.r.between(1000, 30000) & ~3ull)},
                       {"MachineName", COMPUTER}, {"PossibleCause", "Temporary"}});
        }),
    };
}

std::vector<Template> time_service_templates() {
    return {
        t(TIME_SERVICE_OP, 257, 4, 0.5, [](Ctx&, EventXml& e) { data(e, {}); }),
        t(TIME_SERVICE_OP, 258, 4, 0.5, [](Ctx&, EventXml& e) { data(e, {}); }),
        t(TIME_SERVICE_OP, 261, 4, 3, [](Ctx& c, EventXml& e) {
            // ClockOffset comes from c.r.below(900000); the source fields are fixed.
            data(e, {{"TimeSource", "time.windows.com,0x9"}, {"TimeSourceRefId", "0x093973E1"}, {"Stratum", "3"},
                     {"ClockOffset", num(c.r.below(900000))}});
        }),
        t(TIME_SERVICE_OP, 263, 4, 3, [](Ctx& c, EventXml& e) {
            // ClockOffset and PhaseOffset are drawn separately.
            data(e, {{"TimeSource", "time.windows.com,0x9"}, {"CurrentTimeSource", "time.windows.com,0x9"},
                     {"ClockOffset", num(c.r.below(900000))}, {"PhaseOffset", num(c.r.below(90000))}});
        }),
        t(TIME_SERVICE_OP, 266, 4, 2, [](Ctx& c, EventXml& e) {
            // Reason comes from c.r.below(3).
            data(e, {{"TimeSourceCount", "1"}, {"TimeSourceList", "time.windows.com,0x9"}, {"Reason", num(c.r.below(3))}});
        }),
    };
}

std::vector<Template> storport_templates() {
    return {
        t(STORPORT, 549, 4, 10, [](Ctx& c, EventXml& e) {
            // Only TotalIoCount and MaxLatency vary, and the device identity is fixed; t(..., 0,
            // 0) spells out the default task and opcode.
            data(e, {{"PortNumber", "1"}, {"PathID", "0"}, {"TargetID", "0"}, {"LUN", "0"}, {"ClassDeviceGuid", "{a1b2c3d4-0000-0000-0000-000000000001}"},
                     {"AdapterGuid", "{a1b2c3d4-0000-0000-0000-000000000002}"}, {"MiniportName", "stornvme"},
                     {"VendorId", "Samsung"}, {"ProductId", "SSD 980 PRO 1TB"}, {"SerialNumber", "S5GXNF0R123456A"},
                     {"BusType", "17"}, {"IoTimeout", "60"}, {"TotalIoCount", num(c.r.between(100000, 9000000))},
                     {"MaxLatency", num(c.r.between(4000, 90000))}});
        }, 0, 0),
        t(STORPORT, 551, 4, 2, [](Ctx& c, EventXml& e) {
            // PowerState comes from c.r.below(5).
            data(e, {{"PortNumber", "1"}, {"MiniportName", "stornvme"}, {"PowerState", num(c.r.below(5))}, {"Reason", "0"}});
        }),
    };
}

std::vector<Template> smb_templates() {
    return {
        t(SMB_CLIENT, 30803, 4, 1, [](Ctx& c, EventXml& e) {
            // Fixed connection fields, with ConnectionId from c.r.below(40).
            data(e, {{"Reason", "10060"}, {"Status", "0xC00000B5"}, {"ServerName", "\\NAS-HEARTH"}, {"ServerAddress", "192.168.1.20:445"},
                     {"ConnectionType", "Wsk"}, {"InstanceName", "\\Device\\LanmanRedirector"}, {"ConnectionId", num(c.r.below(40))}});
        }),
        t(SMB_CLIENT, 30806, 4, 1, [](Ctx& c, EventXml& e) {
            // SessionId is the low 40 bits of c.r.next(), written in hex.
            data(e, {{"ServerName", "\\NAS-HEARTH"}, {"ServerAddress", "192.168.1.20:445"}, {"SessionId", hex_text(c.r.next() & 0xFFFFFFFFFFull)},
                     {"TreeId", "0x1"}, {"ShareName", "\\NAS-HEARTH\\photos"}});
        }),
        t(SMB_CLIENT, 30800, 2, 0.2, [](Ctx& c, EventXml& e) {
            // A fixed status and reason.
            data(e, {{"Status", "0xC000020C"}, {"ServerName", "NAS-HEARTH"}, {"Reason", "The network connection was lost."}});
            (void)c;
        }),
    };
}

std::vector<Template> ntfs_templates() {
    return {
        t(NTFS, 142, 4, 6, [](Ctx& c, EventXml& e) {
            // The lowest and highest free-space values come from c.r.between(18, 24) and
            // c.r.between(24, 27), ranges that meet only at 24. HourCounter comes from
            // c.r.below(24), and the file counts from c.r.below(9000).
            data(e, {{"VolumeCorrelationId", "{6ef7c0c9-8d7b-4b4a-9e2f-0a6b2c1d3e41}"}, {"VolumeNameLength", "2"}, {"VolumeName", "C:"},
                     {"IsBootVolume", "true"}, {"HourCounter", num(c.r.below(24))}, {"LowestFreeSpaceInPercentage", num(c.r.between(18, 24))},
                     {"HighestFreeSpaceInPercentage", num(c.r.between(24, 27))}, {"FilesCreated", num(c.r.below(9000))},
                     {"FilesDeleted", num(c.r.below(9000))}, {"FileCreateFailures", "0"}, {"FileDeleteFailures", "0"}});
        }),
        t(NTFS, 145, 4, 2, [](Ctx& c, EventXml& e) {
            data(e, {{"VolumeCorrelationId", "{6ef7c0c9-8d7b-4b4a-9e2f-0a6b2c1d3e41}"}, {"VolumeName", "C:"},
                     {"TotalCount", num(c.r.below(100))}, {"FailedCount", "0"}});
        }),
        t(NTFS, 98, 4, 1, [](Ctx&, EventXml& e) {
            // A fixed health report for volume D:.
            data(e, {{"DriveName", "D:"}, {"DeviceName", "\\Device\\HarddiskVolume5"}, {"CorruptionState", "0x0"},
                     {"HeaderFlags", "0x0"}, {"Severity", "Informational"}, {"Origin", "File System Driver"},
                     {"Verb", "Volume Mount"}, {"Description", "Volume D: (\\Device\\HarddiskVolume5) is healthy.  No action is needed."}});
        }),
    };
}

// Chooses the list by exact, case-sensitive comparison of which with the names make_channels
// passes. An unknown name gives an empty list, so a misspelled name there leaves that channel
// without templates.
std::vector<Template> small_templates(const char* which) {
    const std::string_view w = which;
    if (w == "app-experience")
        return {t(APP_EXPERIENCE, 500, 4, 1, [](Ctx& c, EventXml& e) {
                    data(e, {{"ExePath", c.r.pick(APPS)}, {"FixName", "RunAsInvoker"}, {"FixId", demo_guid_text(c.r)}});
                }),
                t(APP_EXPERIENCE, 505, 4, 1, [](Ctx& c, EventXml& e) {
                    data(e, {{"ExePath", c.r.pick(APPS)}, {"Answer", "1"}});
                })};
    if (w == "state-repository")
        return {t(STATE_REPOSITORY, 268, 4, 6, [](Ctx& c, EventXml& e) {
                    data(e, {{"Table", "Package"}, {"PackageFullName", c.r.pick(PACKAGES)}, {"Operation", "Update"}});
                }),
                t(STATE_REPOSITORY, 216, 4, 3, [](Ctx& c, EventXml& e) {
                    data(e, {{"Database", "C:\\ProgramData\\Microsoft\\Windows\\AppRepository\\StateRepository-Machine.srd"},
                             {"Duration", num(c.r.below(900))}});
                }),
                t(STATE_REPOSITORY, 103, 3, 0.2, [](Ctx& c, EventXml& e) {
                    data(e, {{"Database", "C:\\ProgramData\\Microsoft\\Windows\\AppRepository\\StateRepository-Machine.srd"},
                             {"Error", "0x80070020"}, {"Retry", num(c.r.between(1, 5))}});
                })};
    if (w == "mitigations")
        return {t(MITIGATIONS, 10, 3, 1, [](Ctx& c, EventXml& e) {
                    data(e, {{"ProcessPathLength", "58"}, {"ProcessPath", "\\Device\\HarddiskVolume3\\Program Files (x86)\\Steam\\steam.exe"},
                             {"ProcessCommandLineLength", "0"}, {"ProcessCommandLine", ""}, {"CallingProcessId", num(c.r.between(1000, 30000) & ~3ull)},
                             {"ModuleName", "\\Device\\HarddiskVolume3\\Program Files (x86)\\Steam\\bin\\cef\\cef.win7x64\\libcef.dll"}});
                }),
                t(MITIGATIONS, 3, 4, 0.5, [](Ctx& c, EventXml& e) {
                    data(e, {{"ProcessPath", "\\Device\\HarddiskVolume3\\Windows\\System32\\svchost.exe"},
                             {"ProcessId", num(c.r.between(1000, 30000) & ~3ull)}});
                })};
    // A single entry with weight 0.
    if (w == "kernel-whea")
        return {t(KERNEL_WHEA, 1, 4, 0, [](Ctx&, EventXml& e) { data(e, {{"SourceCount", "12"}}); })};
    if (w == "device-setup")
        return {t(DEVICE_SETUP, 112, 4, 2, [](Ctx& c, EventXml& e) {
                    data(e, {{"Prop_ContainerId", demo_guid_text(c.r)}, {"Prop_DeviceName", "Logitech USB Receiver"},
                             {"Prop_WorkTime_MilliSeconds", num(c.r.between(200, 9000))}, {"Prop_ActionStatus", "0"}});
                }),
                t(DEVICE_SETUP, 131, 3, 1, [](Ctx& c, EventXml& e) {
                    data(e, {{"Prop_ContainerId", demo_guid_text(c.r)}, {"HRESULT", "2147942402"}});
                })};
    if (w == "print")
        return {t(PRINT_SERVICE, 823, 4, 1, [](Ctx&, EventXml& e) {
                    data(e, {{"param1", "HP OfficeJet Pro 9010 series"}, {"param2", USER_SID}});
                }),
                t(PRINT_SERVICE, 372, 2, 0.2, [](Ctx&, EventXml& e) {
                    data(e, {{"param1", "Microsoft Print to PDF"}, {"param2", "0x80070005"}, {"param3", "Access is denied."}});
                })};
    if (w == "aad")
        return {t(AAD, 1097, 2, 4, [](Ctx& c, EventXml& e) {
                    data(e, {{"Error", "0xCAA5001C"}, {"ErrorMessage", "Token broker operation failed."},
                             {"AdditionalInformation", "Exception of type 'class TokenBrokerException' at token_broker.cpp, line: 315"},
                             {"CorrelationId", demo_guid_text(c.r)}});
                }),
                t(AAD, 1098, 2, 2, [](Ctx& c, EventXml& e) {
                    data(e, {{"Error", "0xCAA2000C"}, {"ErrorMessage", "The request requires user interaction."},
                             {"AdditionalInformation", "Code: interaction_required"}, {"CorrelationId", demo_guid_text(c.r)}});
                }),
                t(AAD, 1104, 4, 3, [](Ctx& c, EventXml& e) {
                    data(e, {{"Code", "0x4AA90010"}, {"Description", "Token acquisition succeeded."}, {"CorrelationId", demo_guid_text(c.r)}});
                })};
    if (w == "mdm")
        return {t(MDM, 2545, 4, 2, [](Ctx&, EventXml& e) { data(e, {{"Message1", "Default"}, {"Message2", "0x0"}}); }),
                t(MDM, 813, 3, 0.5, [](Ctx&, EventXml& e) {
                    data(e, {{"Message1", "0x82B00006"}, {"Message2", "./Vendor/MSFT/Policy/Config/Update/ManagePreviewBuilds"}});
                }),
                t(MDM, 404, 2, 0.3, [](Ctx&, EventXml& e) {
                    data(e, {{"Message1", "(0x80070490) Element not found."}, {"Message2", "EnterpriseDesktopAppManagement"}});
                })};
    if (w == "dhcp")
        return {t(DHCP, 50036, 4, 0, [](Ctx&, EventXml& e) { data(e, {{"InterfaceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}}); }),
                t(DHCP, 1001, 3, 0.4, [](Ctx& c, EventXml& e) {
                    data(e, {{"HWLength", "6"}, {"HWAddress", "A4C3F05E219B"}, {"StatusCode", "0x79"}, {"Interface", num(c.r.between(10, 20))}});
                })};
    if (w == "dhcpv6")
        return {t(DHCPV6, 1000, 4, 1, [](Ctx&, EventXml& e) { data(e, {{"InterfaceGuid", "{8c3b2f4e-71a5-4e9b-9c2d-4f0b4d7a5e11}"}}); }),
                t(DHCPV6, 1005, 3, 0.3, [](Ctx&, EventXml& e) {
                    data(e, {{"HWLength", "6"}, {"HWAddress", "A4C3F05E219B"}, {"StatusCode", "0x5B4"}});
                })};
    if (w == "winrm")
        return {t(WINRM, 208, 4, 1, [](Ctx&, EventXml& e) { data(e, {}); }),
                t(WINRM, 209, 4, 1, [](Ctx&, EventXml& e) { data(e, {}); }),
                t(WINRM, 10149, 3, 0.5, [](Ctx&, EventXml& e) { data(e, {{"ListenerAddress", "*"}}); })};
    if (w == "store")
        return {t(STORE, 8001, 4, 5, [](Ctx& c, EventXml& e) {
                    data(e, {{"Function", "UpdateCheck"}, {"Source", "StoreAgent"}, {"ProductId", c.r.pick(PACKAGES)}});
                }),
                t(STORE, 8002, 4, 5, [](Ctx& c, EventXml& e) {
                    data(e, {{"Function", "UpdateCheck"}, {"Source", "StoreAgent"}, {"ProductId", c.r.pick(PACKAGES)}, {"HResult", "0x0"}});
                }),
                t(STORE, 8003, 3, 0.3, [](Ctx& c, EventXml& e) {
                    data(e, {{"Function", "Install"}, {"Source", "InstallService"}, {"ProductId", c.r.pick(PACKAGES)},
                             {"HResult", "0x80073D0A"}});
                })};
    if (w == "push")
        return {t(PUSH, 1025, 4, 6, [](Ctx& c, EventXml& e) {
                    data(e, {{"AppUserModelId", "Microsoft.WindowsStore_8wekyb3d8bbwe!App"}, {"NotificationType", "Tile"},
                             {"NotificationId", num(c.r.next() & 0xFFFFFFFF)}});
                }),
                t(PUSH, 1225, 4, 4, [](Ctx& c, EventXml& e) {
                    data(e, {{"Channel", fmt::format("https://wns2-db5p.notify.windows.com/w/?token={:016X}", c.r.next())}});
                }),
                t(PUSH, 3052, 3, 0.4, [](Ctx&, EventXml& e) { data(e, {{"HResult", "0x880403E8"}}); })};
    // Written in brace form because it needs 0 in the third field and its own mask, which t()
    // cannot give.
    if (w == "oalerts")
        return {Template{&OALERTS, 300, 0, 4, 0, 0, 0x80000000000000ull, 1, [](Ctx& c, EventXml& e) {
                    const char* alerts[] = {"Do you want to save changes to 'Budget 2027.xlsx'?",
                                            "Microsoft Outlook cannot connect to your outgoing (SMTP) e-mail server.",
                                            "The document 'Garden plan.docx' is locked for editing by another user."};
                    // The alert text is picked; the application name, alert number and version are
                    // fixed.
                    data(e, {{"", "Microsoft Excel"}, {"", c.r.pick(alerts)}, {"", "400105"}, {"", "16.0.18129.20158"},
                             {"", ""}, {"", ""}});
                }}};
    if (w == "thermal")
        return {t(KERNEL_POWER_THERMAL, 86, 4, 3, [](Ctx& c, EventXml& e) {
                    // Temperature comes from c.r.between(318, 355); the thermal zone fields are
                    // fixed.
                    data(e, {{"ThermalZoneDeviceInstanceLength", "21"}, {"ThermalZoneDeviceInstance", "ACPI\\ThermalZone\\TZ00_"},
                             {"AffinityCount", "1"}, {"_PSV", "0"}, {"_TC1", "0"}, {"_TC2", "0"}, {"_TSP", "0"},
                             {"_AC0", "0"}, {"_CRT", "379"}, {"_HOT", "0"}, {"Temperature", num(c.r.between(318, 355))}});
                }),
                t(KERNEL_POWER_THERMAL, 88, 3, 0.2, [](Ctx& c, EventXml& e) {
                    // The 88 entry uses a higher temperature range, c.r.between(360, 372), and a
                    // throttle limit from c.r.between(50, 90).
                    data(e, {{"ThermalZoneDeviceInstance", "ACPI\\ThermalZone\\TZ00_"}, {"Temperature", num(c.r.between(360, 372))},
                             {"ThrottleLimit", num(c.r.between(50, 90))}});
                })};
    if (w == "bluetooth")
        return {t(BTH, 1, 4, 1, [](Ctx&, EventXml& e) { data(e, {{"DeviceAddress", "C8A3E2F15B21"}, {"Status", "0x0"}}); }),
                t(BTH, 10, 2, 0.2, [](Ctx&, EventXml& e) { data(e, {{"DeviceAddress", "C8A3E2F15B21"}, {"Status", "0xC000009A"}}); })};
    if (w == "audio")
        return {t(AUDIO, 65, 4, 2, [](Ctx&, EventXml& e) {
                    data(e, {{"DeviceName", "Speakers (Realtek(R) Audio)"}, {"DeviceId", "{0.0.0.00000000}.{3f1a8e0c-2b4d-4c59-9e21-6f7d8a9b0c1d}"}});
                }),
                t(AUDIO, 66, 3, 0.3, [](Ctx&, EventXml& e) { data(e, {{"DeviceName", "Headphones (WH-1000XM4 Stereo)"}, {"Result", "0x88890004"}}); })};
    if (w == "hello")
        return {t(HELLO, 7054, 4, 1, [](Ctx&, EventXml& e) { data(e, {{"Status", "0x0"}}); }),
                t(HELLO, 8025, 3, 0.2, [](Ctx&, EventXml& e) { data(e, {{"Status", "0x8009000F"}}); })};
    // Names not matched above give no templates.
    return {};
}

// ForwardedEvents holds what a subscription collected from the family laptop:
// events whose Channel is the source machine's channel, not this one.
std::vector<Template> forwarded_templates() {
    return {
        {&SCM, 7036, 16384, 4, 0, 0, 0x8080000000000000ull, 5, [](Ctx& c, EventXml& e) {
             // The same payload as the System 7036 fill, but the channel and computer are set on
             // the event itself, so these events name the source machine's System channel and
             // computer.
             const Service& s = c.r.pick(SERVICES);
             data(e, {{"param1", s.display}, {"param2", service_status(c.r)}});
             e.channel = "System";
             e.computer = "LAPTOP-RJ8T3N.home.arpa";
         }},
        {&APP_ERROR, 1000, -1, 2, 100, 0, 0x8000000000000000ull, 1, [](Ctx& c, EventXml& e) {
             // A fixed program in which only FaultingOffset varies; the channel and computer again
             // name the source machine.
             data(e, {{"AppName", "Teams.exe"}, {"AppVersion", "24295.605.3225.8804"}, {"ModuleName", "KERNELBASE.dll"},
                      {"ExceptionCode", "e0434352"}, {"FaultingOffset", fmt::format("{:016x}", c.r.below(0x100000))}});
             e.channel = "Application";
             e.computer = "LAPTOP-RJ8T3N.home.arpa";
         }},
    };
}

// ---------------------------------------------------------------------------
// The channels, with how many events each logs on an ordinary day.

std::vector<ChannelDef> make_channels() {
    // Builds the channel list in the order given. Each add() call takes the name, the events per
    // day, the templates and the first record number.
    std::vector<ChannelDef> v;
    // add() returns a reference to v.back(), which the next push_back may invalidate. Every caller
    // uses it at once, in the same statement or in the block right after, before another channel
    // is added.
    auto add = [&](const char* name, double per_day, std::vector<Template> templates, std::uint64_t first_record) -> ChannelDef& {
        ChannelDef d;
        d.name = name;
        d.per_day = per_day;
        d.templates = std::move(templates);
        d.first_record = first_record;
        v.push_back(std::move(d));
        return v.back();
    };
    // Application, OAlerts, System and Windows PowerShell are given the mask 0x80000000000000
    // here; the other channels set none.
    add("Application", 180, application_templates(), 48211).keywords = 0x80000000000000ull;
    add("ForwardedEvents", 3, forwarded_templates(), 1);
    // Channels with 0 per day and no templates are still listed.
    add("HardwareEvents", 0, {}, 1);
    add("Internet Explorer", 0, {}, 1);
    add("Key Management Service", 0, {}, 1);
    add("Microsoft-Windows-AAD/Operational", 40, small_templates("aad"), 20417);
    add("Microsoft-Windows-AppXDeploymentServer/Operational", 500, appx_templates(), 388104);
    add("Microsoft-Windows-Application-Experience/Program-Telemetry", 3, small_templates("app-experience"), 811);
    add("Microsoft-Windows-Audio/Operational", 10, small_templates("audio"), 5120);
    add("Microsoft-Windows-Bits-Client/Operational", 250, bits_templates(), 71230);
    add("Microsoft-Windows-Bluetooth-BthLEPrepairing/Operational", 2, small_templates("bluetooth"), 318);
    add("Microsoft-Windows-CodeIntegrity/Operational", 60, code_integrity_templates(), 30219);
    add("Microsoft-Windows-DHCPv6-Client/Admin", 2, small_templates("dhcpv6"), 1220);
    // The DNS channel has the second-highest daily count, 1300, and gets burst 4.5; only Task
    // Scheduler and Security also set a burst.
    add("Microsoft-Windows-DNS-Client/Operational", 1300, dns_templates(), 1502113).burst = 4.5;
    add("Microsoft-Windows-DeviceManagement-Enterprise-Diagnostics-Provider/Admin", 8, small_templates("mdm"), 2114);
    add("Microsoft-Windows-DeviceSetupManager/Admin", 6, small_templates("device-setup"), 1710);
    add("Microsoft-Windows-Dhcp-Client/Admin", 2, small_templates("dhcp"), 901);
    add("Microsoft-Windows-Diagnostics-Performance/Operational", 1, diag_perf_templates(), 412);
    add("Microsoft-Windows-GroupPolicy/Operational", 150, group_policy_templates(), 61022);
    add("Microsoft-Windows-HelloForBusiness/Operational", 3, small_templates("hello"), 733);
    add("Microsoft-Windows-Kernel-EventTracing/Analytic", 0, {}, 1);
    {
        // v.back() is the analytic channel just added, so this block must stay directly after that
        // add().
        ChannelDef& d = v.back();
        d.query = false;  // analytic: the Event Log refuses to query or subscribe to it
        d.subscribe = false;
    }
    add("Microsoft-Windows-Kernel-PnP/Configuration", 25, kernel_pnp_templates(), 9117);
    add("Microsoft-Windows-Kernel-Power/Thermal-Operational", 40, small_templates("thermal"), 14406);
    // Listed with a template but 0 per day, matching that template's weight 0.
    add("Microsoft-Windows-Kernel-WHEA/Operational", 0, small_templates("kernel-whea"), 388);
    add("Microsoft-Windows-NetworkProfile/Operational", 12, network_profile_templates(), 4410);
    add("Microsoft-Windows-Ntfs/Operational", 120, ntfs_templates(), 22501);
    {
        // A damaged log: reading stops part way through it, within the first
        // day's events.
        ChannelDef& d = v.back();
        // The block works on v.back(), so it must stay directly after the Ntfs add().
        d.faults.next_error_after = 100;
        d.faults.next_error = 1500;  // ERROR_EVENTLOG_FILE_CORRUPT
    }
    add("Microsoft-Windows-PowerShell/Operational", 120, powershell_operational_templates(), 40377);
    add("Microsoft-Windows-PrintService/Admin", 1, small_templates("print"), 95);
    add("Microsoft-Windows-PushNotification-Platform/Operational", 400, small_templates("push"), 120884);
    add("Microsoft-Windows-Security-Mitigations/KernelMode", 3, small_templates("mitigations"), 240);
    add("Microsoft-Windows-Shell-Core/Operational", 700, shell_core_templates(), 230115);
    add("Microsoft-Windows-SmbClient/Connectivity", 4, smb_templates(), 1133);
    add("Microsoft-Windows-StateRepository/Operational", 900, small_templates("state-repository"), 455012);
    add("Microsoft-Windows-Storage-Storport/Operational", 350, storport_templates(), 102556);
    add("Microsoft-Windows-Store/Operational", 80, small_templates("store"), 33870);
    add("Microsoft-Windows-TaskScheduler/Operational", 1100, task_scheduler_templates(), 311402).burst = 1.4;
    add("Microsoft-Windows-TerminalServices-LocalSessionManager/Operational", 12, lsm_templates(), 2377);
    add("Microsoft-Windows-Time-Service/Operational", 20, time_service_templates(), 6120);
    add("Microsoft-Windows-User Profile Service/Operational", 15, user_profile_templates(), 3381);
    add("Microsoft-Windows-WLAN-AutoConfig/Operational", 40, wlan_templates(), 15540);
    add("Microsoft-Windows-WMI-Activity/Operational", 200, wmi_templates(), 80441);
    add("Microsoft-Windows-Windows Defender/Operational", 25, defender_templates(), 8873);
    add("Microsoft-Windows-Windows Firewall With Advanced Security/ConnectionSecurity", 0, {}, 1);
    add("Microsoft-Windows-Windows Firewall With Advanced Security/Firewall", 60, firewall_templates(), 19872);
    add("Microsoft-Windows-WinRM/Operational", 2, small_templates("winrm"), 511);
    add("Microsoft-Windows-Winlogon/Operational", 30, winlogon_templates(), 7415);
    add("Microsoft-Windows-WindowsUpdateClient/Operational", 20, wu_operational_templates(), 5540);
    add("OAlerts", 0.5, small_templates("oalerts"), 37).keywords = 0x80000000000000ull;
    {
        // Security has the highest daily count, 2400, and is the only channel marked
        // ChannelAccess::Admin; its mask equals SUCCESS in security_templates.
        ChannelDef& d = add("Security", 2400, security_templates(), 2481337);
        d.access = ChannelAccess::Admin;
        d.burst = 2.8;
        d.keywords = 0x8020000000000000ull;
    }
    add("Setup", 2, setup_templates(), 612);
    // System's first_record is 91233; the other channels likewise start from their own
    // first_record.
    add("System", 420, system_templates(), 91233).keywords = 0x80000000000000ull;
    add("Windows PowerShell", 40, powershell_classic_templates(), 3310).keywords = 0x80000000000000ull;
    return v;
}

}  // namespace

// Built on the first call in a function-local static, whose initialisation C++ makes thread-safe;
// every later call returns the same vector, which stays valid for the rest of the program.
const std::vector<ChannelDef>& channels() {
    static const std::vector<ChannelDef> defs = make_channels();
    return defs;
}

}  // namespace quillmar::platform::sim::events::demo
