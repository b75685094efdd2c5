#pragma once
// Scripted fakes: each wraps another implementation of an interface (usually
// a sim over a tiny world), passes every call through, and lets a test make
// the n-th call of one name fail with a chosen code. Every call is recorded by
// name, in order, so a test can also check what was called and how often.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices.hpp"
#include "platform/files.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "platform/tasks.hpp"

namespace quillmar::platform::sim {

class CallScript {
public:
    // The `nth` call (counting from 1) named `call` answers `code` instead of
    // going through: a Win32 code, an HRESULT or a CONFIGRET, as the call speaks.
    void fail_at(std::string call, std::size_t nth, std::uint32_t code);
    // The names of the calls made so far, in order.
    std::vector<std::string> calls() const;
    std::size_t count(std::string_view call) const;

    // Records one call; the code it must answer when the script says so.
    std::optional<std::uint32_t> next(std::string_view call);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, std::size_t, std::less<>> seen_;
    std::map<std::pair<std::string, std::size_t>, std::uint32_t> failures_;
};

class ScriptedRegistry final : public RegistryApi {
public:
    explicit ScriptedRegistry(std::shared_ptr<RegistryApi> inner) : inner_(std::move(inner)) {}
    CallScript& script() noexcept { return script_; }

    LSTATUS RegOpenKeyExW(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam_desired, HKEY* result) override;
    LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_size, DWORD* reserved,
                          char16_t* class_name, DWORD* class_size, FILETIME* last_write) override;
    LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* value_name, DWORD* value_name_size, DWORD* reserved,
                          DWORD* type, std::uint8_t* data, DWORD* data_size) override;
    LSTATUS RegQueryValueExW(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type, std::uint8_t* data,
                             DWORD* data_size) override;
    LSTATUS RegCloseKey(HKEY key) override;

private:
    std::shared_ptr<RegistryApi> inner_;
    CallScript script_;
};

class ScriptedServices final : public ServiceApi {
public:
    explicit ScriptedServices(std::shared_ptr<ServiceApi> inner) : inner_(std::move(inner)) {}
    CallScript& script() noexcept { return script_; }

    SC_HANDLE OpenSCManagerW(const char16_t* machine_name, const char16_t* database_name, DWORD desired_access) override;
    BOOL EnumServicesStatusExW(SC_HANDLE manager, DWORD info_level, DWORD service_type, DWORD service_state,
                               std::uint8_t* services, DWORD cb_buf_size, DWORD* bytes_needed,
                               DWORD* services_returned, DWORD* resume_handle, const char16_t* group_name) override;
    SC_HANDLE OpenServiceW(SC_HANDLE manager, const char16_t* service_name, DWORD desired_access) override;
    BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD cb_buf_size,
                             DWORD* bytes_needed) override;
    BOOL CloseServiceHandle(SC_HANDLE handle) override;

private:
    std::shared_ptr<ServiceApi> inner_;
    CallScript script_;
};

class ScriptedDevices final : public DeviceApi {
public:
    explicit ScriptedDevices(std::shared_ptr<DeviceApi> inner) : inner_(std::move(inner)) {}
    CallScript& script() noexcept { return script_; }

    HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, const char16_t* enumerator, HWND parent, DWORD flags) override;
    BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) override;
    BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, char16_t* buffer, DWORD buffer_size,
                                     DWORD* required_size) override;
    BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                           DWORD* property_reg_type, std::uint8_t* buffer, DWORD buffer_size,
                                           DWORD* required_size) override;
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override;
    CONFIGRET CM_Get_DevNode_Status(DWORD* status, DWORD* problem_number, DEVINST dev_inst, DWORD flags) override;

private:
    std::shared_ptr<DeviceApi> inner_;
    CallScript script_;
};

// COM calls only; the task objects come from the inner implementation (their
// failures are set with the world's fault knobs).
class ScriptedCom final : public ComApi {
public:
    explicit ScriptedCom(std::shared_ptr<ComApi> inner) : inner_(std::move(inner)) {}
    CallScript& script() noexcept { return script_; }

    HRESULT CoInitializeEx(void* reserved, DWORD co_init) override;
    void CoUninitialize() override;
    HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD cls_context, const GUID& iid,
                             void** object) override;

private:
    std::shared_ptr<ComApi> inner_;
    CallScript script_;
};

class ScriptedFiles final : public FileApi {
public:
    explicit ScriptedFiles(std::shared_ptr<FileApi> inner) : inner_(std::move(inner)) {}
    CallScript& script() noexcept { return script_; }

    DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) override;
    UINT GetDriveTypeW(const char16_t* root_path) override;
    HRESULT SHGetKnownFolderPath(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path) override;
    BOOL GetFileAttributesExW(const char16_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) override;
    HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) override;
    BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) override;
    BOOL FindClose(HANDLE find) override;
    DWORD read_whole_file(const char16_t* path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes) override;

private:
    std::shared_ptr<FileApi> inner_;
    CallScript script_;
};

}  // namespace quillmar::platform::sim
