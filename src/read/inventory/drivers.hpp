#pragma once
// Device drivers: every present device of every class with its driver facts.
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {

struct DeviceDriverRow {
    std::string device_id;
    std::optional<std::string> status;
    std::optional<std::string> pnp_class;
    std::optional<std::string> name;
    std::optional<std::string> service;
    std::optional<std::string> manufacturer;
    std::optional<std::string> description;
};

// The present devices in the order of the device information set, or
// "SetupDiGetClassDevsW failed: {}".
Result<std::vector<DeviceDriverRow>> read_device_drivers();

RowPairs row_pairs(const DeviceDriverRow& row);

}  // namespace quillmar::read::inventory
