/*
 * Tests how the saved sign-in file and the run's settings decide the sign-in standing and the auth
 * state sent to the page. A table sets the application identifier, the administrator override and
 * one kind of saved file per case, then checks sign_in_standing and load_auth_state, the number of
 * damaged-file warnings, and that neither call changed the file's bytes. Further tests pin the
 * standing words, the JSON key order of the auth state, and the get_auth_state command answered
 * through a dispatcher.
 */
#include "auth/mod.hpp"

#include <future>

#include "auth/commands.hpp"
#include "store/erase.hpp"

#include "auth/auth_fixture.hpp"
#include "logger.hpp"

namespace quillmar::auth {
namespace {

using Standing = test::AuthWorld;

// Which file a case writes first: none, a sealed record holding only its version, a full record
// with display sync off or on, or a record holding only a refresh token.
enum class File { None, Damaged, SyncOff, SyncOn, NoNameOrMail };

TEST_F(Standing, Table) {
    const Account ann{"Ann Example", "ann@example.com"};
    struct Case {
        const char* name;
        const char* identifier;
        bool elevated;
        File file;
        SignInStanding standing;
        AuthState state;
        std::size_t warnings;  // per evaluation of both
    };
    // Elevation wins over every file and neither call warns about a damaged one then; an empty or
    // blank identifier gives NotConfigured, and an elevated run still shows no account. A damaged
    // file warns once per call, two in all, but only once when the identifier is missing; a
    // refresh-token-only record is Available with an account of two nulls.
    const Case cases[] = {
        {"signed out", "id", false, File::None, SignInStanding::SignedOut, {true, false, std::nullopt}, 0},
        {"sync off", "id", false, File::SyncOff, SignInStanding::Available, {true, false, ann}, 0},
        {"sync on", "id", false, File::SyncOn, SignInStanding::On, {true, false, ann}, 0},
        {"no name or mail", "id", false, File::NoNameOrMail, SignInStanding::Available,
         {true, false, Account{std::nullopt, std::nullopt}}, 0},
        {"damaged", "id", false, File::Damaged, SignInStanding::SignedOut, {true, false, std::nullopt}, 2},
        {"elevated", "id", true, File::SyncOn, SignInStanding::Elevated, {true, true, std::nullopt}, 0},
        {"elevated and damaged", "id", true, File::Damaged, SignInStanding::Elevated, {true, true, std::nullopt}, 0},
        {"not configured", "", false, File::SyncOn, SignInStanding::NotConfigured, {false, false, ann}, 0},
        {"blank identifier", " \t ", true, File::SyncOn, SignInStanding::NotConfigured, {false, true, std::nullopt}, 0},
        {"not configured, damaged", "", false, File::Damaged, SignInStanding::NotConfigured,
         {false, false, std::nullopt}, 1},
    };
    for (const auto& c : cases) {
        testing::set_application_identifier(c.identifier);
        platform::set_is_user_an_admin_override(c.elevated);
        // The folder is wiped per case so a record from an earlier case cannot leak into this one.
        std::filesystem::remove_all(folder());
        switch (c.file) {
            case File::None: break;
            case File::Damaged: write_sealed(R"({"v":1})"); break;
            case File::SyncOff: ASSERT_TRUE(save_sign_in(folder(), saved("R", false))); break;
            case File::SyncOn: ASSERT_TRUE(save_sign_in(folder(), saved("R", true))); break;
            case File::NoNameOrMail: write_sealed(R"({"v":1,"refresh_token":"R"})"); break;
        }
        const auto before = read_raw();
        // Capture starts after the file is written, so only warnings from the two calls are
        // counted.
        logger::CaptureLog log(logger::Level::Warn);
        EXPECT_EQ(sign_in_standing(), c.standing) << c.name;
        EXPECT_EQ(load_auth_state(), c.state) << c.name;
        EXPECT_EQ(log.count(logger::Level::Warn, "The saved sign-in could not be used: the saved sign-in is damaged"),
                  c.warnings)
            << c.name;
        // Both calls must leave the file's raw bytes unchanged, a damaged file included.
        EXPECT_EQ(read_raw(), before) << c.name;
    }
}

TEST(StandingWords, InOrder) {
    // The exact word for each of the five standings shown here.
    EXPECT_EQ(standing_word(SignInStanding::NotConfigured), "notConfigured");
    EXPECT_EQ(standing_word(SignInStanding::Elevated), "elevated");
    EXPECT_EQ(standing_word(SignInStanding::SignedOut), "signedOut");
    EXPECT_EQ(standing_word(SignInStanding::Available), "available");
    EXPECT_EQ(standing_word(SignInStanding::On), "on");
}

TEST(AuthStateJson, KeysInOrderAndAnAccountOfTwoNulls) {
    // An account with both name and email missing is still an object of two nulls, unlike a
    // missing account, which is a plain null.
    EXPECT_EQ(auth_state_to_json({true, false, Account{std::nullopt, std::nullopt}}).dump(),
              R"({"configured":true,"elevated":false,"account":{"name":null,"email":null}})");
    EXPECT_EQ(auth_state_to_json({false, true, std::nullopt}).dump(),
              R"({"configured":false,"elevated":true,"account":null})");
}

}  // namespace
}  // namespace quillmar::auth

namespace quillmar::auth {
namespace {

TEST_F(Standing, GetAuthStateAnswersThroughTheDispatcher) {
    handlers::Dispatcher dispatcher;
    ASSERT_TRUE(register_auth_commands(dispatcher));
    ASSERT_TRUE(save_sign_in(folder(), saved("R-secret", true)));
    // The reply comes through the respond callback into a promise, so the test blocks until the
    // dispatcher answers, on whichever thread it runs.
    std::promise<handlers::Reply> reply;
    handlers::Call call;
    call.command = "get_auth_state";
    call.window = "main";
    call.respond = [&](handlers::Reply r) { reply.set_value(std::move(r)); };
    ASSERT_TRUE(dispatcher.invoke_handler(std::move(call)));
    auto answer = reply.get_future().get();
    ASSERT_TRUE(answer);
    // The page gets the auth state in its documented key order.
    EXPECT_EQ(answer->dump(),
              R"({"configured":true,"elevated":false,"account":{"name":"Ann Example","email":"ann@example.com"}})");
    // The saved refresh token must not appear anywhere in the reply.
    EXPECT_EQ(answer->dump().find("secret"), std::string::npos);
    store::set_token_lock_hook(nullptr);
}

}  // namespace
}  // namespace quillmar::auth
