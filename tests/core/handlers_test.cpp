/*
 * Tests the command layer: the command name table and its sync commands, the JSON form of command
 * errors, argument decoding with its rejection texts, and the Dispatcher. make_call builds a Call,
 * and Answer receives replies through the call's respond callback. Answer lets a test block until
 * a reply comes from another thread. Each dispatch test checks the reply and also the count of
 * answers, which must be exactly one. Registered bodies come in three forms: plain ones, sync ones
 * that answer on the calling thread, and deferred ones that answer later from any thread.
 */
#include "handlers.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/runtime.hpp"

namespace quillmar::handlers {
namespace {
using nlohmann::json;

// Args default to an empty object, and the window is always "main".
Call make_call(std::string command, json args = json::object()) {
    Call call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.window = "main";
    return call;
}

// Collects the one answer of a call, waiting for it when it comes from a task.
struct Answer {
    std::mutex lock;
    std::condition_variable done;
    std::optional<Reply> reply;
    // The count grows on every call, even though reply keeps only the last value, so a second
    // answer shows up as a count of 2.
    int count = 0;

    // The callback captures this, so the Answer must outlive every call made through it.
    std::function<void(Reply)> responder() {
        return [this](Reply r) {
            std::lock_guard guard(lock);
            reply = std::move(r);
            ++count;
            done.notify_all();
        };
    }
    // Blocks until some reply has been stored, then returns a copy of it.
    Reply wait() {
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return reply.has_value(); });
        return *reply;
    }
};

TEST(CommandTable, HasTheFortyTwoNamesAndThreeSyncCommands) {
    const auto& names = command_names();
    // The name set has to be the same size as the list, which rules out duplicates among the 42
    // names.
    ASSERT_EQ(names.size(), 42u);
    EXPECT_EQ(names.front(), "read_events");
    EXPECT_EQ(names.back(), "get_remote_search_endpoints");
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), 42u);
    int sync = 0;
    // Counting over the whole table proves that exactly three of its names are sync.
    for (auto name : names) sync += is_sync_command(name) ? 1 : 0;
    EXPECT_EQ(sync, 3);
    EXPECT_TRUE(is_sync_command("get_startup_page"));
    EXPECT_TRUE(is_sync_command("set_snap_overlay"));
    EXPECT_TRUE(is_sync_command("is_updater_enabled"));
}

TEST(CommandErrorJson, KindThenMessageForEveryKind) {
    struct Case {
        ErrorKind kind;
        const char* word;
    };
    for (const auto& c : std::vector<Case>{{ErrorKind::Storage, "storage"},
                                           {ErrorKind::NotFound, "notFound"},
                                           {ErrorKind::Io, "io"},
                                           {ErrorKind::Window, "window"},
                                           {ErrorKind::Update, "update"},
                                           {ErrorKind::Tool, "tool"}}) {
        // The key order is kind first, then message, and the kind is written as the lower camel
        // case word from the table.
        json value = command_error_to_invoke_error({c.kind, "This copy is updated by the Microsoft Store."});
        EXPECT_EQ(value.dump(), std::string("{\"kind\":\"") + c.word +
                                    "\",\"message\":\"This copy is updated by the Microsoft Store.\"}")
            << c.word;
    }
    // A message that cannot be written as JSON becomes the failure's text.
    json broken = command_error_to_invoke_error({ErrorKind::Io, "bad \xff byte"});
    // The error object cannot be dumped because of the bad byte, so the result is a plain string
    // that holds the serialisation failure's text.
    ASSERT_TRUE(broken.is_string());
    EXPECT_NE(broken.get<std::string>().find("invalid UTF-8 byte"), std::string::npos);
}

TEST(ArgumentDecoding, RejectionStrings) {
    struct Case {
        const char* name;
        json args;
        std::function<std::optional<json>(const Call&)> decode;
        std::string expected;
    };
    // Each decoder returns nullopt when the value decodes, and the rejection JSON when it does
    // not.
    auto str = [](const Call& c) -> std::optional<json> {
        auto r = arg_string(c, "id");
        return r ? std::nullopt : std::optional<json>(r.error());
    };
    auto boolean = [](const Call& c) -> std::optional<json> {
        auto r = arg_bool(c, "id");
        return r ? std::nullopt : std::optional<json>(r.error());
    };
    auto i32 = [](const Call& c) -> std::optional<json> {
        auto r = arg_i32(c, "id");
        return r ? std::nullopt : std::optional<json>(r.error());
    };
    auto u32 = [](const Call& c) -> std::optional<json> {
        auto r = arg_optional_u32(c, "id");
        return r ? std::nullopt : std::optional<json>(r.error());
    };
    // Every rejection starts with this prefix, which names the key and the command, and then gives
    // the cause.
    const std::string prefix = "invalid args `id` for command `flag_event`: ";
    // Args that are not an object are reported like a missing key. Floats are refused for i32 even
    // when whole, as with 2.0. 2147483648 is one above INT32_MAX, -2147483649 is one below
    // INT32_MIN, and -1 and 4294967296 fall just outside u32.
    const std::vector<Case> cases = {
        {"missing key", json::object(), str, prefix + "command flag_event missing required key id"},
        {"args not an object", json::array(), str, prefix + "command flag_event missing required key id"},
        {"null for a string", {{"id", nullptr}}, str, prefix + "invalid type: null, expected a string"},
        {"number for a string", {{"id", 5}}, str, prefix + "invalid type: integer `5`, expected a string"},
        {"map for a string", {{"id", json::object()}}, str, prefix + "invalid type: map, expected a string"},
        {"sequence for a bool", {{"id", json::array()}}, boolean, prefix + "invalid type: sequence, expected a boolean"},
        {"string for a bool", {{"id", "yes"}}, boolean,
         prefix + "invalid type: string \"yes\", expected a boolean"},
        {"float for i32", {{"id", 1.5}}, i32, prefix + "invalid type: floating point `1.5`, expected i32"},
        {"whole float for i32", {{"id", 2.0}}, i32, prefix + "invalid type: floating point `2.0`, expected i32"},
        {"above i32", {{"id", 2147483648u}}, i32, prefix + "invalid value: integer `2147483648`, expected i32"},
        {"below i32", {{"id", -2147483649LL}}, i32, prefix + "invalid value: integer `-2147483649`, expected i32"},
        {"huge for i32", {{"id", 18446744073709551615ull}}, i32,
         prefix + "invalid value: integer `18446744073709551615`, expected i32"},
        {"negative u32", {{"id", -1}}, u32, prefix + "invalid value: integer `-1`, expected u32"},
        {"above u32", {{"id", 4294967296ull}}, u32, prefix + "invalid value: integer `4294967296`, expected u32"},
        {"bool for u32", {{"id", true}}, u32, prefix + "invalid type: boolean `true`, expected u32"},
        {"string not UTF-8", {{"id", 7}}, [](const Call& c) -> std::optional<json> {
             // This case ignores its listed args and decodes a string holding a byte that is not
             // valid UTF-8. The expected text shows that byte replaced, so the rejection itself
             // stays valid UTF-8.
             Call odd = c;
             odd.args = {{"id", std::string("a\xff")}};
             auto r = arg_bool(odd, "id");
             return r ? std::nullopt : std::optional<json>(r.error());
         },
         prefix + "invalid type: string \"a\xef\xbf\xbd\", expected a boolean"},
    };
    for (const auto& c : cases) {
        auto rejection = c.decode(make_call("flag_event", c.args));
        ASSERT_TRUE(rejection.has_value()) << c.name;
        ASSERT_TRUE(rejection->is_string()) << c.name;
        EXPECT_EQ(rejection->get<std::string>(), c.expected) << c.name;
        // nlohmann::json throws from dump on invalid UTF-8 by default, so this proves that every
        // rejection can be sent as it is.
        EXPECT_NO_THROW((void)rejection->dump()) << c.name;
    }
}

TEST(ArgumentDecoding, AcceptedValues) {
    // The exact i32 limits are accepted at both ends.
    Call call = make_call("set_snap_overlay", {{"x", -2147483648LL}, {"y", 2147483647}, {"s", "t"}, {"b", false}});
    EXPECT_EQ(arg_i32(call, "x").value(), INT32_MIN);
    EXPECT_EQ(arg_i32(call, "y").value(), INT32_MAX);
    EXPECT_EQ(arg_string(call, "s").value(), "t");
    EXPECT_EQ(arg_bool(call, "b").value(), false);
    Call days = make_call("read_events", {{"days", 4294967295u}, {"query", nullptr}});
    EXPECT_EQ(arg_optional_u32(days, "days").value(), 4294967295u);
    // An absent key and a null value both decode to an empty optional rather than a rejection, and
    // arg_raw gives nullopt for null.
    EXPECT_EQ(arg_optional_u32(days, "absent").value(), std::nullopt);
    EXPECT_EQ(arg_raw(days, "query"), std::nullopt);
    EXPECT_EQ(arg_optional_u32(make_call("read_events", {{"days", nullptr}}), "days").value(), std::nullopt);
}

TEST(Dispatcher, RegistrationRefusesUnknownAndDuplicateNames) {
    Dispatcher d;
    auto body = [](const Call&) -> Reply { return json(nullptr); };
    // Only the first registration succeeds. A repeat, a name differing only in case, an unknown
    // name and is_updater_enabled are all refused.
    EXPECT_TRUE(d.register_command("flag_event", body));
    EXPECT_FALSE(d.register_command("flag_event", body));
    EXPECT_FALSE(d.register_command("Flag_event", body));
    EXPECT_FALSE(d.register_command("not_a_command", body));
    EXPECT_FALSE(d.register_command("is_updater_enabled", body));
}

TEST(Dispatcher, MatchesNamesExactly) {
    Dispatcher d;
    ASSERT_TRUE(d.register_command("read_settings", [](const Call&) -> Reply { return json("x"); }));
    // Near misses, including a trailing space and the empty string, are not dispatched, and the
    // responder is never called.
    for (const char* name : {"Read_settings", "read_settings ", "read_setting", "", "READ_SETTINGS"}) {
        Answer answer;
        Call call = make_call(name);
        call.respond = answer.responder();
        EXPECT_FALSE(d.invoke_handler(std::move(call))) << name;
        EXPECT_EQ(answer.count, 0) << name;
    }
    // A known name with no body yet is not dispatched either.
    EXPECT_FALSE(d.invoke_handler(make_call("read_flagged")));
}

TEST(Dispatcher, SyncCommandsAnswerOnTheCallingThread) {
    Dispatcher d;
    {
        Answer answer;
        Call call = make_call("is_updater_enabled");
        call.respond = answer.responder();
        // The count is read right after invoke_handler returns, with no wait, so the answer must
        // already have been given on this thread.
        EXPECT_TRUE(d.invoke_handler(std::move(call)));
        ASSERT_EQ(answer.count, 1);
        EXPECT_EQ(answer.reply->value(), json(false));
    }
    {
        // Without the start-up page state the call is rejected with a plain text.
        Answer answer;
        Call call = make_call("get_startup_page");
        call.respond = answer.responder();
        EXPECT_TRUE(d.invoke_handler(std::move(call)));
        ASSERT_EQ(answer.count, 1);
        ASSERT_FALSE(answer.reply->has_value());
        EXPECT_TRUE(answer.reply->error().is_string());
    }
    // The body hands out the pending route once and then answers null, so the second call gets
    // null.
    std::optional<std::string> pending = "/flagged";
    auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    // This registration succeeds because no body existed for get_startup_page yet; from now on the
    // body answers instead of the plain text rejection.
    ASSERT_TRUE(d.register_command("get_startup_page", [&](const Call&) -> Reply {
        ran_on = std::this_thread::get_id();
        json route = pending ? json(*pending) : json(nullptr);
        pending.reset();
        return route;
    }));
    for (json expected : {json("/flagged"), json(nullptr)}) {
        Answer answer;
        Call call = make_call("get_startup_page");
        call.respond = answer.responder();
        EXPECT_TRUE(d.invoke_handler(std::move(call)));
        ASSERT_EQ(answer.count, 1);
        EXPECT_EQ(answer.reply->value(), expected);
        EXPECT_EQ(ran_on, caller);
    }
}

TEST(Dispatcher, AsyncCommandsRunOnAWorkerAndAnswerOnce) {
    Dispatcher d;
    auto caller = std::this_thread::get_id();
    std::atomic<bool> on_worker{false};
    ASSERT_TRUE(d.register_command("flag_event", [&](const Call& call) -> Reply {
        // Records whether the body ran on a thread other than the test's.
        on_worker = std::this_thread::get_id() != caller;
        auto id = arg_string(call, "id");
        // An argument rejection is passed on unchanged as its string.
        if (!id) return std::unexpected(id.error());
        // reject wraps the error as the {kind, message} object expected in the second case.
        if (*id == "missing") return reject({ErrorKind::NotFound, "That event is no longer available."});
        return json(true);
    }));
    struct Case {
        json args;
        Reply expected;
    };
    const std::vector<Case> cases = {
        {{{"id", "abc"}}, json(true)},
        {{{"id", "missing"}},
         std::unexpected(json{{"kind", "notFound"}, {"message", "That event is no longer available."}})},
        {json::object(),
         std::unexpected(json("invalid args `id` for command `flag_event`: command flag_event missing required key id"))},
    };
    for (const auto& c : cases) {
        Answer answer;
        Call call = make_call("flag_event", c.args);
        call.respond = answer.responder();
        EXPECT_TRUE(d.invoke_handler(std::move(call)));
        // The reply comes from a worker thread, so the test has to wait for it.
        EXPECT_EQ(answer.wait(), c.expected) << c.args.dump();
        EXPECT_TRUE(on_worker);
        // The lock is held while count is read, because the worker thread writes it under the same
        // lock.
        std::lock_guard guard(answer.lock);
        EXPECT_EQ(answer.count, 1);
    }
}

TEST(Dispatcher, UnserialisableAnswerAndThrowingBodyAreRejected) {
    Dispatcher d;
    ASSERT_TRUE(d.register_command("read_settings", [](const Call&) -> Reply {
        // The returned value contains invalid UTF-8, so the dispatcher answers with a string
        // rejection instead.
        return json{{"text", std::string("\xc3\x28")}};
    }));
    // A thrown exception becomes a string rejection rather than leaving the page unanswered.
    ASSERT_TRUE(d.register_command("read_flagged", [](const Call&) -> Reply { throw std::runtime_error("boom"); }));
    {
        Answer answer;
        Call call = make_call("read_settings");
        call.respond = answer.responder();
        ASSERT_TRUE(d.invoke_handler(std::move(call)));
        Reply reply = answer.wait();
        ASSERT_FALSE(reply.has_value());
        ASSERT_TRUE(reply.error().is_string());
        EXPECT_NE(reply.error().get<std::string>().find("invalid UTF-8 byte"), std::string::npos);
    }
    {
        Answer answer;
        Call call = make_call("read_flagged");
        call.respond = answer.responder();
        ASSERT_TRUE(d.invoke_handler(std::move(call)));
        Reply reply = answer.wait();
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().is_string());
    }
}

// A deferred body answers from wherever its work ends; the page still gets one
// answer: the first one given, or a failure when the body lets go of it unanswered.
TEST(Dispatcher, DeferredBodiesAnswerOnceFromAnyThread) {
    Dispatcher d;
    ASSERT_TRUE(d.register_deferred("verify_evidence", [](const Call&, Respond respond) {
        // Both answers come from a spawned thread after the body has returned; only the first one
        // reaches the page.
        ASSERT_TRUE(runtime::spawn_thread("answer-later", [respond] {
            respond(json{{"ok", true}});
            respond(json{{"ok", false}});
        }));
    }));
    // The body drops respond without calling it, and the page still receives a string failure.
    ASSERT_TRUE(d.register_deferred("read_flagged", [](const Call&, Respond) {}));
    ASSERT_TRUE(d.register_deferred("export_evidence", [](const Call&, Respond) { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(d.register_deferred("read_settings", [](const Call&, Respond respond) {
        respond(json{{"text", std::string("\xc3\x28")}});
    }));
    // A sync command cannot take a deferred body, and a name that already has a body cannot take a
    // second one.
    EXPECT_FALSE(d.register_deferred("is_updater_enabled", [](const Call&, Respond) {}));
    EXPECT_FALSE(d.register_deferred("verify_evidence", [](const Call&, Respond) {}));

    struct Case {
        const char* command;
        std::optional<std::string> value;  // the answer's text, or none for a rejection
    };
    const Case cases[] = {
        {"verify_evidence", R"({"ok":true})"},
        {"read_flagged", std::nullopt},
        {"export_evidence", std::nullopt},
        {"read_settings", std::nullopt},
    };
    for (const auto& c : cases) {
        Answer answer;
        Call call = make_call(c.command);
        call.respond = answer.responder();
        ASSERT_TRUE(d.invoke_handler(std::move(call))) << c.command;
        // Every case waits, because the answer may come from another thread or only once the body
        // lets go of respond.
        Reply reply = answer.wait();
        if (c.value) {
            ASSERT_TRUE(reply) << c.command;
            EXPECT_EQ(reply->dump(), *c.value);
        } else {
            ASSERT_FALSE(reply) << c.command;
            EXPECT_TRUE(reply.error().is_string()) << c.command;
        }
        std::lock_guard guard(answer.lock);
        // The count stays at 1 even for verify_evidence, whose body answered twice.
        EXPECT_EQ(answer.count, 1) << c.command;
    }
}

TEST(Dispatcher, AnswersKeepTheOrderTheyWereBuiltIn) {
    Dispatcher d;
    ASSERT_TRUE(d.register_command("get_alert_coverage", [](const Call&) -> Reply {
        Value out = Value::object();
        out["watching"] = 1;
        out["denied"] = json::array();
        return out;
    }));
    Answer answer;
    Call call = make_call("get_alert_coverage");
    call.respond = answer.responder();
    ASSERT_TRUE(d.invoke_handler(std::move(call)));
    // The keys come out in insertion order, with "watching" before "denied", not sorted.
    EXPECT_EQ(answer.wait()->dump(), R"({"watching":1,"denied":[]})");
    // Error objects keep kind before message here too.
    EXPECT_EQ(command_error_to_invoke_error({ErrorKind::Tool, "m"}).dump(), R"({"kind":"tool","message":"m"})");
}

}  // namespace
}  // namespace quillmar::handlers
