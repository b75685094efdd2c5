// Start-up entries: the Windows-path command-line rule, Userinit splitting,
// and (on tiny machines) Run keys, StartupApproved bytes, Winlogon and the
// start-up folders with their shell links.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inventory_machine.hpp"
#include "logger.hpp"
#include "read/inventory/local_time.hpp"
#include "read/inventory/software.hpp"
#include "read/inventory/startup.hpp"
#include "read/inventory/startup_files.hpp"

namespace quillmar::read::inventory {
namespace {

TEST(CommandLineRule, FindsTheProgramLikeWindowsDoes) {
    struct Case {
        const char* name;
        const char* command;
        std::set<std::string> files;
        std::optional<std::string> want;
        std::vector<std::string> tried;  // candidates in order, when it matters
    };
    const std::vector<Case> cases{
        {"quoted path with arguments", "\"C:\\Program Files\\App\\app.exe\" --tray", {"C:\\Program Files\\App\\app.exe"},
         "C:\\Program Files\\App\\app.exe", {"C:\\Program Files\\App\\app.exe"}},
        {"unquoted path with blanks", "C:\\Program Files\\App\\app.exe --tray", {"C:\\Program Files\\App\\app.exe"},
         "C:\\Program Files\\App\\app.exe",
         {"C:\\Program", "C:\\Program.exe", "C:\\Program Files\\App\\app.exe"}},
        {"a shorter file wins", "C:\\Program Files\\App\\app.exe --tray",
         {"C:\\Program.exe", "C:\\Program Files\\App\\app.exe"}, "C:\\Program.exe", {}},
        {".exe appended", "C:\\Tools\\app -q", {"C:\\Tools\\app.exe"}, "C:\\Tools\\app.exe", {"C:\\Tools\\app", "C:\\Tools\\app.exe"}},
        {"no .exe after an extension", "C:\\Tools\\app.cmd -q", {"C:\\Tools\\app.cmd.exe"}, std::nullopt, {}},
        {".exe after a leading dot only", "C:\\Tools\\.hidden", {"C:\\Tools\\.hidden.exe"}, "C:\\Tools\\.hidden.exe", {}},
        {"quoted path missing, later word a file", "\"C:\\Missing\\a.exe\" C:\\Real\\b.exe", {"C:\\Real\\b.exe"},
         std::nullopt, {}},
        {"unclosed quote", "\"C:\\App\\a.exe", {"C:\\App\\a.exe"}, std::nullopt, {}},
        {"trimmed first", "\u3000 C:\\a.exe \t", {"C:\\a.exe"}, "C:\\a.exe", {}},
        {"double blanks are empty words", "C:\\A  B\\c.exe", {"C:\\A  B\\c.exe"}, "C:\\A  B\\c.exe",
         {"C:\\A", "C:\\A.exe", "C:\\A ", "C:\\A .exe", "C:\\A  B\\c.exe"}},
        {"empty", "   ", {"   "}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tried;
        auto got = find_executable(c.command, [&](std::string_view candidate) {
            tried.emplace_back(candidate);
            return c.files.contains(std::string(candidate));
        });
        EXPECT_EQ(got, c.want) << c.name;
        if (!c.tried.empty()) {
            EXPECT_EQ(tried, c.tried) << c.name;
        }
    }
}

TEST(Userinit, SplitsAtCommasAndTrims) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"C:\\Windows\\system32\\userinit.exe,", {"C:\\Windows\\system32\\userinit.exe"}},
        {" C:\\a.exe , C:\\b.exe\u00A0,,\t", {"C:\\a.exe", "C:\\b.exe"}},
        {",,,", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_userinit(c.text), c.parts) << c.text;
}

TEST(InstallDate, RewritesOnlyEightAsciiDigits) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"20240131", "2024-01-31"}, {"20241399", "2024-13-99"}, {"2024-01-31", "2024-01-31"},
        {"2024013", "2024013"},     {"2024O131", "2024O131"},   {"", ""},
        {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4\xD9\xA0\xD9\xA1\xD9\xA3\xD9\xA1", "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4\xD9\xA0\xD9\xA1\xD9\xA3\xD9\xA1"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_install_date(c.in), c.out) << c.in;
}


using nlohmann::json;
using testing::TinyMachine;

constexpr const char* RUN = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* APPROVED = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";

json value(const char* name, const char* type, json data) { return json{{"name", name}, {"type", type}, {"data", data}}; }

json file(const std::string& path, std::uint64_t size = 10) {
    return json{{"path", path}, {"size", size}, {"created", "2024-03-05T13:07:09Z"}, {"accessed", "2024-07-01T10:00:00Z"},
                {"modified", "2024-03-06T00:30:00Z"}};
}

json startup_world() {
    json files = json::array({
        file("C:\\Program Files\\App\\app.exe", 4096),
        file("C:\\Tools\\tool.exe"),
        file("C:\\Program Files\\Exp\\exp.exe"),
        file("C:\\Windows\\system32\\userinit.exe"),
        file("N:\\net.exe"),
        file("C:\\Users\\me\\Startup\\notes.txt"),
        file("C:\\Users\\me\\Startup\\My App.bat"),
        file("C:\\Users\\me\\My.exe"),
        json{{"path", "C:\\Users\\me\\Startup\\sub.exe"}, {"directory", true}},
        json{{"path", "C:\\Users\\me\\Startup\\Tool.LNK"},
             {"content_base64", testing::base64(testing::shell_link_to("C:\\Tools\\tool.exe"))}},
        json{{"path", "C:\\Users\\me\\Startup\\Away.lnk"},
             {"content_base64", testing::base64(testing::shell_link_to("N:\\net.exe"))}},
        json{{"path", "C:\\ProgramData\\Startup"}, {"directory", true}},
    });
    json registry = json::array({
        {{"key", RUN},
         {"values", json::array({
              value("App", "REG_SZ", "\"C:\\Program Files\\App\\app.exe\" --tray"),
              value("Tool", "REG_SZ", "C:\\Tools\\tool -q"),
              value("Exp", "REG_EXPAND_SZ", "%ProgramFiles%\\Exp\\exp.exe"),
              value("Lit", "REG_SZ", "%ProgramFiles%\\Exp\\exp.exe"),
              value("Num", "REG_DWORD", 5),
              value("Unc", "REG_SZ", "\\\\server\\share\\x.exe"),
              value("Net", "REG_SZ", "N:\\net.exe"),
          })}},
        {{"key", std::string(APPROVED) + "Run"},
         {"values", json::array({value("App", "REG_BINARY", "0300000000000000"), value("Tool", "REG_BINARY", "02"),
                                 value("Exp", "REG_BINARY", ""), value("Lit", "REG_DWORD", 3)})}},
        {{"key", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
         {"values", json::array({value("Once", "REG_SZ", "C:\\Tools\\tool.exe")})}},
        {{"key", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"},
         {"values", json::array({value("Userinit", "REG_SZ", "C:\\Windows\\system32\\userinit.exe,"),
                                 value("Shell", "REG_SZ", " explorer.exe\t")})}},
        {{"key", std::string(APPROVED) + "StartupFolder"},
         {"values", json::array({value("Tool.LNK", "REG_BINARY", "03")})}},
    });
    return json{{"environment", {{"ProgramFiles", "C:\\Program Files"}}},
                {"drives", {{"C", "fixed"}, {"N", "remote"}}},
                {"known_folders", {{"Startup", "C:\\Users\\me\\Startup"}, {"CommonStartup", "C:\\ProgramData\\Startup"}}},
                {"files", files},
                {"registry", registry}};
}

TEST(StartupApps, ReadsEveryPlaceWithStatusAndProgramFile) {
    TinyMachine machine(startup_world());
    auto cet = *PosixTimeZone::parse("CET-1CEST,M3.5.0,M10.5.0/3");
    auto rows = read_startup_apps(cet);
    struct Want {
        std::string name, location, status, executable_path;
    };
    const std::vector<Want> want{
        {"App", "HKCU", "Disabled", "C:\\Program Files\\App\\app.exe"},
        {"Tool", "HKCU", "Enabled", "C:\\Tools\\tool.exe"},
        {"Exp", "HKCU", "Enabled", "C:\\Program Files\\Exp\\exp.exe"},
        {"Lit", "HKCU", "Enabled", ""},
        {"Unc", "HKCU", "Enabled", ""},
        {"Net", "HKCU", "Enabled", ""},
        {"Once", "HKCU RunOnce", "", "C:\\Tools\\tool.exe"},
        {"Userinit", "HKLM Winlogon", "", "C:\\Windows\\system32\\userinit.exe"},
        {"Shell", "HKLM Winlogon", "", ""},
        {"Away", "User Startup Folder", "Enabled", "C:\\Users\\me\\Startup\\Away.lnk"},
        {"My App", "User Startup Folder", "Enabled", "C:\\Users\\me\\Startup\\My App.bat"},
        {"Tool", "User Startup Folder", "Disabled", "C:\\Tools\\tool.exe"},
    };
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rows[i].name, want[i].name) << i;
        EXPECT_EQ(rows[i].location, want[i].location) << i;
        EXPECT_EQ(rows[i].status, want[i].status) << want[i].name;
        EXPECT_EQ(rows[i].executable_path.value_or(""), want[i].executable_path) << want[i].name;
    }
    // The stored data is shown, not its expansion.
    EXPECT_EQ(rows[2].command, "%ProgramFiles%\\Exp\\exp.exe");
    EXPECT_EQ(rows[8].command, "explorer.exe");
    EXPECT_EQ(rows[11].command, "C:\\Users\\me\\Startup\\Tool.LNK");
    EXPECT_EQ(rows[11].user_context, "Current");

    auto object = [](const StartupAppRow& row) {
        json o = json::object();
        for (auto& [k, v] : row_pairs(row)) o[k] = v;
        return o;
    };
    EXPECT_EQ(object(rows[0]), (json{{"name", "App"}, {"command", "\"C:\\Program Files\\App\\app.exe\" --tray"},
                                     {"location", "HKCU"}, {"user_context", "Current"}, {"status", "Disabled"},
                                     {"executable_path", "C:\\Program Files\\App\\app.exe"}, {"file_size_bytes", 4096},
                                     {"creation_time", "2024-03-05 14:07:09"}, {"last_access_time", "2024-07-01 12:00:00"},
                                     {"last_write_time", "2024-03-06 01:30:00"}}));
    json lit = object(rows[3]);
    EXPECT_EQ(lit["file_size_bytes"], nullptr);
    EXPECT_EQ(lit["creation_time"], "");
}

TEST(StartupApps, AFolderEntryIsTakenWholeNotProbedWordByWord) {
    // "My App.bat" must not resolve to a planted "My.exe" beside it.
    json world = startup_world();
    world["files"].push_back(file("C:\\Users\\me\\Startup\\My"));
    TinyMachine machine(world);
    auto rows = read_startup_apps(system_time_zone());
    bool found = false;
    for (const auto& row : rows) {
        if (row.name == "My App") {
            found = true;
            EXPECT_EQ(row.executable_path.value_or(""), "C:\\Users\\me\\Startup\\My App.bat");
        }
    }
    EXPECT_TRUE(found);
}

TEST(StartupApps, RunValuesThatFailAreSkippedAndEnumerationEnds) {
    struct Case {
        const char* name;
        json faults;
        std::vector<std::string> names;
        std::size_t skipped_lines;
    };
    const std::vector<Case> cases{
        {"more data three times is retried",
         json::array({{{"call", "RegEnumValueW"}, {"target", RUN}, {"index", 1}, {"error", 234}, {"times", 3}, {"size", 70000}}}),
         {"A", "B", "C"}, 0},
        {"a fourth more-data skips the value",
         json::array({{{"call", "RegEnumValueW"}, {"target", RUN}, {"index", 1}, {"error", 234}, {"times", 4}}}),
         {"A", "C"}, 1},
        {"access denied skips the value",
         json::array({{{"call", "RegEnumValueW"}, {"target", RUN}, {"index", 0}, {"error", 5}}}), {"B", "C"}, 1},
        {"a key that fails at every index still ends",
         json::array({{{"call", "RegEnumValueW"}, {"target", RUN}, {"error", 5}}}), {}, 64},
        {"an unopenable key yields nothing",
         json::array({{{"call", "RegOpenKeyExW"}, {"target", RUN}, {"error", 5}}}), {}, 0},
    };
    for (const auto& c : cases) {
        json world{{"registry", json::array({{{"key", RUN},
                                              {"values", json::array({value("A", "REG_SZ", "a"), value("B", "REG_SZ", "b"),
                                                                      value("C", "REG_SZ", "c")})}}})},
                   {"faults", c.faults}};
        TinyMachine machine(world);
        logger::CaptureLog log(logger::Level::Debug);
        auto rows = read_run_key(platform::HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "HKCU",
                                 "Current");
        std::vector<std::string> names;
        for (const auto& row : rows) names.push_back(row.name);
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(log.count(logger::Level::Debug, "[inventory] Skipped Run value"), c.skipped_lines) << c.name;
    }
    json world{{"registry", json::array({{{"key", RUN}, {"values", json::array({value("A", "REG_SZ", "a")})}}})},
               {"faults", json::array({{{"call", "RegEnumValueW"}, {"target", RUN}, {"index", 0}, {"error", 5}}})}};
    TinyMachine machine(world);
    logger::CaptureLog log(logger::Level::Debug);
    (void)read_run_key(platform::HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "HKCU", "Current");
    EXPECT_EQ(log.count(logger::Level::Debug, "[inventory] Skipped Run value 0: WIN32_ERROR(5)"), 1u);
}

TEST(StartupApproved, FirstByteDecides) {
    struct Case {
        json value;
        const char* want;
    };
    const std::vector<Case> cases{
        {value("E", "REG_BINARY", "03"), "Disabled"}, {value("E", "REG_BINARY", "02"), "Enabled"},
        {value("E", "REG_BINARY", "01ff"), "Disabled"}, {value("E", "REG_BINARY", ""), "Enabled"},
        {value("E", "REG_DWORD", 3), "Enabled"},       {value("Other", "REG_BINARY", "03"), "Enabled"},
    };
    for (const auto& c : cases) {
        TinyMachine machine(json{{"registry", json::array({{{"key", std::string(APPROVED) + "Run"}, {"values", json::array({c.value})}}})}});
        EXPECT_EQ(startup_approved_status(platform::HKEY_CURRENT_USER, u"Run", u"E"), c.want) << c.value.dump();
    }
}

}  // namespace
}  // namespace quillmar::read::inventory
