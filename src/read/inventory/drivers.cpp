/*
 * Collects one driver row for each present device in every setup class. It walks the device
 * information set by index until enumeration fails. For each device it reads the instance ID and
 * several registry properties using the size-first, then fetch pattern, plus the node status.
 * Properties that cannot be read stay empty in the row, and row_pairs supplies display defaults
 * for them.
 */
#include "read/inventory/drivers.hpp"

#include <fmt/format.h>

#include "platform/devices.hpp"
#include "read/inventory/text.hpp"
#include "platform/messages.hpp"

namespace quillmar::read::inventory {
namespace {

using namespace quillmar::platform;

// Returns nothing when the property is absent, meaning the size query asks for zero bytes. The raw
// bytes are read as little-endian UTF-16 units, and an odd trailing byte is dropped. Only one
// final NUL is removed, so a multi-string value keeps its separators and one of its two closing
// NULs.
std::optional<std::string> device_registry_property(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property) {
    DWORD type = 0;
    DWORD required = 0;
    (void)SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, nullptr, 0, &required);
    if (required == 0) return std::nullopt;
    std::vector<std::uint8_t> buffer(required);
    if (!SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, buffer.data(), required, &required)) {
        return std::nullopt;
    }
    if (buffer.size() == 1) return std::string();
    std::u16string units;
    units.reserve(buffer.size() / 2);
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        // For example, the bytes 0x41 0x00 become u'A'.
        units.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
    }
    std::string text = utf16_to_utf8(units);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Takes the required length in units from a first call, then fetches the ID and trims its
// terminator. On failure the caller shows "Unknown ID".
std::optional<std::string> instance_id(HDEVINFO set, SP_DEVINFO_DATA& data) {
    DWORD required = 0;
    (void)SetupDiGetDeviceInstanceIdW(set, &data, nullptr, 0, &required);
    std::u16string buffer(required, u'\0');
    if (!SetupDiGetDeviceInstanceIdW(set, &data, buffer.data(), required, nullptr)) return std::nullopt;
    std::u16string_view id(buffer);
    if (!id.empty() && id.back() == u'\0') id.remove_suffix(1);
    return utf16_to_utf8(id);
}

}  // namespace

Result<std::vector<DeviceDriverRow>> read_device_drivers() {
    HDEVINFO raw = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (raw == INVALID_DEVINFO_HANDLE_VALUE) {
        return fail(fmt::format("SetupDiGetClassDevsW failed: {}", win32_error_text(GetLastError())));
    }
    UniqueDevInfo set(raw);
    std::vector<DeviceDriverRow> rows;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(SP_DEVINFO_DATA);
        // Indexes are dense, so the first failing index ends the walk, normally just past the last
        // device.
        if (!SetupDiEnumDeviceInfo(set.get(), index, &data)) break;
        DeviceDriverRow row;
        row.device_id = instance_id(set.get(), data).value_or("Unknown ID");
        auto friendly = device_registry_property(set.get(), data, SPDRP_FRIENDLYNAME);
        row.description = device_registry_property(set.get(), data, SPDRP_DEVICEDESC);
        row.manufacturer = device_registry_property(set.get(), data, SPDRP_MFG);
        row.pnp_class = device_registry_property(set.get(), data, SPDRP_CLASS);
        row.service = device_registry_property(set.get(), data, SPDRP_SERVICE);
        // A friendly name is preferred. Otherwise the device description is used, and if both are
        // missing the name stays empty.
        row.name = friendly ? friendly : row.description;
        DWORD status = 0;
        DWORD problem = 0;
        // When the node status cannot be read, status stays empty and is shown as "Unknown". A
        // nonzero problem, for example 28, gives "Problem (code 28)".
        if (CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0) == CR_SUCCESS) {
            row.status = problem == 0 ? std::string("OK") : fmt::format("Problem (code {})", problem);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

RowPairs row_pairs(const DeviceDriverRow& row) {
    return {
        {"device_id", row.device_id},
        {"status", row.status.value_or("Unknown")},
        {"pnp_class", row.pnp_class.value_or("Unknown")},
        {"name", row.name.value_or("Unknown Device")},
        {"service", row.service.value_or(std::string())},
        {"manufacturer", row.manufacturer.value_or(std::string())},
        {"description", row.description.value_or(std::string())},
    };
}

}  // namespace quillmar::read::inventory
