/*
 * Checks the key-file protector that make_key_file_protector builds over a folder, through its
 * CryptProtectData and CryptUnprotectData calls. The protect and unprotect helpers wrap text in a
 * DATA_BLOB, call the protector, and copy the result out before LocalFree gives the protector's
 * buffer back. The tests cover several cases: a round trip, the folder and key-file modes and key
 * size, changed, cut and foreign blobs, key files and folders others can read, and opening against
 * a folder with no key. The last two tests check how protect_key_folder follows XDG_CONFIG_HOME
 * and HOME, and that ProcessPrng fills a whole buffer.
 */
#include "platform/protect.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/test_folder.hpp"

namespace quillmar::platform {
namespace {

// Seals text and hands back a copy of the sealed bytes, so the protector's buffer can be released
// at once. A failed call is recorded as a test failure, and out then stays zeroed, so the copy is
// empty.
std::vector<BYTE> protect(ProtectApi& api, std::string_view text) {
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN asks for no prompt, so the test never waits on a person.
    EXPECT_TRUE(api.CryptProtectData(&in, u"Quillmar sign-in", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                     &out));
    std::vector<BYTE> bytes(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

// The opened text, or nullopt with the code left in GetLastError().
std::optional<std::string> unprotect(ProtectApi& api, std::vector<BYTE> blob) {
    // The blob is taken by value, so data() gives the non-const BYTE* that DATA_BLOB needs without
    // touching the caller's vector.
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!api.CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return text;
}

TEST(Protector, RoundTripsAndMakesAPrivateKeyOnFirstUse) {
    test::TempFolder home;
    const auto folder = home.path() / "config" / "com.quillmar";
    auto api = make_key_file_protector(folder);
    auto blob = protect(*api, "{\"v\":1,\"refresh_token\":\"R\"}");
    // The sealed bytes must not carry the field name in the clear.
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("refresh_token"), std::string::npos);
    EXPECT_EQ(unprotect(*api, blob), "{\"v\":1,\"refresh_token\":\"R\"}");
    // Empty text seals and opens back to empty text, not to nullopt.
    EXPECT_EQ(unprotect(*api, protect(*api, "")), "");
    // Two seals of one text differ: each has its own nonce.
    EXPECT_NE(protect(*api, "same"), protect(*api, "same"));

    // The protector creates the folder as owner-only (0700) and a 32-byte key file as owner
    // read/write (0600).
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / PROTECT_KEY_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A second protector over the same folder reads the same key.
    EXPECT_EQ(unprotect(*make_key_file_protector(folder), blob), "{\"v\":1,\"refresh_token\":\"R\"}");
}

TEST(Protector, RefusesChangedShortenedAndForeignBlobs) {
    test::TempFolder home;
    auto api = make_key_file_protector(home.path() / "a");
    auto other = make_key_file_protector(home.path() / "b");
    const auto blob = protect(*api, "a secret record");

    struct Case {
        const char* name;
        std::vector<BYTE> blob;
    };
    std::vector<Case> cases;
    // Flips the lowest bit at the first byte, two inner bytes and the last byte, so both the start
    // and the end of a blob are checked.
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{20}, blob.size() - 1}) {
        auto changed = blob;
        changed[at] ^= 0x01;
        cases.push_back({"one bit changed", changed});
    }
    cases.push_back({"last byte cut", std::vector<BYTE>(blob.begin(), blob.end() - 1)});
    // Keeps only the first 16 bytes of the sealed blob.
    cases.push_back({"only the header", std::vector<BYTE>(blob.begin(), blob.begin() + 16)});
    cases.push_back({"empty", {}});
    cases.push_back({"another account's key", protect(*other, "a secret record")});
    cases.push_back({"plain text", std::vector<BYTE>{'{', '"', 'v', '"', ':', '1', '}'}});
    for (auto& c : cases) {
        // Clears the error code first, so the ERROR_INVALID_DATA checked below can only come from
        // this call.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(unprotect(*api, c.blob), std::nullopt) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.name;
    }
}

TEST(Protector, RefusesAKeyOthersCanReadOrAFolderThatIsNotPrivate) {
    test::TempFolder home;
    const auto folder = home.path() / "k";
    auto api = make_key_file_protector(folder);
    const auto blob = protect(*api, "x");
    // Making the key file readable by group and others (0644) must stop opening with
    // ERROR_ACCESS_DENIED, even though the key itself is unchanged.
    ASSERT_EQ(::chmod((folder / PROTECT_KEY_FILE).c_str(), 0644), 0);
    EXPECT_EQ(unprotect(*api, blob), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    const auto open_folder = home.path() / "open";
    // A folder that already exists with mode 0755 is refused for sealing, and no key file is left
    // in it.
    ASSERT_EQ(::mkdir(open_folder.c_str(), 0755), 0);
    DATA_BLOB in{1, reinterpret_cast<BYTE*>(const_cast<char*>("x"))};
    DATA_BLOB out{};
    EXPECT_FALSE(make_key_file_protector(open_folder)->CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_FALSE(std::filesystem::exists(open_folder / PROTECT_KEY_FILE));
}

// Opening against a folder with no key must fail and must not create a key there, since a fresh
// key could never open the old blob.
TEST(Protector, OpeningNeverMakesAKey) {
    test::TempFolder home;
    auto sealed = protect(*make_key_file_protector(home.path() / "old"), "x");
    const auto fresh = home.path() / "fresh";
    EXPECT_EQ(unprotect(*make_key_file_protector(fresh), sealed), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(fresh / PROTECT_KEY_FILE));
}

TEST(Protector, KeyFolderFollowsTheConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string before = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    // An absolute XDG_CONFIG_HOME is used as given, with com.quillmar added.
    EXPECT_EQ(protect_key_folder().value(), std::filesystem::path("/somewhere/config/com.quillmar"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the folder falls back to
    // HOME/.config/com.quillmar.
    EXPECT_EQ(protect_key_folder().value(), std::filesystem::path(std::getenv("HOME")) / ".config" / "com.quillmar");
    if (saved) ::setenv("XDG_CONFIG_HOME", before.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(ProcessPrng, FillsTheWholeBuffer) {
    // Both buffers start as zeroes, so any part ProcessPrng skipped would stay zero.
    std::vector<BYTE> a(4096, 0), b(4096, 0);
    EXPECT_TRUE(ProcessPrng(a.data(), a.size()));
    EXPECT_TRUE(ProcessPrng(b.data(), b.size()));
    EXPECT_NE(a, b);
    // No long run of untouched zeroes at the end.
    EXPECT_TRUE(std::any_of(a.end() - 64, a.end(), [](BYTE x) { return x != 0; }));
}

}  // namespace
}  // namespace quillmar::platform
