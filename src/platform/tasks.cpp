/*
 * Keeps the process-wide ComApi in one function-local ApiSlot and sends the ole32-shaped free
 * functions to whatever it holds. com_api gives the slot a factory for backend::com(), while
 * set_com_api and ScopedComApi swap values in with exchange.
 */
#include "platform/tasks.hpp"

#include "platform/api_slot.hpp"
#include "platform/backend.hpp"

namespace quillmar::platform {

namespace {
ApiSlot<ComApi>& slot() {
    static ApiSlot<ComApi> s;
    return s;
}
}  // namespace

std::shared_ptr<ComApi> com_api() { return slot().get([] { return backend::com(); }); }
void set_com_api(std::shared_ptr<ComApi> api) { slot().exchange(std::move(api)); }

ScopedComApi::ScopedComApi(std::shared_ptr<ComApi> api) : previous_(slot().exchange(std::move(api))) {}
// Puts back exactly what the constructor replaced, so nested scopes must end in reverse order.
ScopedComApi::~ScopedComApi() { slot().exchange(std::move(previous_)); }

HRESULT CoInitializeEx(void* reserved, DWORD co_init) { return com_api()->CoInitializeEx(reserved, co_init); }
void CoUninitialize() { com_api()->CoUninitialize(); }
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD cls_context, const GUID& iid, void** object) {
    return com_api()->CoCreateInstance(clsid, outer, cls_context, iid, object);
}

}  // namespace quillmar::platform
