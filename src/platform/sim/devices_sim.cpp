/*
 * Simulates the SetupAPI device-enumeration calls and CM_Get_DevNode_Status over the devices of a
 * loaded world. SetupDiGetClassDevsW filters the world's device list into a vector of pointers and
 * stores it in sets_ under a numbered handle. SetupDiEnumDeviceInfo turns a position in that set
 * into an SP_DEVINFO_DATA. Its Reserved field carries the position back through member() to the
 * instance-id and property queries, and its DevInst, the device's 1-based place in the whole list,
 * is what CM_Get_DevNode_Status takes. Sets stay in sets_, guarded by mutex_, until
 * SetupDiDestroyDeviceInfoList, and every call except that one asks faults_ for an injected error
 * by name.
 */
#include <cstring>

#include "platform/sim/apis.hpp"
#include "platform/sim/text.hpp"

namespace quillmar::platform::sim {

// faults_of reads the member world_, which by then holds the moved-in world, not the moved-from
// parameter; this needs world_ declared ahead of faults_, because members are initialised in
// declaration order.
SimDevices::SimDevices(WorldResult world)
    : world_(std::move(world)), faults_(faults_of(world_)) {}

HDEVINFO SimDevices::SetupDiGetClassDevsW(const GUID* class_guid, const char16_t*, HWND, DWORD flags) {
    // Device-interface sets are refused before any other check, so such a call fails with
    // ERROR_INVALID_FLAGS even when other arguments are also bad.
    if ((flags & DIGCF_DEVICEINTERFACE) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_DEVINFO_HANDLE_VALUE;
    }
    // A class GUID is required unless DIGCF_ALLCLASSES is set; with that flag class_guid is never
    // read, so it may be null.
    if ((flags & DIGCF_ALLCLASSES) == 0 && class_guid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_DEVINFO_HANDLE_VALUE;
    }
    // A world that failed to load, or one without a device list, reads as a damaged store; this
    // comes before fault injection, so faults only fire on a usable world.
    if (!world_ || !(*world_)->devices) {
        SetLastError(ERROR_FILE_CORRUPT);
        return INVALID_DEVINFO_HANDLE_VALUE;
    }
    if (const Fault* f = faults_.fire("SetupDiGetClassDevsW")) {
        SetLastError(f->error);
        return INVALID_DEVINFO_HANDLE_VALUE;
    }
    // The set holds pointers into the world's device vector, so they stay valid only while world_
    // keeps that vector unchanged. With DIGCF_PRESENT and one class GUID, both absent devices and
    // devices of other classes are left out.
    std::vector<const Device*> members;
    for (const auto& d : *(*world_)->devices) {
        if ((flags & DIGCF_PRESENT) != 0 && !d.present) continue;
        if ((flags & DIGCF_ALLCLASSES) == 0 && !(d.class_guid == *class_guid)) continue;
        members.push_back(&d);
    }
    std::lock_guard lock(mutex_);
    // Handles start at next_ and step by 4, so no two sets share a value; an empty set still gets
    // a handle and counts in open_.
    const auto h = next_;
    next_ += 4;
    sets_.emplace(h, std::move(members));
    ++open_;
    return reinterpret_cast<HDEVINFO>(h);
}

BOOL SimDevices::SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    const Device* dev = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The handle is checked first, then data, cbSize and index, so a stale handle reports
        // ERROR_INVALID_HANDLE even when data is also null.
        auto it = sets_.find(reinterpret_cast<std::uintptr_t>(set));
        if (it == sets_.end()) return fail_with(ERROR_INVALID_HANDLE);
        if (data == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
        if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return fail_with(ERROR_INVALID_USER_BUFFER);
        if (index >= it->second.size()) return fail_with(ERROR_NO_MORE_ITEMS);
        dev = it->second[index];
    }
    // The fault check runs after the lock is released; dev stays usable because it points into the
    // world, not into sets_.
    if (const Fault* f = faults_.fire("SetupDiEnumDeviceInfo", dev->instance_id, index)) return fail_with(f->error);
    const auto& all = *(*world_)->devices;
    data->ClassGuid = dev->class_guid;
    // DevInst is the device's 1-based place in the whole device list, not in the set: the device
    // at all[6] gets 7. CM_Get_DevNode_Status maps it back with dev_inst - 1, so 0 never names a
    // device.
    data->DevInst = static_cast<DWORD>(dev - all.data()) + 1;
    // Reserved keeps the position within this set, which member() reads back.
    data->Reserved = index;
    return OK;
}

const Device* SimDevices::member(HDEVINFO set, const SP_DEVINFO_DATA* data) {
    std::lock_guard lock(mutex_);
    auto it = sets_.find(reinterpret_cast<std::uintptr_t>(set));
    if (it == sets_.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Only Reserved selects the device; ClassGuid and DevInst in data are not consulted.
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->Reserved >= it->second.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return it->second[data->Reserved];
}

BOOL SimDevices::SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, char16_t* buffer,
                                             DWORD buffer_size, DWORD* required_size) {
    const Device* dev = member(set, data);
    if (dev == nullptr) return NOT_OK;
    if (const Fault* f = faults_.fire("SetupDiGetDeviceInstanceIdW", dev->instance_id)) return fail_with(f->error);
    // The count includes the terminating zero. An 11-character id needs 12 units, so a buffer of
    // 11 fails with required_size set to 12.
    const auto need = static_cast<DWORD>(dev->instance_id.size() + 1);
    // required_size is written before the buffer check, so a call with a null buffer works as a
    // size query.
    if (required_size != nullptr) *required_size = need;
    if (buffer == nullptr || buffer_size < need) return fail_with(ERROR_INSUFFICIENT_BUFFER);
    // Copies whole char16_t units and then writes the terminator.
    std::memcpy(buffer, dev->instance_id.data(), dev->instance_id.size() * sizeof(char16_t));
    buffer[dev->instance_id.size()] = 0;
    return OK;
}

BOOL SimDevices::SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                                   DWORD* property_reg_type, std::uint8_t* buffer, DWORD buffer_size,
                                                   DWORD* required_size) {
    const Device* dev = member(set, data);
    if (dev == nullptr) return NOT_OK;
    // A null buffer is accepted only with size 0, which is the size-query form.
    if (buffer == nullptr && buffer_size != 0) return fail_with(ERROR_INVALID_PARAMETER);
    if (const Fault* f = faults_.fire("SetupDiGetDeviceRegistryPropertyW", dev->instance_id, std::nullopt, property)) {
        // A fault that reports ERROR_INSUFFICIENT_BUFFER also hands back the size it carries, or 0
        // if it carries none.
        if (f->error == ERROR_INSUFFICIENT_BUFFER && required_size != nullptr) *required_size = f->size.value_or(0);
        return fail_with(f->error);
    }
    auto it = dev->properties.find(property);
    // A device that lacks this property fails with ERROR_INVALID_DATA.
    if (it == dev->properties.end()) return fail_with(ERROR_INVALID_DATA);
    const auto need = static_cast<DWORD>(it->second.data.size());
    if (property_reg_type != nullptr) *property_reg_type = it->second.type;
    if (required_size != nullptr) *required_size = need;
    // Type and size are reported before the size check, so a size query gets both. A zero-length
    // value succeeds even with a null buffer, since memcpy only runs when need > 0.
    if (buffer_size < need) return fail_with(ERROR_INSUFFICIENT_BUFFER);
    if (need > 0) std::memcpy(buffer, it->second.data.data(), need);
    return OK;
}

BOOL SimDevices::SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    std::lock_guard lock(mutex_);
    // Closing an unknown or already closed handle fails and is counted in bad_closes_; open_ only
    // drops for sets that are actually removed.
    if (sets_.erase(reinterpret_cast<std::uintptr_t>(set)) == 0) {
        ++bad_closes_;
        return fail_with(ERROR_INVALID_HANDLE);
    }
    --open_;
    return OK;
}

CONFIGRET SimDevices::CM_Get_DevNode_Status(DWORD* status, DWORD* problem_number, DEVINST dev_inst, DWORD flags) {
    // Pointer and flag checks come before the world check, and the outputs are written only on
    // success.
    if (status == nullptr || problem_number == nullptr) return CR_INVALID_POINTER;
    if (flags != 0) return CR_INVALID_FLAG;
    if (!world_ || !(*world_)->devices) return CR_FAILURE;
    const auto& all = *(*world_)->devices;
    // dev_inst is 1-based, as SetupDiEnumDeviceInfo assigns it; 0 and values past the end of the
    // list are rejected.
    if (dev_inst == 0 || dev_inst > all.size()) return CR_INVALID_DEVNODE;
    const Device& dev = all[dev_inst - 1];
    if (const Fault* f = faults_.fire("CM_Get_DevNode_Status", dev.instance_id)) return f->error;
    // An absent device is still a valid DevInst, but it reports CR_NO_SUCH_DEVNODE and leaves the
    // outputs untouched.
    if (!dev.present) return CR_NO_SUCH_DEVNODE;
    *status = dev.status;
    *problem_number = dev.problem;
    return CR_SUCCESS;
}

}  // namespace quillmar::platform::sim
