/*
 * Lets tests fail chosen calls by name and occurrence. CallScript keeps a log of every call name
 * in order, a counter per name, and a table mapping a (name, occurrence) pair to an error code.
 * Each Scripted wrapper asks next() first, then either returns that code in the failure form its
 * API uses or forwards to the wrapped inner_ object. Because the script is checked before inner_,
 * a scripted failure never reaches the wrapped sim, so its handle tables and fault table see
 * nothing of that call.
 */
#include "platform/sim/scripted.hpp"

namespace quillmar::platform::sim {

// Arms the nth call of `call`, counting from 1, to fail with code. Arming the same pair again
// replaces the code, and nth 0 never fires.
void CallScript::fail_at(std::string call, std::size_t nth, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    failures_[{std::move(call), nth}] = code;
}

// Returns a copy, so the caller can read it while other threads keep making calls.
std::vector<std::string> CallScript::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t CallScript::count(std::string_view call) const {
    std::lock_guard lock(mutex_);
    auto it = seen_.find(call);
    return it == seen_.end() ? 0 : it->second;
}

// Records the call and bumps its counter before checking, so every call counts whether it fails or
// not. Example: after fail_at("FindNextFileW", 2, ERROR_NO_MORE_FILES), the first FindNextFileW
// passes through, the second fails, and a third passes again.
std::optional<std::uint32_t> CallScript::next(std::string_view call) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
    auto it = seen_.find(call);
    if (it == seen_.end()) it = seen_.emplace(std::string(call), 0).first;
    const std::size_t nth = ++it->second;
    auto f = failures_.find({std::string(call), nth});
    if (f == failures_.end()) return std::nullopt;
    return f->second;
}

namespace {
// BOOL-style failure: the error goes through SetLastError and the result is FALSE.
BOOL fail_bool(std::uint32_t code) {
    SetLastError(code);
    return 0;
}
// Handle-style failure: the error goes through SetLastError and the result is the API's own
// invalid handle value.
template <class H>
H fail_handle(std::uint32_t code, H invalid) {
    SetLastError(code);
    return invalid;
}
}  // namespace

// ---------------------------------------------------------------- registry

LSTATUS ScriptedRegistry::RegOpenKeyExW(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam, HKEY* result) {
    // LSTATUS calls return the code itself, without SetLastError, and leave *result untouched.
    if (auto code = script_.next("RegOpenKeyExW")) return *code;
    return inner_->RegOpenKeyExW(key, sub_key, options, sam, result);
}
LSTATUS ScriptedRegistry::RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_size, DWORD* reserved,
                                        char16_t* class_name, DWORD* class_size, FILETIME* last_write) {
    if (auto code = script_.next("RegEnumKeyExW")) return *code;
    return inner_->RegEnumKeyExW(key, index, name, name_size, reserved, class_name, class_size, last_write);
}
LSTATUS ScriptedRegistry::RegEnumValueW(HKEY key, DWORD index, char16_t* value_name, DWORD* value_name_size,
                                        DWORD* reserved, DWORD* type, std::uint8_t* data, DWORD* data_size) {
    if (auto code = script_.next("RegEnumValueW")) return *code;
    return inner_->RegEnumValueW(key, index, value_name, value_name_size, reserved, type, data, data_size);
}
LSTATUS ScriptedRegistry::RegQueryValueExW(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type,
                                           std::uint8_t* data, DWORD* data_size) {
    if (auto code = script_.next("RegQueryValueExW")) return *code;
    return inner_->RegQueryValueExW(key, value_name, reserved, type, data, data_size);
}
LSTATUS ScriptedRegistry::RegCloseKey(HKEY key) {
    if (auto code = script_.next("RegCloseKey")) return *code;
    return inner_->RegCloseKey(key);
}

// ---------------------------------------------------------------- services

SC_HANDLE ScriptedServices::OpenSCManagerW(const char16_t* machine_name, const char16_t* database_name, DWORD access) {
    if (auto code = script_.next("OpenSCManagerW")) return fail_handle<SC_HANDLE>(*code, nullptr);
    return inner_->OpenSCManagerW(machine_name, database_name, access);
}
BOOL ScriptedServices::EnumServicesStatusExW(SC_HANDLE manager, DWORD info_level, DWORD service_type,
                                             DWORD service_state, std::uint8_t* services, DWORD cb_buf_size,
                                             DWORD* bytes_needed, DWORD* services_returned, DWORD* resume_handle,
                                             const char16_t* group_name) {
    // The output counters are zeroed, so a caller that reads them after the failure sees no
    // services.
    if (auto code = script_.next("EnumServicesStatusExW")) {
        if (bytes_needed != nullptr) *bytes_needed = 0;
        if (services_returned != nullptr) *services_returned = 0;
        return fail_bool(*code);
    }
    return inner_->EnumServicesStatusExW(manager, info_level, service_type, service_state, services, cb_buf_size,
                                         bytes_needed, services_returned, resume_handle, group_name);
}
SC_HANDLE ScriptedServices::OpenServiceW(SC_HANDLE manager, const char16_t* service_name, DWORD access) {
    if (auto code = script_.next("OpenServiceW")) return fail_handle<SC_HANDLE>(*code, nullptr);
    return inner_->OpenServiceW(manager, service_name, access);
}
BOOL ScriptedServices::QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD cb_buf_size,
                                           DWORD* bytes_needed) {
    if (auto code = script_.next("QueryServiceConfigW")) return fail_bool(*code);
    return inner_->QueryServiceConfigW(service, config, cb_buf_size, bytes_needed);
}
BOOL ScriptedServices::CloseServiceHandle(SC_HANDLE handle) {
    if (auto code = script_.next("CloseServiceHandle")) return fail_bool(*code);
    return inner_->CloseServiceHandle(handle);
}

// ---------------------------------------------------------------- devices

HDEVINFO ScriptedDevices::SetupDiGetClassDevsW(const GUID* class_guid, const char16_t* enumerator, HWND parent,
                                               DWORD flags) {
    // Fails with INVALID_DEVINFO_HANDLE_VALUE rather than null.
    if (auto code = script_.next("SetupDiGetClassDevsW")) return fail_handle(*code, INVALID_DEVINFO_HANDLE_VALUE);
    return inner_->SetupDiGetClassDevsW(class_guid, enumerator, parent, flags);
}
BOOL ScriptedDevices::SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    if (auto code = script_.next("SetupDiEnumDeviceInfo")) return fail_bool(*code);
    return inner_->SetupDiEnumDeviceInfo(set, index, data);
}
BOOL ScriptedDevices::SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, char16_t* buffer,
                                                  DWORD buffer_size, DWORD* required_size) {
    if (auto code = script_.next("SetupDiGetDeviceInstanceIdW")) return fail_bool(*code);
    return inner_->SetupDiGetDeviceInstanceIdW(set, data, buffer, buffer_size, required_size);
}
BOOL ScriptedDevices::SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                                        DWORD* property_reg_type, std::uint8_t* buffer,
                                                        DWORD buffer_size, DWORD* required_size) {
    if (auto code = script_.next("SetupDiGetDeviceRegistryPropertyW")) return fail_bool(*code);
    return inner_->SetupDiGetDeviceRegistryPropertyW(set, data, property, property_reg_type, buffer, buffer_size,
                                                     required_size);
}
BOOL ScriptedDevices::SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (auto code = script_.next("SetupDiDestroyDeviceInfoList")) return fail_bool(*code);
    return inner_->SetupDiDestroyDeviceInfoList(set);
}
CONFIGRET ScriptedDevices::CM_Get_DevNode_Status(DWORD* status, DWORD* problem_number, DEVINST dev_inst, DWORD flags) {
    // The CONFIGRET is returned directly.
    if (auto code = script_.next("CM_Get_DevNode_Status")) return *code;
    return inner_->CM_Get_DevNode_Status(status, problem_number, dev_inst, flags);
}

// ---------------------------------------------------------------- COM

HRESULT ScriptedCom::CoInitializeEx(void* reserved, DWORD co_init) {
    // The code is cast to HRESULT, so the script must hold the full HRESULT value.
    if (auto code = script_.next("CoInitializeEx")) return static_cast<HRESULT>(*code);
    return inner_->CoInitializeEx(reserved, co_init);
}
void ScriptedCom::CoUninitialize() {
    (void)script_.next("CoUninitialize");
    inner_->CoUninitialize();
}
HRESULT ScriptedCom::CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD cls_context, const GUID& iid,
                                      void** object) {
    if (auto code = script_.next("CoCreateInstance")) {
        // The out-pointer is nulled, so the caller never keeps an earlier value after the failure.
        if (object != nullptr) *object = nullptr;
        return static_cast<HRESULT>(*code);
    }
    return inner_->CoCreateInstance(clsid, outer, cls_context, iid, object);
}

// ---------------------------------------------------------------- files

DWORD ScriptedFiles::ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
    // Fails the way the inner call does: the last error is set and zero is returned.
    if (auto code = script_.next("ExpandEnvironmentStringsW")) {
        SetLastError(*code);
        return 0;
    }
    return inner_->ExpandEnvironmentStringsW(source, destination, size);
}
UINT ScriptedFiles::GetDriveTypeW(const char16_t* root_path) {
    // The code is returned as the drive type itself.
    if (auto code = script_.next("GetDriveTypeW")) return *code;
    return inner_->GetDriveTypeW(root_path);
}
HRESULT ScriptedFiles::SHGetKnownFolderPath(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path) {
    if (auto code = script_.next("SHGetKnownFolderPath")) return static_cast<HRESULT>(*code);
    return inner_->SHGetKnownFolderPath(folder_id, flags, token, path);
}
BOOL ScriptedFiles::GetFileAttributesExW(const char16_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    if (auto code = script_.next("GetFileAttributesExW")) return fail_bool(*code);
    return inner_->GetFileAttributesExW(path, data);
}
HANDLE ScriptedFiles::FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    // fail_handle deduces HANDLE from INVALID_HANDLE_VALUE.
    if (auto code = script_.next("FindFirstFileW")) return fail_handle(*code, INVALID_HANDLE_VALUE);
    return inner_->FindFirstFileW(pattern, data);
}
BOOL ScriptedFiles::FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
    if (auto code = script_.next("FindNextFileW")) return fail_bool(*code);
    return inner_->FindNextFileW(find, data);
}
BOOL ScriptedFiles::FindClose(HANDLE find) {
    if (auto code = script_.next("FindClose")) return fail_bool(*code);
    return inner_->FindClose(find);
}
DWORD ScriptedFiles::read_whole_file(const char16_t* path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes) {
    // The code comes back directly and bytes is left as the caller passed it, whereas the inner
    // call clears it first.
    if (auto code = script_.next("read_whole_file")) return *code;
    return inner_->read_whole_file(path, max_bytes, bytes);
}

}  // namespace quillmar::platform::sim
