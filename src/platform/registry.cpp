/*
 * Routes the registry calls shaped like advapi32 to the process's current RegistryApi, held in a
 * function-local ApiSlot. registry_api passes a factory for the backend registry, set_registry_api
 * replaces the api for the whole process, and ScopedRegistryApi installs one for its lifetime and
 * then puts the previous one back. Each free function fetches the current api on every call, so a
 * swap affects the very next call.
 */
#include "platform/registry.hpp"

#include "platform/api_slot.hpp"
#include "platform/backend.hpp"

namespace quillmar::platform {

namespace {
ApiSlot<RegistryApi>& slot() {
    static ApiSlot<RegistryApi> s;
    return s;
}
}  // namespace

std::shared_ptr<RegistryApi> registry_api() { return slot().get([] { return backend::registry(); }); }
void set_registry_api(std::shared_ptr<RegistryApi> api) { slot().exchange(std::move(api)); }

// The replaced api is kept and put back by the destructor, so nested scopes must end in reverse
// order.
ScopedRegistryApi::ScopedRegistryApi(std::shared_ptr<RegistryApi> api) : previous_(slot().exchange(std::move(api))) {}
ScopedRegistryApi::~ScopedRegistryApi() { slot().exchange(std::move(previous_)); }

// Every argument passes through unchanged; buffer sizing and status codes come from the installed
// api.
LSTATUS RegOpenKeyExW(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam_desired, HKEY* result) {
    return registry_api()->RegOpenKeyExW(key, sub_key, options, sam_desired, result);
}
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_size, DWORD* reserved,
                      char16_t* class_name, DWORD* class_size, FILETIME* last_write) {
    return registry_api()->RegEnumKeyExW(key, index, name, name_size, reserved, class_name, class_size, last_write);
}
LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* value_name, DWORD* value_name_size, DWORD* reserved,
                      DWORD* type, std::uint8_t* data, DWORD* data_size) {
    return registry_api()->RegEnumValueW(key, index, value_name, value_name_size, reserved, type, data, data_size);
}
LSTATUS RegQueryValueExW(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type, std::uint8_t* data,
                         DWORD* data_size) {
    return registry_api()->RegQueryValueExW(key, value_name, reserved, type, data, data_size);
}
// Goes to whichever api is installed when it runs, which need not be the one that opened the key.
LSTATUS RegCloseKey(HKEY key) { return registry_api()->RegCloseKey(key); }

}  // namespace quillmar::platform
