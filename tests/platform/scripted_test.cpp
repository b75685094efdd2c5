// Scripted fakes fail exactly the chosen call and pass everything else through.
#include <gtest/gtest.h>

#include "platform/sim/scripted.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

using nlohmann::json;

// fail_at makes only the given call of that name, counting from 1, return the error. Every other
// call passes through to the wrapped simulation.
TEST(Scripted, FailsOnlyTheNthCallOfItsName) {
    auto world = testing::world_of(json{{"registry", json::array({{{"key", "HKLM\\SOFTWARE\\A"}}})},
                                        {"services", json::array({{{"name", "S"}}})}});
    auto sim_reg = std::make_shared<sim::SimRegistry>(world);
    auto reg = std::make_shared<sim::ScriptedRegistry>(sim_reg);
    reg->script().fail_at("RegOpenKeyExW", 2, ERROR_ACCESS_DENIED);
    ScopedRegistryApi installed(reg);
    std::vector<LSTATUS> results;
    for (int i = 0; i < 3; ++i) {
        HKEY raw{};
        results.push_back(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\A", 0, KEY_READ, &raw));
        // A failed open gives the owner nullptr, so it closes nothing. That is why only two
        // RegCloseKey calls are counted and the simulation ends with no handles open.
        UniqueHkey owner(results.back() == ERROR_SUCCESS ? raw : nullptr);
    }
    EXPECT_EQ(results, (std::vector<LSTATUS>{ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS}));
    EXPECT_EQ(reg->script().count("RegOpenKeyExW"), 3u);
    EXPECT_EQ(reg->script().count("RegCloseKey"), 2u);
    EXPECT_EQ(sim_reg->open_handles(), 0u);

    auto scm = std::make_shared<sim::ScriptedServices>(std::make_shared<sim::SimServices>(world));
    scm->script().fail_at("OpenSCManagerW", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(scm->OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SC_HANDLE manager = scm->OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(manager, nullptr);
    EXPECT_TRUE(scm->CloseServiceHandle(manager));
    // calls() lists every call in order, including the failed one.
    EXPECT_EQ(scm->script().calls(),
              (std::vector<std::string>{"OpenSCManagerW", "OpenSCManagerW", "CloseServiceHandle"}));

    auto com = std::make_shared<sim::ScriptedCom>(std::make_shared<sim::SimCom>(world));
    // The HRESULT is passed to fail_at as its unsigned 32-bit value. CoUninitialize is counted
    // even though no fault targets it.
    com->script().fail_at("CoInitializeEx", 1, static_cast<std::uint32_t>(RPC_E_CHANGED_MODE));
    EXPECT_EQ(com->CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(com->CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    com->CoUninitialize();
    EXPECT_EQ(com->script().count("CoUninitialize"), 1u);
}

}  // namespace
}  // namespace quillmar::platform
