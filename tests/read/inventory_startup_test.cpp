// Start-up entries: the Windows-path command-line rule, Userinit splitting,
// and (on tiny machines) Run keys, StartupApproved bytes, Winlogon and the
// start-up folders with their shell links.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace quillmar::read::inventory
