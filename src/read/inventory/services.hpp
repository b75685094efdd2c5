#pragma once
// Services: every Win32 service the Service Control Manager knows, in any state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {

struct ServiceRow {
    std::string name;
    std::string display_name;
    std::int32_t status_code = 0;
    std::uint32_t process_id = 0;
    std::optional<std::int32_t> start_type;
    std::optional<std::string> account;
    std::optional<std::string> binary_path;
};

// The services in enumeration order, or "Failed to open SC Manager: {}" /
// "Failed to enumerate services".
Result<std::vector<ServiceRow>> read_services();

RowPairs row_pairs(const ServiceRow& row);

}  // namespace quillmar::read::inventory
