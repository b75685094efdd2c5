// Installed software on tiny machines: the three Uninstall roots, value
// types, trimming, install dates and programs without a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inventory_machine.hpp"
#include "read/inventory/tables.hpp"
#include "read/inventory/software.hpp"

namespace quillmar::read::inventory {
namespace {

using nlohmann::json;
using testing::TinyMachine;

constexpr const char* HKLM_ROOT = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* WOW_ROOT = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* USER_ROOT = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

json value(const char* name, const char* type, json data) { return json{{"name", name}, {"type", type}, {"data", data}}; }
json key(std::string path, json values) { return json{{"key", std::move(path)}, {"values", std::move(values)}}; }

json object(const SoftwareRow& row) {
    json o = json::object();
    for (auto& [k, v] : row_pairs(row)) o[k] = v;
    return o;
}

TEST(InstalledSoftware, ReadsTheRootsInOrderWithTheirValues) {
    json registry = json::array({
        key(std::string(HKLM_ROOT) + "{A}",
            json::array({value("DisplayName", "REG_SZ", "  Alpha \t"), value("DisplayVersion", "REG_SZ", "1.0"),
                         value("Publisher", "REG_SZ", "Pub"), value("InstallDate", "REG_SZ", "20240131"),
                         value("InstallLocation", "REG_EXPAND_SZ", "%ProgramFiles%\\Alpha"),
                         value("UninstallString", "REG_SZ", "msiexec /x {A}")})),
        key(std::string(HKLM_ROOT) + "NoName", json::array({value("Publisher", "REG_SZ", "Nobody")})),
        key(std::string(HKLM_ROOT) + "Blank", json::array({value("DisplayName", "REG_SZ", " \u3000 ")})),
        key(std::string(HKLM_ROOT) + "Denied", json::array({value("DisplayName", "REG_SZ", "Hidden")})),
        key(std::string(HKLM_ROOT) + "Odd",
            json::array({value("DisplayName", "REG_EXPAND_SZ", "Odd"), value("InstallDate", "REG_DWORD", 20240131),
                         value("DisplayVersion", "REG_SZ", ""), value("Publisher", "REG_BINARY", "4100")})),
        key(std::string(WOW_ROOT) + "Beta",
            json::array({value("DisplayName", "REG_SZ", "Beta"), value("InstallDate", "REG_SZ", "2024-01-31"),
                         value("InstallLocation", "REG_SZ", "%ProgramFiles%\\Beta")})),
        key(std::string(USER_ROOT) + "{A}", json::array({value("DisplayName", "REG_SZ", "Alpha for me"),
                                                           value("InstallDate", "REG_SZ", "2024013")})),
    });
    json faults = json::array({{{"call", "RegOpenKeyExW"}, {"target", std::string(HKLM_ROOT) + "Denied"}, {"error", 5}}});
    TinyMachine machine(json{{"environment", {{"ProgramFiles", "C:\\Program Files"}}}, {"registry", registry}, {"faults", faults}});

    // Subkeys come in the registry's order: by upper-cased name, "{" after the letters.
    auto rows = read_installed_software();
    std::vector<json> got;
    for (const auto& row : rows) got.push_back(object(row));
    const std::vector<json> want{
        {{"display_name", "Odd"}, {"version", ""}, {"publisher", ""}, {"install_date", ""}, {"install_location", ""},
         {"uninstall_string", ""}, {"registry_path", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Odd"}},
        {{"display_name", "Alpha"}, {"version", "1.0"}, {"publisher", "Pub"}, {"install_date", "2024-01-31"},
         {"install_location", "C:\\Program Files\\Alpha"}, {"uninstall_string", "msiexec /x {A}"},
         {"registry_path", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A}"}},
        {{"display_name", "Beta"}, {"version", ""}, {"publisher", ""}, {"install_date", "2024-01-31"},
         {"install_location", "%ProgramFiles%\\Beta"}, {"uninstall_string", ""},
         {"registry_path", "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Beta"}},
        {{"display_name", "Alpha for me"}, {"version", ""}, {"publisher", ""}, {"install_date", "2024013"},
         {"install_location", ""}, {"uninstall_string", ""},
         {"registry_path", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A}"}},
    };
    EXPECT_EQ(got, want);

    // The same program under the machine and the user root stays two rows.
    auto page = read_table("installed_software");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rows.size(), 4u);
    EXPECT_EQ(page->skipped, 0u);
}

TEST(InstalledSoftware, AFailingEnumerationEndsOnlyItsRoot) {
    json registry = json::array({
        key(std::string(HKLM_ROOT) + "A", json::array({value("DisplayName", "REG_SZ", "A")})),
        key(std::string(HKLM_ROOT) + "B", json::array({value("DisplayName", "REG_SZ", "B")})),
        key(std::string(USER_ROOT) + "C", json::array({value("DisplayName", "REG_SZ", "C")})),
    });
    json faults = json::array({{{"call", "RegEnumKeyExW"},
                                {"target", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
                                {"index", 1},
                                {"error", 5}}});
    TinyMachine machine(json{{"registry", registry}, {"faults", faults}});
    std::vector<std::string> names;
    for (const auto& row : read_installed_software()) names.push_back(row.display_name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C"}));
}

TEST(InstalledSoftware, AnExpansionThatFailsKeepsTheStoredText) {
    json registry = json::array({key(std::string(HKLM_ROOT) + "A",
                                     json::array({value("DisplayName", "REG_SZ", "A"),
                                                  value("InstallLocation", "REG_EXPAND_SZ", " %ProgramFiles%\\A "),
                                                  value("UninstallString", "REG_EXPAND_SZ", "%Missing%\\u.exe")}))});
    json faults = json::array({{{"call", "ExpandEnvironmentStringsW"}, {"target", " %ProgramFiles%\\A "}, {"error", 203}}});
    TinyMachine machine(json{{"environment", {{"ProgramFiles", "C:\\Program Files"}}}, {"registry", registry}, {"faults", faults}});
    auto rows = read_installed_software();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].install_location, "%ProgramFiles%\\A");
    EXPECT_EQ(rows[0].uninstall_string, "%Missing%\\u.exe");
}

}  // namespace
}  // namespace quillmar::read::inventory
