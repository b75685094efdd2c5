// The five tables on the built-in demo machine, asked for through the
// dispatcher as the front-end asks: every row has its table's keys with their
// JSON types, and an unknown name is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "handlers.hpp"
#include "platform/sim/machine.hpp"
#include "read/inventory/tables.hpp"

namespace quillmar::read::inventory {
namespace {

using nlohmann::json;

// Sends one read_inventory call from the "main" window and waits for the reply that the dispatcher
// passes to respond. The promise is shared with that callback so that it stays alive wherever the
// callback runs. The handler must accept the call, and the reply must arrive within 60 seconds.
handlers::Reply invoke(handlers::Dispatcher& dispatcher, json args) {
    auto promise = std::make_shared<std::promise<handlers::Reply>>();
    auto future = promise->get_future();
    handlers::Call call;
    call.command = "read_inventory";
    call.args = std::move(args);
    call.window = "main";
    call.respond = [promise](handlers::Reply reply) { promise->set_value(std::move(reply)); };
    EXPECT_TRUE(dispatcher.invoke_handler(std::move(call)));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// The expected JSON type of one column; Number means an integer, so a floating-point value fails
// it.
enum class Kind { Text, Number, TextOrNull, NumberOrNull };

bool has_kind(const json& v, Kind kind) {
    switch (kind) {
        case Kind::Text: return v.is_string();
        case Kind::Number: return v.is_number_integer();
        case Kind::TextOrNull: return v.is_string() || v.is_null();
        case Kind::NumberOrNull: return v.is_number_integer() || v.is_null();
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

TEST(DemoMachine, EveryTableAnswersRowsWithItsKeysAndTypes) {
    // Clears any folder that a TinyMachine left selected, so reads go to the built-in demo
    // machine.
    platform::sim::set_machine_folder_override(std::nullopt);  // the built-in demo machine
    // A non-empty QUILLMAR_MACHINE points reads at another machine, whose rows this test cannot
    // predict.
    if (const char* chosen = std::getenv("QUILLMAR_MACHINE"); chosen != nullptr && *chosen != '\0') {
        GTEST_SKIP() << "QUILLMAR_MACHINE selects another machine";
    }
    handlers::Dispatcher dispatcher;
    ASSERT_TRUE(register_inventory_commands(dispatcher));
    using K = Kind;
    // Keys and kinds for each table, named as the front-end sends them; each row must hold exactly
    // these keys plus "timestamp".
    const std::map<std::string, std::map<std::string, Kind>> tables{
        {"TASK_INFO",
         {{"path", K::Text}, {"name", K::Text}, {"state", K::Text}, {"last_run_time", K::TextOrNull},
          {"next_run_time", K::TextOrNull}, {"enabled", K::Text}, {"hidden", K::Text}, {"last_task_result", K::Text}}},
        {"STARTUP_APPS",
         {{"name", K::Text}, {"command", K::Text}, {"location", K::Text}, {"user_context", K::Text}, {"status", K::Text},
          {"executable_path", K::Text}, {"file_size_bytes", K::NumberOrNull}, {"creation_time", K::Text},
          {"last_access_time", K::Text}, {"last_write_time", K::Text}}},
        {"SERVICE_INFO",
         {{"name", K::Text}, {"display_name", K::Text}, {"status_code", K::Number}, {"process_id", K::Number},
          {"start_type", K::NumberOrNull}, {"account", K::Text}, {"binary_path", K::Text}}},
        {"DEVICE_DRIVERS",
         {{"device_id", K::Text}, {"name", K::Text}, {"description", K::Text}, {"manufacturer", K::Text},
          {"pnp_class", K::Text}, {"service", K::Text}, {"status", K::Text}}},
        {"INSTALLED_SOFTWARE",
         {{"display_name", K::Text}, {"version", K::Text}, {"publisher", K::Text}, {"install_date", K::Text},
          {"install_location", K::Text}, {"uninstall_string", K::Text}, {"registry_path", K::Text}}},
    };
    for (const auto& [table, keys] : tables) {
        auto reply = invoke(dispatcher, json{{"table", table}});
        ASSERT_TRUE(reply) << table << ": " << reply.error().dump();
        ASSERT_TRUE(reply->is_object()) << table;
        // The reply object holds exactly "rows" and "skipped".
        EXPECT_EQ(reply->size(), 2u) << table;
        const json& rows = (*reply)["rows"];
        ASSERT_TRUE(rows.is_array()) << table;
        EXPECT_FALSE(rows.empty()) << table << " is empty on the demo machine";
        ASSERT_TRUE((*reply)["skipped"].is_number_unsigned()) << table;
        std::set<std::string> timestamps;
        for (const auto& row : rows) {
            ASSERT_TRUE(row.is_object());
            // The expected size is one more than the listed keys, to allow for "timestamp", so any
            // extra column fails.
            EXPECT_EQ(row.size(), keys.size() + 1) << table << ": " << row.dump();
            for (const auto& [key, kind] : keys) {
                ASSERT_TRUE(row.contains(key)) << table << " lacks " << key << ": " << row.dump();
                EXPECT_TRUE(has_kind(row[key], kind)) << table << "." << key << " = " << row[key].dump();
            }
            ASSERT_TRUE(row.contains("timestamp") && row["timestamp"].is_string()) << table;
            timestamps.insert(row["timestamp"].get<std::string>());
        }
        // All rows of one read share one timestamp; the check is "at most one" so that an empty
        // table is reported only by the earlier check.
        EXPECT_LE(timestamps.size(), 1u) << table << ": one read, one timestamp";
        // Only TASK_INFO may skip rows on the demo machine; every other table must report zero.
        if (table != "TASK_INFO") {
            EXPECT_EQ((*reply)["skipped"], 0) << table;
        }
    }
    // An unknown table name fails with a notFound error whose message quotes the name.
    auto refused = invoke(dispatcher, json{{"table", "tasks"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (json{{"kind", "notFound"}, {"message", "There is no data set named 'tasks'."}}));
}

}  // namespace
}  // namespace quillmar::read::inventory
