// Services through a scripted Service Control Manager: paging through the
// resume handle, configurations that cannot be read, and a manager that
// reports more data forever without handing any over.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logger.hpp"
#include "platform/services.hpp"
#include "read/inventory/services.hpp"

namespace quillmar::read::inventory {
namespace {

using namespace quillmar::platform;

// One scripted service. An empty start_type makes OpenServiceW refuse the service, and an empty
// account or binary leaves that configuration pointer null.
struct FakeService {
    std::u16string name;
    std::u16string display;
    DWORD state = SERVICE_STOPPED;
    DWORD pid = 0;
    std::optional<DWORD> start_type = SERVICE_DEMAND_START;  // none: the configuration cannot be read
    std::optional<std::u16string> account;
    std::optional<std::u16string> binary;
};

// A ServiceApi double that checks the arguments the reader passes and counts its calls.
// open_handles rises on each successful open and falls on each close, so zero after a read means
// every handle was closed.
class ScriptedScm final : public ServiceApi {
public:
    std::vector<FakeService> services;
    std::size_t page_limit = 1000;     // entries per call at most
    bool open_fails = false;
    bool stuck = false;                // ERROR_MORE_DATA forever, nothing returned
    bool repeating = false;            // ERROR_MORE_DATA forever, the same first entry each time
    int enum_calls = 0;
    int open_handles = 0;

    // Accepts only the local machine's default database with connect and enumerate rights. The
    // returned handle is a token that no method dereferences.
    SC_HANDLE OpenSCManagerW(const char16_t* machine, const char16_t* database, DWORD access) override {
        EXPECT_EQ(machine, nullptr);
        EXPECT_EQ(database, nullptr);
        EXPECT_EQ(access, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
        if (open_fails) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        ++open_handles;
        return reinterpret_cast<SC_HANDLE>(std::uintptr_t{1});
    }

    // Fills the caller's buffer in the manager's layout: an array of entries at the start, with
    // their strings packed after the array. Entries are taken in order for as long as both the
    // entries and the strings fit.
    BOOL EnumServicesStatusExW(SC_HANDLE, DWORD level, DWORD type, DWORD state, std::uint8_t* buffer, DWORD size,
                               DWORD* needed, DWORD* returned, DWORD* resume, const char16_t* group) override {
        ++enum_calls;
        EXPECT_EQ(level, SC_ENUM_PROCESS_INFO);
        EXPECT_EQ(type, SERVICE_WIN32);
        EXPECT_EQ(state, SERVICE_STATE_ALL);
        EXPECT_EQ(group, nullptr);
        // Entries hold pointers, so the reader must hand over an 8-byte aligned buffer.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 8, 0u);
        *returned = 0;
        // Returns nothing and asks for the same small size on every call, so retrying never makes
        // progress.
        if (stuck) {
            *needed = 16;
            SetLastError(ERROR_MORE_DATA);
            return 0;
        }
        // Rewinds to the first service on every call.
        if (repeating) *resume = 0;
        std::size_t index = *resume;
        std::size_t fixed = 0;
        std::vector<std::size_t> chosen;
        std::size_t strings = 0;
        while (index < services.size() && chosen.size() < page_limit) {
            // Counts the name and the display name with a NUL each, at two bytes per unit. Svc0
            // has a 219-unit display name, giving (4 + 219 + 2) * 2 = 450 bytes, so 400 such
            // services need about 180000 string bytes, far more than 64 KiB.
            std::size_t text = (services[index].name.size() + services[index].display.size() + 2) * 2;
            // Stops at the first entry whose fixed part, added to all strings chosen so far, would
            // overflow the buffer.
            if ((chosen.size() + 1) * sizeof(ENUM_SERVICE_STATUS_PROCESSW) + strings + text > size) break;
            chosen.push_back(index);
            strings += text;
            ++index;
        }
        fixed = chosen.size() * sizeof(ENUM_SERVICE_STATUS_PROCESSW);
        auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer);
        auto* text = reinterpret_cast<char16_t*>(buffer + fixed);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const auto& s = services[chosen[i]];
            entries[i] = ENUM_SERVICE_STATUS_PROCESSW{};
            entries[i].lpServiceName = text;
            // Copies size + 1 units so that each string keeps its NUL.
            std::memcpy(text, s.name.c_str(), (s.name.size() + 1) * 2);
            text += s.name.size() + 1;
            entries[i].lpDisplayName = text;
            std::memcpy(text, s.display.c_str(), (s.display.size() + 1) * 2);
            text += s.display.size() + 1;
            entries[i].ServiceStatusProcess.dwCurrentState = s.state;
            entries[i].ServiceStatusProcess.dwProcessId = s.pid;
        }
        *returned = static_cast<DWORD>(chosen.size());
        // Everything has been delivered: reports success with resume and needed reset to zero.
        if (index == services.size() && !repeating) {
            *resume = 0;
            *needed = 0;
            return 1;
        }
        *resume = repeating ? 0 : static_cast<DWORD>(index);
        // Otherwise resume names the next undelivered service and needed holds the bytes the
        // remaining services would take, signalled by ERROR_MORE_DATA so the caller calls again.
        // With 10 services and a limit of 4, this gives pages of 4, 4 and 2.
        std::size_t rest = 0;
        for (std::size_t i = index; i < services.size(); ++i) {
            rest += sizeof(ENUM_SERVICE_STATUS_PROCESSW) + (services[i].name.size() + services[i].display.size() + 2) * 2;
        }
        *needed = static_cast<DWORD>(rest);
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }

    // Handle 100 + index lets QueryServiceConfigW find the service again without a lookup table.
    SC_HANDLE OpenServiceW(SC_HANDLE, const char16_t* name, DWORD access) override {
        EXPECT_EQ(access, SERVICE_QUERY_CONFIG);
        for (std::size_t i = 0; i < services.size(); ++i) {
            if (services[i].name == name) {
                if (!services[i].start_type) {
                    SetLastError(ERROR_ACCESS_DENIED);
                    return nullptr;
                }
                ++open_handles;
                return reinterpret_cast<SC_HANDLE>(std::uintptr_t{100 + i});
            }
        }
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }

    // Two-call protocol: a null or short buffer only reports the needed size; otherwise the
    // strings are written right after the struct.
    BOOL QueryServiceConfigW(SC_HANDLE handle, QUERY_SERVICE_CONFIGW* config, DWORD size, DWORD* needed) override {
        const auto& s = services[reinterpret_cast<std::uintptr_t>(handle) - 100];
        std::size_t want = sizeof(QUERY_SERVICE_CONFIGW) + (s.binary ? (s.binary->size() + 1) * 2 : 0) +
                           (s.account ? (s.account->size() + 1) * 2 : 0);
        *needed = static_cast<DWORD>(want);
        if (config == nullptr || size < want) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        *config = QUERY_SERVICE_CONFIGW{};
        config->dwStartType = *s.start_type;
        auto* text = reinterpret_cast<char16_t*>(config + 1);
        if (s.binary) {
            config->lpBinaryPathName = text;
            std::memcpy(text, s.binary->c_str(), (s.binary->size() + 1) * 2);
            text += s.binary->size() + 1;
        }
        if (s.account) {
            config->lpServiceStartName = text;
            std::memcpy(text, s.account->c_str(), (s.account->size() + 1) * 2);
        }
        return 1;
    }

    BOOL CloseServiceHandle(SC_HANDLE) override {
        --open_handles;
        return 1;
    }
};

// Pads each display name with 200 characters so that large counts overflow one buffer; odd indices
// are running, with pid 1000 + i.
std::vector<FakeService> many_services(int count) {
    std::vector<FakeService> out;
    for (int i = 0; i < count; ++i) {
        FakeService s;
        std::string digits = std::to_string(i);
        s.name = u"Svc" + std::u16string(digits.begin(), digits.end());
        s.display = u"Service number " + s.name + std::u16string(200, u'x');
        s.state = i % 2 ? SERVICE_RUNNING : SERVICE_STOPPED;
        s.pid = i % 2 ? 1000 + i : 0;
        s.start_type = SERVICE_AUTO_START;
        s.account = u"LocalSystem";
        s.binary = u"C:\\Windows\\svc.exe";
        out.push_back(std::move(s));
    }
    return out;
}

// Checks that every service arrives once and in order, the number of enumerate calls where it is
// known, that all handles are closed, and that exactly one summary line is logged.
TEST(Services, PagesThroughTheManagerWithoutLosingOrRepeatingEntries) {
    struct Case {
        const char* name;
        int services;
        std::size_t page_limit;
        int calls;
    };
    const Case cases[] = {
        {"one call", 10, 1000, 1},
        {"three pages by count", 10, 4, 3},
        {"pages by buffer size", 400, 1000, -1},  // 400 long entries do not fit 64 KiB
    };
    for (const auto& c : cases) {
        auto scm = std::make_shared<ScriptedScm>();
        scm->services = many_services(c.services);
        scm->page_limit = c.page_limit;
        ScopedServiceApi scope(scm);
        logger::CaptureLog log(logger::Level::Info);
        auto rows = read_services();
        ASSERT_TRUE(rows) << c.name;
        ASSERT_EQ(rows->size(), static_cast<std::size_t>(c.services)) << c.name;
        for (int i = 0; i < c.services; ++i) {
            EXPECT_EQ((*rows)[i].name, "Svc" + std::to_string(i)) << c.name;
        }
        // A value of -1 checks only that more than one call was needed, because the page count
        // depends on the buffer size the reader uses.
        if (c.calls > 0) {
            EXPECT_EQ(scm->enum_calls, c.calls) << c.name;
        } else {
            EXPECT_GT(scm->enum_calls, 1) << c.name;
        }
        EXPECT_EQ(scm->open_handles, 0) << c.name;
        EXPECT_EQ(log.count(logger::Level::Info, "Collected " + std::to_string(c.services) + " services"), 1u);
    }
}

// Each row keeps the manager's raw state and start-type codes. A service whose configuration
// cannot be opened gets a null start type and an empty account and binary, even though the fake
// holds values for them.
TEST(Services, RowsCarryStateAndConfigurationOrTheirAbsence) {
    auto scm = std::make_shared<ScriptedScm>();
    scm->services = {
        {u"Running", u"Running one", SERVICE_RUNNING, 4242, SERVICE_AUTO_START, u"LocalSystem", u"C:\\r.exe"},
        {u"Stopped", u"Stopped one", SERVICE_STOPPED, 0, SERVICE_DISABLED, std::nullopt, std::nullopt},
        {u"Denied", u"Denied one", SERVICE_RUNNING, 7, std::nullopt, u"x", u"y"},
        {u"Odd\xD800", u"", SERVICE_PAUSED, 0, SERVICE_BOOT_START, u"", u"\\SystemRoot\\a.sys"},
    };
    ScopedServiceApi scope(scm);
    auto rows = read_services();
    ASSERT_TRUE(rows);
    std::vector<nlohmann::json> got;
    for (const auto& row : *rows) {
        nlohmann::json o = nlohmann::json::object();
        for (auto& [k, v] : row_pairs(row)) o[k] = v;
        got.push_back(o);
    }
    using nlohmann::json;
    EXPECT_EQ(got[0], (json{{"name", "Running"}, {"display_name", "Running one"}, {"status_code", 4}, {"process_id", 4242},
                            {"start_type", 2}, {"account", "LocalSystem"}, {"binary_path", "C:\\r.exe"}}));
    // Null account and binary pointers become empty text.
    EXPECT_EQ(got[1], (json{{"name", "Stopped"}, {"display_name", "Stopped one"}, {"status_code", 1}, {"process_id", 0},
                            {"start_type", 4}, {"account", ""}, {"binary_path", ""}}));
    EXPECT_EQ(got[2], (json{{"name", "Denied"}, {"display_name", "Denied one"}, {"status_code", 4}, {"process_id", 7},
                            {"start_type", nullptr}, {"account", ""}, {"binary_path", ""}}));
    // The lone surrogate in the name cannot be converted and becomes U+FFFD, written here as its
    // UTF-8 bytes.
    EXPECT_EQ(got[3]["name"], "Odd\xEF\xBF\xBD");
    // A boot start type of 0 stays 0 and is not read as absent.
    EXPECT_EQ(got[3]["start_type"], 0);
    // Handles are closed even when opening a service failed.
    EXPECT_EQ(scm->open_handles, 0);
}

// Failing to open the manager fails the read; the message carries the access-denied error set
// above, in its HRESULT form.
TEST(Services, FailuresOfTheManagerFailTheRead) {
    auto denied = std::make_shared<ScriptedScm>();
    denied->open_fails = true;
    {
        ScopedServiceApi scope(denied);
        auto rows = read_services();
        ASSERT_FALSE(rows);
        EXPECT_TRUE(rows.error().message.starts_with("Failed to open SC Manager: ")) << rows.error().message;
        EXPECT_NE(rows.error().message.find("0x80070005"), std::string::npos) << rows.error().message;
    }
    // A manager that keeps answering "more data" without moving on (nothing
    // handed over, or the same entries again) must not hold the read forever.
    for (bool repeating : {false, true}) {
        // Both kinds of "more data" without progress must fail the read within three enumerate
        // calls and still close the manager handle.
        auto stuck = std::make_shared<ScriptedScm>();
        stuck->stuck = !repeating;
        stuck->repeating = repeating;
        stuck->services = many_services(3);
        // One entry per page, so the repeating case hands over Svc0 each time.
        stuck->page_limit = 1;
        ScopedServiceApi scope(stuck);
        auto rows = read_services();
        ASSERT_FALSE(rows) << repeating;
        EXPECT_EQ(rows.error().message, "Failed to enumerate services");
        EXPECT_LE(stuck->enum_calls, 3) << repeating;
        EXPECT_EQ(stuck->open_handles, 0);
    }
}

}  // namespace
}  // namespace quillmar::read::inventory
