// Table names, row objects, identities and de-duplication, and the command
// `read_inventory` around a table reader.
#include <future>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inventory_machine.hpp"
#include "logger.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {
namespace {

using nlohmann::json;
using logger::Level;

TEST(TableName, FoldsAsciiCaseOnly) {
    struct Case {
        const char* name;
        std::optional<InventoryTable> want;
    };
    const Case cases[] = {
        {"task_info", InventoryTable::TaskInfo},
        {"Task_Info", InventoryTable::TaskInfo},
        {"TASK_INFO", InventoryTable::TaskInfo},
        {"STARTUP_APPS", InventoryTable::StartupApps},
        {"service_info", InventoryTable::ServiceInfo},
        {"DEVICE_DRIVERS", InventoryTable::DeviceDrivers},
        {"Installed_Software", InventoryTable::InstalledSoftware},
        {" task_info", std::nullopt},
        {"task_info ", std::nullopt},
        {"task-info", std::nullopt},
        {"tasks", std::nullopt},
        {"", std::nullopt},
        {"task_\xC4\xB1nfo", std::nullopt},  // dotless i does not fold to i
        {"TASK_\xC4\xB0NFO", std::nullopt},  // nor does dotted capital I
    };
    for (const auto& c : cases) EXPECT_EQ(parse_table_name(c.name), c.want) << c.name;
    // Giving the view an explicit length of 10 keeps the trailing NUL byte inside it, so the whole
    // view is compared and not just the text before the NUL.
    EXPECT_EQ(parse_table_name(std::string_view("task_info\0", 10)), std::nullopt);
}

// identity_key gives one compact JSON text per listed field, in list order: the string a"b keeps
// its quotes and escape, the number 1 becomes 1, and null becomes null.
TEST(IdentityKey, UsesCompactJsonPerFieldAndKeepsMissingApart) {
    const std::string_view fields[] = {"name", "command", "location"};
    EXPECT_EQ(identity_key(json{{"name", "a\"b"}, {"command", 1}, {"location", nullptr}}, fields),
              (IdentityKey{"\"a\\\"b\"", "1", "null"}));
    // A missing field and an empty string differ; joined texts would not keep
    // "a","bc" apart from "ab","c".
    EXPECT_NE(identity_key(json{{"name", ""}}, fields), identity_key(json::object(), fields));
    EXPECT_NE(identity_key(json{{"name", "a"}, {"command", "bc"}}, fields),
              identity_key(json{{"name", "ab"}, {"command", "c"}}, fields));
}

// Builds one typed row whose first three pairs are the identity fields used below; the value pair
// shows which input row a result came from.
RowPairs pairs(std::string name, std::string command, std::string location, int value) {
    return {{"name", name}, {"command", command}, {"location", location}, {"value", value}};
}

// Six rows fold to four by identity. a/HKCU appears at inputs 0 and 2, so it stays first with
// value 3. b/HKCU appears at 1 and 5, so it stays second with 6. a/HKLM differs by location and
// c/HKCU is new, so each keeps its own place. Every row gets the timestamp argument.
TEST(AssembleRows, KeepsFirstPlaceAndLastValues) {
    const std::string_view fields[] = {"name", "command", "location"};
    std::vector<RowPairs> typed{
        pairs("a", "x", "HKCU", 1), pairs("b", "x", "HKCU", 2), pairs("a", "x", "HKCU", 3),
        pairs("a", "x", "HKLM", 4),  // another location stays its own row
        pairs("c", "x", "HKCU", 5), pairs("b", "x", "HKCU", 6),
    };
    auto rows = assemble_rows(std::move(typed), fields, "T");
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& r : rows) got.emplace_back(r["name"].get<std::string>() + "/" + r["location"].get<std::string>(), r["value"].get<int>());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"a/HKCU", 3}, {"b/HKCU", 6}, {"a/HKLM", 4}, {"c/HKCU", 5}}));
    for (const auto& r : rows) EXPECT_EQ(r["timestamp"], "T");
}

// When identities clash, the later row replaces the earlier one whole, so the first row's extra
// keys vanish and only b, path and timestamp remain. A row's own timestamp is overwritten. Keys
// come out in byte order: Z before lowercase, then a, a_b, b, and the key whose first byte is 0xC3
// after every ASCII key.
TEST(AssembleRows, SortsKeysByBytesAndOverridesTimestamp) {
    const std::string_view fields[] = {"path"};
    std::vector<RowPairs> typed{{{"path", ""}, {"timestamp", "old"}, {"b", 1}, {"a_b", 2}, {"a", 3}, {"\xC3\xA9", 4}, {"Z", 5}},
                                {{"path", ""}, {"b", 7}}};
    auto rows = assemble_rows(std::move(typed), fields, "now");
    ASSERT_EQ(rows.size(), 1u);  // two empty paths share one identity
    EXPECT_EQ(rows[0].dump(), "{\"b\":7,\"path\":\"\",\"timestamp\":\"now\"}");
    auto one = assemble_rows({{{"path", "p"}, {"timestamp", "old"}, {"b", 1}, {"a_b", 2}, {"a", 3}, {"\xC3\xA9", 4}, {"Z", 5}}},
                             fields, "now");
    EXPECT_EQ(one[0].dump(), "{\"Z\":5,\"a\":3,\"a_b\":2,\"b\":1,\"path\":\"p\",\"timestamp\":\"now\",\"\xC3\xA9\":4}");
}

// format_elapsed uses the largest unit in which the value is at least one and writes the rest as a
// fraction without trailing zeros. So 84271500ns is 84.2715ms and 1500ns is 1.5µs. Seconds are the
// largest unit, so 61s plus 5ns stays 61.000000005s.
TEST(FormatElapsed, PicksTheLargestWholeUnit) {
    using namespace std::chrono;
    struct Case {
        nanoseconds d;
        const char* want;
    };
    const Case cases[] = {
        {0ns, "0ns"},          {999ns, "999ns"},         {1000ns, "1µs"},     {1500ns, "1.5µs"},
        {84271500ns, "84.2715ms"}, {1s, "1s"},           {1500ms, "1.5s"},    {61s + 5ns, "61.000000005s"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_elapsed(c.d), c.want) << c.d.count();
}

// Runs the command and waits for its answer, which comes from a worker task.
handlers::Reply read_inventory_command(const handlers::Call& call, const TableReader& reader) {
    std::promise<handlers::Reply> answer;
    auto future = answer.get_future();
    // future.get below blocks until the callback has set the value, so the promise captured by
    // reference lives as long as the callback can use it.
    inventory::read_inventory_command(call, reader, [&answer](handlers::Reply reply) { answer.set_value(std::move(reply)); });
    return future.get();
}

handlers::Call call_with(json args) {
    handlers::Call call;
    call.command = "read_inventory";
    call.args = std::move(args);
    call.window = "main";
    return call;
}

// An unknown name is answered with kind notFound and a message quoting the name exactly as
// received, spaces and quote characters included. The counter shows the reader never runs. The
// Trace-level capture shows nothing is logged.
TEST(ReadInventoryCommand, UnknownNamesAreNotFoundWithTheNameAsReceived) {
    logger::CaptureLog log(Level::Trace);
    int reads = 0;
    TableReader reader = [&](std::string_view) -> Result<InventoryPage> {
        ++reads;
        return InventoryPage{};
    };
    for (const char* name : {" task_info", "tasks", "task-info", "Ta\"sk"}) {
        auto reply = read_inventory_command(call_with({{"table", name}}), reader);
        ASSERT_FALSE(reply) << name;
        EXPECT_EQ(reply.error(), (json{{"kind", "notFound"}, {"message", std::string("There is no data set named '") + name + "'."}}));
    }
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(log.records().empty());
}

// TASK_INFO is turned into the canonical task_info before the reader sees it. The reply is the
// page as an object with rows and skipped, and the read is logged once at Debug.
TEST(ReadInventoryCommand, ReadsTheCanonicalNameAndAnswersThePage) {
    logger::CaptureLog log(Level::Debug);
    std::string asked;
    TableReader reader = [&](std::string_view name) -> Result<InventoryPage> {
        asked = name;
        InventoryPage page;
        page.rows.push_back(json{{"path", "\\A"}, {"timestamp", "t"}});
        page.skipped = 2;
        return page;
    };
    auto reply = read_inventory_command(call_with({{"table", "TASK_INFO"}}), reader);
    ASSERT_TRUE(reply);
    EXPECT_EQ(asked, "task_info");
    EXPECT_EQ(reply->dump(), "{\"rows\":[{\"path\":\"\\\\A\",\"timestamp\":\"t\"}],\"skipped\":2}");
    EXPECT_EQ(log.count(Level::Debug, "IPC: read_inventory for task_info"), 1u);
}

// A reader that returns an error and one that throws get the same io reply, so the window learns
// nothing of the cause. Only the single Error record differs: a returned message is prefixed with
// read_inventory failed, and an exception appears as a panicked task with its text.
TEST(ReadInventoryCommand, FailuresAnswerIoAndLogTheCause) {
    struct Case {
        const char* name;
        TableReader reader;
        const char* logged;
    };
    const Case cases[] = {
        {"read failed",
         [](std::string_view) -> Result<InventoryPage> {
             return fail("reading service_info failed: Failed to open SC Manager: Access is denied. (0x80070005)");
         },
         "read_inventory failed: reading service_info failed: Failed to open SC Manager: Access is denied. (0x80070005)"},
        {"task ended without a result",
         [](std::string_view) -> Result<InventoryPage> { throw std::runtime_error("boom"); },
         "read_inventory task failed: task panicked: boom"},
    };
    for (const auto& c : cases) {
        logger::CaptureLog log(Level::Error);
        auto reply = read_inventory_command(call_with({{"table", "service_info"}}), c.reader);
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error(), (json{{"kind", "io"}, {"message", "Could not read this list from Windows."}})) << c.name;
        auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].message, c.logged);
        EXPECT_EQ(records[0].target, "quillmar_lib::read::commands");
    }
}

// Without a table argument the call fails while decoding arguments, so the error is a plain string
// rather than the kind and message object the command itself answers.
TEST(ReadInventoryCommand, MissingArgumentIsRejectedByTheDecoder) {
    TableReader reader = [](std::string_view) -> Result<InventoryPage> { return InventoryPage{}; };
    auto reply = read_inventory_command(call_with(json::object()), reader);
    ASSERT_FALSE(reply);
    ASSERT_TRUE(reply.error().is_string());
    EXPECT_NE(reply.error().get<std::string>().find("invalid args `table` for command `read_inventory`"), std::string::npos);
}

// Under the POSIX sign convention, XXX-5:30 lies ahead of UTC, so 09:15:30.250 UTC is shown as
// 14:45:30.250+05:30. The clock is read once per page, so all three rows share one timestamp.
// Services without a pid get process_id 0.
TEST(ReadTable, StampsEveryRowWithOneLocalTimeAndLogsTheRead) {
    testing::TinyMachine machine(json{{"services", json::array({{{"name", "B"}, {"state", 4}, {"pid", 12}},
                                                               {{"name", "A"}, {"account", nullptr}},
                                                               {{"name", "C"}}})}});
    auto zone = *PosixTimeZone::parse("XXX-5:30");
    ReadOptions options;
    options.zone = &zone;
    options.now = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'741'079'730'250)); };
    logger::CaptureLog log(Level::Debug);
    auto page = read_table("service_info", options);
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->rows.size(), 3u);
    for (const auto& row : page->rows) {
        EXPECT_EQ(row["timestamp"], "2025-03-04T14:45:30.250+05:30");
        EXPECT_EQ(row["process_id"], row["name"] == "B" ? 12 : 0);
    }
    EXPECT_EQ(page->skipped, 0u);
    auto records = log.records();
    bool logged = false;
    // Only the start and end of the message are checked, because the elapsed time between them
    // changes from run to run.
    for (const auto& r : records) {
        if (r.target == "quillmar_lib::read::inventory" && r.message.starts_with("[read] 3 row(s) of service_info in ") &&
            r.message.ends_with(", 0 place(s) not read")) {
            logged = true;
        }
    }
    EXPECT_TRUE(logged);
}

// read_table takes only canonical lowercase names. So Task_Info, which parse_table_name accepts,
// is refused here, and the error names the table as given.
TEST(ReadTable, RefusesNamesThatAreNotCanonical) {
    for (const char* name : {"Task_Info", "tasks", ""}) {
        auto page = read_table(name);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message, std::string("no inventory table named ") + name);
    }
}

}  // namespace
}  // namespace quillmar::read::inventory
