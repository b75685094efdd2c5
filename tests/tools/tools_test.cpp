/*
 * Tests the toolbox: a fixed catalogue of 44 items, the lookup that picks an item by id, the
 * cmd.exe command line that starts it, and the handler that answers a command call. Recorder
 * supplies LaunchDeps whose system-folder lookup answers a made-up folder. Its start function only
 * records the application and command line and returns a chosen Status, so no program runs.
 * Unknown and hidden ids are refused with NotFound before anything starts. Commands that cannot be
 * split, empty commands and the elevated kind are refused with a Tool error. A failed start
 * becomes an Io error.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "handlers.hpp"
#include "tools/command_prompt.hpp"
#include "tools/commands.hpp"
#include "tools/mod.hpp"

namespace quillmar::tools {
namespace {

// On D:, so a line built from it can be told apart from the C:\Windows fallback.
constexpr std::u16string_view SYSTEM_FOLDER = u"D:\\Win\\System32";

struct Recorder {
    struct Start {
        std::u16string application;
        std::u16string command_line;
    };
    std::vector<Start> starts;
    // Returned by every start; left as the default, the runs in these tests succeed.
    Status answer = {};

    LaunchDeps deps(std::u16string_view folder = SYSTEM_FOLDER) {
        LaunchDeps d;
        // Follows the Windows system-directory call. When size is not larger than the folder's
        // length, it writes nothing and returns the length plus one for the terminator. Otherwise
        // it copies the folder, adds a zero and returns the length without the terminator. For
        // D:\Win\System32, 15 characters, a buffer of 15 gets 16 back, and one of 16 gets the text
        // and 15.
        d.get_system_directory = [folder = std::u16string(folder)](char16_t* buffer, std::uint32_t size) {
            if (folder.size() >= size) return static_cast<std::uint32_t>(folder.size() + 1);
            std::copy(folder.begin(), folder.end(), buffer);
            buffer[folder.size()] = u'\0';
            return static_cast<std::uint32_t>(folder.size());
        };
        // Each start is recorded, so a test can count the starts and prove that a refusal started
        // nothing.
        d.start_program = [this](std::u16string_view application, std::u16string_view command_line) {
            starts.push_back({std::u16string(application), std::u16string(command_line)});
            return answer;
        };
        return d;
    }
};

std::string narrow(std::u16string_view text) { return text::utf16_to_utf8(text); }

// Every catalogue item with what it must start: cmd.exe /C and the raw text after it.
struct ItemCase {
    const char* id;
    const char* category;
    const char* type_;
    int hidden;
    std::u16string_view raw;
};
// In catalogue order. hidden is 1 for toolbox-21, 26, 27, 28, 34 and 38, which leaves 38 visible.
// Each raw text begins with start "", and the CMD items then run cmd /k.
const ItemCase ITEM_CASES[] = {
    {"toolbox-1", "Applications", "GUI", 0, uR"x(start "" ms-settings:startupapps)x"},
    {"toolbox-2", "Applications", "CMD", 0, uR"x(start "" cmd /k net start)x"},
    {"toolbox-3", "Applications", "CMD", 0, uR"x(start "" cmd /k schtasks)x"},
    {"toolbox-4", "Applications", "GUI", 0, uR"x(start "" appwiz.cpl)x"},
    {"toolbox-5", "Applications", "GUI", 0, uR"x(start "" services.msc)x"},
    {"toolbox-6", "Applications", "GUI", 0, uR"x(start "" taskmgr.exe)x"},
    {"toolbox-7", "Applications", "GUI", 0, uR"x(start "" taskschd.msc)x"},
    {"toolbox-8", "Configuration", "GUI", 0, uR"x(start "" devmgmt.msc)x"},
    {"toolbox-9", "Configuration", "GUI", 0, uR"x(start "" diskmgmt.msc)x"},
    {"toolbox-10", "Configuration", "CMD", 0, uR"x(start "" cmd /k systeminfo)x"},
    {"toolbox-11", "Configuration", "CMD", 0, uR"x(start "" cmd /k GPResult /h "%USERPROFILE%\Documents\gpresult.html" /f)x"},
    {"toolbox-12", "Configuration", "CMD", 0, uR"x(start "" cmd /k driverquery /v)x"},
    {"toolbox-13", "Configuration", "GUI", 0, uR"x(start "" msconfig.exe)x"},
    {"toolbox-14", "Configuration", "CMD", 0, uR"x(start "" cmd /k set)x"},
    {"toolbox-15", "Configuration", "CMD", 0, uR"x(start "" cmd /k path)x"},
    {"toolbox-16", "Diagnostics", "GUI", 0, uR"x(start "" compmgmt.msc)x"},
    {"toolbox-17", "Diagnostics", "GUI", 0, uR"x(start "" dxdiag.exe)x"},
    {"toolbox-18", "Diagnostics", "CMD", 0, uR"x(start "" cmd /k powercfg /batteryreport /output "%USERPROFILE%\Documents\battery-report.html")x"},
    {"toolbox-19", "Diagnostics", "GUI", 0, uR"x(start "" ms-settings:troubleshoot)x"},
    {"toolbox-20", "Diagnostics", "GUI", 0, uR"x(start "" perfmon /rel)x"},
    {"toolbox-21", "Diagnostics", "CMD", 1, uR"x(start "" cmd /k dism /Online /Cleanup-Image /RestoreHealth)x"},
    {"toolbox-22", "Diagnostics", "GUI", 0, uR"x(start "" msinfo32.exe)x"},
    {"toolbox-23", "Network", "CMD", 0, uR"x(start "" cmd /k hostname)x"},
    {"toolbox-24", "Network", "CMD", 0, uR"x(start "" cmd /k route print)x"},
    {"toolbox-25", "Network", "CMD", 0, uR"x(start "" cmd /k ipconfig /flushdns)x"},
    {"toolbox-26", "Network", "CMD-Admin", 1, uR"x(start "" cmd /k netstat -bq)x"},
    {"toolbox-27", "Network", "CMD", 1, uR"x(start "" cmd /k nbtstat -R)x"},
    {"toolbox-28", "Network", "CMD", 1, uR"x(start "" cmd /k netsh int ip reset)x"},
    {"toolbox-29", "Network", "CMD", 0, uR"x(start "" cmd /k cmd /V:ON /C "set /p ip=Enter destination IP (192.168.1.1) or host (example.com): && tracert !ip!")x"},
    {"toolbox-30", "Network", "CMD", 0, uR"x(start "" cmd /k arp -a)x"},
    {"toolbox-31", "Network", "CMD", 0, uR"x(start "" cmd /k ipconfig /all)x"},
    {"toolbox-32", "Network", "CMD", 0, uR"x(start "" cmd /k netstat -ano)x"},
    {"toolbox-33", "Performance", "GUI", 0, uR"x(start "" eventvwr.msc)x"},
    {"toolbox-34", "Performance", "CMD", 1, uR"x(start "" cmd /k powercfg /sleepstudy)x"},
    {"toolbox-35", "Performance", "CMD", 0, uR"x(start "" cmd /k tasklist)x"},
    {"toolbox-36", "Performance", "GUI", 0, uR"x(start "" perfmon.msc)x"},
    {"toolbox-37", "Performance", "GUI", 0, uR"x(start "" resmon.exe)x"},
    {"toolbox-38", "Performance", "CMD", 1, uR"x(start "" cmd /k sfc /scannow)x"},
    {"toolbox-39", "Security", "CMD", 0, uR"x(start "" cmd /k whoami /all)x"},
    {"toolbox-40", "Security", "CMD", 0, uR"x(start "" cmd /k net localgroup)x"},
    {"toolbox-41", "Security", "CMD", 0, uR"x(start "" cmd /k net user)x"},
    {"toolbox-42", "Security", "CMD", 0, uR"x(start "" cmd /k net accounts)x"},
    {"toolbox-43", "Security", "GUI", 0, uR"x(start "" wf.msc)x"},
    {"toolbox-44", "Advanced", "GUI", 0, uR"x(start "" regedit.exe)x"},
};

TEST(ToolboxCatalogue, ListsEveryItemInOrderWithItsIdCategoryTypeAndHiddenFlag) {
    ASSERT_EQ(TOOLBOX_ITEMS.size(), std::size(ITEM_CASES));
    // A set of ids, so 44 entries in it means no id repeats.
    std::set<std::string_view> ids;
    int visible = 0;
    for (std::size_t i = 0; i < TOOLBOX_ITEMS.size(); ++i) {
        const auto& item = TOOLBOX_ITEMS[i];
        const auto& c = ITEM_CASES[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(item.id, c.id);
        EXPECT_EQ(item.category, c.category);
        EXPECT_EQ(item.type_, c.type_);
        EXPECT_EQ(item.hidden, c.hidden);
        EXPECT_FALSE(item.title.empty());
        EXPECT_FALSE(item.description.empty());
        ids.insert(item.id);
        if (item.hidden == 0) ++visible;
    }
    EXPECT_EQ(ids.size(), 44u);
    EXPECT_EQ(visible, 38);
}

TEST(ToolboxCatalogue, AnswersJsonObjectsWithIntegerHiddenAndTheTypographicMarks) {
    const auto items = get_all_toolbox_items();
    ASSERT_TRUE(items.is_array());
    ASSERT_EQ(items.size(), 44u);
    // Index 20 is toolbox-21, the first hidden item; hidden is the integer 1 there, not a boolean.
    EXPECT_TRUE(items[20]["hidden"].is_number_integer());
    EXPECT_EQ(items[20]["id"], "toolbox-21");
    EXPECT_EQ(items[20]["hidden"], 1);
    EXPECT_TRUE(items[0]["hidden"].is_number_integer());
    EXPECT_EQ(items[0]["hidden"], 0);
    for (const auto& key : {"id", "title", "category", "description", "type_", "command"})
        EXPECT_TRUE(items[0][key].is_string()) << key;
    EXPECT_EQ(items[0].size(), 7u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : items[0].items()) keys.push_back(key);
    // Seven keys in this fixed order. items[5] below is toolbox-6.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "category", "description", "type_", "command", "hidden"}));
    // U+2019 and U+2014 as the catalogue writes them.
    EXPECT_EQ(items[5]["description"],
              "See what\xE2\x80\x99s running right now\xE2\x80\x94" "apps, background stuff, and startup programs.");
}

TEST(ToolboxLauncher, StartsEveryVisibleItemThroughCmdExeWithTheRawCommandText) {
    for (const auto& c : ITEM_CASES) {
        SCOPED_TRACE(c.id);
        Recorder recorder;
        auto ran = run_tool_command(c.id, recorder.deps());
        // Hidden items are refused with NotFound and start nothing. Each other item starts cmd.exe
        // once, with the full path as the application and a line made of that path in quotes, /C,
        // and the raw text.
        if (c.hidden != 0) {
            ASSERT_FALSE(ran);
            EXPECT_EQ(ran.error().kind, handlers::ErrorKind::NotFound);
            EXPECT_EQ(ran.error().message, std::string("toolbox_id is not available: ") + c.id);
            EXPECT_TRUE(recorder.starts.empty());
            continue;
        }
        ASSERT_TRUE(ran) << ran.error().message;
        ASSERT_EQ(recorder.starts.size(), 1u);
        EXPECT_EQ(narrow(recorder.starts[0].application), "D:\\Win\\System32\\cmd.exe");
        EXPECT_EQ(narrow(recorder.starts[0].command_line),
                  "\"D:\\Win\\System32\\cmd.exe\" /C " + narrow(c.raw));
    }
}

TEST(ToolboxLauncher, BuildsTheSameLineForHiddenItemsOfAStartableKind) {
    // The builder itself does not know about hidden items: only the look-up refuses them.
    for (const auto& c : ITEM_CASES) {
        // Hidden items of kind CMD: toolbox-21, 27, 28, 34 and 38. toolbox-26 is CMD-Admin and is
        // skipped.
        if (c.hidden == 0 || std::string_view(c.type_) != "CMD") continue;
        SCOPED_TRACE(c.id);
        Recorder recorder;
        const auto& item = *std::find_if(TOOLBOX_ITEMS.begin(), TOOLBOX_ITEMS.end(),
                                         [&](const auto& i) { return i.id == c.id; });
        auto process = build_tool_command(item.command, ToolKind::CMD, recorder.deps());
        ASSERT_TRUE(process);
        EXPECT_EQ(narrow(process->command_line), "\"D:\\Win\\System32\\cmd.exe\" /C " + narrow(c.raw));
    }
}

TEST(ToolboxLauncher, RefusesUnknownHiddenAndElevatedIdsBeforeStartingAnything) {
    struct Case {
        std::string id;
        std::string message;
    };
    // Ids must match exactly, so case and leading spaces count. Toolbox-1 and " toolbox-1" are
    // unknown, and the message repeats the id as it was given.
    const Case cases[] = {
        {"Toolbox-1", "unknown toolbox_id: Toolbox-1"},
        {" toolbox-1", "unknown toolbox_id:  toolbox-1"},
        {"toolbox-45", "unknown toolbox_id: toolbox-45"},
        {"", "unknown toolbox_id: "},
        {"toolbox-26", "toolbox_id is not available: toolbox-26"},  // hidden and elevated: the hidden rule first
        {"toolbox-28", "toolbox_id is not available: toolbox-28"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Recorder recorder;
        auto ran = run_tool_command(c.id, recorder.deps());
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().kind, handlers::ErrorKind::NotFound);
        EXPECT_EQ(ran.error().message, c.message);
        EXPECT_TRUE(recorder.starts.empty());
    }
}

TEST(ToolboxLauncher, FallsBackToTheWindowsFolderWhenTheSystemFolderIsNotKnown) {
    struct Case {
        const char* name;
        GetSystemDirectory call;
    };
    // Zero stands for a failed lookup, and the second answer is a length the case calls too long;
    // a null function means no lookup at all.
    const Case cases[] = {
        {"fails", [](char16_t*, std::uint32_t) { return 0u; }},
        {"too long", [](char16_t*, std::uint32_t) { return 260u; }},
        {"missing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(cmd_exe_path(c.call)), "C:\\Windows\\System32\\cmd.exe");
    }
    Recorder recorder;
    auto deps = recorder.deps();
    // Checks the fallback again inside a whole run.
    deps.get_system_directory = cases[0].call;
    ASSERT_TRUE(run_tool_command("toolbox-2", deps));
    EXPECT_EQ(narrow(recorder.starts.at(0).command_line),
              "\"C:\\Windows\\System32\\cmd.exe\" /C start \"\" cmd /k net start");
}

TEST(ToolboxLauncher, ReportsAFailedStartAsAnIoSpawnError) {
    Recorder recorder;
    // The start is attempted once, and its failure text comes back wrapped as an Io spawn error.
    recorder.answer = fail("The system cannot find the file specified.");
    auto ran = run_tool_command("toolbox-1", recorder.deps());
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().kind, handlers::ErrorKind::Io);
    EXPECT_EQ(ran.error().message, "spawn error: The system cannot find the file specified.");
    EXPECT_EQ(recorder.starts.size(), 1u);
}

TEST(ToolboxLauncher, RefusesCommandsThatCannotBeSplitOrAreEmptyAndTheElevatedKind) {
    struct Case {
        const char* command;
        ToolKind kind;
        const char* message;
    };
    // An unclosed quote of either kind fails the split, and white space alone counts as empty.
    // CMD-Admin is refused outright, each case with kind Tool and no start.
    const Case cases[] = {
        {"echo \"open", ToolKind::CMD, "parse error: missing closing quote"},
        {"echo 'open", ToolKind::GUI, "parse error: missing closing quote"},
        {"", ToolKind::CMD, "empty command"},
        {" \t ", ToolKind::GUI, "empty command"},
        {"netstat -bq", ToolKind::CMDAdmin, "elevated tools are not started from the toolbox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Recorder recorder;
        auto ran = execute_command(c.command, c.kind, recorder.deps());
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().kind, handlers::ErrorKind::Tool);
        EXPECT_EQ(ran.error().message, c.message);
        EXPECT_TRUE(recorder.starts.empty());
    }
}

TEST(ToolboxLauncher, SplitsLikeAPosixShell) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Inside double quotes, a backslash before an ordinary letter stays. Outside quotes it escapes
    // the next character, single quotes keep their text as is, and quoted parts touching plain
    // ones form one word: g"h"i gives ghi.
    const Case cases[] = {
        {R"(GPResult /h "%USERPROFILE%\Documents\gpresult.html" /f)",
         {"GPResult", "/h", R"(%USERPROFILE%\Documents\gpresult.html)", "/f"}},
        {R"(a\ b 'c d' "e \"f\"" g"h"i)", {"a b", "c d", "e \"f\"", "ghi"}},
        {"  ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto words = shell_split(c.text);
        ASSERT_TRUE(words);
        EXPECT_EQ(*words, c.words);
    }
}

TEST(ToolboxCommands, AnswerTheRunResultAndRejectWithTheCommandError) {
    Recorder recorder;
    const auto deps = recorder.deps();
    handlers::Call call;
    call.command = "run_tool_command";
    // The id is read from the toolboxId argument.
    call.args = {{"toolboxId", "toolbox-11"}};
    auto answer = run_tool_command_command(call, deps);
    ASSERT_TRUE(answer);
    // A started item answers empty stdout and stderr and an exit_code of -1.
    EXPECT_EQ(answer->dump(), R"({"stdout":"","stderr":"","exit_code":-1})");
    EXPECT_EQ(narrow(recorder.starts.at(0).command_line),
              R"("D:\Win\System32\cmd.exe" /C start "" cmd /k GPResult /h "%USERPROFILE%\Documents\gpresult.html" /f)");

    call.args = {{"toolboxId", "toolbox-21"}};
    auto refused = run_tool_command_command(call, deps);
    ASSERT_FALSE(refused);
    // A refusal comes back as JSON holding the kind, as "notFound", and the message.
    EXPECT_EQ(refused.error(), (nlohmann::json{{"kind", "notFound"}, {"message", "toolbox_id is not available: toolbox-21"}}));

    // A number instead of a string id is rejected with a plain string error. Nothing starts, so
    // the count stays at the one start from the first call.
    call.args = {{"toolboxId", 21}};
    auto bad = run_tool_command_command(call, deps);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is_string());
    EXPECT_EQ(recorder.starts.size(), 1u);
}

}  // namespace
}  // namespace quillmar::tools
