#pragma once
// The simulated machine's implementations of the Windows-shaped interfaces,
// each over one loaded world. A world that failed to load, or lacks the
// section an interface reads, makes that interface fail the way Windows fails
// when that part of the system is unavailable.
//
// Each keeps its own handle table and counts what is still open, so tests can
// check that every handle was closed exactly once.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/devices.hpp"
#include "platform/files.hpp"
#include "platform/messages.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "platform/sim/world.hpp"
#include "platform/tasks.hpp"

namespace quillmar::platform::sim {

using WorldResult = Result<std::shared_ptr<const World>>;

// The faults of a world; none when it failed to load.
inline const std::vector<Fault>& faults_of(const WorldResult& world) noexcept {
    static const std::vector<Fault> none;
    return world ? (*world)->faults : none;
}

// What the sims' BOOL calls return.
inline constexpr BOOL OK = 1;
inline constexpr BOOL NOT_OK = 0;

// Sets the thread's last error and fails, as a BOOL call does.
inline BOOL fail_with(DWORD code) {
    SetLastError(code);
    return NOT_OK;
}

// Handle bookkeeping shared by the sims: live handles and closes of handles
// that were not open.
class HandleCounter {
public:
    std::size_t open_handles() const noexcept { return open_.load(); }
    std::size_t bad_closes() const noexcept { return bad_closes_.load(); }

protected:
    std::atomic<std::size_t> open_{0};
    std::atomic<std::size_t> bad_closes_{0};
};

class SimRegistry final : public RegistryApi, public HandleCounter {
public:
    explicit SimRegistry(WorldResult world);
    LSTATUS RegOpenKeyExW(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam_desired,
                          HKEY* result) override;
    LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_size, DWORD* reserved,
                          char16_t* class_name, DWORD* class_size, FILETIME* last_write) override;
    LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* value_name, DWORD* value_name_size, DWORD* reserved,
                          DWORD* type, std::uint8_t* data, DWORD* data_size) override;
    LSTATUS RegQueryValueExW(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type,
                             std::uint8_t* data, DWORD* data_size) override;
    LSTATUS RegCloseKey(HKEY key) override;

private:
    struct OpenKey {
        const RegKeyNode* node;
        std::u16string path;  // canonical, for faults and relative opens
    };
    // The node and path of a hive or open key; false when the handle is unknown.
    bool resolve(HKEY key, OpenKey& out);

    WorldResult world_;
    FaultInjector faults_;
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, OpenKey> keys_;
    std::uintptr_t next_ = 0x1000;
};

class SimServices final : public ServiceApi, public HandleCounter {
public:
    explicit SimServices(WorldResult world);
    SC_HANDLE OpenSCManagerW(const char16_t* machine_name, const char16_t* database_name,
                             DWORD desired_access) override;
    BOOL EnumServicesStatusExW(SC_HANDLE manager, DWORD info_level, DWORD service_type, DWORD service_state,
                               std::uint8_t* services, DWORD cb_buf_size, DWORD* bytes_needed,
                               DWORD* services_returned, DWORD* resume_handle, const char16_t* group_name) override;
    SC_HANDLE OpenServiceW(SC_HANDLE manager, const char16_t* service_name, DWORD desired_access) override;
    BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD cb_buf_size,
                             DWORD* bytes_needed) override;
    BOOL CloseServiceHandle(SC_HANDLE handle) override;

private:
    struct Open {
        bool manager;
        DWORD access;
        const Service* service;  // null for the manager
    };
    WorldResult world_;
    FaultInjector faults_;
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, Open> handles_;
    std::uintptr_t next_ = 0x2000;
};

class SimDevices final : public DeviceApi, public HandleCounter {
public:
    explicit SimDevices(WorldResult world);
    HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, const char16_t* enumerator, HWND parent,
                                  DWORD flags) override;
    BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) override;
    BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, char16_t* buffer, DWORD buffer_size,
                                     DWORD* required_size) override;
    BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                           DWORD* property_reg_type, std::uint8_t* buffer, DWORD buffer_size,
                                           DWORD* required_size) override;
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override;
    CONFIGRET CM_Get_DevNode_Status(DWORD* status, DWORD* problem_number, DEVINST dev_inst, DWORD flags) override;

private:
    // The device of a set member; null (with the last error set) when unknown.
    const Device* member(HDEVINFO set, const SP_DEVINFO_DATA* data);

    WorldResult world_;
    FaultInjector faults_;
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, std::vector<const Device*>> sets_;
    std::uintptr_t next_ = 0x3000;
};

// COM and the Task Scheduler. Tracks each thread's COM state and the task
// objects still referenced.
class SimCom final : public ComApi {
public:
    explicit SimCom(WorldResult world);
    ~SimCom() override;
    HRESULT CoInitializeEx(void* reserved, DWORD co_init) override;
    void CoUninitialize() override;
    HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD cls_context, const GUID& iid,
                             void** object) override;

    // Task objects handed out and not yet released.
    std::size_t live_objects() const noexcept;
    // CoUninitialize calls without a matching successful CoInitializeEx.
    std::size_t unbalanced_uninitializes() const noexcept;
    // True when the calling thread has COM initialised by this sim.
    bool initialized_on_this_thread() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

class SimFiles final : public FileApi, public HandleCounter {
public:
    explicit SimFiles(WorldResult world);
    DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) override;
    UINT GetDriveTypeW(const char16_t* root_path) override;
    HRESULT SHGetKnownFolderPath(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path) override;
    BOOL GetFileAttributesExW(const char16_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) override;
    HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) override;
    BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) override;
    BOOL FindClose(HANDLE find) override;
    DWORD read_whole_file(const char16_t* path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes) override;

private:
    struct Find {
        std::u16string folder_path;
        std::vector<std::pair<std::u16string, const FileNode*>> entries;
        std::size_t next;
    };
    // The node a path names, or the Win32 error of the lookup.
    std::pair<const FileNode*, DWORD> lookup(std::u16string_view path) const;

    WorldResult world_;
    FaultInjector faults_;
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, Find> finds_;
    std::uintptr_t next_ = 0x4000;
};

class SimMessages final : public MessageApi {
public:
    explicit SimMessages(WorldResult world);
    std::optional<std::u16string> FormatMessageW(DWORD message_id) override;

private:
    WorldResult world_;
};

// The sims over the current machine's world, made again when it changes.
std::shared_ptr<SimRegistry> machine_registry();
std::shared_ptr<SimServices> machine_services();
std::shared_ptr<SimDevices> machine_devices();
std::shared_ptr<SimCom> machine_com();
std::shared_ptr<SimFiles> machine_files();
std::shared_ptr<SimMessages> machine_messages();

}  // namespace quillmar::platform::sim
