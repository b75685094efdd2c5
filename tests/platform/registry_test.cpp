// The simulated registry: case-insensitive lookups, enumeration order, typed
// data as Windows stores it, the buffer rules and every handle closed once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/registry.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

using nlohmann::json;
using testing::world_of;

// The RUN path serves both as a key in the sample world and as a fault target.
const char* RUN = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The world holds one key with a value of every type listed in mixed-case order, three Uninstall
// subkeys whose names exercise sort order, and a Vendor\Tool key present in both the normal and
// WOW6432Node views with different Bits. The raw_hex value gives its bytes directly, with no NUL
// added.
json sample() {
    return json{{"registry",
                 json::array({
                     {{"key", RUN},
                      {"values", json::array({
                                     {{"name", "Zeta"}, {"type", "REG_SZ"}, {"data", "C:\\z.exe"}},
                                     {{"name", "alpha"}, {"type", "REG_EXPAND_SZ"}, {"data", "%ProgramFiles%\\a.exe"}},
                                     {{"name", "Count"}, {"type", "REG_DWORD"}, {"data", 0x01020304}},
                                     {{"name", "Big"}, {"type", "REG_QWORD"}, {"data", 0x0102030405060708ULL}},
                                     {{"name", "List"}, {"type", "REG_MULTI_SZ"}, {"data", json::array({"a", "bc"})}},
                                     {{"name", "Blob"}, {"type", "REG_BINARY"}, {"data", "03 00 ff"}},
                                     {{"name", "Odd"}, {"type", "REG_SZ"}, {"raw_hex", "41004200"}},
                                     {{"name", ""}, {"type", "REG_SZ"}, {"data", "default"}},
                                 })}},
                     {{"key", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\b-app"}},
                     {{"key", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A-app"}},
                     {{"key", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\_under"}},
                     {{"key", "HKLM\\SOFTWARE\\WOW6432Node\\Vendor\\Tool"},
                      {"values", json::array({{{"name", "Bits"}, {"type", "REG_SZ"}, {"data", "32"}}})}},
                     {{"key", "HKLM\\SOFTWARE\\Vendor\\Tool"},
                      {"values", json::array({{{"name", "Bits"}, {"type", "REG_SZ"}, {"data", "64"}}})}},
                 })}};
}

// Reads a value with the two-call pattern: first a null buffer to learn the size, then a buffer of
// that size. The size probe must return ERROR_SUCCESS, not ERROR_MORE_DATA.
std::vector<std::uint8_t> query(sim::SimRegistry& reg, HKEY key, const char16_t* name, DWORD* type) {
    DWORD size = 0;
    EXPECT_EQ(reg.RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    std::vector<std::uint8_t> data(size);
    EXPECT_EQ(reg.RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
    return data;
}

TEST(SimRegistry, OpensKeysAndValuesIgnoringLetterCase) {
    sim::SimRegistry reg(world_of(sample()));
    HKEY key{};
    // Both the key path and, below, the value name are given in a different letter case from the
    // one stored.
    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\MICROSOFT\\windows\\CurrentVersion\\run", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    auto data = query(reg, key, u"ZETA", &type);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, sim::sz_bytes(u"C:\\z.exe"));  // stored with its NUL, as Windows writes strings
    // A null value name reads the default value, which the world stores under the empty name.
    EXPECT_EQ(query(reg, key, nullptr, &type), sim::sz_bytes(u"default"));

    HKEY missing{};
    EXPECT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.RegQueryValueExW(key, u"Nope", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // A path relative to an open key.
    HKEY base{};
    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &base), ERROR_SUCCESS);
    HKEY rel{};
    EXPECT_EQ(reg.RegOpenKeyExW(base, u"Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &rel), ERROR_SUCCESS);
    // Three handles are open: key, base and rel. The predefined hive is not counted.
    EXPECT_EQ(reg.open_handles(), 3u);
    for (HKEY k : {key, base, rel}) EXPECT_EQ(reg.RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(reg.open_handles(), 0u);
}

TEST(SimRegistry, TypedDataHasTheWindowsLayout) {
    sim::SimRegistry reg(world_of(sample()));
    HKEY key{};
    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<std::uint8_t> bytes;
    };
    // DWORD and QWORD values are little-endian, so 0x01020304 becomes 04 03 02 01. REG_MULTI_SZ
    // stores each UTF-16 string with its NUL and then a final NUL: "a" takes 4 bytes, "bc" takes 6
    // and the end adds 2, 12 in all. The Blob's hex text is parsed into three bytes.
    const std::vector<Case> cases{
        {u"Count", REG_DWORD, {0x04, 0x03, 0x02, 0x01}},
        {u"Big", REG_QWORD, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {u"List", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
        {u"Blob", REG_BINARY, {0x03, 0x00, 0xFF}},
        {u"Odd", REG_SZ, {0x41, 0x00, 0x42, 0x00}},  // raw bytes: no NUL stored
    };
    for (const auto& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(query(reg, key, c.name, &type), c.bytes) << testing::utf8(c.name);
        EXPECT_EQ(type, c.type) << testing::utf8(c.name);
    }
    reg.RegCloseKey(key);
}

TEST(SimRegistry, EnumeratesSubkeysByUpperCaseNameAndValuesInWrittenOrder) {
    sim::SimRegistry reg(world_of(sample()));
    HKEY key{};
    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                                KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<std::string> names;
    // Enumerates until ERROR_NO_MORE_ITEMS. On success, size is rewritten to the name's length in
    // characters without the NUL, and name[size] must hold that NUL.
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD size = 256;
        const LSTATUS st = reg.RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (st == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        EXPECT_EQ(name[size], u'\0');
        names.push_back(testing::utf8(std::u16string_view(name, size)));
    }
    // '_' sorts after the letters once they are upper-cased.
    EXPECT_EQ(names, (std::vector<std::string>{"A-app", "b-app", "_under"}));
    reg.RegCloseKey(key);

    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        DWORD name_size = 64;
        DWORD data_size = 0;
        DWORD type = 0;
        // A null data pointer with a data size of 0 asks only for the name and type, and name_size
        // comes back in characters.
        const LSTATUS st = reg.RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &data_size);
        if (st == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        values.push_back(testing::utf8(std::u16string_view(name, name_size)));
    }
    // Values come back in the order the world lists them, not sorted, with the default value last.
    EXPECT_EQ(values, (std::vector<std::string>{"Zeta", "alpha", "Count", "Big", "List", "Blob", "Odd", ""}));
    reg.RegCloseKey(key);
}

TEST(SimRegistry, SmallBuffersAnswerMoreDataWithTheSizeNeeded) {
    sim::SimRegistry reg(world_of(sample()));
    HKEY key{};
    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // The byte size of "C:\z.exe" with its NUL: 9 UTF-16 units, so 18 bytes.
    const DWORD needed = static_cast<DWORD>(sim::sz_bytes(u"C:\\z.exe").size());
    std::vector<std::uint8_t> data(4);
    DWORD size = 4;
    DWORD type = 0;
    // A 4-byte buffer gets ERROR_MORE_DATA, and size is set to the full size needed.
    EXPECT_EQ(reg.RegQueryValueExW(key, u"Zeta", nullptr, &type, data.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);

    char16_t name[8];
    DWORD name_size = 8;
    size = 4;
    // Index 0 is "Zeta", whose name fits in 8 characters, but its data does not fit in 4 bytes.
    EXPECT_EQ(reg.RegEnumValueW(key, 0, name, &name_size, nullptr, &type, data.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    // A name that does not fit with its NUL.
    char16_t tiny[4];
    DWORD tiny_size = 4;
    size = 64;
    std::vector<std::uint8_t> big(64);
    // Index 1 is "alpha": 5 characters plus NUL do not fit in 4, so the call fails even though the
    // data buffer is big enough.
    EXPECT_EQ(reg.RegEnumValueW(key, 1, tiny, &tiny_size, nullptr, &type, big.data(), &size), ERROR_MORE_DATA);
    char16_t sub[3];
    DWORD sub_size = 3;
    HKEY uninstall{};
    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                                KEY_READ, &uninstall),
              ERROR_SUCCESS);
    // Subkey 0 is "A-app", which needs 6 characters with its NUL but has room for only 3.
    EXPECT_EQ(reg.RegEnumKeyExW(uninstall, 0, sub, &sub_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    reg.RegCloseKey(uninstall);
    reg.RegCloseKey(key);
}

TEST(SimRegistry, TheThirtyTwoBitViewReadsWow6432Node) {
    sim::SimRegistry reg(world_of(sample()));
    // Plain KEY_READ reads the 64-bit key and finds "64". Adding KEY_WOW64_32KEY redirects to the
    // WOW6432Node copy and finds "32".
    for (auto [sam, bits] : {std::pair{KEY_READ, "64"}, std::pair{KEY_READ | KEY_WOW64_32KEY, "32"}}) {
        HKEY key{};
        ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\Tool", 0, sam, &key), ERROR_SUCCESS);
        DWORD type = 0;
        EXPECT_EQ(query(reg, key, u"Bits", &type), sim::sz_bytes(sim::to_utf16(bits)));
        reg.RegCloseKey(key);
    }
}

// The first fault fails one open of Vendor\Tool. Its target spells out the full hive name in lower
// case and still matches the path given. The second fault makes enumeration of value index 1 under
// RUN fail twice and report a size of 70000, then lets it pass.
TEST(SimRegistry, FaultsFailTheirCallTheGivenNumberOfTimes) {
    json world = sample();
    world["faults"] = json::array({
        {{"call", "RegOpenKeyExW"}, {"target", "HKEY_LOCAL_MACHINE\\software\\vendor\\tool"}, {"error", 5}},
        {{"call", "RegEnumValueW"}, {"target", RUN}, {"index", 1}, {"error", 234}, {"times", 2}, {"size", 70000}},
    });
    sim::SimRegistry reg(world_of(world));
    HKEY key{};
    EXPECT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\Tool", 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // 100000 bytes is more than any real value needs, so each ERROR_MORE_DATA comes only from the
    // fault.
    std::vector<std::uint8_t> data(100000);
    std::vector<LSTATUS> results;
    for (int attempt = 0; attempt < 3; ++attempt) {
        char16_t name[64];
        DWORD name_size = 64;
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        results.push_back(reg.RegEnumValueW(key, 1, name, &name_size, nullptr, &type, data.data(), &size));
        if (results.back() == ERROR_MORE_DATA) {
            // The size reported is the one the fault names, not the value's real size.
            EXPECT_EQ(size, 70000u);
        }
    }
    EXPECT_EQ(results, (std::vector<LSTATUS>{ERROR_MORE_DATA, ERROR_MORE_DATA, ERROR_SUCCESS}));
    reg.RegCloseKey(key);
}

// Moving a UniqueHkey leaves the source empty, so only the moved-to owner closes the handle.
// Closing the raw handle again afterwards fails with ERROR_INVALID_HANDLE and is counted in
// bad_closes.
TEST(SimRegistry, EachHandleClosesOnceAndOwnersCloseForYou) {
    auto reg = std::make_shared<sim::SimRegistry>(world_of(sample()));
    // For this scope, the free RegOpenKeyExW call is routed to reg.
    ScopedRegistryApi installed(reg);
    HKEY raw{};
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &raw), ERROR_SUCCESS);
    {
        UniqueHkey owner(raw);
        UniqueHkey moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(reg->open_handles(), 1u);
    }
    EXPECT_EQ(reg->open_handles(), 0u);
    EXPECT_EQ(reg->RegCloseKey(raw), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg->bad_closes(), 1u);
    EXPECT_EQ(reg->RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // a hive closes as a no-op
}

// Each call breaks one rule: a null output pointer, a path starting with a backslash, a handle
// that was never issued, and a non-null reserved pointer.
TEST(SimRegistry, ArgumentsWindowsRefuses) {
    sim::SimRegistry reg(world_of(sample()));
    HKEY key{};
    EXPECT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\SOFTWARE", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(reg.RegOpenKeyExW(reinterpret_cast<HKEY>(std::uintptr_t{0x9999}), u"x", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    DWORD reserved = 0;
    char16_t name[8];
    DWORD size = 8;
    EXPECT_EQ(reg.RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, &size, &reserved, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace quillmar::platform
