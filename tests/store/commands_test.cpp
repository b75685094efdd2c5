/*
 * Checks the store's commands through faked dependencies. The fixture sets each StoreDeps hook to
 * a lambda that reads fixture flags at call time. call() finds a command in store_commands(deps),
 * runs it with a promise-backed callback and waits for the reply. The tests cover flagging,
 * unflagging and verifying evidence, exporting to Downloads or Documents, settings, and
 * delete_my_data with its confirmation word, per-folder outcomes and locks. Failures answer a kind
 * and message object, or a plain string when arguments do not decode, and their causes are checked
 * in captured log records.
 */
#include "store/commands.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "logger.hpp"
#include "store/evidence.hpp"
#include "store/machine.hpp"
#include "store/settings.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

using logger::CaptureLog;
using logger::Level;

// The one reply every evidence command gives when its work fails, whatever the cause.
const Json STORAGE_EVIDENCE = {{"kind", "storage"}, {"message", "Could not update your flagged events."}};

class StoreCommands : public ::testing::Test {
protected:
    // The hooks read the fixture's flags and folders when called, not when set, so a test changes
    // the fakes by setting a flag before its call. The event source knows only the event from
    // make_event(1), and only while windows_has is true.
    StoreCommands() {
        deps.events.read_event_by_id = [this](std::string_view, std::string_view id) -> std::optional<Json> {
            if (windows_has && id == test::make_event(1)["id"]) return test::make_event(1);
            return std::nullopt;
        };
        // No event is ever found as the most recent one.
        deps.events.recent_event = [](std::string_view) { return std::nullopt; };
        deps.machine_id = [this]() -> Result<std::string> {
            if (machine_fails) return fail("Failed to read machine.json: Permission denied (os error 13)");
            return std::string(test::MACHINE);
        };
        deps.data_folder = [this] { return data(); };
        deps.downloads_folder = [this]() -> std::optional<std::filesystem::path> {
            if (!has_downloads) return std::nullopt;
            return folder.path() / "Downloads";
        };
        deps.documents_folder = [this]() -> std::optional<std::filesystem::path> {
            if (!has_documents) return std::nullopt;
            return folder.path() / "Documents";
        };
        deps.reveal = [this](const std::filesystem::path& file) -> Status {
            revealed.push_back(file);
            if (reveal_fails) return fail("no file manager is running");
            return {};
        };
        // A fixed clock gives the export files the same names in every run.
        deps.now = [] { return test::at_ms(1797072645123); };
        deps.erase_list = [this] { return erase; };
        // Three folders in this order, so delete_my_data answers data, signIn and log in that
        // order. Tests may repoint an entry before a call.
        erase = {{"data", data()}, {"signIn", folder.path() / "auth"}, {"log", folder.path() / "logs"}};
    }

    // Builds the command table from deps on each call, so hooks changed during a test take effect.
    // The callback holds a share of the promise, keeping it alive wherever the reply is set, and
    // future.get blocks until then. An unknown name fails the test and returns a placeholder
    // error.
    handlers::Reply call(std::string_view name, Json args = Json::object()) {
        for (auto& [command, body] : store_commands(deps)) {
            if (command != name) continue;
            // The answer may come from the blocking pool's follow-up task.
            auto answer = std::make_shared<std::promise<handlers::Reply>>();
            auto future = answer->get_future();
            body(handlers::Call{std::string(name), std::move(args), "main", nullptr, {}},
                 [answer](handlers::Reply reply) { answer->set_value(std::move(reply)); });
            return future.get();
        }
        ADD_FAILURE() << "no command " << name;
        return std::unexpected(Json("missing"));
    }

    // The data folder sits inside the temporary folder, so removing it leaves folder.path() in
    // place.
    std::filesystem::path data() const { return folder.path() / "data"; }

    test::TempFolder folder;
    StoreDeps deps;
    EraseList erase;
    // Whether the faked event source still holds make_event(1).
    bool windows_has = true;
    bool machine_fails = false;
    bool has_downloads = true;
    bool has_documents = true;
    bool reveal_fails = false;
    // Every path handed to reveal, recorded even when the reveal fails.
    std::vector<std::filesystem::path> revealed;
};

// Flagging answers true when it stores the event and false when the event was already flagged, and
// unflagging answers the same way. After one flag, verify_evidence reports ok over one entry with
// no broken line.
TEST_F(StoreCommands, FlagReadVerifyAndUnflagAnswerWhatTheFrontEndExpects) {
    const std::string id = test::make_event(1)["id"];
    EXPECT_EQ(call("flag_event", {{"id", id}}), Json(true));
    EXPECT_EQ(call("flag_event", {{"id", id}}), Json(false));
    EXPECT_EQ(call("read_flagged"), Json::array({test::make_event(1)}));
    auto report = call("verify_evidence");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["ok"], true);
    EXPECT_EQ((*report)["entries"], 1);
    EXPECT_TRUE((*report)["broken"].is_null());
    EXPECT_EQ(call("unflag_event", {{"id", id}}), Json(true));
    EXPECT_EQ(call("unflag_event", {{"id", id}}), Json(false));
    EXPECT_EQ(call("read_flagged"), Json::array());
}

// The page reads these answers as text: their keys come in the documented order,
// not sorted, while the export document on disk keeps byte order.
TEST_F(StoreCommands, AnswersCarryTheirKeysInTheDocumentedOrder) {
    // With an empty log, head_hash is the genesis hash.
    const std::string genesis(GENESIS_HASH);
    auto text = [](const handlers::Reply& reply) { return reply ? reply->dump() : "error " + reply.error().dump(); };
    EXPECT_EQ(text(call("verify_evidence")),
              R"({"ok":true,"entries":0,"head_hash":")" + genesis + R"(","broken":null})");

    const auto json_path = folder.path() / "Downloads" / "quillmar-flagged-events-20261212-105045123Z.json";
    const auto csv_path = folder.path() / "Downloads" / "quillmar-flagged-events-20261212-105045123Z.csv";
    EXPECT_EQ(text(call("export_evidence")),
              R"({"json":)" + Json(json_path.string()).dump() + R"(,"csv":)" + Json(csv_path.string()).dump() +
                  R"(,"events":0,"verification":{"ok":true,"entries":0,"head_hash":")" + genesis +
                  R"(","broken":null}})");
    // On disk the verification keys come in byte order and the document is indented, unlike the
    // compact answer above.
    auto document = Json::parse(test::read_bytes(json_path));
    std::vector<std::string> keys;
    for (auto it = document["verification"].begin(); it != document["verification"].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"broken", "entries", "head_hash", "ok"}));
    EXPECT_NE(test::read_bytes(json_path).find(R"("verification": {
    "broken": null,
    "entries": 0,)"), std::string::npos);

    test::write_bytes(test::log_path(data()), "not json\n");
    EXPECT_EQ(text(call("verify_evidence")), R"({"ok":false,"entries":0,"head_hash":")" + genesis +
                                                  R"(","broken":{"line":1,"reason":"the line is not a readable entry"}})");

    // The data folder exists after the earlier calls, so it is removed. signIn and log were never
    // created, so they are absent. The lowercase word is refused.
    EXPECT_EQ(text(call("delete_my_data", {{"confirm", "DELETE"}})),
              R"([{"folder":"data","outcome":"removed"},{"folder":"signIn","outcome":"absent"},)"
              R"({"folder":"log","outcome":"absent"}])");
    EXPECT_EQ(text(call("delete_my_data", {{"confirm", "delete"}})),
              R"(error {"kind":"storage","message":"Nothing was deleted. Type the confirmation word exactly."})");
}

TEST_F(StoreCommands, EventFoundNowhereIsNotFound) {
    windows_has = false;
    // The id names the test machine, but windows_has is off, so the event is found nowhere.
    auto answer = call("flag_event", {{"id", std::string(test::MACHINE) + ":System:1"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (Json{{"kind", "notFound"},
                                    {"message", "Windows no longer holds this event in its log, so it can't be flagged."}}));
}

// A missing, numeric or null id, and a numeric confirmation, are rejected while decoding and give
// plain-string errors. No data folder appears, so no work started.
TEST_F(StoreCommands, ArgumentsOfTheWrongTypeAreRejectedBeforeAnyWork) {
    for (Json args : {Json::object(), Json{{"id", 5}}, Json{{"id", nullptr}}}) {
        for (const char* name : {"flag_event", "unflag_event"}) {
            auto answer = call(name, args);
            ASSERT_FALSE(answer) << name << args;
            EXPECT_TRUE(answer.error().is_string()) << answer.error();
        }
    }
    auto confirm = call("delete_my_data", {{"confirm", 1}});
    ASSERT_FALSE(confirm);
    EXPECT_TRUE(confirm.error().is_string());
    EXPECT_FALSE(std::filesystem::exists(data()));
}

// Every evidence command needs the machine identity first. When that fails, each answers the same
// storage sentence and logs the cause once. Neither the data folder nor Downloads is created.
TEST_F(StoreCommands, MissingMachineIdentityFailsEveryEvidenceCommandWithoutItsOperation) {
    machine_fails = true;
    const std::string id = test::make_event(1)["id"];
    const std::pair<const char*, Json> calls[] = {{"read_flagged", Json::object()},
                                                  {"flag_event", {{"id", id}}},
                                                  {"unflag_event", {{"id", id}}},
                                                  {"verify_evidence", Json::object()},
                                                  {"export_evidence", Json::object()}};
    for (const auto& [name, args] : calls) {
        CaptureLog log(Level::Error);
        auto answer = call(name, args);
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), STORAGE_EVIDENCE) << name;
        EXPECT_EQ(log.count(Level::Error, "machine id failed: Failed to read machine.json: Permission denied"), 1u)
            << name;
    }
    EXPECT_FALSE(std::filesystem::exists(data()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Downloads"));
}

TEST_F(StoreCommands, OperationFailureIsLoggedUnderTheCommandName) {
    // A directory at the log's path makes reading it fail, which each command logs once under its
    // own name.
    std::filesystem::create_directories(test::log_path(data()));  // unreadable as a file
    CaptureLog log(Level::Error);
    for (const char* name : {"read_flagged", "verify_evidence", "export_evidence"}) {
        auto answer = call(name);
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), STORAGE_EVIDENCE);
        EXPECT_EQ(log.count(Level::Error, std::string(name) + " failed: Failed to read "), 1u) << name;
    }
}

// A throw inside the work gives a fixed sentence and one log record. Evidence commands log
// evidence task failed, while delete_my_data has its own sentence and logs failed to run.
TEST_F(StoreCommands, WorkThatEndsWithoutAResultIsAFixedSentence) {
    deps.machine_id = []() -> Result<std::string> { throw std::runtime_error("boom"); };
    CaptureLog log(Level::Error);
    auto answer = call("read_flagged");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), STORAGE_EVIDENCE);
    EXPECT_EQ(log.count(Level::Error, "evidence task failed: "), 1u);

    deps.erase_list = []() -> EraseList { throw std::runtime_error("boom"); };
    auto deletion = call("delete_my_data", {{"confirm", "DELETE"}});
    ASSERT_FALSE(deletion);
    EXPECT_EQ(deletion.error(), (Json{{"kind", "storage"}, {"message", "Could not delete your data."}}));
    EXPECT_EQ(log.count(Level::Error, "delete_my_data failed to run: "), 1u);
}

// Downloads comes first, then Documents, and with neither the answer names Downloads. Only the
// JSON file is revealed.
TEST_F(StoreCommands, ExportGoesToDownloadsElseDocumentsAndRevealsTheJsonFile) {
    auto answer = call("export_evidence");
    ASSERT_TRUE(answer) << answer.error();
    const auto json_path = folder.path() / "Downloads" / "quillmar-flagged-events-20261212-105045123Z.json";
    EXPECT_EQ((*answer)["json"], json_path.string());
    EXPECT_EQ((*answer)["csv"], (folder.path() / "Downloads" / "quillmar-flagged-events-20261212-105045123Z.csv").string());
    EXPECT_EQ((*answer)["events"], 0);
    EXPECT_EQ((*answer)["verification"]["ok"], true);
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{json_path});

    has_downloads = false;
    auto documents = call("export_evidence");
    ASSERT_TRUE(documents);
    EXPECT_EQ(std::filesystem::path((*documents)["json"].get<std::string>()).parent_path(),
              folder.path() / "Documents");

    has_documents = false;
    auto nowhere = call("export_evidence");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), (Json{{"kind", "storage"}, {"message", "Could not find your Downloads folder."}}));
}

// A 0xFF byte in the folder name is not valid UTF-8, so the paths cannot go into the answer, which
// becomes a plain string. The single recorded reveal shows reveal still ran before the answer
// failed.
TEST_F(StoreCommands, ExportPathThatIsNotUtf8CannotBeAnswered) {
    deps.downloads_folder = [this]() -> std::optional<std::filesystem::path> {
        return folder.path() / "Down\xFFloads";
    };
    auto answer = call("export_evidence");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), Json("path contains invalid UTF-8 characters"));
    EXPECT_EQ(revealed.size(), 1u);
}

// A failed reveal only logs a warning. The export still succeeds and its JSON file exists.
TEST_F(StoreCommands, FailedRevealIsOnlyLogged) {
    reveal_fails = true;
    CaptureLog log(Level::Warn);
    auto answer = call("export_evidence");
    ASSERT_TRUE(answer);
    EXPECT_EQ(log.count(Level::Warn, "Could not show the export in Explorer: no file manager is running"), 1u);
    EXPECT_TRUE(std::filesystem::exists((*answer)["json"].get<std::string>()));
}

// Settings travel as text. With none stored, reading gives null, and writing answers null. Reading
// returns the text exactly as written, spacing included. Text that is not a JSON object is refused
// with its cause logged. A file holding the byte 0xFF fails reading, and missing contents fail
// decoding with a plain string.
TEST_F(StoreCommands, SettingsCommandsAnswerTextNullOrTheirSentences) {
    EXPECT_EQ(call("read_settings"), Json(nullptr));
    EXPECT_EQ(call("write_settings", {{"contents", "{\"a\": 1}"}}), Json(nullptr));
    EXPECT_EQ(call("read_settings"), Json("{\"a\": 1}"));
    CaptureLog log(Level::Error);
    auto refused = call("write_settings", {{"contents", "[]"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Json{{"kind", "storage"}, {"message", "Could not save your settings."}}));
    EXPECT_EQ(log.count(Level::Error, "write_settings failed: Settings must be a JSON object"), 1u);
    test::write_bytes(data() / "settings.json", "\xFF");
    auto unreadable = call("read_settings");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), (Json{{"kind", "storage"}, {"message", "Could not read your settings."}}));
    EXPECT_TRUE(call("write_settings", Json::object()).error().is_string());
}

// Only the exact word DELETE is accepted. Other case, surrounding spaces, an empty word or a
// longer word are refused with nothing logged, even at Trace, and the settings file stays.
TEST_F(StoreCommands, DeleteMyDataNeedsTheExactWord) {
    test::write_bytes(data() / "settings.json", "{}");
    for (const char* word : {"delete", " DELETE", "DELETE ", "", "Delete", "DELETED"}) {
        CaptureLog log(Level::Trace);
        auto answer = call("delete_my_data", {{"confirm", word}});
        ASSERT_FALSE(answer) << word;
        EXPECT_EQ(answer.error(), (Json{{"kind", "storage"},
                                        {"message", "Nothing was deleted. Type the confirmation word exactly."}}));
        EXPECT_TRUE(log.records().empty());
    }
    EXPECT_TRUE(std::filesystem::exists(data() / "settings.json"));
}

// Outcomes follow the erase list's order. With nothing on disk every folder is absent and nothing
// is logged. Once files exist, each folder is removed while its parent stays.
TEST_F(StoreCommands, DeleteMyDataAnswersOneOutcomePerFolderInOrder) {
    auto outcomes = [](const char* a, const char* b, const char* c) {
        return Json::array({{{"folder", "data"}, {"outcome", a}},
                            {{"folder", "signIn"}, {"outcome", b}},
                            {{"folder", "log"}, {"outcome", c}}});
    };
    {
        CaptureLog log(Level::Trace);
        EXPECT_EQ(call("delete_my_data", {{"confirm", "DELETE"}}), outcomes("absent", "absent", "absent"));
        EXPECT_TRUE(log.records().empty());
    }
    test::write_bytes(data() / "machines" / test::MACHINE / "evidence.jsonl", "x\n");
    test::write_bytes(folder.path() / "auth" / "token.bin", "t");
    test::write_bytes(folder.path() / "logs" / "quillmar.log", "l");
    EXPECT_EQ(call("delete_my_data", {{"confirm", "DELETE"}}), outcomes("removed", "removed", "removed"));
    EXPECT_FALSE(std::filesystem::exists(data()));
    EXPECT_TRUE(std::filesystem::exists(folder.path())) << "the parent folder stays";

    // A folder that cannot be removed fails alone; the ones after it go on.
    test::write_bytes(folder.path() / "logs" / "quillmar.log", "l");
    // signIn now points at a procfs directory that exists but cannot be removed. It alone fails
    // and is logged, while log is still removed and data, already gone, is absent.
    erase[1].second = "/proc/self/fdinfo";
    CaptureLog log(Level::Error);
    EXPECT_EQ(call("delete_my_data", {{"confirm", "DELETE"}}), outcomes("absent", "failed", "removed"));
    EXPECT_EQ(log.count(Level::Error, "delete_my_data: could not remove the signIn folder: "), 1u);

    // The identity stays cached: a flag afterwards writes the log again.
    EXPECT_EQ(call("flag_event", {{"id", test::make_event(1)["id"]}}), Json(true));
    EXPECT_TRUE(std::filesystem::exists(test::log_path(data())));
}

// After deletion, reads and an unflag succeed without recreating the data folder. Only a flag
// writes again, storing machine.json with the same identity as before. The testing hooks are reset
// at the end so later tests see the defaults.
TEST_F(StoreCommands, ReadsAfterDeleteMyDataWriteNothing) {
    // The program's own identity and data folder.
    deps.machine_id = nullptr;
    deps.data_folder = nullptr;
    deps.events.read_event_by_id = [](std::string_view, std::string_view id) -> std::optional<Json> {
        Json event = test::make_event(1);
        event["id"] = std::string(id);
        return event;
    };
    testing::set_data_folder(data());
    testing::reset_machine_id_cache();
    ASSERT_TRUE(prepare_data_folder());
    const std::string machine = current_machine_id().value();
    const std::string id = machine + ":System:1";
    ASSERT_EQ(call("flag_event", {{"id", id}}), Json(true));
    ASSERT_EQ(call("write_settings", {{"contents", "{}"}}), Json(nullptr));
    ASSERT_EQ((*call("delete_my_data", {{"confirm", "DELETE"}}))[0]["outcome"], "removed");

    for (const char* name : {"read_flagged", "verify_evidence", "export_evidence", "read_settings"}) {
        EXPECT_TRUE(call(name)) << name;
        EXPECT_FALSE(std::filesystem::exists(data())) << name << " wrote the data folder back";
    }
    EXPECT_EQ(call("unflag_event", {{"id", id}}), Json(false));
    EXPECT_FALSE(std::filesystem::exists(data()));

    // A flag stores something: its identity is written with it.
    EXPECT_EQ(call("flag_event", {{"id", id}}), Json(true));
    auto kept = parse_machine_file(test::read_bytes(data() / "machine.json"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->machineId, machine);
    testing::reset_machine_id_cache();
    testing::set_data_folder(std::nullopt);
}

// The log folder lies inside the data folder, so once data is removed the log is reported absent
// rather than failed.
TEST(EraseFolders, LogFolderInsideTheDataFolderIsAbsentOnceTheDataIsGone) {
    test::TempFolder folder;
    const auto data = folder.path() / "Quillmar";
    test::write_bytes(data / "logs" / "quillmar.log", "l");
    test::write_bytes(data / "settings.json", "{}");
    auto outcomes = erase_folders({{"data", data}, {"signIn", folder.path() / "Quillmar-auth"}, {"log", data / "logs"}});
    EXPECT_EQ(outcomes, (std::vector<EraseOutcome>{{"data", "removed"}, {"signIn", "absent"}, {"log", "absent"}}));
}

// The token-lock hook runs during delete_my_data, and a probe thread then finds the evidence and
// settings locks taken. So the erasing thread holds both by the time it takes the token lock. The
// hook returns a lock on a local mutex so the test can check it is released.
TEST_F(StoreCommands, DeleteMyDataHoldsTheWritersLocksWhileItRemoves) {
    std::atomic<bool> hook_ran{false};
    std::atomic<bool> evidence_free{true};
    std::atomic<bool> settings_free{true};
    std::mutex token;
    set_token_lock_hook([&] {
        hook_ran = true;
        // Probe from another thread: these locks belong to the erasing thread now.
        std::thread([&] {
            if (evidence_lock().try_lock()) {
                evidence_lock().unlock();
            } else {
                evidence_free = false;
            }
            if (settings_lock().try_lock()) {
                settings_lock().unlock();
            } else {
                settings_free = false;
            }
        }).join();
        return std::unique_lock<std::mutex>(token);
    });
    auto answer = call("delete_my_data", {{"confirm", "DELETE"}});
    // Cleared before the checks so no later call runs this hook.
    set_token_lock_hook(nullptr);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(hook_ran);
    EXPECT_FALSE(evidence_free);
    EXPECT_FALSE(settings_free);
    EXPECT_TRUE(token.try_lock()) << "the token lock is released afterwards";
    token.unlock();
}

TEST_F(StoreCommands, UnflagInFlightFinishesBeforeTheDataIsRemoved) {
    const std::string id = test::make_event(1)["id"];
    ASSERT_EQ(call("flag_event", {{"id", id}}), Json(true));
    std::unique_lock held(evidence_lock());  // an unflag is busy with the log
    auto deletion = std::async(std::launch::async, [&] { return call("delete_my_data", {{"confirm", "DELETE"}}); });
    // delete_my_data cannot remove anything while the evidence lock is held. It is still waiting
    // after 50 ms, and it finishes once the lock is released.
    EXPECT_EQ(deletion.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    held.unlock();
    auto answer = deletion.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[0]["outcome"], "removed");
    EXPECT_FALSE(std::filesystem::exists(data()));
}

}  // namespace
}  // namespace quillmar::store
