// The simulated Service Control Manager: paging through a resume handle, the
// configuration's size probe and layout, access rights and handle counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/services.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

using nlohmann::json;
using testing::world_of;

// Builds count Win32 services that alternate own_process and share_process, with every third one
// running and given a pid. It then adds a kernel driver, a service whose path and account are
// null, and one with a full configuration including two dependencies. With count 60, that makes 62
// Win32 services.
json many_services(int count) {
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        json s{{"name", "Svc" + std::to_string(i)},
               {"display_name", "Service number " + std::to_string(i)},
               {"type", i % 2 == 0 ? "own_process" : "share_process"},
               {"start_type", "demand"}};
        if (i % 3 == 0) {
            s["state"] = "running";
            s["pid"] = 1000 + i;
        }
        list.push_back(s);
    }
    list.push_back({{"name", "disk"}, {"type", "kernel_driver"}, {"state", "running"}, {"start_type", "boot"}});
    list.push_back({{"name", "NoConfig"},
                    {"display_name", "No account, no path"},
                    {"binary_path", nullptr},
                    {"account", nullptr},
                    {"start_type", "disabled"}});
    list.push_back({{"name", "Full"},
                    {"display_name", "Full config"},
                    {"binary_path", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p"},
                    {"account", "LocalSystem"},
                    {"start_type", "auto"},
                    {"state", "running"},
                    {"pid", 4242},
                    {"load_order_group", "Base"},
                    {"dependencies", json::array({"RpcSs", "nsi"})}});
    return json{{"services", list}};
}

// Reads every Win32 service with a buffer of `buffer_size` bytes, as a caller pages.
std::vector<std::string> enumerate(sim::SimServices& scm, SC_HANDLE manager, DWORD buffer_size, int* calls) {
    // Storage made of uint64_t keeps the buffer 8-byte aligned for the struct casts, and the extra
    // element covers the division rounding down.
    std::vector<std::uint64_t> storage(buffer_size / 8 + 1);
    auto* buffer = reinterpret_cast<std::uint8_t*>(storage.data());
    // The resume handle starts at 0, carries the position between calls, and must be 0 again once
    // the last page is returned.
    DWORD resume = 0;
    std::vector<std::string> names;
    // calls counts attempts, and 1000 caps a paging loop that never ends.
    for (*calls = 1; *calls < 1000; ++*calls) {
        DWORD needed = 0;
        DWORD returned = 0;
        const BOOL ok = scm.EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                                  buffer, buffer_size, &needed, &returned, &resume, nullptr);
        // A FALSE result with ERROR_MORE_DATA still carries returned entries, so they are
        // collected before ok is checked.
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer);
        for (DWORD i = 0; i < returned; ++i) {
            const auto* name = entries[i].lpServiceName;
            // Names must point inside the caller's buffer, since their strings are packed after
            // the entries.
            EXPECT_GE(reinterpret_cast<const std::uint8_t*>(name), buffer);
            EXPECT_LT(reinterpret_cast<const std::uint8_t*>(name), buffer + buffer_size);
            names.push_back(testing::utf8(name));
            const auto& st = entries[i].ServiceStatusProcess;
            // A service must have pid 0 exactly when it is stopped.
            EXPECT_EQ(st.dwCurrentState == SERVICE_STOPPED, st.dwProcessId == 0) << names.back();
        }
        if (ok) {
            EXPECT_EQ(resume, 0u);
            return names;
        }
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_GT(needed, 0u);
    }
    ADD_FAILURE() << "paging never ended";
    return names;
}

TEST(SimServices, PagesThroughEveryWin32ServiceExactlyOnce) {
    sim::SimServices scm(world_of(many_services(60)));
    SC_HANDLE manager = scm.OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    // 65536 bytes fits every entry in one call, while 1024 and 200 force several pages.
    for (DWORD size : {65536u, 1024u, 200u}) {
        int calls = 0;
        auto names = enumerate(scm, manager, size, &calls);
        EXPECT_EQ(names.size(), 62u) << size;  // the driver is not a Win32 service
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << size;
        EXPECT_EQ(std::count(names.begin(), names.end(), "disk"), 0);
        EXPECT_EQ(calls > 1, size < 65536u) << size;
    }
    // A buffer too small for even one entry reports the size it needs.
    DWORD needed = 0, returned = 0, resume = 0;
    EXPECT_FALSE(scm.EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0,
                                           &needed, &returned, &resume, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(returned, 0u);
    // needed must exceed 62 fixed-size entries, because the name strings are counted too.
    EXPECT_GT(needed, 62 * sizeof(ENUM_SERVICE_STATUS_PROCESSW));
    EXPECT_TRUE(scm.CloseServiceHandle(manager));
    EXPECT_EQ(scm.open_handles(), 0u);
}

TEST(SimServices, APageLimitForcesMoreDataWithEntriesAlreadyReturned) {
    json world = many_services(10);
    // Limiting each call to 4 entries splits the 12 Win32 services into pages of 4, 4 and 4. The
    // first two calls report ERROR_MORE_DATA even though the buffer is large.
    world["services_page_limit"] = 4;
    sim::SimServices scm(world_of(world));
    SC_HANDLE manager = scm.OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    int calls = 0;
    auto names = enumerate(scm, manager, 65536, &calls);
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(names.front(), "Svc0");
    EXPECT_EQ(names.back(), "Full");
    scm.CloseServiceHandle(manager);
}

TEST(SimServices, ConfigurationIsProbedThenWrittenIntoTheCallersBuffer) {
    sim::SimServices scm(world_of(many_services(1)));
    SC_HANDLE manager = scm.OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE full = scm.OpenServiceW(manager, u"full", SERVICE_QUERY_CONFIG);  // letter case ignored
    ASSERT_NE(full, nullptr);
    DWORD needed = 0;
    // A null buffer of size 0 probes the size. needed must exceed the bare struct, because the
    // strings follow it in the same buffer.
    EXPECT_FALSE(scm.QueryServiceConfigW(full, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIGW));
    std::vector<std::uint64_t> storage((needed + 7) / 8);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(storage.data());
    // A buffer one byte short of needed must fail too.
    EXPECT_FALSE(scm.QueryServiceConfigW(full, config, needed - 1, &needed));
    ASSERT_TRUE(scm.QueryServiceConfigW(full, config, needed, &needed));
    EXPECT_EQ(config->dwStartType, SERVICE_AUTO_START);
    EXPECT_EQ(testing::utf8(config->lpBinaryPathName), "C:\\Windows\\system32\\svchost.exe -k netsvcs -p");
    EXPECT_EQ(testing::utf8(config->lpServiceStartName), "LocalSystem");
    EXPECT_EQ(testing::utf8(config->lpLoadOrderGroup), "Base");
    EXPECT_EQ(testing::utf8(config->lpDependencies), "RpcSs");
    // Dependencies form a double-NUL list: "RpcSs" plus its NUL is 6 characters, so "nsi" starts
    // at offset 6.
    EXPECT_EQ(testing::utf8(config->lpDependencies + 6), "nsi");
    const auto* end = reinterpret_cast<const char*>(storage.data()) + needed;
    // The strings are written inside the caller's buffer, within the needed bytes.
    EXPECT_LT(reinterpret_cast<const char*>(config->lpDisplayName), end);

    SC_HANDLE none = scm.OpenServiceW(manager, u"NoConfig", SERVICE_QUERY_CONFIG);
    scm.QueryServiceConfigW(none, nullptr, 0, &needed);
    std::vector<std::uint64_t> small((needed + 7) / 8);
    config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(small.data());
    ASSERT_TRUE(scm.QueryServiceConfigW(none, config, needed, &needed));
    // A null path and a null account come back as null pointers, not as empty strings.
    EXPECT_EQ(config->lpBinaryPathName, nullptr);
    EXPECT_EQ(config->lpServiceStartName, nullptr);
    EXPECT_EQ(config->dwStartType, SERVICE_DISABLED);

    for (SC_HANDLE h : {full, none, manager}) EXPECT_TRUE(scm.CloseServiceHandle(h));
    // Closing the same handle a second time fails with ERROR_INVALID_HANDLE and is counted in
    // bad_closes.
    EXPECT_FALSE(scm.CloseServiceHandle(full));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(scm.bad_closes(), 1u);
}

// A connect-only manager cannot enumerate, an unknown name fails with
// ERROR_SERVICE_DOES_NOT_EXIST, and the fault target "svc1" matches Svc1 whatever the letter case.
// A handle opened with only SERVICE_QUERY_STATUS cannot read the configuration, and a remote
// machine name is refused.
TEST(SimServices, AccessAndNamesAreChecked) {
    json world = many_services(2);
    world["faults"] = json::array({{{"call", "OpenServiceW"}, {"target", "svc1"}, {"error", 5}}});
    sim::SimServices scm(world_of(world));
    SC_HANDLE connect_only = scm.OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    DWORD needed = 0, returned = 0;
    std::uint64_t buffer[64];
    EXPECT_FALSE(scm.EnumServicesStatusExW(connect_only, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                           reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer, &needed, &returned,
                                           nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(scm.OpenServiceW(connect_only, u"NoSuchService", SERVICE_QUERY_CONFIG), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(scm.OpenServiceW(connect_only, u"Svc1", SERVICE_QUERY_CONFIG), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SC_HANDLE status_only = scm.OpenServiceW(connect_only, u"Svc0", SERVICE_QUERY_STATUS);
    EXPECT_FALSE(scm.QueryServiceConfigW(status_only, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(scm.OpenSCManagerW(u"\\\\OTHER", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    scm.CloseServiceHandle(status_only);
    scm.CloseServiceHandle(connect_only);
    EXPECT_EQ(scm.open_handles(), 0u);
}

}  // namespace
}  // namespace quillmar::platform
