// Scheduled tasks on tiny machines: walk order, folders that cannot be read,
// properties that cannot be read, the whole-read failures and COM's apartment.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "inventory_machine.hpp"
#include "platform/tasks.hpp"
#include "read/inventory/tables.hpp"
#include "read/inventory/tasks.hpp"

namespace quillmar::read::inventory {
namespace {

using nlohmann::json;
using testing::TinyMachine;

// One zone is parsed on first use and shared by every test. XXX-1 lies one hour ahead of UTC under
// the POSIX sign convention.
const PosixTimeZone& plus_one() {
    static const PosixTimeZone zone = *PosixTimeZone::parse("XXX-1");
    return zone;
}

// Each task starts out ready. Keys in extra overwrite the defaults, so a state given there wins.
json task(const char* name, json extra = json::object()) {
    json t{{"name", name}, {"state", "ready"}};
    t.update(extra);
    return t;
}

// The tree holds seven tasks: A and H at the root, B in Microsoft, C in Microsoft\Windows, D in
// Microsoft\Denied, E in Other and F in Other\Deep.
json task_tree() {
    return json{
        {"tasks", json::array({task("A", {{"last_run_time", 0.0}, {"next_run_time", 36494.00001}, {"last_result", 0x41303}}),
                               task("H", {{"hidden", true}, {"state", "disabled"}, {"last_run_time", 45000.5},
                                          {"next_run_time", 36494.0}, {"last_result", 0x80070002u}})})},
        {"folders",
         json::array({{{"name", "Microsoft"},
                       {"tasks", json::array({task("B", {{"state", "running"}})})},
                       {"folders", json::array({{{"name", "Windows"}, {"tasks", json::array({task("C", {{"state", "queued"}})})}},
                                                {{"name", "Denied"}, {"tasks", json::array({task("D")})}}})}},
                      {{"name", "Other"}, {"tasks", json::array({task("E", {{"last_result", 1}})})},
                       {"folders", json::array({{{"name", "Deep"}, {"tasks", json::array({task("F")})}}})}}})}};
}

std::vector<std::string> paths(const ScheduledTasks& tasks) {
    std::vector<std::string> out;
    for (const auto& row : tasks.rows) out.push_back(row.path);
    return out;
}

// The walk lists a folder's own tasks before descending into its subfolders in order. D is lost
// because its folder's task list fails, and F because Other's subfolder list fails. Each failed
// listing adds one to skipped.
TEST(ScheduledTasks, WalksDepthFirstAndCountsUnreadableFolders) {
    json faults = json::array({{{"call", "GetTasks"}, {"target", "\\Microsoft\\Denied"}, {"error", 0x80070005u}},
                               {{"call", "GetFolders"}, {"target", "\\Other"}, {"error", 0x80070005u}}});
    json world = {{"tasks", task_tree()}, {"faults", faults}};
    TinyMachine machine(world);
    auto tasks = read_scheduled_tasks(plus_one());
    ASSERT_TRUE(tasks) << tasks.error().message;
    // \Other keeps its own task although its subfolders could not be listed.
    EXPECT_EQ(paths(*tasks), (std::vector<std::string>{"\\A", "\\H", "\\Microsoft\\B", "\\Microsoft\\Windows\\C", "\\Other\\E"}));
    EXPECT_EQ(tasks->skipped, 2u);

    // Rebuilding the pairs as a JSON object sorts the keys, so the comparisons below check values
    // and not the order of the pairs.
    auto object = [](const ScheduledTaskRow& row) {
        json o = json::object();
        for (auto& [k, v] : row_pairs(row)) o[k] = v;
        return o;
    };
    // For A, a last run of 0.0 means never. The next run, one second past midnight local time in a
    // zone one hour ahead, becomes 23:00:01 UTC the day before. Result code 0x41303 reads Not run
    // yet.
    EXPECT_EQ(object(tasks->rows[0]),
              (json{{"path", "\\A"}, {"name", "A"}, {"state", "Ready"}, {"last_run_time", nullptr},
                    {"next_run_time", "1999-11-29T23:00:01.000000000Z"}, {"enabled", "Enabled"}, {"hidden", "Visible"},
                    {"last_task_result", "Not run yet"}}));
    // H's local noon, 45000.5, is 11:00 UTC. Its next run at exactly 36494.0 counts as never, and
    // its failure code is shown in hex.
    EXPECT_EQ(object(tasks->rows[1]),
              (json{{"path", "\\H"}, {"name", "H"}, {"state", "Disabled"}, {"last_run_time", "2023-03-15T11:00:00.000000000Z"},
                    {"next_run_time", nullptr}, {"enabled", "Disabled"}, {"hidden", "Hidden"},
                    {"last_task_result", "Error (0x80070002)"}}));
    EXPECT_EQ(tasks->rows[2].state, "Running");
    EXPECT_EQ(tasks->rows[3].state, "Queued");
    EXPECT_EQ(tasks->rows[4].last_task_result, "Error (0x1)");
}

// Each property getter that fails leaves its default: state Unknown, enabled Disabled, hidden
// Visible, no last run and result Success. A failed path still leaves the name read. A failed item
// lookup drops that task, B here, without counting it in skipped, unlike a folder that cannot be
// listed.
TEST(ScheduledTasks, PropertiesThatFailTakeTheirDefaults) {
    json faults = json::array({
        {{"call", "get_Path"}, {"target", "\\A"}, {"error", 0x80004005u}},
        {{"call", "get_Path"}, {"target", "\\Other\\E"}, {"error", 0x80004005u}},
        {{"call", "get_State"}, {"target", "\\H"}, {"error", 0x80004005u}},
        {{"call", "get_Enabled"}, {"target", "\\H"}, {"error", 0x80004005u}},
        {{"call", "get_Settings"}, {"target", "\\H"}, {"error", 0x80004005u}},
        {{"call", "get_LastRunTime"}, {"target", "\\H"}, {"error", 0x80004005u}},
        {{"call", "get_LastTaskResult"}, {"target", "\\H"}, {"error", 0x80004005u}},
        {{"call", "Tasks.get_Item"}, {"target", "\\Microsoft"}, {"index", 1}, {"error", 0x80070005u}},
    });
    TinyMachine machine(json{{"tasks", task_tree()}, {"faults", faults}});
    auto tasks = read_scheduled_tasks(plus_one());
    ASSERT_TRUE(tasks);
    const auto& h = tasks->rows[1];
    EXPECT_EQ(h.state, "Unknown");
    EXPECT_EQ(h.enabled, "Disabled");
    EXPECT_EQ(h.hidden, "Visible");
    EXPECT_EQ(h.last_run_time, std::nullopt);
    EXPECT_EQ(h.last_task_result, "Success");
    EXPECT_EQ(tasks->rows[0].path, "");
    EXPECT_EQ(tasks->rows[0].name, "A");
    for (const auto& row : tasks->rows) EXPECT_NE(row.name, "B");  // left out without a trace
    EXPECT_EQ(tasks->skipped, 0u);

    // Tasks whose path could not be read share the empty path: one row, the
    // values of the last of them, at the place of the first.
    auto page = read_table("task_info");
    ASSERT_TRUE(page);
    // A and E both lost their paths, so their identities match and the page has one row fewer than
    // the walk.
    ASSERT_EQ(page->rows.size(), tasks->rows.size() - 1);
    EXPECT_EQ(page->rows[0]["path"], "");
    EXPECT_EQ(page->rows[0]["name"], "E");
}

// A failure at or before the root fails the whole read. Each step names itself in the message
// prefix, except the root's task and folder listings, whose empty prefix accepts any message.
// read_table always wraps the cause in its own prefix. A creation call that reports success but
// hands back no object counts as failed too.
TEST(ScheduledTasks, FailuresAtTheRootFailTheRead) {
    struct Case {
        const char* name;
        json fault;
        const char* prefix;
    };
    const std::vector<Case> cases{
        {"no task service", {{"call", "CoCreateInstance"}, {"error", 0x80040154u}},
         "Failed to create TaskScheduler instance: "},
        {"no object handed back", {{"call", "CoCreateInstance"}, {"error", 0}, {"null_object", true}},
         "Failed to create TaskScheduler instance: "},
        {"not connected", {{"call", "Connect"}, {"error", 0x80070005u}}, "Failed to connect to Task Scheduler: "},
        {"no root", {{"call", "GetFolder"}, {"target", "\\"}, {"error", 0x80070002u}}, "Failed to get root folder: "},
        {"root tasks unreadable", {{"call", "GetTasks"}, {"target", "\\"}, {"error", 0x80070005u}}, ""},
        {"root folders unreadable", {{"call", "GetFolders"}, {"target", "\\"}, {"error", 0x80070005u}}, ""},
    };
    for (const auto& c : cases) {
        TinyMachine machine(json{{"tasks", task_tree()}, {"faults", json::array({c.fault})}});
        auto tasks = read_scheduled_tasks(plus_one());
        ASSERT_FALSE(tasks) << c.name;
        EXPECT_TRUE(tasks.error().message.starts_with(c.prefix)) << c.name << ": " << tasks.error().message;
        auto page = read_table("task_info");
        ASSERT_FALSE(page) << c.name;
        EXPECT_TRUE(page.error().message.starts_with("reading task_info failed: ")) << page.error().message;
    }
}

// Counts COM calls on their way to the machine's own COM.
class CountingCom final : public platform::ComApi {
public:
    explicit CountingCom(std::shared_ptr<platform::ComApi> inner) : inner_(std::move(inner)) {}
    // Passes the call straight through; only uninitialisation is counted.
    platform::HRESULT CoInitializeEx(void* reserved, platform::DWORD mode) override {
        return inner_->CoInitializeEx(reserved, mode);
    }
    void CoUninitialize() override {
        ++uninitialised;
        inner_->CoUninitialize();
    }
    platform::HRESULT CoCreateInstance(const platform::GUID& clsid, platform::IUnknown* outer, platform::DWORD context,
                                       const platform::GUID& iid, void** object) override {
        return inner_->CoCreateInstance(clsid, outer, context, iid, object);
    }
    // How many CoUninitialize calls have passed through this wrapper.
    std::atomic<int> uninitialised{0};

private:
    std::shared_ptr<platform::ComApi> inner_;
};

// A new thread starts outside any COM apartment, so the first read initialises COM and
// uninitialises it once. Once the thread has joined a single-threaded apartment itself, a read
// still returns all seven tasks and the count stays at one. So a read leaves alone an apartment it
// did not set up. The closing CoUninitialize balances the thread's own initialisation.
TEST(ScheduledTasks, UninitialisesComOnlyWhenItInitialisedIt) {
    TinyMachine machine(json{{"tasks", task_tree()}});
    auto counting = std::make_shared<CountingCom>(platform::com_api());
    // While scope lives, the platform's COM calls go through counting, which forwards them to the
    // COM it wraps.
    platform::ScopedComApi scope(counting);
    std::thread([&] {
        ASSERT_TRUE(read_scheduled_tasks(plus_one()));
        EXPECT_EQ(counting->uninitialised, 1);
        // A thread already in a single-threaded apartment reads all the same.
        ASSERT_EQ(platform::CoInitializeEx(nullptr, platform::COINIT_APARTMENTTHREADED), platform::S_OK);
        auto tasks = read_scheduled_tasks(plus_one());
        ASSERT_TRUE(tasks);
        EXPECT_EQ(tasks->rows.size(), 7u);
        EXPECT_EQ(counting->uninitialised, 1);
        platform::CoUninitialize();
    }).join();
}

}  // namespace
}  // namespace quillmar::read::inventory
