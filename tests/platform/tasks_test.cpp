// The simulated COM and Task Scheduler: apartments per thread, the folder
// tree with hidden tasks, collections indexed from 1, and every object released.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/tasks.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

using nlohmann::json;
using testing::world_of;

// Builds the world each test here uses: one task in the root, last run an hour before the fixed
// now, and a Microsoft folder. That folder holds one visible task, one hidden and disabled task,
// and an empty Windows subfolder.
json tree() {
    return json{{"tasks",
                 {{"tasks", json::array({{{"name", "Root task"}, {"last_run_time", {{"seconds_from_now", -3600}}},
                                          {"next_run_time", "2026-03-05T09:30:00"}, {"last_result", "0x41303"}}})},
                  {"folders",
                   json::array({{{"name", "Microsoft"},
                                 {"tasks", json::array({{{"name", "Visible"}},
                                                        {{"name", "Secret"}, {"hidden", true}, {"state", "disabled"}}})},
                                 {"folders", json::array({{{"name", "Windows"}, {"tasks", json::array()}}})}}})}}}};
}

// Creates the scheduler service and connects it with empty arguments. Failures are only recorded
// with EXPECT, so a caller may get a null pointer back.
ComPtr<ITaskService> connect(sim::SimCom& com) {
    ComPtr<ITaskService> service;
    EXPECT_EQ(com.CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                   reinterpret_cast<void**>(service.put())),
              S_OK);
    EXPECT_EQ(service->Connect({}, {}, {}, {}), S_OK);
    return service;
}

TEST(SimCom, ApartmentsFollowComRulesPerThread) {
    sim::SimCom com(world_of(tree()));
    EXPECT_EQ(com.CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A second call in the same mode adds to the count and returns S_FALSE. A call in a different
    // mode is refused and adds nothing, as the two later uninitializes balance exactly.
    EXPECT_EQ(com.CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(com.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Apartments are per thread: the new thread starts uninitialized and may choose a different
    // mode than the main thread.
    std::thread([&] {
        void* object = nullptr;
        EXPECT_EQ(com.CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(com.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        com.CoUninitialize();
    }).join();
    // These two match the S_OK and S_FALSE initializes; the third has nothing to match and is
    // counted as unbalanced.
    com.CoUninitialize();
    com.CoUninitialize();
    EXPECT_FALSE(com.initialized_on_this_thread());
    EXPECT_EQ(com.unbalanced_uninitializes(), 0u);
    com.CoUninitialize();
    EXPECT_EQ(com.unbalanced_uninitializes(), 1u);

    com.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* object = nullptr;
    // An interface id passed as the class id finds no class. The scheduler class asked for a class
    // id as an interface finds no interface. Either way the out pointer stays null.
    EXPECT_EQ(com.CoCreateInstance(IID_ITaskService, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(com.CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, CLSID_TaskScheduler, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    com.CoUninitialize();
}

TEST(SimCom, WalksFoldersAndTasksAndReleasesEverything) {
    sim::SimCom com(world_of(tree()));
    ASSERT_EQ(com.CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
        auto service = connect(com);
        ComPtr<ITaskFolder> root;
        ASSERT_EQ(service->GetFolder(u"\\", root.put()), S_OK);
        ComPtr<IRegisteredTaskCollection> tasks;
        ASSERT_EQ(root->GetTasks(TASK_ENUM_HIDDEN, tasks.put()), S_OK);
        LONG count = 0;
        ASSERT_EQ(tasks->get_Count(&count), S_OK);
        ASSERT_EQ(count, 1);
        ComPtr<IRegisteredTask> task;
        // Collections are indexed from 1, so index 0 is rejected.
        EXPECT_EQ(tasks->get_Item(variant_i4(0), task.put()), E_INVALIDARG);
        ASSERT_EQ(tasks->get_Item(variant_i4(1), task.put()), S_OK);
        std::u16string path;
        ASSERT_EQ(task->get_Path(&path), S_OK);
        EXPECT_EQ(path, u"\\Root task");
        LONG result = 0;
        task->get_LastTaskResult(&result);
        // The stored last_result 0x41303 reads back as SCHED_S_TASK_HAS_NOT_RUN.
        EXPECT_EQ(result, SCHED_S_TASK_HAS_NOT_RUN);
        DATE last = 0, next = 0;
        task->get_LastRunTime(&last);
        task->get_NextRunTime(&next);
        // DATE values count days, so the hour between the last run and the fixed now is 1/24.
        EXPECT_NEAR(sim::ole_date_from_local(testing::fixed_now()) - last, 1.0 / 24, 1e-6);
        EXPECT_GT(next, last);

        ComPtr<ITaskFolder> ms;
        // Folder lookup ignores case, while the path read back later keeps the stored case.
        ASSERT_EQ(service->GetFolder(u"\\microsoft", ms.put()), S_OK);
        ComPtr<IRegisteredTaskCollection> visible;
        // Without TASK_ENUM_HIDDEN the hidden task is left out, giving one of the two.
        ms->GetTasks(0, visible.put());
        visible->get_Count(&count);
        EXPECT_EQ(count, 1);
        ComPtr<IRegisteredTaskCollection> all;
        ms->GetTasks(TASK_ENUM_HIDDEN, all.put());
        all->get_Count(&count);
        EXPECT_EQ(count, 2);
        ComPtr<IRegisteredTask> secret;
        // Items keep the world's order, so index 2 is the hidden task.
        ASSERT_EQ(all->get_Item(variant_i4(2), secret.put()), S_OK);
        ComPtr<ITaskDefinition> definition;
        ASSERT_EQ(secret->get_Definition(definition.put()), S_OK);
        ComPtr<ITaskSettings> settings;
        ASSERT_EQ(definition->get_Settings(settings.put()), S_OK);
        VARIANT_BOOL hidden = VARIANT_FALSE, enabled = VARIANT_TRUE;
        settings->get_Hidden(&hidden);
        secret->get_Enabled(&enabled);
        EXPECT_EQ(hidden, VARIANT_TRUE);
        EXPECT_EQ(enabled, VARIANT_FALSE);

        ComPtr<ITaskFolderCollection> folders;
        ASSERT_EQ(ms->GetFolders(0, folders.put()), S_OK);
        ComPtr<ITaskFolder> windows;
        ASSERT_EQ(folders->get_Item(variant_i4(1), windows.put()), S_OK);
        windows->get_Path(&path);
        EXPECT_EQ(path, u"\\Microsoft\\Windows");
        // An unknown folder fails with the HRESULT form of ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(service->GetFolder(u"\\Nope", windows.put()), hresult_from_win32(ERROR_FILE_NOT_FOUND));
        EXPECT_GT(com.live_objects(), 0u);
    }
    EXPECT_EQ(com.live_objects(), 0u);
    com.CoUninitialize();
}

TEST(SimCom, FaultsAndAMissingSchedulerFailTheirCalls) {
    json world = tree();
    // The first fault makes GetTasks on \Microsoft fail with the given code, which the test below
    // expects as E_ACCESSDENIED. The second makes CoCreateInstance return success with a null
    // object, only once, so connect then gets a real service.
    world["faults"] = json::array({{{"call", "GetTasks"}, {"target", "\\Microsoft"}, {"error", "0x80070005"}},
                                   {{"call", "CoCreateInstance"}, {"null_object", true}, {"times", 1}}});
    sim::SimCom com(world_of(world));
    com.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Starts non-null so the test can see the fault write null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(com.CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, &object), S_OK);
    EXPECT_EQ(object, nullptr);
    {
        auto service = connect(com);
        ComPtr<ITaskFolder> ms;
        service->GetFolder(u"\\Microsoft", ms.put());
        ComPtr<IRegisteredTaskCollection> tasks;
        EXPECT_EQ(ms->GetTasks(TASK_ENUM_HIDDEN, tasks.put()), E_ACCESSDENIED);
        // A failed call leaves the out pointer empty.
        EXPECT_FALSE(tasks);
    }
    com.CoUninitialize();

    // This world has no tasks section: the class is still created, but the service reports itself
    // not running and later calls fail too.
    sim::SimCom no_scheduler(world_of(json::object()));
    no_scheduler.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<ITaskService> service;
    ASSERT_EQ(no_scheduler.CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                            reinterpret_cast<void**>(service.put())),
              S_OK);
    EXPECT_EQ(service->Connect({}, {}, {}, {}), SCHED_E_SERVICE_NOT_RUNNING);
    ComPtr<ITaskFolder> root;
    EXPECT_EQ(service->GetFolder(u"\\", root.put()), hresult_from_win32(1251));
    // Released while the apartment is still initialized.
    service.reset();
    no_scheduler.CoUninitialize();
}

}  // namespace
}  // namespace quillmar::platform
