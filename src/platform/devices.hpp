#pragma once
// SetupAPI and the Configuration Manager as the program reads them:
// SetupDiGetClassDevsW, SetupDiEnumDeviceInfo, SetupDiGetDeviceInstanceIdW,
// SetupDiGetDeviceRegistryPropertyW, SetupDiDestroyDeviceInfoList and
// CM_Get_DevNode_Status. Every call goes to the process's current DeviceApi:
// the simulated machine's unless a test installs another.
//
// The SetupDi calls that fail return FALSE or INVALID_HANDLE_VALUE and leave
// their Win32 code in GetLastError(); CM_Get_DevNode_Status answers a CONFIGRET.
#include <cstdint>
#include <memory>

#include "platform/win_types.hpp"

namespace quillmar::platform {

struct HdevinfoOpaque;
using HDEVINFO = HdevinfoOpaque*;
inline const HDEVINFO INVALID_DEVINFO_HANDLE_VALUE = reinterpret_cast<HDEVINFO>(~std::uintptr_t{0});

using DEVINST = DWORD;
using CONFIGRET = DWORD;
using HWND = void*;

// SetupDiGetClassDevsW flags.
inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// Device registry properties.
inline constexpr DWORD SPDRP_DEVICEDESC = 0x00;
inline constexpr DWORD SPDRP_HARDWAREID = 0x01;
inline constexpr DWORD SPDRP_COMPATIBLEIDS = 0x02;
inline constexpr DWORD SPDRP_SERVICE = 0x04;
inline constexpr DWORD SPDRP_CLASS = 0x07;
inline constexpr DWORD SPDRP_CLASSGUID = 0x08;
inline constexpr DWORD SPDRP_DRIVER = 0x09;
inline constexpr DWORD SPDRP_MFG = 0x0B;
inline constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
inline constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;
inline constexpr DWORD SPDRP_ENUMERATOR_NAME = 0x16;

// Configuration Manager results.
inline constexpr CONFIGRET CR_SUCCESS = 0x00;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr CONFIGRET CR_FAILURE = 0x13;
inline constexpr CONFIGRET CR_ACCESS_DENIED = 0x33;

// Device node status bits and a few problem numbers.
inline constexpr DWORD DN_DRIVER_LOADED = 0x00000002;
inline constexpr DWORD DN_STARTED = 0x00000008;
inline constexpr DWORD DN_DISABLEABLE = 0x00002000;
inline constexpr DWORD DN_HAS_PROBLEM = 0x00000400;
inline constexpr DWORD CM_PROB_FAILED_START = 10;
inline constexpr DWORD CM_PROB_DISABLED = 22;
inline constexpr DWORD CM_PROB_FAILED_INSTALL = 28;
inline constexpr DWORD CM_PROB_DRIVER_FAILED_LOAD = 39;

struct SP_DEVINFO_DATA {
    DWORD cbSize;  // must be sizeof(SP_DEVINFO_DATA)
    GUID ClassGuid;
    DWORD DevInst;
    std::uintptr_t Reserved;
};

class DeviceApi {
public:
    virtual ~DeviceApi() = default;

    // A device information set. Supported: DIGCF_ALLCLASSES (class_guid
    // ignored) or a class_guid, each with or without DIGCF_PRESENT; enumerator
    // and parent are ignored. Failure: INVALID_DEVINFO_HANDLE_VALUE.
    virtual HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, const char16_t* enumerator, HWND parent,
                                          DWORD flags) = 0;
    // The member at `index` into *data (cbSize set by the caller, else
    // ERROR_INVALID_USER_BUFFER). Past the last: ERROR_NO_MORE_ITEMS.
    virtual BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) = 0;
    // The instance id with its NUL; *required_size (may be null) the units
    // needed including the NUL. Too small: ERROR_INSUFFICIENT_BUFFER.
    virtual BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, char16_t* buffer,
                                             DWORD buffer_size, DWORD* required_size) = 0;
    // One property as the registry stores it (REG_SZ texts with their NUL,
    // REG_MULTI_SZ lists); sizes in bytes. Missing: ERROR_INVALID_DATA. Too
    // small: ERROR_INSUFFICIENT_BUFFER with *required_size the bytes needed.
    virtual BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                                   DWORD* property_reg_type, std::uint8_t* buffer,
                                                   DWORD buffer_size, DWORD* required_size) = 0;
    // Unknown or destroyed set: ERROR_INVALID_HANDLE.
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;
    // Status bits and problem number of a device node (DevInst of an enumerated member).
    virtual CONFIGRET CM_Get_DevNode_Status(DWORD* status, DWORD* problem_number, DEVINST dev_inst,
                                            DWORD flags) = 0;
};

// The process's current device API (the simulated machine's until one is installed).
std::shared_ptr<DeviceApi> device_api();
// Installs `api` for the whole process; null returns to the simulated machine.
void set_device_api(std::shared_ptr<DeviceApi> api);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedDeviceApi {
public:
    explicit ScopedDeviceApi(std::shared_ptr<DeviceApi> api);
    ~ScopedDeviceApi();
    ScopedDeviceApi(const ScopedDeviceApi&) = delete;
    ScopedDeviceApi& operator=(const ScopedDeviceApi&) = delete;

private:
    std::shared_ptr<DeviceApi> previous_;
};

// Free functions shaped like setupapi and cfgmgr32, forwarding to device_api().
HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, const char16_t* enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, char16_t* buffer, DWORD buffer_size,
                                 DWORD* required_size);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                       DWORD* property_reg_type, std::uint8_t* buffer, DWORD buffer_size,
                                       DWORD* required_size);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
CONFIGRET CM_Get_DevNode_Status(DWORD* status, DWORD* problem_number, DEVINST dev_inst, DWORD flags);

// Owner of one device information set: destroys it exactly once, ignoring
// failure. Move-only. INVALID_DEVINFO_HANDLE_VALUE counts as no set.
class UniqueDevInfo {
public:
    UniqueDevInfo() noexcept = default;
    explicit UniqueDevInfo(HDEVINFO set) noexcept : set_(set == INVALID_DEVINFO_HANDLE_VALUE ? nullptr : set) {}
    UniqueDevInfo(UniqueDevInfo&& other) noexcept : set_(other.release()) {}
    UniqueDevInfo& operator=(UniqueDevInfo&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueDevInfo(const UniqueDevInfo&) = delete;
    UniqueDevInfo& operator=(const UniqueDevInfo&) = delete;
    ~UniqueDevInfo() { reset(); }

    HDEVINFO get() const noexcept { return set_; }
    explicit operator bool() const noexcept { return set_ != nullptr; }
    HDEVINFO release() noexcept {
        HDEVINFO s = set_;
        set_ = nullptr;
        return s;
    }
    void reset(HDEVINFO set = nullptr) noexcept {
        if (set_ != nullptr) (void)SetupDiDestroyDeviceInfoList(set_);
        set_ = set == INVALID_DEVINFO_HANDLE_VALUE ? nullptr : set;
    }

private:
    HDEVINFO set_ = nullptr;
};

}  // namespace quillmar::platform
