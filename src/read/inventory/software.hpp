#pragma once
// Installed software: the programs registered for removal in the Uninstall keys.
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {

struct SoftwareRow {
    std::string display_name;
    std::optional<std::string> version;
    std::optional<std::string> publisher;
    std::optional<std::string> install_date;
    std::optional<std::string> install_location;
    std::optional<std::string> uninstall_string;
    std::string registry_path;
};

// Every root in order, each root's programs in subkey order. Never fails.
std::vector<SoftwareRow> read_installed_software();
// One string value of an open key, trimmed (REG_EXPAND_SZ expanded), or none.
std::optional<std::string> read_uninstall_value(platform::HKEY key, std::u16string_view name);
// YYYYMMDD becomes YYYY-MM-DD; any other text stays as it is.
std::string format_install_date(std::string text);

RowPairs row_pairs(const SoftwareRow& row);

}  // namespace quillmar::read::inventory
