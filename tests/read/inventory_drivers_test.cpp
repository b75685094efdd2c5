// Device drivers on tiny machines: names from friendly name or description,
// problem codes, missing properties, absent devices and unreadable ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inventory_machine.hpp"
#include "read/inventory/drivers.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {
namespace {

using nlohmann::json;
using testing::TinyMachine;

// Turns a row into a JSON object. nlohmann objects keep their keys sorted, so comparing with want
// does not depend on the order in which row_pairs yields the pairs.
json object(const DeviceDriverRow& row) {
    json o = json::object();
    for (auto& [k, v] : row_pairs(row)) o[k] = v;
    return o;
}

// Six devices go in and five rows come out: GONE\4 is marked not present and gets no row.
TEST(DeviceDrivers, DecodesPropertiesAndStatus) {
    json devices = json::array({
        {{"instance_id", "PCI\\VEN_1"},
         {"properties", {{"FriendlyName", "Fancy NIC"}, {"DeviceDesc", "Ethernet"}, {"Mfg", "Maker"}, {"Class", "Net"},
                         {"Service", "e1d"}}}},
        {{"instance_id", "USB\\2"}, {"problem", 28}, {"properties", {{"DeviceDesc", "Only a description"}}}},
        {{"instance_id", "ROOT\\3"}},
        {{"instance_id", "GONE\\4"}, {"present", false}, {"properties", {{"DeviceDesc", "Unplugged"}}}},
        {{"instance_id", "X\\5"}, {"properties", {{"FriendlyName", ""}, {"DeviceDesc", "Desc"},
                                                  {"Mfg", {{"type", "REG_SZ"}, {"raw_hex", "4100"}}},
                                                  {"Class", {{"type", "REG_BINARY"}, {"raw_hex", "00"}}}}}},
        {{"instance_id", "X\\6"}},
    });
    // Makes the status query fail for X\6 only, so its row reports status "Unknown" while its
    // other fields take their defaults.
    json faults = json::array({{{"call", "CM_Get_DevNode_Status"}, {"target", "X\\6"}, {"error", 0x13}}});
    // The machine stays selected until the end of the test, which covers the read below.
    TinyMachine machine(json{{"devices", devices}, {"faults", faults}});
    auto rows = read_device_drivers();
    ASSERT_TRUE(rows) << rows.error().message;
    std::vector<json> got;
    for (const auto& row : *rows) got.push_back(object(row));
    // Traced cases: a friendly name wins over the description (PCI). A problem code shows as
    // "Problem (code 28)", and the description fills in the name (USB\2). A device with no
    // properties at all gets "Unknown Device" and class "Unknown" (ROOT\3). A missing manufacturer
    // or service is empty text.
    const std::vector<json> want{
        {{"device_id", "PCI\\VEN_1"}, {"status", "OK"}, {"pnp_class", "Net"}, {"name", "Fancy NIC"}, {"service", "e1d"},
         {"manufacturer", "Maker"}, {"description", "Ethernet"}},
        {{"device_id", "USB\\2"}, {"status", "Problem (code 28)"}, {"pnp_class", "Unknown"}, {"name", "Only a description"},
         {"service", ""}, {"manufacturer", ""}, {"description", "Only a description"}},
        {{"device_id", "ROOT\\3"}, {"status", "OK"}, {"pnp_class", "Unknown"}, {"name", "Unknown Device"}, {"service", ""},
         {"manufacturer", ""}, {"description", ""}},
        // An empty friendly name still names the device; a one-byte property is empty text.
        {{"device_id", "X\\5"}, {"status", "OK"}, {"pnp_class", ""}, {"name", ""}, {"service", ""}, {"manufacturer", "A"},
         {"description", "Desc"}},
        {{"device_id", "X\\6"}, {"status", "Unknown"}, {"pnp_class", "Unknown"}, {"name", "Unknown Device"}, {"service", ""},
         {"manufacturer", ""}, {"description", ""}},
    };
    EXPECT_EQ(got, want);
}

// A\1 and C\3 have unreadable instance ids. Both map to "Unknown ID" and share one row, which
// carries the last device's description and comes before B\2.
TEST(DeviceDrivers, UnreadableIdsShareOneRowAndAFailingSetFailsTheRead) {
    json devices = json::array({
        {{"instance_id", "A\\1"}, {"properties", {{"DeviceDesc", "first"}}}},
        {{"instance_id", "B\\2"}, {"properties", {{"DeviceDesc", "middle"}}}},
        {{"instance_id", "C\\3"}, {"properties", {{"DeviceDesc", "last"}}}},
    });
    json faults = json::array({{{"call", "SetupDiGetDeviceInstanceIdW"}, {"target", "A\\1"}, {"error", 13}},
                               {{"call", "SetupDiGetDeviceInstanceIdW"}, {"target", "C\\3"}, {"error", 13}}});
    {
        // Scoped so that this machine's destructor, which clears the process-wide selection, runs
        // before the broken machine selects its own folder.
        TinyMachine machine(json{{"devices", devices}, {"faults", faults}});
        auto page = read_table("device_drivers");
        ASSERT_TRUE(page) << page.error().message;
        // Three devices give two rows because the two unreadable ids merge.
        ASSERT_EQ(page->rows.size(), 2u);
        EXPECT_EQ(page->rows[0]["device_id"], "Unknown ID");
        EXPECT_EQ(page->rows[0]["name"], "last");
        EXPECT_EQ(page->rows[1]["device_id"], "B\\2");
    }
    // When enumerating the device set itself fails, the whole read fails instead of returning some
    // of the rows. Only the message prefix is checked, because the rest comes from the error text.
    TinyMachine broken(json{{"devices", devices},
                            {"faults", json::array({{{"call", "SetupDiGetClassDevsW"}, {"error", 5}}})}});
    auto page = read_table("device_drivers");
    ASSERT_FALSE(page);
    EXPECT_TRUE(page.error().message.starts_with("reading device_drivers failed: SetupDiGetClassDevsW failed: "))
        << page.error().message;
}

}  // namespace
}  // namespace quillmar::read::inventory
