// The simulated SetupAPI and Configuration Manager: present devices only,
// the size probes of instance ids and properties, node status and problems.
#include <gtest/gtest.h>

#include <vector>

#include "platform/devices.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

using nlohmann::json;
using testing::world_of;

// Describes three devices: a present display adapter with a class, a service and a two-entry
// hardware id list; an absent USB stick; and a present USB device with problem code 28. Listing
// only present devices should yield the first and third, in that order.
json devices() {
    return json{{"devices",
                 json::array({
                     {{"instance_id", "PCI\\VEN_8086&DEV_46A6\\3&1&0&10"},
                      {"class_guid", "{4d36e968-e325-11ce-bfc1-08002be10318}"},
                      {"properties",
                       {{"DeviceDesc", "Intel(R) Iris(R) Xe Graphics"},
                        {"Class", "Display"},
                        {"Service", "igfxn"},
                        {"Mfg", "Intel Corporation"},
                        {"HardwareID", json::array({"PCI\\VEN_8086&DEV_46A6", "PCI\\VEN_8086"})}}}},
                     {{"instance_id", "USB\\VID_0781&PID_5583\\4C53"}, {"present", false},
                      {"properties", {{"DeviceDesc", "USB Mass Storage Device"}}}},
                     {{"instance_id", "USB\\VID_2109&PID_8822\\1"}, {"problem", 28},
                      {"properties", {{"DeviceDesc", "USB Billboard Device"}}}},
                 })}};
}

TEST(SimDevices, ListsPresentDevicesWithTheirIdsPropertiesAndStatus) {
    sim::SimDevices api(world_of(devices()));
    HDEVINFO set = api.SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_DEVINFO_HANDLE_VALUE);
    std::vector<std::string> ids;
    std::vector<DWORD> problems;
    // Enumerates by index until the call fails with ERROR_NO_MORE_ITEMS, which is how Windows
    // callers find the end of a set.
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        if (!api.SetupDiEnumDeviceInfo(set, i, &data)) {
            EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
            break;
        }
        DWORD units = 0;
        // A null buffer fails with ERROR_INSUFFICIENT_BUFFER and reports the length in characters,
        // including the terminator. "USB\VID_2109&PID_8822\1" has 23 characters, so units is 24.
        EXPECT_FALSE(api.SetupDiGetDeviceInstanceIdW(set, &data, nullptr, 0, &units));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::u16string id(units, u'\0');
        ASSERT_TRUE(api.SetupDiGetDeviceInstanceIdW(set, &data, id.data(), units, nullptr));
        EXPECT_EQ(id.back(), u'\0');
        // Drops the terminating null before converting to UTF-8.
        ids.push_back(testing::utf8(std::u16string_view(id).substr(0, units - 1)));
        DWORD status = 0, problem = 0;
        ASSERT_EQ(api.CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0), CR_SUCCESS);
        problems.push_back(problem);
        // The DN_HAS_PROBLEM status bit must agree with whether the problem code is nonzero.
        EXPECT_EQ((status & DN_HAS_PROBLEM) != 0, problem != 0);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"PCI\\VEN_8086&DEV_46A6\\3&1&0&10", "USB\\VID_2109&PID_8822\\1"}));
    EXPECT_EQ(problems, (std::vector<DWORD>{0, 28}));

    SP_DEVINFO_DATA first{};
    first.cbSize = sizeof first;
    ASSERT_TRUE(api.SetupDiEnumDeviceInfo(set, 0, &first));
    DWORD type = 0, needed = 0;
    // The property size probe works in bytes and must equal the size of the bytes sim::sz_bytes
    // produces for "Display".
    EXPECT_FALSE(api.SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_CLASS, &type, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, sim::sz_bytes(u"Display").size());
    std::vector<std::uint8_t> buffer(needed);
    ASSERT_TRUE(api.SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_CLASS, &type, buffer.data(), needed, &needed));
    EXPECT_EQ(type, 1u);  // REG_SZ
    EXPECT_EQ(buffer, sim::sz_bytes(u"Display"));
    // The type of the multi-string hardware id is reported even though the probe fails for lack of
    // a buffer.
    ASSERT_FALSE(api.SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_HARDWAREID, &type, nullptr, 0, &needed));
    EXPECT_EQ(type, 7u);  // REG_MULTI_SZ
    // The world gives this device no friendly name, and a property the device lacks fails with
    // ERROR_INVALID_DATA.
    EXPECT_FALSE(api.SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_FRIENDLYNAME, &type, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

    SP_DEVINFO_DATA wrong{};
    // A cbSize smaller than the structure is rejected before any lookup.
    wrong.cbSize = 4;
    EXPECT_FALSE(api.SetupDiEnumDeviceInfo(set, 0, &wrong));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);

    EXPECT_TRUE(api.SetupDiDestroyDeviceInfoList(set));
    // Destroying the set a second time fails and is counted as a bad close; no handle stays open.
    EXPECT_FALSE(api.SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(api.open_handles(), 0u);
    EXPECT_EQ(api.bad_closes(), 1u);
}

TEST(SimDevices, AbsentDevicesAndFaultsAnswerAsWindowsDoes) {
    json world = devices();
    // Injects a fault so that the billboard device's status call fails; that call is expected to
    // answer CR_FAILURE.
    world["faults"] = json::array({{{"call", "CM_Get_DevNode_Status"}, {"target", "USB\\VID_2109&PID_8822\\1"}, {"error", 0x13}}});
    sim::SimDevices api(world_of(world));
    HDEVINFO all = api.SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(api.SetupDiEnumDeviceInfo(all, 1, &data));  // the absent stick, listed without DIGCF_PRESENT
    DWORD status = 0, problem = 0;
    // A device that is listed but absent has no devnode to report.
    EXPECT_EQ(api.CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0), CR_NO_SUCH_DEVNODE);
    ASSERT_TRUE(api.SetupDiEnumDeviceInfo(all, 2, &data));
    EXPECT_EQ(api.CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0), CR_FAILURE);
    // A device instance number that was never handed out is rejected as invalid.
    EXPECT_EQ(api.CM_Get_DevNode_Status(&status, &problem, 999, 0), CR_INVALID_DEVNODE);
    api.SetupDiDestroyDeviceInfoList(all);
    // Asking for present devices of every class without DIGCF_ALLCLASSES and without a class GUID
    // fails with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(api.SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_DEVINFO_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace quillmar::platform
