/*
 * Routes each SetupAPI and Configuration Manager free function to the DeviceApi held in one
 * process-wide ApiSlot, looking it up afresh on every call. While nothing is installed the slot
 * asks backend::devices(); set_device_api replaces the installed API for good, and ScopedDeviceApi
 * swaps one in and puts the earlier one back when destroyed, so nested scopes must end in reverse
 * order.
 */
#include "platform/devices.hpp"

#include "platform/api_slot.hpp"
#include "platform/backend.hpp"

namespace quillmar::platform {

namespace {
ApiSlot<DeviceApi>& slot() {
    static ApiSlot<DeviceApi> s;
    return s;
}
}  // namespace

std::shared_ptr<DeviceApi> device_api() { return slot().get([] { return backend::devices(); }); }
void set_device_api(std::shared_ptr<DeviceApi> api) { slot().exchange(std::move(api)); }

// previous_ holds whatever was installed before, possibly null, which the destructor reinstates.
ScopedDeviceApi::ScopedDeviceApi(std::shared_ptr<DeviceApi> api) : previous_(slot().exchange(std::move(api))) {}
ScopedDeviceApi::~ScopedDeviceApi() { slot().exchange(std::move(previous_)); }

HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, const char16_t* enumerator, HWND parent, DWORD flags) {
    return device_api()->SetupDiGetClassDevsW(class_guid, enumerator, parent, flags);
}
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    return device_api()->SetupDiEnumDeviceInfo(set, index, data);
}
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, char16_t* buffer, DWORD buffer_size,
                                 DWORD* required_size) {
    return device_api()->SetupDiGetDeviceInstanceIdW(set, data, buffer, buffer_size, required_size);
}
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                       DWORD* property_reg_type, std::uint8_t* buffer, DWORD buffer_size,
                                       DWORD* required_size) {
    return device_api()->SetupDiGetDeviceRegistryPropertyW(set, data, property, property_reg_type, buffer,
                                                           buffer_size, required_size);
}
// The lookup is per call, so a set obtained before the API is swapped is destroyed through the new
// one.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) { return device_api()->SetupDiDestroyDeviceInfoList(set); }
CONFIGRET CM_Get_DevNode_Status(DWORD* status, DWORD* problem_number, DEVINST dev_inst, DWORD flags) {
    return device_api()->CM_Get_DevNode_Status(status, problem_number, dev_inst, flags);
}

}  // namespace quillmar::platform
