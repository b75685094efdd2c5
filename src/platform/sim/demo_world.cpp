#include "platform/sim/demo_world.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/sim/demo_random.hpp"
#include "platform/sim/demo_time.hpp"
#include "platform/sim/demo_world_tables.hpp"
#include "platform/sim/machine.hpp"
#include "platform/sim/events/demo_events.hpp"
#include "platform/sim/shell_link.hpp"
#include "platform/sim/text.hpp"

namespace quillmar::platform::sim {

namespace {

using namespace demo;
using ojson = nlohmann::ordered_json;

// The same PC and user that the demo event logs name.
constexpr const char* COMPUTER = events::DEMO_COMPUTER_NAME;
constexpr const char* USER = events::DEMO_USER_NAME;
constexpr const char* USER_SID = events::DEMO_USER_SID;
static_assert(std::string_view(PROFILE).substr(9) == std::string_view(events::DEMO_USER_NAME));

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += A[(v >> 18) & 63];
        out += A[(v >> 12) & 63];
        out += A[(v >> 6) & 63];
        out += A[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
        out += A[(v >> 18) & 63];
        out += A[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? A[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

ojson sz(const std::string& name, const std::string& data) {
    return ojson{{"name", name}, {"type", "REG_SZ"}, {"data", data}};
}
ojson expand_sz(const std::string& name, const std::string& data) {
    return ojson{{"name", name}, {"type", "REG_EXPAND_SZ"}, {"data", data}};
}
ojson dword(const std::string& name, std::uint32_t data) {
    return ojson{{"name", name}, {"type", "REG_DWORD"}, {"data", data}};
}
ojson qword(const std::string& name, std::uint64_t data) {
    return ojson{{"name", name}, {"type", "REG_QWORD"}, {"data", data}};
}
ojson binary(const std::string& name, const std::vector<std::uint8_t>& data) {
    return ojson{{"name", name}, {"type", "REG_BINARY"}, {"data", hex(data)}};
}
ojson multi_sz(const std::string& name, const std::vector<std::string>& data) {
    return ojson{{"name", name}, {"type", "REG_MULTI_SZ"}, {"data", data}};
}

// A StartupApproved record: the first byte says on (even) or off (odd), then
// eleven bytes, the last eight the time it was switched off.
std::vector<std::uint8_t> approved(bool enabled, std::uint64_t when = 0) {
    std::vector<std::uint8_t> b(12, 0);
    b[0] = enabled ? 0x02 : 0x03;
    for (int i = 0; i < 8; ++i) b[4 + i] = static_cast<std::uint8_t>((when >> (8 * i)) & 0xFF);
    return b;
}

struct DemoBuilder {
    ojson registry = ojson::array();
    ojson files = ojson::array();
    ojson services = ojson::array();
    ojson devices = ojson::array();
    DemoLcg rng{0x5EED1234ULL};

    void key(const std::string& path, ojson values = ojson::array()) {
        registry.push_back(ojson{{"key", path}, {"values", std::move(values)}});
    }
    void file(const std::string& path, std::uint64_t size, std::uint64_t created, std::uint64_t modified,
              std::uint64_t accessed) {
        files.push_back(ojson{{"path", path}, {"size", size}, {"created", created}, {"modified", modified},
                              {"accessed", accessed}});
    }
    void file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint64_t created,
                    std::uint64_t modified, std::uint32_t attributes = 0x20) {
        files.push_back(ojson{{"path", path}, {"content_base64", base64(bytes)}, {"created", created},
                              {"modified", modified}, {"accessed", modified}, {"attributes", attributes}});
    }
    void folder(const std::string& path, std::uint64_t created, std::uint32_t attributes = 0x10) {
        files.push_back(ojson{{"path", path}, {"directory", true}, {"created", created}, {"modified", created},
                              {"accessed", created}, {"attributes", attributes}});
    }
    // A program file with believable size and times.
    void program(const std::string& path, std::uint64_t size, std::uint64_t installed) {
        const std::uint64_t last_boot = demo_filetime(2026, 12, 12, 8);
        std::uint64_t modified = installed + rng.below(40) * TICKS_PER_DAY;
        if (modified > last_boot) modified = installed;
        file(path, size, installed, modified, last_boot + rng.below(3600) * TICKS_PER_SECOND);
    }
};

// ---------------------------------------------------------------- environment

ojson environment() {
    const std::string p = PROFILE;
    return ojson{
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"APPDATA", p + "\\AppData\\Roaming"},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
        {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
        {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
        {"COMPUTERNAME", COMPUTER},
        {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
        {"DriverData", "C:\\Windows\\System32\\Drivers\\DriverData"},
        {"HOMEDRIVE", "C:"},
        {"HOMEPATH", "\\Users\\jordan"},
        {"LOCALAPPDATA", p + "\\AppData\\Local"},
        {"LOGONSERVER", std::string("\\\\") + COMPUTER},
        {"NUMBER_OF_PROCESSORS", "16"},
        {"OneDrive", p + "\\OneDrive"},
        {"OS", "Windows_NT"},
        {"Path", "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem;"
                 "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\;C:\\Windows\\System32\\OpenSSH\\;"
                 "C:\\Program Files\\Git\\cmd;C:\\Program Files\\nodejs\\;" +
                     p + "\\AppData\\Local\\Programs\\Python\\Python312\\;" + p +
                     "\\AppData\\Local\\Microsoft\\WindowsApps;" + p +
                     "\\AppData\\Local\\Programs\\Microsoft VS Code\\bin"},
        {"PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC;.PY;.PYW"},
        {"PROCESSOR_ARCHITECTURE", "AMD64"},
        {"PROCESSOR_IDENTIFIER", "Intel64 Family 6 Model 154 Stepping 3, GenuineIntel"},
        {"PROCESSOR_LEVEL", "6"},
        {"PROCESSOR_REVISION", "9a03"},
        {"ProgramData", "C:\\ProgramData"},
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"ProgramW6432", "C:\\Program Files"},
        {"PSModulePath", "C:\\Program Files\\WindowsPowerShell\\Modules;C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules"},
        {"PUBLIC", "C:\\Users\\Public"},
        {"SESSIONNAME", "Console"},
        {"SystemDrive", "C:"},
        {"SystemRoot", "C:\\Windows"},
        {"TEMP", p + "\\AppData\\Local\\Temp"},
        {"TMP", p + "\\AppData\\Local\\Temp"},
        {"USERDOMAIN", COMPUTER},
        {"USERDOMAIN_ROAMINGPROFILE", COMPUTER},
        {"USERNAME", USER},
        {"USERPROFILE", p},
        {"windir", "C:\\Windows"},
    };
}

ojson known_folders() {
    const std::string p = PROFILE;
    return ojson{
        {"Startup", p + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {"CommonStartup", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
        {"LocalAppData", p + "\\AppData\\Local"},
        {"RoamingAppData", p + "\\AppData\\Roaming"},
        {"Documents", p + "\\Documents"},
        {"Downloads", p + "\\Downloads"},
        {"Desktop", p + "\\Desktop"},
        {"Profile", p},
        {"ProgramData", "C:\\ProgramData"},
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramFilesX86", "C:\\Program Files (x86)"},
        {"System", "C:\\Windows\\System32"},
        {"Windows", "C:\\Windows"},
    };
}

// ---------------------------------------------------------------- services

std::string service_path(const char* path) {
    std::string p = path;
    const std::string marker = "__DEFENDER__";
    if (auto at = p.find(marker); at != std::string::npos) p.replace(at, marker.size(), DEFENDER);
    return p;
}

void add_services(DemoBuilder& w) {
    std::uint32_t pid = 1200;
    for (const Svc& s : services()) {
        const std::string type = s.type;
        const bool driver = type == "kernel_driver" || type == "file_system_driver";
        ojson j{{"name", s.name}, {"display_name", s.display}};
        std::uint32_t type_code = 0x10;
        if (type == "share_process") type_code = 0x20;
        if (type == "own_process_interactive") type_code = 0x110;
        if (type == "user_share_instance") type_code = 0xE0;
        if (type == "kernel_driver") type_code = 0x1;
        if (type == "file_system_driver") type_code = 0x2;
        j["type"] = type_code;
        j["state"] = s.running ? "running" : "stopped";
        j["start_type"] = s.start;
        if (s.running && !driver) {
            pid += 4 + 4 * w.rng.below(180);
            j["pid"] = pid;
        }
        j["error_control"] = std::string(s.start) == "boot" ? 3 : 1;
        j["binary_path"] = s.path == nullptr ? ojson(nullptr) : ojson(service_path(s.path));
        if (driver) {
            j["account"] = nullptr;
        } else if (s.account == nullptr) {
            j["account"] = "";
        } else {
            j["account"] = s.account;
        }
        if (s.group[0] != '\0') j["load_order_group"] = s.group;
        if (std::string(s.name) == "Spooler") j["dependencies"] = ojson::array({"RPCSS", "http"});
        if (std::string(s.name) == "LanmanWorkstation") j["dependencies"] = ojson::array({"Bowser", "MRxSmb20", "NSI"});
        if (std::string(s.name) == "Dnscache") j["dependencies"] = ojson::array({"nsi", "Tdx"});
        w.services.push_back(j);

        // The manager keeps each service's configuration in the registry too.
        ojson values = ojson::array();
        if (s.path != nullptr) values.push_back(expand_sz("ImagePath", service_path(s.path)));
        values.push_back(sz("DisplayName", s.display));
        values.push_back(dword("ErrorControl", j["error_control"].get<std::uint32_t>()));
        const std::string start = s.start;
        const std::uint32_t start_code = start == "boot" ? 0 : start == "system" ? 1 : start == "auto" ? 2
                                         : start == "demand"                    ? 3
                                                                                : 4;
        values.push_back(dword("Start", start_code));
        values.push_back(dword("Type", type_code));
        if (!driver && s.account != nullptr) values.push_back(sz("ObjectName", s.account));
        if (s.group[0] != '\0') values.push_back(sz("Group", s.group));
        w.key(std::string("HKLM\\SYSTEM\\CurrentControlSet\\Services\\") + s.name, std::move(values));
    }
}

// ---------------------------------------------------------------- devices

void add_devices(DemoBuilder& w) {
    const std::vector<Dev> devs = devices();
    std::map<std::string, int> class_counts;
    for (const Dev& d : devs) {
        ojson props = ojson::object();
        if (!d.desc.empty()) props["DeviceDesc"] = d.desc;
        props["HardwareID"] = ojson::array({d.id.substr(0, d.id.rfind('\\'))});
        if (!d.friendly.empty()) props["FriendlyName"] = d.friendly;
        if (!d.mfg.empty()) props["Mfg"] = d.mfg;
        if (!d.service.empty()) props["Service"] = d.service;
        if (d.cls != nullptr) {
            props["Class"] = d.cls->name;
            props["ClassGUID"] = d.cls->guid;
            // Each installed driver has its key under the class, with provider, version and date.
            const int n = class_counts[d.cls->guid]++;
            const std::string driver_key = fmt::format("{}\\{:04}", d.cls->guid, n);
            props["Driver"] = driver_key;
            w.key("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver_key,
                  ojson::array({sz("DriverDesc", d.desc), sz("ProviderName", d.provider),
                                sz("DriverVersion", d.version), sz("DriverDate", d.date),
                                binary("DriverDateData", std::vector<std::uint8_t>{0x00, 0x80, 0x8C, 0xA3, 0xC5, 0x94, 0xC6, 0x01}),
                                sz("InfPath", fmt::format("oem{}.inf", 10 + n)),
                                sz("MatchingDeviceId", props["HardwareID"][0].get<std::string>())}));
        }
        ojson j{{"instance_id", d.id}};
        if (d.cls != nullptr) j["class_guid"] = d.cls->guid;
        if (!d.present) j["present"] = false;
        if (d.problem != 0) j["problem"] = d.problem;
        j["properties"] = props;
        w.devices.push_back(j);
    }
}

// ---------------------------------------------------------------- installed software

void add_software(DemoBuilder& w) {
    const std::vector<App> apps = installed_programs();
    const std::string roots[] = {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                 "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                 "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
    for (const App& a : apps) {
        ojson v = ojson::array();
        if (a.key == "KeePassPasswordSafe2_is1") {
            v.push_back(sz("DisplayName", "  " + a.name + " "));  // stored with stray blanks
        } else {
            v.push_back(sz("DisplayName", a.name));
        }
        if (!a.version.empty()) v.push_back(sz("DisplayVersion", a.version));
        if (!a.publisher.empty()) v.push_back(sz("Publisher", a.publisher));
        if (a.key == "Docker Desktop") {
            v.push_back(dword("InstallDate", 20241208));  // a program that wrote the date as a number
        } else if (!a.date.empty()) {
            v.push_back(sz("InstallDate", a.date));
        }
        if (!a.location.empty()) {
            v.push_back(a.location.find('%') != std::string::npos ? expand_sz("InstallLocation", a.location)
                                                                  : sz("InstallLocation", a.location));
        }
        if (!a.uninstall.empty()) v.push_back(sz("UninstallString", a.uninstall));
        if (a.uninstall.rfind("MsiExec", 0) == 0) {
            v.push_back(dword("NoModify", 1));
            v.push_back(dword("WindowsInstaller", 1));
        }
        if (a.size_kb != 0) v.push_back(dword("EstimatedSize", a.size_kb));
        v.push_back(dword("VersionMajor", static_cast<std::uint32_t>(std::atoi(a.version.c_str()))));
        w.key(roots[a.root] + "\\" + a.key, std::move(v));
    }
    // Entries Windows keeps without a display name.
    for (const char* k : {"AddressBook", "Connection Manager", "DirectDrawEx", "Fontcore", "IE40", "IE4Data",
                          "IE5BAKEX", "IEData", "MobileOptionPack", "SchedulingAgent", "WIC"}) {
        ojson v = ojson::array();
        if (std::string(k) == "Connection Manager") v.push_back(dword("SystemComponent", 1));
        w.key(roots[0] + "\\" + k, std::move(v));
        w.key(roots[1] + "\\" + k, ojson::array());
    }
}

// ---------------------------------------------------------------- start-up entries and their files

void add_startup(DemoBuilder& w) {
    const std::string p = PROFILE;
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string approved_base = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
    const std::uint64_t installed = demo_filetime(2024, 9, 14, 10, 12, 44);

    w.key("HKCU\\" + run,
          ojson::array({sz("OneDrive", "\"" + p + "\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe\" /background"),
                        sz("Spotify", p + "\\AppData\\Roaming\\Spotify\\Spotify.exe --autostart --minimized"),
                        sz("Discord", "\"" + p + "\\AppData\\Local\\Discord\\Update.exe\" --processStart Discord.exe"),
                        sz("MicrosoftEdgeAutoLaunch_5E1C9A2D0F3B4E6A8C7D9B1A2E3F4C5D",
                           "\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" --no-startup-window --win-session-start"),
                        expand_sz("Zoom", "\"%APPDATA%\\Zoom\\bin\\Zoom.exe\" --autostart"),
                        sz("Steam", "\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent")}));
    w.key("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
          ojson::array({expand_sz("SecurityHealth", "%windir%\\system32\\SecurityHealthSystray.exe"),
                        sz("RtkAudUService", "\"C:\\Windows\\System32\\RtkAudUService64.exe\" -background"),
                        sz("ContosoSync", "\"C:\\Program Files\\Contoso\\Sync\\ContosoSync.exe\" --tray --server https://jordan:Winter2024!@sync.contoso.example/api"),
                        sz("LogiOptionsPlus", "C:\\Program Files\\LogiOptionsPlus\\logioptionsplus_agent.exe /minimized"),
                        dword("IgfxTrayCount", 2)}));
    w.key("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
          ojson::array({sz("Uninstall 23.184.0904.0001",
                           "C:\\Windows\\system32\\cmd.exe /q /c rmdir /s /q \"" + p +
                               "\\AppData\\Local\\Microsoft\\OneDrive\\23.184.0904.0001\"")}));
    w.key("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
          ojson::array({sz("Delete Cached Update Binary",
                           "C:\\Windows\\system32\\cmd.exe /q /c del /q \"C:\\Program Files\\Microsoft OneDrive\\Update\\OneDriveSetup.exe\"")}));
    w.key("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
          ojson::array({sz("SunJavaUpdateSched", "\"C:\\Program Files (x86)\\Common Files\\Java\\Java Update\\jusched.exe\""),
                        sz("TeamViewer", "\"C:\\Program Files (x86)\\TeamViewer\\TeamViewer.exe\" --minimize"),
                        binary("AdobeAAMUpdater-1.0", {0x01, 0x00})}));
    w.key("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");

    // StartupApproved: Spotify was switched off in Task Manager.
    w.key("HKCU\\" + approved_base + "\\Run",
          ojson::array({binary("OneDrive", approved(true)), binary("Spotify", approved(false, demo_filetime(2026, 10, 2, 18, 41, 7))),
                        binary("Discord", approved(true)), binary("Zoom", approved(true)),
                        binary("Steam", approved(true))}));
    w.key("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
          ojson::array({binary("SecurityHealth", {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                        binary("RtkAudUService", approved(true)), binary("ContosoSync", approved(true))}));
    w.key("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32",
          ojson::array({binary("SunJavaUpdateSched", approved(true)), binary("TeamViewer", approved(true))}));
    w.key("HKCU\\" + approved_base + "\\StartupFolder",
          ojson::array({binary("Greenshot.lnk", approved(true)), binary("Everything.lnk", approved(true))}));
    w.key("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder",
          ojson::array({binary("Acme Agent.LNK", approved(true))}));

    w.key("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
          ojson::array({dword("AutoRestartShell", 1), sz("Background", "0 0 0"), sz("CachedLogonsCount", "10"),
                        sz("DebugServerCommand", "no"), sz("DefaultDomainName", ""), sz("DefaultUserName", USER),
                        dword("DisableBackButton", 1), dword("EnableSIHostIntegration", 1),
                        dword("ForceUnlockLogon", 0), sz("LegalNoticeCaption", ""), sz("LegalNoticeText", ""),
                        dword("PasswordExpiryWarning", 5), sz("PowerdownAfterShutdown", "0"),
                        sz("PreCreateKnownFolders", "{A520A1A4-1780-4FF6-BD18-167343C5AF16}"),
                        sz("ReportBootOk", "1"), sz("Shell", "explorer.exe"), dword("ShellCritical", 0),
                        sz("ShellInfrastructure", "sihost.exe"), sz("SiHostCritical", "0"),
                        sz("SiHostReadyTimeOut", "0"), sz("SiHostRestartCountLimit", "0"),
                        sz("SiHostRestartTimeGap", "0"), sz("Userinit", "C:\\Windows\\system32\\userinit.exe,"),
                        sz("VMApplet", "SystemPropertiesPerformance.exe /pagefile"), sz("WinStationsDisabled", "0"),
                        dword("scremoveoption", 0), dword("DisableCAD", 1), qword("LastLogOffEndTimePerfCounter", 2118836044ULL),
                        dword("ShutdownFlags", 0x80000027)}));

    // The program files the entries start.
    w.program(p + "\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe", 4158312, demo_filetime(2026, 11, 20, 3, 14, 2));
    w.program(p + "\\AppData\\Roaming\\Spotify\\Spotify.exe", 25413072, demo_filetime(2026, 12, 1, 19, 2, 51));
    w.program(p + "\\AppData\\Local\\Discord\\Update.exe", 1538440, demo_filetime(2025, 3, 18, 21, 7, 30));
    w.program("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe", 4188688, demo_filetime(2026, 12, 10, 4, 30, 0));
    w.program(p + "\\AppData\\Roaming\\Zoom\\bin\\Zoom.exe", 453896, demo_filetime(2026, 12, 10, 16, 45, 12));
    w.program("C:\\Program Files (x86)\\Steam\\steam.exe", 4373352, demo_filetime(2026, 12, 5, 22, 10, 40));
    w.program("C:\\Windows\\System32\\SecurityHealthSystray.exe", 84312, demo_filetime(2024, 4, 1, 7, 0, 0));
    w.program("C:\\Windows\\System32\\RtkAudUService64.exe", 1324664, installed);
    w.program("C:\\Program Files\\Contoso\\Sync\\ContosoSync.exe", 9287416, demo_filetime(2024, 6, 3, 14, 20, 5));
    w.program("C:\\Program Files\\LogiOptionsPlus\\logioptionsplus_agent.exe", 31250432, demo_filetime(2026, 11, 18, 11, 2, 0));
    w.program("C:\\Program Files (x86)\\Common Files\\Java\\Java Update\\jusched.exe", 645616, demo_filetime(2025, 10, 22, 9, 0, 0));
    w.program("C:\\Program Files (x86)\\TeamViewer\\TeamViewer.exe", 78542344, demo_filetime(2026, 11, 26, 15, 30, 0));
    w.program("C:\\Windows\\System32\\userinit.exe", 40960, demo_filetime(2024, 4, 1, 7, 0, 0));
    w.program("C:\\Windows\\explorer.exe", 5613360, demo_filetime(2026, 11, 12, 2, 0, 0));
    w.program("C:\\Windows\\System32\\cmd.exe", 323584, demo_filetime(2024, 4, 1, 7, 0, 0));
    w.program("C:\\Program Files\\Everything\\Everything.exe", 2274304, demo_filetime(2023, 8, 2, 10, 0, 0));
    w.program("C:\\Program Files\\Greenshot\\Greenshot.exe", 586240, demo_filetime(2023, 1, 10, 12, 0, 0));
    w.program("C:\\Program Files\\Acme\\Agent\\acmeagent.exe", 12582912, demo_filetime(2024, 9, 20, 8, 30, 0));
    w.program("C:\\Program Files\\Contoso\\Backup\\agent.exe", 7340032, demo_filetime(2024, 2, 11, 9, 15, 0));

    // The start-up folders, with shell links built as the shell writes them.
    const std::string user_startup = p + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    const std::string common_startup = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";
    w.folder(user_startup, demo_filetime(2024, 3, 2, 11, 0, 0), 0x11);
    w.folder(common_startup, demo_filetime(2024, 3, 2, 10, 55, 0), 0x11);
    auto link = [&](const std::string& at, ShellLinkSpec spec, std::uint64_t when) {
        w.file_bytes(at, build_shell_link(spec), when, when);
    };
    link(user_startup + "\\Everything.lnk",
         ShellLinkSpec{u"C:\\Program Files\\Everything\\Everything.exe", u"", u"", false, u"-startup",
                       u"C:\\Program Files\\Everything", 2274304, demo_filetime(2023, 8, 2, 10, 0, 0)},
         demo_filetime(2024, 3, 9, 17, 21, 4));
    link(user_startup + "\\Greenshot.lnk",
         ShellLinkSpec{u"C:\\Program Files\\Greenshot\\Greenshot.exe", u"", u"", true, u"", u"C:\\Program Files\\Greenshot",
                       586240, demo_filetime(2023, 1, 10, 12, 0, 0)},
         demo_filetime(2024, 3, 9, 17, 25, 40));
    link(user_startup + "\\Team launcher.lnk",
         ShellLinkSpec{u"", u"\\\\FILESRV01\\tools", u"launcher\\launcher.exe", false, u"", u"", 0, demo_filetime(2022, 5, 1, 9)},
         demo_filetime(2024, 5, 14, 8, 2, 0));
    w.file_bytes(user_startup + "\\map-drives.bat",
                 [] {
                     const std::string text = "@echo off\r\nnet use S: \\\\FILESRV01\\shared /persistent:no\r\n";
                     return std::vector<std::uint8_t>(text.begin(), text.end());
                 }(),
                 demo_filetime(2024, 5, 14, 8, 5, 0), demo_filetime(2025, 1, 8, 9, 12, 0));
    w.file_bytes(user_startup + "\\notes.txt",
                 [] {
                     const std::string text = "Greenshot hotkey: PrtScn\r\n";
                     return std::vector<std::uint8_t>(text.begin(), text.end());
                 }(),
                 demo_filetime(2024, 3, 9, 17, 30, 0), demo_filetime(2024, 3, 9, 17, 30, 0));
    const std::string ini = "\r\n[.ShellClassInfo]\r\nLocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21787\r\n";
    w.file_bytes(user_startup + "\\desktop.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()), demo_filetime(2024, 3, 2, 11, 0, 0),
                 demo_filetime(2024, 3, 2, 11, 0, 0), 0x26);
    w.folder(user_startup + "\\Old", demo_filetime(2024, 8, 1, 12, 0, 0));
    link(common_startup + "\\Acme Agent.LNK",
         ShellLinkSpec{u"C:\\Program Files\\Acme\\Agent\\acmeagent.exe", u"", u"", false, u"--background", u"", 12582912,
                       demo_filetime(2024, 9, 20, 8, 30, 0)},
         demo_filetime(2024, 9, 20, 8, 31, 0));
    w.file_bytes(common_startup + "\\desktop.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()),
                 demo_filetime(2024, 3, 2, 10, 55, 0), demo_filetime(2024, 3, 2, 10, 55, 0), 0x26);

    // Usual folders of the profile.
    for (const char* f : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", "OneDrive",
                          "AppData\\Local\\Temp", "AppData\\Local\\Programs"}) {
        w.folder(p + "\\" + f, demo_filetime(2024, 3, 2, 11, 0, 0));
    }
}

// ---------------------------------------------------------------- scheduled tasks

ojson task(const std::string& name, const char* state, double last_hours, double next_hours, std::int64_t result,
           bool hidden = false) {
    ojson t{{"name", name}, {"state", state}};
    if (std::string(state) == "disabled") t["enabled"] = false;
    if (hidden) t["hidden"] = true;
    // A NaN-free convention: 0 means "never", other values count hours from now.
    if (last_hours == 0) {
        t["last_run_time"] = 36494.0;  // the service's "never run" date
    } else {
        t["last_run_time"] = ojson{{"seconds_from_now", static_cast<std::int64_t>(last_hours * 3600)}};
    }
    if (next_hours == 0) {
        t["next_run_time"] = 0.0;
    } else {
        t["next_run_time"] = ojson{{"seconds_from_now", static_cast<std::int64_t>(next_hours * 3600)}};
    }
    t["last_result"] = fmt::format("0x{:X}", static_cast<std::uint32_t>(result));
    return t;
}

ojson folder(const std::string& name, ojson tasks, ojson folders = ojson::array()) {
    return ojson{{"name", name}, {"tasks", std::move(tasks)}, {"folders", std::move(folders)}};
}

ojson tasks_tree() {
    const std::string sid = USER_SID;
    ojson root_tasks = ojson::array({
        task("Adobe Acrobat Update Task", "ready", -5.2, 2.8, 0),
        task("GoogleUpdateTaskMachineCore{9C1E2A4B-7D3F-4E6A-8B0C-1D2E3F4A5B6C}", "ready", -20.5, 3.5, 0),
        task("GoogleUpdateTaskMachineUA{3F2E1D0C-9B8A-4765-A4B3-C2D1E0F9A8B7}", "ready", -0.6, 0.4, 0),
        task("MicrosoftEdgeUpdateTaskMachineCore{5B4A3C2D-1E0F-4A9B-8C7D-6E5F4A3B2C1D}", "ready", -19.8, 4.2, 0),
        task("MicrosoftEdgeUpdateTaskMachineUA{7E6D5C4B-3A2F-41E0-9D8C-7B6A5F4E3D2C}", "ready", -0.3, 0.7, 0),
        task("NvTmRep_CrashReport1_{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}", "ready", -11.0, 13.0, 0, true),
        task("NvTmRep_CrashReport2_{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}", "ready", -5.0, 19.0, 0, true),
        task("OneDrive Reporting Task-" + sid, "ready", -9.7, 14.3, 0),
        task("OneDrive Standalone Update Task-" + sid, "ready", -16.1, 7.9, 0),
        task("OneDrive Startup Task-" + sid, "ready", -26.0, 0, 0),
        task("ZoomUpdateTaskUser-" + sid, "ready", -30.0, 18.0, 0x80070002),
        task("Contoso Backup Nightly", "running", -0.2, 23.8, 0x41301),
    });
    ojson office = folder("Office", ojson::array({
        task("Office Automatic Updates 2.0", "ready", -27.3, 20.7, 0),
        task("Office ClickToRun Service Monitor", "ready", -22.9, 1.1, 0),
        task("Office Feature Updates", "ready", -3.4, 20.6, 0),
        task("Office Feature Updates Logon", "ready", -26.0, 0, 0),
        task("Office Performance Monitor", "ready", -0.8, 0, 0),
        task("OfficeTelemetryAgentFallBack2016", "disabled", 0, 0, 0x41303),
        task("OfficeTelemetryAgentLogOn2016", "disabled", 0, 0, 0x41303),
    }));
    ojson windows_folders = ojson::array({
        folder("Application Experience", ojson::array({
            task("MareBackup", "ready", -50.0, 118.0, 0),
            task("Microsoft Compatibility Appraiser", "ready", -14.2, 9.8, 0),
            task("PcaPatchDbTask", "ready", -40.1, 127.9, 0),
            task("SdbinstMergeDbTask", "ready", -26.0, 0, 0),
            task("StartupAppTask", "ready", -25.9, 0, 0),
        })),
        folder("AppxDeploymentClient", ojson::array({task("Pre-staged app cleanup", "disabled", 0, 0, 0x41303, true)})),
        folder("Autochk", ojson::array({task("Proxy", "ready", -74.0, 0, 0, true)})),
        folder("BitLocker", ojson::array({
            task("BitLocker Encrypt All Drives", "ready", 0, 0, 0x41303),
            task("BitLocker MDM policy Refresh", "ready", 0, 0, 0x41303),
        })),
        folder("Bluetooth", ojson::array({task("UninstallDeviceTask", "ready", -313.0, 0, 0, true)})),
        folder("CertificateServicesClient", ojson::array({
            task("AikCertEnrollTask", "ready", 0, 0, 0x41303, true),
            task("UserTask-Roam", "ready", -25.9, 0, 0, true),
        })),
        folder("Chkdsk", ojson::array({
            task("ProactiveScan", "ready", -101.0, 67.0, 0, true),
            task("SyspartRepair", "ready", 0, 0, 0x41303, true),
        })),
        folder("Customer Experience Improvement Program", ojson::array({
            task("Consolidator", "ready", -3.1, 2.9, 0),
            task("UsbCeip", "ready", -60.0, 108.0, 0, true),
        })),
        folder("Defrag", ojson::array({task("ScheduledDefrag", "ready", -122.0, 46.0, 0)})),
        folder("Device Information", ojson::array({
            task("Device", "ready", -8.3, 15.7, 0),
            task("Device User", "ready", -8.3, 15.7, 0),
        })),
        folder("DiskCleanup", ojson::array({task("SilentCleanup", "ready", -98.0, 0, 0x800710E0)})),
        folder("DiskDiagnostic", ojson::array({
            task("Microsoft-Windows-DiskDiagnosticDataCollector", "ready", 0, 0, 0x41303),
        })),
        folder("Feedback", ojson::array(), ojson::array({
            folder("Siuf", ojson::array({
                task("DmClient", "ready", -44.0, 0, 0),
                task("DmClientOnScenarioDownload", "ready", -44.0, 0, 0),
            })),
        })),
        folder("Flighting", ojson::array(), ojson::array({
            folder("FeatureConfig", ojson::array({
                task("ReconcileFeatures", "ready", -0.9, 0, 0),
                task("UsageDataFlushing", "ready", -0.4, 0, 0),
                task("UsageDataReporting", "ready", -4.6, 0, 0),
            })),
            folder("OneSettings", ojson::array({task("RefreshCache", "ready", -12.0, 12.0, 0)})),
        })),
        folder("Location", ojson::array({
            task("Notifications", "ready", 0, 0, 0x41303),
            task("WindowsActionDialog", "ready", 0, 0, 0x41303),
        })),
        folder("Maintenance", ojson::array({task("WinSAT", "ready", -313.0, 0, 0)})),
        folder("Management", ojson::array(), ojson::array({
            folder("Provisioning", ojson::array({
                task("Cellular", "ready", 0, 0, 0x41303, true),
                task("Logon", "ready", -26.0, 0, 0, true),
            })),
        })),
        folder("MemoryDiagnostic", ojson::array({
            task("ProcessMemoryDiagnosticEvents", "ready", 0, 0, 0x41303),
            task("RunFullMemoryDiagnostic", "ready", 0, 0, 0x41303),
        })),
        folder("Power Efficiency Diagnostics", ojson::array({task("AnalyzeSystem", "ready", -150.0, 18.0, 0)})),
        folder("Registry", ojson::array({task("RegIdleBackup", "ready", -75.0, 0, 0, true)})),
        folder("RemoteAssistance", ojson::array({task("RemoteAssistanceTask", "ready", -26.0, 0, 0)})),
        folder("Servicing", ojson::array({task("StartComponentCleanup", "ready", -170.0, 0, 0)})),
        folder("SharedPC", ojson::array({task("Account Cleanup", "disabled", 0, 0, 0x41303)})),
        folder("Shell", ojson::array({
            task("FamilySafetyMonitor", "ready", -26.0, 0, 0),
            task("FamilySafetyRefreshTask", "ready", -26.0, 0, 0),
            task("IndexerAutomaticMaintenance", "ready", -73.0, 0, 0),
        })),
        folder("SoftwareProtectionPlatform", ojson::array({
            task("SvcRestartTask", "ready", -2.0, 166.0, 0x40010004, true),
            task("SvcRestartTaskLogon", "ready", -26.0, 0, 0x40010004, true),
            task("SvcRestartTaskNetwork", "ready", -26.0, 0, 0x40010004, true),
        })),
        folder("Time Synchronization", ojson::array({
            task("ForceSynchronizeTime", "ready", 0, 0, 0x41303),
            task("SynchronizeTime", "ready", -121.0, 47.0, 0),
        })),
        folder("UpdateOrchestrator", ojson::array({
            task("Report policies", "ready", -18.0, 6.0, 0),
            task("Schedule Maintenance Work", "disabled", 0, 0, 0x41303),
            task("Schedule Scan", "ready", -7.0, 17.0, 0),
            task("Schedule Scan Static Task", "ready", -26.0, 0, 0),
            task("USO_UxBroker", "ready", -3.0, 21.0, 0),
        })),
        folder("WDI", ojson::array({task("ResolutionHost", "ready", -31.0, 0, 0)})),
        folder("Windows Defender", ojson::array({
            task("Windows Defender Cache Maintenance", "ready", -20.0, 4.0, 0),
            task("Windows Defender Cleanup", "ready", -20.0, 4.0, 0),
            task("Windows Defender Scheduled Scan", "ready", -12.5, 11.5, 0),
            task("Windows Defender Verification", "ready", -44.0, 124.0, 1),
        })),
        folder("Windows Error Reporting", ojson::array({task("QueueReporting", "ready", -5.5, 18.5, 0)})),
        folder("WindowsUpdate", ojson::array({task("Scheduled Start", "ready", -6.0, 0.5, 0)})),
        folder("Wininet", ojson::array({task("CacheTask", "running", -26.0, 0, 0x41301)})),
        folder("Work Folders", ojson::array({
            task("Work Folders Logon Synchronization", "ready", 0, 0, 0x41303),
            task("Work Folders Maintenance Work", "ready", -23.0, 1.0, 0),
        })),
        folder("Ras", ojson::array()),
    });
    ojson microsoft = folder("Microsoft", ojson::array(), ojson::array({
        office,
        folder("Windows", ojson::array(), windows_folders),
        folder("XblGameSave", ojson::array({task("XblGameSaveTask", "ready", -49.0, 0, 0)})),
    }));
    return ojson{{"tasks", root_tasks},
                 {"folders", ojson::array({
                      microsoft,
                      folder("Mozilla", ojson::array({
                          task("Firefox Background Update 308046B0AF4A39CB", "ready", -2.5, 4.5, 0),
                          task("Firefox Default Browser Agent 308046B0AF4A39CB", "queued", -23.0, 1.0, 0),
                      })),
                      folder("Contoso", ojson::array({task("Sync Health Check", "ready", -1.0, 0.5, 0x8004131F)})),
                  })}};
}

// ---------------------------------------------------------------- message table

ojson message_table() {
    ojson out = ojson::object();
    for (const auto& [code, text] : demo::messages()) out[code] = std::string(text) + "\r\n";
    return out;
}

}  // namespace

std::string generate_demo_world_text() {
    DemoBuilder w;
    add_services(w);
    add_devices(w);
    add_software(w);
    add_startup(w);

    // The hives' usual upper keys, so a browse of the registry looks familiar.
    w.key("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
          ojson::array({sz("ProductName", "Windows 10 Pro"), sz("DisplayVersion", "24H2"), sz("EditionID", "Professional"),
                        sz("CurrentBuild", "26100"), sz("CurrentBuildNumber", "26100"), dword("UBR", 2605),
                        sz("InstallationType", "Client"), sz("RegisteredOwner", USER),
                        expand_sz("SystemRoot", "C:\\WINDOWS"), dword("CurrentMajorVersionNumber", 10),
                        dword("CurrentMinorVersionNumber", 0), dword("InstallDate", 1709377200)}));
    w.key("HKLM\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", ojson::array({sz("ComputerName", COMPUTER)}));
    w.key("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
          ojson::array({expand_sz("ComSpec", "%SystemRoot%\\system32\\cmd.exe"), sz("NUMBER_OF_PROCESSORS", "16"),
                        sz("OS", "Windows_NT"),
                        expand_sz("Path", "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;C:\\Program Files\\Git\\cmd;C:\\Program Files\\nodejs\\"),
                        sz("PROCESSOR_ARCHITECTURE", "AMD64"), expand_sz("TEMP", "%SystemRoot%\\TEMP"),
                        expand_sz("TMP", "%SystemRoot%\\TEMP"), sz("windir", "%SystemRoot%")}));
    w.key("HKCU\\Environment", ojson::array({expand_sz("OneDrive", std::string(PROFILE) + "\\OneDrive"),
                                             expand_sz("TEMP", "%USERPROFILE%\\AppData\\Local\\Temp"),
                                             expand_sz("TMP", "%USERPROFILE%\\AppData\\Local\\Temp"),
                                             multi_sz("QuillmarDemo", {"one", "two"})}));
    w.key("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
          ojson::array({sz("Startup", std::string(PROFILE) + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup")}));

    ojson world = ojson::object();
    world["format"] = 1;
    world["computer_name"] = COMPUTER;
    world["environment"] = environment();
    world["known_folders"] = known_folders();
    world["drives"] = ojson{{"C", "fixed"}, {"D", "cdrom"}, {"E", "removable"}, {"S", "remote"}};
    world["registry"] = std::move(w.registry);
    world["services"] = std::move(w.services);
    world["devices"] = std::move(w.devices);
    world["tasks"] = tasks_tree();
    world["files"] = std::move(w.files);
    world["messages"] = message_table();
    world["faults"] = ojson::array({
        // A standard user may not look into the update orchestrator's tasks.
        ojson{{"call", "GetTasks"}, {"target", "\\Microsoft\\Windows\\UpdateOrchestrator"}, {"error", "0x80070005"}},
        // Nor read the configuration of the protected threat-protection service.
        ojson{{"call", "OpenServiceW"}, {"target", "Sense"}, {"error", 5}},
        // A software device whose node has gone away between listing and asking.
        ojson{{"call", "CM_Get_DevNode_Status"}, {"target", "SWD\\MSDAS\\{5C2A8E94-7B31-4F6D-A0E2-9C8B7D6E5F4A}"},
              {"error", 0x0D}},
    });
    return world.dump(1);
}

Status generate_demo_world(const std::filesystem::path& machine_folder) {
    std::error_code ec;
    std::filesystem::create_directories(machine_folder, ec);
    if (ec) return fail(fmt::format("cannot create {}", machine_folder.string()), Error(ec.message()));
    const std::string text = generate_demo_world_text();
    const auto file = machine_folder / WORLD_FILE_NAME;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("cannot write {}", file.string()), Error::last_os());
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto err = Error::last_os();
            ::close(fd);
            return fail(fmt::format("cannot write {}", file.string()), err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(fmt::format("cannot write {}", file.string()), Error::last_os());
    return {};
}

}  // namespace quillmar::platform::sim
