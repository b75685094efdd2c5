#pragma once
// The Service Control Manager as the program reads it: OpenSCManagerW,
// EnumServicesStatusExW (with its paging through a resume handle),
// OpenServiceW, QueryServiceConfigW (with its size probe) and
// CloseServiceHandle. Every call goes to the process's current ServiceApi:
// the simulated machine's unless a test installs another.
//
// A call that fails returns FALSE or a null handle and leaves its Win32 code
// in GetLastError().
#include <memory>

#include "platform/win_types.hpp"

namespace quillmar::platform {

struct ScHandleOpaque;
using SC_HANDLE = ScHandleOpaque*;

// Manager access rights.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
// Service access rights.
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;

// EnumServicesStatusExW info level.
inline constexpr DWORD SC_ENUM_PROCESS_INFO = 0;

// Service types.
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
inline constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x00000002;
inline constexpr DWORD SERVICE_DRIVER = 0x0000000B;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
inline constexpr DWORD SERVICE_WIN32 = 0x00000030;
inline constexpr DWORD SERVICE_USER_SERVICE = 0x00000040;
inline constexpr DWORD SERVICE_USERSERVICE_INSTANCE = 0x00000080;
inline constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100;

// Service states to enumerate.
inline constexpr DWORD SERVICE_ACTIVE = 0x1;
inline constexpr DWORD SERVICE_INACTIVE = 0x2;
inline constexpr DWORD SERVICE_STATE_ALL = 0x3;

// Current states.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Start types.
inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

// Error control.
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_ERROR_SEVERE = 2;
inline constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};

// One enumeration entry; the texts point into the same caller buffer, after the entries.
struct ENUM_SERVICE_STATUS_PROCESSW {
    char16_t* lpServiceName;
    char16_t* lpDisplayName;
    SERVICE_STATUS_PROCESS ServiceStatusProcess;
};

// A service's configuration; the texts (null when the service has none) point
// into the same caller buffer, after the structure.
struct QUERY_SERVICE_CONFIGW {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    char16_t* lpBinaryPathName;
    char16_t* lpLoadOrderGroup;
    DWORD dwTagId;
    char16_t* lpDependencies;
    char16_t* lpServiceStartName;
    char16_t* lpDisplayName;
};

class ServiceApi {
public:
    virtual ~ServiceApi() = default;

    // machine_name must be null (the local machine); database_name null or
    // "ServicesActive". Null on failure (ERROR_ACCESS_DENIED,
    // ERROR_DATABASE_DOES_NOT_EXIST, ...).
    virtual SC_HANDLE OpenSCManagerW(const char16_t* machine_name, const char16_t* database_name,
                                     DWORD desired_access) = 0;
    // Fills `services` (cb_buf_size bytes, 8-byte aligned) with as many
    // ENUM_SERVICE_STATUS_PROCESSW entries as fit, starting at *resume_handle.
    // All of them: TRUE, *resume_handle 0. Not all: FALSE with ERROR_MORE_DATA,
    // *services_returned the entries written, *bytes_needed the bytes the rest
    // needs, *resume_handle the position to go on from. Needs a manager handle
    // opened with SC_MANAGER_ENUMERATE_SERVICE (else ERROR_ACCESS_DENIED).
    virtual BOOL EnumServicesStatusExW(SC_HANDLE manager, DWORD info_level, DWORD service_type,
                                       DWORD service_state, std::uint8_t* services, DWORD cb_buf_size,
                                       DWORD* bytes_needed, DWORD* services_returned, DWORD* resume_handle,
                                       const char16_t* group_name) = 0;
    // Opens one service by name (letter case ignored). Unknown:
    // ERROR_SERVICE_DOES_NOT_EXIST; denied: ERROR_ACCESS_DENIED.
    virtual SC_HANDLE OpenServiceW(SC_HANDLE manager, const char16_t* service_name, DWORD desired_access) = 0;
    // Writes the configuration into `config` (cb_buf_size bytes). Too small (a
    // null buffer of size 0 included): FALSE with ERROR_INSUFFICIENT_BUFFER and
    // *bytes_needed the size needed. Needs SERVICE_QUERY_CONFIG access.
    virtual BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD cb_buf_size,
                                     DWORD* bytes_needed) = 0;
    // Closes a manager or service handle. Unknown or closed: ERROR_INVALID_HANDLE.
    virtual BOOL CloseServiceHandle(SC_HANDLE handle) = 0;
};

// The process's current Service Control Manager (the simulated machine's until one is installed).
std::shared_ptr<ServiceApi> service_api();
// Installs `api` for the whole process; null returns to the simulated machine.
void set_service_api(std::shared_ptr<ServiceApi> api);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedServiceApi {
public:
    explicit ScopedServiceApi(std::shared_ptr<ServiceApi> api);
    ~ScopedServiceApi();
    ScopedServiceApi(const ScopedServiceApi&) = delete;
    ScopedServiceApi& operator=(const ScopedServiceApi&) = delete;

private:
    std::shared_ptr<ServiceApi> previous_;
};

// Free functions shaped like advapi32, forwarding to service_api().
SC_HANDLE OpenSCManagerW(const char16_t* machine_name, const char16_t* database_name, DWORD desired_access);
BOOL EnumServicesStatusExW(SC_HANDLE manager, DWORD info_level, DWORD service_type, DWORD service_state,
                           std::uint8_t* services, DWORD cb_buf_size, DWORD* bytes_needed, DWORD* services_returned,
                           DWORD* resume_handle, const char16_t* group_name);
SC_HANDLE OpenServiceW(SC_HANDLE manager, const char16_t* service_name, DWORD desired_access);
BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD cb_buf_size, DWORD* bytes_needed);
BOOL CloseServiceHandle(SC_HANDLE handle);

// Owner of one manager or service handle: closes it with CloseServiceHandle
// exactly once, ignoring failure. Move-only.
class UniqueScHandle {
public:
    UniqueScHandle() noexcept = default;
    explicit UniqueScHandle(SC_HANDLE handle) noexcept : handle_(handle) {}
    UniqueScHandle(UniqueScHandle&& other) noexcept : handle_(other.release()) {}
    UniqueScHandle& operator=(UniqueScHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueScHandle(const UniqueScHandle&) = delete;
    UniqueScHandle& operator=(const UniqueScHandle&) = delete;
    ~UniqueScHandle() { reset(); }

    SC_HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    SC_HANDLE release() noexcept {
        SC_HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void reset(SC_HANDLE handle = nullptr) noexcept {
        if (handle_ != nullptr) (void)CloseServiceHandle(handle_);
        handle_ = handle;
    }

private:
    SC_HANDLE handle_ = nullptr;
};

}  // namespace quillmar::platform
