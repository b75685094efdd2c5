/*
 * Routes the service-control calls shaped like advapi32 to the process's current ServiceApi, held
 * in a function-local ApiSlot. service_api passes a factory for the backend services,
 * set_service_api replaces the api for the whole process, and ScopedServiceApi installs one for
 * its lifetime and then restores the previous one. Each free function looks up the current api on
 * every call, so handles from OpenSCManagerW and OpenServiceW are handled by whichever api is
 * installed at the time of each later call.
 */
#include "platform/services.hpp"

#include "platform/api_slot.hpp"
#include "platform/backend.hpp"

namespace quillmar::platform {

namespace {
ApiSlot<ServiceApi>& slot() {
    static ApiSlot<ServiceApi> s;
    return s;
}
}  // namespace

std::shared_ptr<ServiceApi> service_api() { return slot().get([] { return backend::services(); }); }
void set_service_api(std::shared_ptr<ServiceApi> api) { slot().exchange(std::move(api)); }

// exchange returns the api it displaced, kept here so the destructor can reinstall it; nested
// scopes must end in reverse order.
ScopedServiceApi::ScopedServiceApi(std::shared_ptr<ServiceApi> api) : previous_(slot().exchange(std::move(api))) {}
ScopedServiceApi::~ScopedServiceApi() { slot().exchange(std::move(previous_)); }

SC_HANDLE OpenSCManagerW(const char16_t* machine_name, const char16_t* database_name, DWORD desired_access) {
    return service_api()->OpenSCManagerW(machine_name, database_name, desired_access);
}
BOOL EnumServicesStatusExW(SC_HANDLE manager, DWORD info_level, DWORD service_type, DWORD service_state,
                           std::uint8_t* services, DWORD cb_buf_size, DWORD* bytes_needed, DWORD* services_returned,
                           DWORD* resume_handle, const char16_t* group_name) {
    // Buffer sizing, bytes_needed, resume_handle and the records written into `services` are all
    // left to the installed api.
    return service_api()->EnumServicesStatusExW(manager, info_level, service_type, service_state, services,
                                                cb_buf_size, bytes_needed, services_returned, resume_handle,
                                                group_name);
}
SC_HANDLE OpenServiceW(SC_HANDLE manager, const char16_t* service_name, DWORD desired_access) {
    return service_api()->OpenServiceW(manager, service_name, desired_access);
}
BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD cb_buf_size, DWORD* bytes_needed) {
    return service_api()->QueryServiceConfigW(service, config, cb_buf_size, bytes_needed);
}
// Closes through the api installed now, which need not be the one that issued the handle.
BOOL CloseServiceHandle(SC_HANDLE handle) { return service_api()->CloseServiceHandle(handle); }

}  // namespace quillmar::platform
