/*
 * Tests for saving, loading, deleting and matching the sealed sign-in record, and for choosing the
 * folder that holds it. The SavedSignIn fixture supplies a folder, its token file and helpers that
 * write sealed or raw bytes. Most tests write through save_sign_in or write_sealed, then read back
 * with load_saved_sign_in and compare the Result value or its error message. Tests that install
 * folder overrides, a protector or a lock hook undo them before finishing, so later tests see the
 * defaults.
 */
#include "auth/saved.hpp"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "auth/auth_fixture.hpp"
#include "polling.hpp"
#include "store/erase.hpp"

namespace quillmar::auth {
namespace {

using SavedSignIn = test::AuthWorld;

TEST_F(SavedSignIn, WritesTheRecordSealedAndReadsItBack) {
    auto secret = saved("R-1", true);
    // Clearing the email makes the round trip carry an empty optional, which the JSON check below
    // expects as "email":null.
    secret.email.reset();
    ASSERT_TRUE(save_sign_in(folder(), secret));
    // The token text must not appear in the file bytes, which shows the record was sealed rather
    // than written as plain JSON.
    EXPECT_EQ(read_raw().find("R-1"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(token_file().c_str(), &st), 0);
    // Masking with 077 keeps only the group and other permission bits, so zero means only the
    // owner can reach the file.
    EXPECT_EQ(st.st_mode & 077, 0u);
    auto loaded = load_saved_sign_in(folder());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, secret);
    // Whole-string equality pins the key order and null output, so reordering fields in the writer
    // breaks this test.
    EXPECT_EQ(secret_to_json(secret),
              R"({"v":1,"refresh_token":"R-1","name":"Ann Example","email":null,)"
              R"("tenant_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","display_sync":true,)"
              R"("object_id":"00000000-1111-2222-3333-444444444444"})");
}

TEST_F(SavedSignIn, ReadsTheRecordStrictly) {
    struct Case {
        const char* plain;
        const char* failure;  // nullptr: reads
    };
    // Unknown keys and null fields are accepted, and so is surrounding whitespace. Missing or
    // duplicate required keys, wrong types, a fractional, negative or 2^32 version, trailing text,
    // a non-object and empty input count as damage. Version 2 gets its own message.
    const Case cases[] = {
        {R"({"refresh_token":"R","v":1,"extra":{"a":[1]},"name":null})", nullptr},
        {" {\"v\":1,\"refresh_token\":\"R\"}\n", nullptr},
        {R"({"v":1})", "the saved sign-in is damaged"},
        {R"({"refresh_token":"R"})", "the saved sign-in is damaged"},
        {R"({"v":1,"refresh_token":"R","refresh_token":"S"})", "the saved sign-in is damaged"},
        {R"({"v":1,"refresh_token":"R","display_sync":"yes"})", "the saved sign-in is damaged"},
        {R"({"v":1,"refresh_token":"R","name":5})", "the saved sign-in is damaged"},
        {R"({"v":1.0,"refresh_token":"R"})", "the saved sign-in is damaged"},
        {R"({"v":-1,"refresh_token":"R"})", "the saved sign-in is damaged"},
        {R"({"v":4294967296,"refresh_token":"R"})", "the saved sign-in is damaged"},
        {R"({"v":1,"refresh_token":"R"} x)", "the saved sign-in is damaged"},
        {R"(["v",1])", "the saved sign-in is damaged"},
        {"", "the saved sign-in is damaged"},
        {R"({"v":2,"refresh_token":"R"})", "the saved sign-in is from another version"},
    };
    for (const auto& c : cases) {
        write_sealed(c.plain);
        auto loaded = load_saved_sign_in(folder());
        if (c.failure == nullptr) {
            // The result has two layers: the Result must succeed and the optional inside must hold
            // a record.
            ASSERT_TRUE(loaded && *loaded) << c.plain;
            EXPECT_EQ((*loaded)->refresh_token, "R");
            // An absent display_sync reads as false and a null name as no name.
            EXPECT_FALSE((*loaded)->display_sync);
            EXPECT_EQ((*loaded)->name, std::nullopt);
        } else {
            ASSERT_FALSE(loaded) << c.plain;
            EXPECT_EQ(loaded.error().message, c.failure) << c.plain;
        }
    }
}

TEST_F(SavedSignIn, MissingUnsealedAndUnreadableFiles) {
    // A missing file is a success holding no record, not an error.
    auto none = load_saved_sign_in(folder());
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);

    // write_raw skips sealing, so the read fails at decryption, not at JSON parsing.
    write_raw(R"({"v":1,"refresh_token":"R"})");
    EXPECT_EQ(load_saved_sign_in(folder()).error().message, "Windows could not decrypt the saved sign-in");
    // A record sealed under another account's key reads the same way.
    {
        // The protector is swapped only for this block, so the record is sealed under a different
        // key file than the one used to read it.
        platform::ScopedProtectApi other(platform::make_key_file_protector(home_.path() / "other"));
        write_sealed(R"({"v":1,"refresh_token":"R"})");
    }
    EXPECT_EQ(load_saved_sign_in(folder()).error().message, "Windows could not decrypt the saved sign-in");

    std::filesystem::remove(token_file());
    // A directory in the token file's place surfaces the system error text behind the fixed
    // prefix.
    std::filesystem::create_directory(token_file());
    EXPECT_EQ(load_saved_sign_in(folder()).error().message, "could not read the sign-in: is a directory");
}

TEST_F(SavedSignIn, DeleteRemovesOnlyTheFile) {
    // Deleting when nothing is saved still succeeds, and so does a second delete below.
    EXPECT_TRUE(delete_saved_sign_in(folder()));
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    EXPECT_TRUE(delete_saved_sign_in(folder()));
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    EXPECT_TRUE(delete_saved_sign_in(folder()));
}

TEST_F(SavedSignIn, SwitchOffDisplaySync) {
    // With nothing saved, switching off succeeds and does not create the folder.
    EXPECT_TRUE(switch_off_display_sync());
    EXPECT_FALSE(std::filesystem::exists(folder()));

    ASSERT_TRUE(save_sign_in(folder(), saved("R", true)));
    EXPECT_TRUE(switch_off_display_sync());
    EXPECT_EQ(*load_saved_sign_in(folder()).value(), saved("R", false));

    // A record from another version makes the switch fail and leaves the file's bytes unchanged.
    write_sealed(R"({"v":2,"refresh_token":"R"})");
    const auto before = read_raw();
    EXPECT_FALSE(switch_off_display_sync());
    EXPECT_EQ(read_raw(), before);
}

TEST(SameAccount, Table) {
    auto secret = [](std::optional<std::string> tid, std::optional<std::string> oid, std::optional<std::string> email) {
        Secret s;
        s.refresh_token = "R";
        s.tenant_id = std::move(tid);
        s.object_id = std::move(oid);
        s.email = std::move(email);
        return s;
    };
    auto fields = [](std::optional<std::string> tid, std::optional<std::string> oid, std::optional<std::string> email) {
        SignInFields f;
        f.refresh_token = "N";
        f.tenant_id = std::move(tid);
        f.object_id = std::move(oid);
        f.email = std::move(email);
        return f;
    };
    struct Case {
        const char* name;
        Secret saved;
        SignInFields fresh;
        bool same;
    };
    // The rows show the rules. Tenants must both be present and match exactly, case included. When
    // the saved record has an object id, the fresh one must carry the same id. Without a saved
    // object id, both emails must be present and match ignoring case.
    const Case cases[] = {
        {"same tenant and object", secret("t", "o", "a@x"), fields("t", "o", "b@x"), true},
        {"other object", secret("t", "o", "a@x"), fields("t", "p", "a@x"), false},
        {"fresh without object", secret("t", "o", "a@x"), fields("t", std::nullopt, "a@x"), false},
        {"mails differ only in case", secret("t", std::nullopt, "Ann@X.com"), fields("t", "o", "ann@x.COM"), true},
        {"mails differ", secret("t", std::nullopt, "ann@x"), fields("t", "o", "bob@x"), false},
        {"no saved mail", secret("t", std::nullopt, std::nullopt), fields("t", "o", "a@x"), false},
        {"no fresh mail", secret("t", std::nullopt, "a@x"), fields("t", "o", std::nullopt), false},
        {"other tenant", secret("t", "o", "a@x"), fields("u", "o", "a@x"), false},
        {"tenant in other case", secret("t", "o", "a@x"), fields("T", "o", "a@x"), false},
        {"no saved tenant", secret(std::nullopt, "o", "a@x"), fields("t", "o", "a@x"), false},
        {"no fresh tenant", secret("t", "o", "a@x"), fields(std::nullopt, "o", "a@x"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_account(c.saved, c.fresh), c.same) << c.name;
}

TEST(AuthFolder, LocalAppDataOrPrivateTemporaryFolder) {
    using namespace user_folders;
    // The local app data folder wins, giving com.quillmar/auth below it. If it fails, the
    // temporary folder's Quillmar-auth is used.
    set_known_folder_override(KnownFolder::LocalAppData, [] { return Result<std::filesystem::path>("/home/ann/.local/share"); });
    EXPECT_EQ(auth_folder(), std::filesystem::path("/home/ann/.local/share/com.quillmar/auth"));
    set_known_folder_override(KnownFolder::LocalAppData, [] { return Result<std::filesystem::path>(fail("no home")); });
    set_temp_folder_override([] { return Result<std::filesystem::path>("/run/user/1000"); });
    EXPECT_EQ(auth_folder(), std::filesystem::path("/run/user/1000/Quillmar-auth"));

    // Neither folder: a failure, never a path relative to the working folder.
    set_temp_folder_override([] { return Result<std::filesystem::path>(fail("not private")); });
    quillmar::test::TempFolder work;
    const auto before = std::filesystem::current_path();
    // Working inside an empty folder lets the final is_empty check catch any write made through a
    // relative path.
    std::filesystem::current_path(work.path());
    auto folder = auth_folder();
    auto saved = save_sign_in(folder, Secret{1, "R", {}, {}, {}, false, {}});
    auto loaded = load_saved_sign_in(folder);
    auto removed = delete_saved_sign_in(folder);
    // The working folder and overrides are restored before any ASSERT can return early, so a
    // failure here does not leak into other tests.
    std::filesystem::current_path(before);
    set_known_folder_override(KnownFolder::LocalAppData, std::nullopt);
    set_temp_folder_override(std::nullopt);

    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "there is no private folder for the sign-in");
    ASSERT_FALSE(saved);
    // alternate() adds the operation's prefix to the underlying folder message.
    EXPECT_EQ(saved.error().alternate(), "could not write the sign-in: there is no private folder for the sign-in");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "there is no private folder for the sign-in");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

TEST_F(SavedSignIn, ATokenFileThatIsALinkIsNotRead) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R-1", false)));
    const auto elsewhere = home_.path() / "elsewhere.bin";
    std::filesystem::rename(token_file(), elsewhere);
    std::filesystem::create_symlink(elsewhere, token_file());
    // Reading does not follow a link in the token file's place and reports the system's loop error
    // instead.
    auto loaded = load_saved_sign_in(folder());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
              "could not read the sign-in: filesystem loop or indirection limit (e.g. symlink loop)");
    // Writing and removing replace the link itself, never the file it names.
    ASSERT_TRUE(save_sign_in(folder(), saved("R-2", false)));
    // symlink_status looks at the entry itself, so a regular file here means save replaced the
    // link rather than writing through it.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(token_file())));
    ASSERT_TRUE(delete_saved_sign_in(folder()));
    // Deleting removes the entry in the folder, and the file the old link named survives.
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
}

TEST_F(SavedSignIn, DeleteMyDataWaitsForTheTokenLock) {
    ASSERT_TRUE(save_sign_in(folder(), saved("R", false)));
    std::atomic<bool> asked{false}, erased{false};
    // Locks as the program's hook does, and says when the eraser reaches for the lock.
    store::set_token_lock_hook([&] {
        asked = true;
        // The hook locks the same mutex the test holds, so the eraser blocks here until the test
        // unlocks.
        return std::unique_lock<std::mutex>(TOKEN_LOCK());
    });
    std::unique_lock held(TOKEN_LOCK());
    std::thread eraser([&] {
        store::erase_my_data({{"signIn", folder()}});
        erased = true;
    });
    // Waiting until the hook runs shows the eraser has reached the lock. The checks below then
    // show it has erased nothing while the lock is held.
    EXPECT_TRUE(polling::until([&] { return asked.load(); })) << "the eraser never asked for the token lock";
    EXPECT_FALSE(erased);
    EXPECT_TRUE(std::filesystem::exists(token_file()));
    held.unlock();
    eraser.join();
    EXPECT_TRUE(erased);
    // After the lock is released, the whole folder under the "signIn" entry is gone, not just the
    // token file.
    EXPECT_FALSE(std::filesystem::exists(folder()));
    // Clearing the hook keeps the test's lambda, which captures locals that are about to go away,
    // out of later tests.
    store::set_token_lock_hook(nullptr);
}

}  // namespace
}  // namespace quillmar::auth
