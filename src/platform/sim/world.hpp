#pragma once
// The world file of a simulated machine, read once into an immutable model.
//
// world.json is one JSON object:
//   "format": 1
//   "computer_name": text
//   "environment": {"NAME": "value", ...}           names ignore case
//   "known_folders": {"Startup": path, "CommonStartup": path, ...}
//   "drives": {"C": "fixed" | "removable" | "remote" | "cdrom" | "ramdisk", ...}
//   "registry": [{"key": "HKLM\\SOFTWARE\\...", "values": [value, ...]}, ...]
//       value: {"name": text, "type": "REG_SZ" | ... | number, "data": ...,
//               "raw_hex": "0a00..." (exact bytes instead of data)}
//       data: text (REG_SZ, REG_EXPAND_SZ), list of texts (REG_MULTI_SZ),
//             number (REG_DWORD, REG_QWORD), hex text (REG_BINARY, others)
//   "services": [{"name", "display_name", "type", "state", "start_type", "pid",
//                 "binary_path", "account" (null = none), "error_control",
//                 "load_order_group", "dependencies": [..]}, ...]
//   "services_page_limit": most entries one EnumServicesStatusExW call returns
//   "devices": [{"instance_id", "class_guid", "present", "problem", "status",
//                "properties": {"DeviceDesc": text, "HardwareID": [..], ...}}]
//   "tasks": {"tasks": [task, ...], "folders": [{"name", "tasks", "folders"}]}
//       task: {"name", "state", "enabled", "hidden", "last_run_time",
//              "next_run_time", "last_result"}; a run time is an OLE date
//              (number), local wall-clock text "2026-01-02T03:04:05", or
//              {"seconds_from_now": n}
//   "files": [{"path": "C:\\...", "directory": bool, "size", "created",
//              "accessed", "modified", "attributes", "content_base64"}]
//       a time is FILETIME ticks (number) or RFC 3339 text (UTC without a zone)
//   "messages": {"0x80070005": "Access is denied.\r\n", ...}
//   "faults": [{"call", "target", "index", "property", "value", "error",
//               "times", "size", "null_object"}]
//       call and what target/index/property/value match:
//         RegOpenKeyExW (full key path, after the 32-bit view is applied),
//         RegEnumKeyExW / RegEnumValueW (key path, index),
//         RegQueryValueExW (key path, value name);
//         OpenSCManagerW, EnumServicesStatusExW, OpenServiceW (name),
//         QueryServiceConfigW (service name);
//         SetupDiGetClassDevsW, SetupDiEnumDeviceInfo (instance id, index),
//         SetupDiGetDeviceInstanceIdW (instance id),
//         SetupDiGetDeviceRegistryPropertyW (instance id, property),
//         CM_Get_DevNode_Status (instance id, error is a CONFIGRET);
//         CoInitializeEx, CoCreateInstance (null_object: S_OK with nothing),
//         Connect, GetFolder (path), GetTasks / GetFolders (folder path),
//         Tasks.get_Count / Folders.get_Count (folder path),
//         Tasks.get_Item / Folders.get_Item (folder path, 1-based index),
//         get_Name, get_Path, get_State, get_Enabled, get_Definition,
//         get_Settings, get_Hidden, get_LastRunTime, get_NextRunTime,
//         get_LastTaskResult (task path);
//         ExpandEnvironmentStringsW (source text), GetDriveTypeW (root, error
//         is the drive type), SHGetKnownFolderPath (folder name),
//         GetFileAttributesExW (path), FindFirstFileW (folder),
//         FindNextFileW (folder, entry index), read_whole_file (path).
//       With ERROR_MORE_DATA or ERROR_INSUFFICIENT_BUFFER, "size" is the size reported.
// A section that is missing makes its interface fail as Windows fails when
// that part of the system is unavailable; a section present but empty is an
// empty table.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/win_types.hpp"

namespace quillmar::platform::sim {

struct RegValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

struct RegKeyNode {
    std::u16string name;
    std::vector<RegValue> values;                        // in written order
    std::vector<std::unique_ptr<RegKeyNode>> subkeys;    // by upper-cased name
    FILETIME last_write{};

    const RegKeyNode* child(std::u16string_view name) const noexcept;
    const RegValue* value(std::u16string_view name) const noexcept;
};

struct Service {
    std::u16string name;
    std::u16string display_name;
    DWORD type = 0x10;
    DWORD state = 1;
    DWORD start_type = 3;
    DWORD error_control = 1;
    DWORD pid = 0;
    DWORD controls_accepted = 0;
    DWORD exit_code = 0;
    DWORD tag_id = 0;
    std::optional<std::u16string> binary_path;
    std::optional<std::u16string> account;
    std::u16string load_order_group;
    std::vector<std::u16string> dependencies;
};

struct DeviceProperty {
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

struct Device {
    std::u16string instance_id;
    GUID class_guid{};
    bool present = true;
    DWORD status = 0;   // DN_* bits
    DWORD problem = 0;  // CM_PROB_* number, 0 when none
    std::map<DWORD, DeviceProperty> properties;
};

struct Task {
    std::u16string name;
    std::u16string path;
    std::int32_t state = 3;
    bool enabled = true;
    bool hidden = false;
    double last_run_time = 0.0;
    double next_run_time = 0.0;
    std::int32_t last_result = 0;
};

struct TaskFolderNode {
    std::u16string name;  // "\" for the root
    std::u16string path;  // "\", "\Microsoft", "\Microsoft\Windows", ...
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<TaskFolderNode>> folders;
};

struct FileNode {
    std::u16string name;
    bool directory = false;
    DWORD attributes = 0;
    FILETIME created{};
    FILETIME accessed{};
    FILETIME modified{};
    std::uint64_t size = 0;
    std::optional<std::vector<std::uint8_t>> content;  // none: `size` zero bytes
    std::vector<std::unique_ptr<FileNode>> children;   // by upper-cased name

    const FileNode* child(std::u16string_view name) const noexcept;
};

struct Drive {
    char16_t letter = u'C';
    std::uint32_t type = 3;
    FileNode root;
};

// A fault knob: the call named `call` whose target (and index, property)
// match answers `error` instead of its usual result, `times` times (unlimited
// when absent). Targets ignore letter case.
struct Fault {
    std::string call;
    std::optional<std::u16string> target;
    std::optional<std::uint32_t> index;
    std::optional<std::uint32_t> property;
    std::optional<std::u16string> value;  // a registry value name
    std::uint32_t error = 0;  // a Win32 code or an HRESULT, as the call speaks
    std::optional<std::uint32_t> times;
    std::optional<std::uint32_t> size;  // the size reported with ERROR_MORE_DATA / ERROR_INSUFFICIENT_BUFFER
    bool null_object = false;           // succeed, hand back nothing
};

struct World {
    std::filesystem::path folder;
    std::u16string computer_name;
    std::optional<std::vector<std::pair<std::u16string, std::u16string>>> environment;
    std::optional<std::map<std::string, std::u16string>> known_folders;  // by folder name
    std::optional<std::vector<Drive>> drives;                            // files hang below
    std::optional<std::map<std::u16string, std::unique_ptr<RegKeyNode>>> registry;  // by hive name
    std::optional<std::vector<Service>> services;
    std::uint32_t services_page_limit = 0;  // 0: only the buffer limits a page
    std::optional<std::vector<Device>> devices;
    std::optional<std::unique_ptr<TaskFolderNode>> tasks;
    std::map<std::uint32_t, std::u16string> messages;
    std::vector<Fault> faults;

    const Drive* drive(char16_t letter) const noexcept;
};

// Reads `<folder>/world.json`. Errors name the file and what is wrong.
Result<std::shared_ptr<const World>> load_world(const std::filesystem::path& folder);
// Parses world text; relative run times count from `now`.
Result<std::shared_ptr<const World>> parse_world(std::string_view text,
                                                 std::chrono::system_clock::time_point now);

// The world of the current machine folder, loaded once per change of
// world.json; a failure is logged once per folder.
Result<std::shared_ptr<const World>> current_world();

// "HKLM\SOFTWARE\X" and "HKEY_LOCAL_MACHINE\Software\X" both canonicalise to
// the hive's full name and the rest as written.
std::u16string canonical_registry_path(std::u16string_view path);

// Counts the uses of each fault of a world. One per API instance.
class FaultInjector {
public:
    explicit FaultInjector(const std::vector<Fault>& faults);
    // The fault that fires for this call, consuming one of its times.
    const Fault* fire(std::string_view call, std::u16string_view target = {},
                      std::optional<std::uint32_t> index = std::nullopt,
                      std::optional<std::uint32_t> property = std::nullopt,
                      std::optional<std::u16string_view> value = std::nullopt);

private:
    const std::vector<Fault>& faults_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> used_;
};

// Local-time OLE date <-> instant, as the Task Scheduler keeps run times.
double ole_date_from_local(std::chrono::system_clock::time_point instant);
// 100 ns ticks since 1601 of an instant.
std::uint64_t filetime_from_instant(std::chrono::system_clock::time_point instant);
// Parses "YYYY-MM-DDTHH:MM:SS[.fff][Z|+hh:mm]"; without a zone the text is
// taken in `assume_local` ? local time : UTC.
std::optional<std::chrono::system_clock::time_point> parse_time_text(std::string_view text, bool assume_local);

}  // namespace quillmar::platform::sim
