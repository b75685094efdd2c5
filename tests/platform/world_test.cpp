// Loading a machine's world file: what is refused, and how each interface
// fails when the world or its section is missing, instead of answering an
// empty table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sim/machine.hpp"
#include "platform/messages.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

using nlohmann::json;

// Each malformed world must be refused with an error whose text contains the case's reason.
TEST(WorldFile, RefusesMalformedWorldsWithAReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // The "key twice" keys differ only in case, so key paths are compared without case. 4294967296
    // is one past the largest 32-bit value.
    const Case cases[] = {
        {"not json", "{", "not valid JSON"},
        {"no format", R"({"computer_name": "X"})", "\"format\" is missing"},
        {"future format", R"({"format": 2, "computer_name": "X"})", "unsupported"},
        {"unknown hive", R"({"format": 1, "computer_name": "X", "registry": [{"key": "HKXX\\A"}]})", "unknown hive"},
        {"key twice", R"({"format": 1, "computer_name": "X", "registry": [{"key": "HKLM\\A"}, {"key": "hklm\\a"}]})",
         "listed twice"},
        {"bad type", R"({"format": 1, "computer_name": "X", "registry": [{"key": "HKLM\\A", "values": [{"name": "v", "type": "REG_FOO", "data": 1}]}]})",
         "unknown registry type"},
        {"dword too big", R"({"format": 1, "computer_name": "X", "registry": [{"key": "HKLM\\A", "values": [{"name": "v", "type": "REG_DWORD", "data": 4294967296}]}]})",
         "too large"},
        {"file off any drive", R"({"format": 1, "computer_name": "X", "drives": {"C": "fixed"}, "files": [{"path": "D:\\x"}]})",
         "drive"},
        {"running without pid", R"({"format": 1, "computer_name": "X", "services": [{"name": "S", "state": "running"}]})",
         "pid"},
        {"misspelt key", R"({"format": 1, "computer_name": "X", "services": [{"name": "S", "stat": "running"}]})",
         "unknown key \"stat\""},
        {"guid with separators for digits", R"({"format": 1, "computer_name": "X", "devices": [{"instance_id": "A", "class_guid": "{4d36e968-e325-11ce-,,,,-::::::::::::}"}]})",
         "not a GUID"},
        {"guid with a dash out of place", R"({"format": 1, "computer_name": "X", "devices": [{"instance_id": "A", "class_guid": "4d36e96-8e325-11ce-bfc1-08002be10318"}]})",
         "not a GUID"},
        {"fault without effect", R"({"format": 1, "computer_name": "X", "faults": [{"call": "OpenServiceW"}]})",
         "needs an error"},
    };
    // Builds 100 folders, each nested in the one before and closed again by 100 "}]". The text is
    // valid JSON, so only the depth limit can refuse it.
    std::string deep = R"({"format": 1, "computer_name": "X", "tasks": {)";
    for (int i = 0; i < 100; ++i) deep += R"("folders": [{"name": "f", )";
    deep += R"("tasks": [])";
    for (int i = 0; i < 100; ++i) deep += "}]";
    deep += "}}";
    // The deep case is built at run time, so it is appended to a copy of the fixed cases.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"folders nested too deep", deep, "nested too deep"});
    for (const auto& c : all) {
        auto w = sim::parse_world(c.text, testing::fixed_now());
        ASSERT_FALSE(w.has_value()) << c.name;
        EXPECT_NE(w.error().alternate().find(c.reason), std::string::npos) << c.name << ": " << w.error().alternate();
    }
}

TEST(WorldFile, AMissingWorldOrSectionFailsEveryInterfaceAsWindowsWould) {
    // The process id keeps concurrent runs from sharing the folder.
    const auto folder = std::filesystem::temp_directory_path() / ("qm-world-missing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The folder exists but holds no world file, and the error names world.json.
    auto missing = sim::load_world(folder);
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().alternate().find("world.json"), std::string::npos);
    std::filesystem::remove_all(folder);

    // Both a failed load and a world with no sections must make each interface fail with its own
    // error, rather than answer as if its table were empty.
    for (bool file_missing : {true, false}) {
        sim::WorldResult world = file_missing ? missing : testing::world_of(json::object());
        SCOPED_TRACE(file_missing ? "no world file" : "no sections");
        sim::SimRegistry reg(world);
        HKEY key{};
        EXPECT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        sim::SimServices scm(world);
        EXPECT_EQ(scm.OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
        sim::SimDevices dev(world);
        EXPECT_EQ(dev.SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES), INVALID_DEVINFO_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
        sim::SimFiles files(world);
        // A return of 0 means failure, not an empty expansion.
        EXPECT_EQ(files.ExpandEnvironmentStringsW(u"%windir%", nullptr, 0), 0u);
        EXPECT_EQ(files.GetDriveTypeW(u"C:\\"), DRIVE_UNKNOWN);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        EXPECT_FALSE(files.GetFileAttributesExW(u"C:\\Windows", &data));
        EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
        std::u16string path;
        EXPECT_TRUE(failed(files.SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &path)));
    }
}

TEST(WorldFile, TheCurrentMachineIsReloadedWhenItsWorldFileChanges) {
    const auto folder = std::filesystem::temp_directory_path() / ("qm-world-current-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Overwrites the world file with only a format and a computer name.
    auto write = [&](const char* name) {
        std::ofstream(folder / sim::WORLD_FILE_NAME) << json{{"format", 1}, {"computer_name", name}}.dump();
    };
    write("FIRST");
    // Points current_world at the temporary folder instead of the one the environment names.
    sim::set_machine_folder_override(folder);
    auto first = sim::current_world();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)->computer_name, u"FIRST");
    // A second call with no change in between returns the same loaded world.
    EXPECT_EQ(sim::current_world().value(), *first);  // loaded once
    write("SECOND-NAME");
    auto second = sim::current_world();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)->computer_name, u"SECOND-NAME");
    // Cleared so later tests fall back to the environment.
    sim::set_machine_folder_override(std::nullopt);
    std::filesystem::remove_all(folder);
}

TEST(MachineFolder, TheEnvironmentChoosesTheMachineAndATestOverrideWins) {
    // Saves the variable so it can be restored, or unset, at the end.
    const char* before = std::getenv("QUILLMAR_MACHINE");
    const std::string saved = before == nullptr ? "" : before;
    ::setenv("QUILLMAR_MACHINE", "/srv/machines/lab-pc", 1);
    EXPECT_EQ(sim::machine_folder().value(), std::filesystem::path("/srv/machines/lab-pc"));
    // An override takes precedence over the variable while it is set.
    sim::set_machine_folder_override(std::filesystem::path("/elsewhere"));
    EXPECT_EQ(sim::machine_folder().value(), std::filesystem::path("/elsewhere"));
    sim::set_machine_folder_override(std::nullopt);
    if (before == nullptr) {
        ::unsetenv("QUILLMAR_MACHINE");
    } else {
        ::setenv("QUILLMAR_MACHINE", saved.c_str(), 1);
    }
}

TEST(Messages, TextsCarryTheHresultAndWin32CodesShareTheirText) {
    // Messages are keyed by a Win32 code in decimal or by an HRESULT in hex. The trailing CR LF is
    // stripped when a message is formatted.
    auto world = testing::world_of(json{{"messages", {{"5", "Access is denied.\r\n"}, {"0x80041315", "The Task Scheduler service is not running.\r\n"}}}});
    ScopedMessageApi installed(std::make_shared<sim::SimMessages>(world));
    EXPECT_EQ(format_message(E_ACCESSDENIED), "Access is denied.");
    // E_ACCESSDENIED finds its text under Win32 code 5, and the text form appends the HRESULT in
    // hex.
    EXPECT_EQ(hresult_text(E_ACCESSDENIED), "Access is denied. (0x80070005)");
    // A Win32 code is shown as its HRESULT, so both forms give the same text.
    EXPECT_EQ(win32_error_text(ERROR_ACCESS_DENIED), "Access is denied. (0x80070005)");
    EXPECT_EQ(hresult_text(SCHED_E_SERVICE_NOT_RUNNING), "The Task Scheduler service is not running. (0x80041315)");
    // With no text stored, format_message gives nothing and hresult_text falls back to the bare
    // hex code.
    EXPECT_EQ(format_message(E_FAIL), std::nullopt);
    EXPECT_EQ(hresult_text(E_FAIL), "0x80004005");
    // Hex is padded to eight digits.
    EXPECT_EQ(hresult_hex(0x41303), "0x00041303");
}

}  // namespace
}  // namespace quillmar::platform
