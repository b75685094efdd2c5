/*
 * Exercises flagging and unflagging events in a machine's hash-chained evidence log. Each
 * append_flag or append_unflag reads the log, answers whether it changed anything, and when it
 * did, appends one line whose prev_hash links to the last readable line's hash.
 * load_flagged_events and fold_flagged turn the log into the current list, and
 * verify_evidence_file is the chain check that every write must keep passing. The tests cover
 * golden bytes, repeated and cross-writer changes between calls, in-place erasure on unflag, size
 * and shape limits, parallel writers, and the lookup path of flag_event_by_id.
 */
#include "store/flag.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "logger.hpp"
#include "store/files.hpp"
#include "store/verify.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

using logger::CaptureLog;
using logger::Level;
using test::at_ms;
using test::make_event;

// Maps each flagged event to its id. An object without an id gives "", and a non-object event,
// such as the null a fold may keep, gives "null".
std::vector<std::string> flagged_ids(const std::filesystem::path& data) {
    auto events = load_flagged_events(data, test::MACHINE);
    EXPECT_TRUE(events);
    std::vector<std::string> ids;
    for (const auto& e : *events) ids.push_back(e.is_object() ? e.value("id", "") : "null");
    return ids;
}

// The id that make_event gives this record, used to unflag or compare without building the event
// again.
std::string id_of(int record) { return make_event(record)["id"]; }

// Replays the fixture's ops in order. "flag" and "unflag" must give the recorded answers; any
// other op appends its raw line, which lets the fixture plant lines no writer makes. The log must
// then match golden.jsonl byte for byte, and the flagged list must match the fixture's.
TEST(FlagUnflag, ReplayingTheOracleOperationsWritesTheGoldenLogByteForByte) {
    test::TempFolder folder;
    const auto path = test::log_path(folder.path());
    const Json golden = test::fixture_json("golden_ops.json");
    CaptureLog log(Level::Info);
    for (const auto& op : golden["ops"]) {
        const std::string kind = op["op"];
        // Tags every failure with the op and its time, so a mismatch names the step that caused
        // it.
        SCOPED_TRACE(kind + " at " + std::to_string(op["at_ms"].get<std::int64_t>()));
        if (kind == "flag") {
            auto answer = append_flag(folder.path(), test::MACHINE, op["event"], at_ms(op["at_ms"]));
            ASSERT_TRUE(answer) << answer.error().alternate();
            EXPECT_EQ(*answer, op["answer"].get<bool>());
        } else if (kind == "unflag") {
            auto answer = append_unflag(folder.path(), test::MACHINE, op["id"].get<std::string>(), at_ms(op["at_ms"]));
            ASSERT_TRUE(answer) << answer.error().alternate();
            EXPECT_EQ(*answer, op["answer"].get<bool>());
        } else {
            ASSERT_TRUE(append_json_lines({folder.path(), path}, {op["line"].get<std::string>()}));
        }
    }
    EXPECT_EQ(test::read_bytes(path), test::fixture("golden.jsonl"));
    auto flagged = load_flagged_events(folder.path(), test::MACHINE);
    ASSERT_TRUE(flagged);
    EXPECT_EQ(Json(*flagged), golden["flagged"]);
    EXPECT_EQ(log.count(Level::Info, "[Store] 1; version 1 flag(s) keep their content: their hash covers it"), 1u);
}

TEST(FlagUnflag, FlagTwiceAnswersFalseAndWritesNothing) {
    test::TempFolder folder;
    auto first = append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1000));
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    const std::string after_first = test::read_bytes(test::log_path(folder.path()));
    // The first entry of an empty log chains to GENESIS_HASH.
    EXPECT_NE(after_first.find("\"prev_hash\":\"" + std::string(GENESIS_HASH) + "\""), std::string::npos);
    // A second flag of the same id, even with different content, answers false and leaves every
    // byte as it was.
    auto second = append_flag(folder.path(), test::MACHINE, make_event(1, "another copy"), at_ms(2000));
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(test::read_bytes(test::log_path(folder.path())), after_first);

    // Unflagging an id that was never flagged also answers false and writes nothing.
    auto unflag_other = append_unflag(folder.path(), test::MACHINE, id_of(2), at_ms(3000));
    ASSERT_TRUE(unflag_other);
    EXPECT_FALSE(*unflag_other);
    EXPECT_EQ(test::read_bytes(test::log_path(folder.path())), after_first);
}

TEST(FlagUnflag, ReflaggedEventStandsWhereItsLastFlagPutIt) {
    test::TempFolder folder;
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(2), at_ms(2)));
    ASSERT_TRUE(append_unflag(folder.path(), test::MACHINE, id_of(1), at_ms(3)));
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(4)));
    // The list follows each event's latest flag, so event 1, flagged again after its unflag, now
    // comes after event 2.
    EXPECT_EQ(flagged_ids(folder.path()), (std::vector<std::string>{id_of(2), id_of(1)}));
    auto report = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok);
    EXPECT_EQ(report->entries, 4u);
}

TEST(FlagUnflag, UnflagErasesOnlyTheEventAndKeepsEveryOtherByte) {
    test::TempFolder folder;
    const auto path = test::log_path(folder.path());
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(2), at_ms(2)));
    // Hand-edit the layout a reader must survive: CRLF endings and blank lines.
    std::string text = test::read_bytes(path);
    auto first_end = text.find('\n');
    std::string line1 = text.substr(0, first_end);
    std::string line2 = text.substr(first_end + 1, text.size() - first_end - 2);
    test::write_bytes(path, line1 + "\r\n\n  \n" + line2 + "\r\n");
    const auto before = verify_evidence_file(folder.path(), test::MACHINE);

    auto answer = append_unflag(folder.path(), test::MACHINE, id_of(1), at_ms(3));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);

    std::string after = test::read_bytes(path);
    Json erased = *parse_json(line1);
    erased.erase("event");
    // The erased first line is line1's value without "event", written as canonical JSON; every
    // byte after it, including CRLFs and blank lines, must stay as it was.
    const std::string expected_prefix = canonical_json(erased) + "\r\n\n  \n" + line2 + "\r\n";
    ASSERT_EQ(after.substr(0, expected_prefix.size()), expected_prefix);
    auto unflag_line = *parse_json(after.substr(expected_prefix.size()));
    EXPECT_EQ(unflag_line["op"], "unflag");
    // The unflag line chains to line2's hash, the last readable line, not to the rewritten first
    // line.
    EXPECT_EQ(unflag_line["prev_hash"], parse_json(line2)->at("hash"));

    auto report = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok);
    // The chain still verifies after the content was erased, and the unflag adds exactly one
    // entry.
    EXPECT_EQ(report->entries, before->entries + 1);
    EXPECT_EQ(flagged_ids(folder.path()), std::vector<std::string>{id_of(2)});
}

TEST(FlagUnflag, EventThatNoLongerMatchesItsDigestIsNotErased) {
    test::TempFolder folder;
    const auto path = test::log_path(folder.path());
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
    std::string text = test::read_bytes(path);
    auto pos = text.find("The service stopped.");
    // Three bytes are swapped for three others, so the line keeps its size but the event no longer
    // matches its digest.
    text.replace(pos, 3, "A s");  // the event no longer matches its digest
    test::write_bytes(path, text);

    CaptureLog log(Level::Warn);
    auto answer = append_unflag(folder.path(), test::MACHINE, id_of(1), at_ms(2));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    // The unflag still answers true and appends its line, but leaves the flag line untouched and
    // warns instead of erasing it.
    EXPECT_EQ(log.count(Level::Warn, "[Store] Erasing flag content would change the chain check; left as it was"), 1u);
    std::string after = test::read_bytes(path);
    EXPECT_EQ(after.substr(0, text.size()), text);
    EXPECT_NE(after.find("\"op\":\"unflag\""), std::string::npos);
}

TEST(FlagUnflag, PreviousHashFallsBackToGenesisUnlessTheLastValueCarriesADigest) {
    // last_line is the log's content before the flag; genesis says whether the new entry should
    // chain to GENESIS_HASH instead of 64 'a'.
    struct Case {
        const char* name;
        std::string last_line;
        bool genesis;
    };
    const std::string good(64, 'a');
    // Only a string of 64 lower-case characters is taken, so 63 characters, upper case or a
    // non-string falls back to genesis. The value is parsed, not matched as text: white space,
    // escapes and a repeated key (the last one wins) still give the hash. An unreadable last line
    // is skipped, so the line before it supplies the hash.
    const Case cases[] = {
        {"well formed", "{\"hash\":\"" + good + "\"}", false},
        {"63 characters", "{\"hash\":\"" + good.substr(1) + "\"}", true},
        {"upper case", "{\"hash\":\"" + std::string(64, 'A') + "\"}", true},
        {"not a string", "{\"hash\":5}", true},
        {"not an object", "[1]", true},
        {"unreadable last line skipped", "{\"hash\":\"" + good + "\"}\n{oops", false},
        {"white space in the line", "{ \"hash\" : \"" + good + "\" }", false},
        {"an escape the writer would not make", "{\"a\":\"\\u00e9\",\"hash\":\"" + good + "\"}", false},
        {"key twice, the last wins", "{\"hash\":5,\"hash\":\"" + good + "\"}", false},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        test::write_bytes(test::log_path(folder.path()), c.last_line + "\n");
        ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
        auto values = test::json_line_values(test::log_path(folder.path()));
        ASSERT_TRUE(values);
        EXPECT_EQ(values->back()["prev_hash"], c.genesis ? std::string(GENESIS_HASH) : good) << c.name;
    }
}

TEST(FlagUnflag, WhatAnotherWriterChangedBetweenTwoFlagsIsSeen) {
    // Each change is made after two flags, which the next flag must not
    // answer from what it knew of the log before.
    struct Case {
        const char* name;
        // change edits the log text, or the file itself, after two flags; record is the event
        // flagged next.
        std::function<void(const std::filesystem::path& log, std::string& text)> change;
        int record;       // flagged next
        bool answer;      // its answer
        std::string prev;  // its "prev_hash"; empty: the last line's hash
    };
    const std::string other(64, 'b');
    // Drops the final "\n", then parses everything after the last remaining "\n" (the last line)
    // and returns its hash. The text must end with a line feed.
    auto last_hash = [](const std::string& text) {
        auto lines = text.substr(0, text.size() - 1);
        return parse_json(lines.substr(lines.rfind('\n') + 1))->at("hash").get<std::string>();
    };
    const Case cases[] = {
        {"an unflag appended",
         [&](const auto&, std::string& text) {
             // The appended unflag is chained to the current last hash so the log stays a valid
             // chain.
             text += canonical_json(build_entry("unflag", id_of(1), std::nullopt, at_ms(5), last_hash(text))) + "\n";
         },
         1, true, ""},
        {"the last hash rewritten in place",
         [&](const auto&, std::string& text) { text.replace(text.rfind(last_hash(text)), 64, other); }, 3, true,
         other},
        {"cut back to the first line", [&](const auto&, std::string& text) { text.resize(text.find('\n') + 1); }, 2,
         true, ""},
        {"the first line made unreadable, same size", [&](const auto&, std::string& text) { text[0] = 'x'; }, 1, true,
         ""},
        {"the same bytes in a new file", [&](const auto& log, std::string&) { std::filesystem::remove(log); }, 2, false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const auto log = test::log_path(folder.path());
        ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
        ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(2), at_ms(2)));
        std::string text = test::read_bytes(log);
        c.change(log, text);
        test::write_bytes(log, text);
        auto answer = append_flag(folder.path(), test::MACHINE, make_event(c.record), at_ms(9));
        ASSERT_TRUE(answer) << answer.error().alternate();
        EXPECT_EQ(*answer, c.answer);
        if (!c.answer) continue;
        std::string after = test::read_bytes(log);
        // The write must keep every byte another writer left and add one line; the entry is that
        // line without its "\n".
        ASSERT_EQ(after.substr(0, text.size()), text);
        auto entry = parse_json(std::string_view(after).substr(text.size(), after.size() - text.size() - 1));
        ASSERT_TRUE(entry);
        EXPECT_EQ((*entry)["prev_hash"], c.prev.empty() ? last_hash(text) : c.prev);
    }

    // Damage far back is found too: a byte that is not UTF-8 fails the read.
    test::TempFolder folder;
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(2), at_ms(2)));
    std::string text = test::read_bytes(test::log_path(folder.path()));
    text[text.find("service")] = '\xFF';
    test::write_bytes(test::log_path(folder.path()), text);
    EXPECT_FALSE(append_flag(folder.path(), test::MACHINE, make_event(3), at_ms(3)));
    EXPECT_FALSE(append_unflag(folder.path(), test::MACHINE, id_of(1), at_ms(3)));
}

TEST(FlagUnflag, AnInPlaceChangeRightAfterAFlagIsSeenEveryTime) {
    // A flag may keep the log's status to skip reading it next time; a change
    // of the same size made at once must still show, whichever tick it falls in.
    test::TempFolder folder;
    const auto log = test::log_path(folder.path());
    // Twelve rounds, each replacing the newest hash with 63 'c' plus a letter from a to f, so one
    // round's text differs from the round before.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(100 + round), at_ms(round)));
        std::string text = test::read_bytes(log);
        const std::string replaced = std::string(63, 'c') + static_cast<char>('a' + round % 6);
        // Finds the key of the newest "hash" field; the 8 skips the key and its opening quote.
        // "prev_hash" does not match, because no quote comes right before its "hash".
        const auto at = text.rfind("\"hash\":\"") + 8;
        text.replace(at, 64, replaced);
        test::write_bytes(log, text);
        auto answer = append_flag(folder.path(), test::MACHINE, make_event(200 + round), at_ms(round));
        ASSERT_TRUE(answer && *answer);
        std::string after = test::read_bytes(log);
        auto entry = parse_json(std::string_view(after).substr(text.size(), after.size() - text.size() - 1));
        ASSERT_TRUE(entry);
        EXPECT_EQ((*entry)["prev_hash"], replaced);
    }
}

TEST(FlagUnflag, ABytePatchedIntoTheLogRightAfterAFlagIsSeen) {
    // Written over in place (same file, same size, nothing cut) at once, so
    // the log's status is all that can tell it; the rounds fall on any tick.
    struct Case {
        const char* name;
        bool first_line;  // else the last line's hash
    };
    // Eight rounds per case, so the patch falls on different clock ticks relative to the preceding
    // flag.
    for (const Case c : {Case{"the last hash", false}, Case{"the first line, made unreadable", true}}) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            test::TempFolder folder;
            const auto log = test::log_path(folder.path());
            ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
            ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(2), at_ms(2)));
            std::string text = test::read_bytes(log);
            // The text after the first line feed is the second line, the last one after two flags.
            const std::string last_hash = parse_json(text.substr(text.find('\n') + 1))->at("hash");
            // The final character comes from the round, so each round's replacement is different.
            const std::string replaced = std::string(63, 'd') + "0123456789abcdef"[round];
            const std::size_t at = c.first_line ? 0 : text.rfind(last_hash);
            const std::string patch = c.first_line ? "x" : replaced;
            {
                // Opened for reading and writing, which does not truncate: the file keeps its
                // identity and its size.
                std::fstream out(log, std::ios::in | std::ios::out | std::ios::binary);
                out.seekp(static_cast<std::streamoff>(at));
                out.write(patch.data(), static_cast<std::streamsize>(patch.size()));
            }
            // Event 1 stands flagged only while the first line reads.
            auto answer = append_flag(folder.path(), test::MACHINE, make_event(c.first_line ? 1 : 3), at_ms(3));
            ASSERT_TRUE(answer);
            ASSERT_TRUE(*answer);
            // Applies the same patch to the expected text so the prefix check covers it.
            text.replace(at, patch.size(), patch);
            std::string after = test::read_bytes(log);
            ASSERT_EQ(after.substr(0, text.size()), text);
            auto entry = parse_json(std::string_view(after).substr(text.size(), after.size() - text.size() - 1));
            ASSERT_TRUE(entry);
            EXPECT_EQ((*entry)["prev_hash"], c.first_line ? last_hash : replaced);
        }
    }
}

TEST(FlagUnflag, WritesOneAfterAnotherAnswerAsAWholeReadOfTheLogWould) {
    // One log written on without a break, the other read whole before every
    // write (a write to a third log in between makes the next one read anew):
    // the answers and every byte written agree.
    test::TempFolder kept, reread, other;
    std::vector<bool> kept_answers, reread_answers;
    auto run = [&](const std::filesystem::path& data, std::vector<bool>& answers, bool interleave) {
        for (int i = 0; i < 30; ++i) {
            if (interleave) {
                ASSERT_TRUE(append_flag(other.path(), test::MACHINE, make_event(5000 + i), at_ms(i)));
            }
            const int record = i % 7;
            auto answer = (i % 4 == 3) ? append_unflag(data, test::MACHINE, id_of((i * 3) % 7), at_ms(i))
                                       : append_flag(data, test::MACHINE, make_event(record), at_ms(i));
            ASSERT_TRUE(answer);
            answers.push_back(*answer);
        }
    };
    run(kept.path(), kept_answers, false);
    run(reread.path(), reread_answers, true);
    EXPECT_EQ(kept_answers, reread_answers);
    EXPECT_NE(std::count(kept_answers.begin(), kept_answers.end(), false), 0);
    // The same times and the same operations must give identical bytes in both logs.
    EXPECT_EQ(test::read_bytes(test::log_path(kept.path())), test::read_bytes(test::log_path(reread.path())));
    auto report = verify_evidence_file(kept.path(), test::MACHINE);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok);
}

TEST(FlagUnflag, EveryWriteWarnsOfEveryUnreadableLine) {
    test::TempFolder folder;
    // A single unreadable line: each of the three writes below must warn about it again, however
    // much earlier state the writes keep.
    test::write_bytes(test::log_path(folder.path()), "{oops\n");
    CaptureLog log;
    const std::string warning = "[Store] Skipped 1 unreadable line(s) in " + test::log_path(folder.path()).string();
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(2), at_ms(2)));
    ASSERT_TRUE(append_unflag(folder.path(), test::MACHINE, id_of(9), at_ms(3)));
    EXPECT_EQ(log.count(Level::Warn, warning), 3u);
}

TEST(FlagUnflag, FoldCountsANullEventAndPassesOverWhatItDoesNotKnow) {
    // Trace: "a" with a null event counts; "b" without an event, "Flag" in the wrong case, a
    // numeric id and an array do not. The second flag of "d" is ignored, so the first event stays.
    // Unflagging the unknown "zz" does nothing.
    std::vector<Json> values = {
        Json::parse(R"({"op":"flag","id":"a","event":null})"),
        Json::parse(R"({"op":"flag","id":"b"})"),
        Json::parse(R"({"op":"Flag","id":"c","event":{}})"),
        Json::parse(R"({"op":"flag","id":7,"event":{}})"),
        Json::parse(R"([1,2])"),
        Json::parse(R"({"op":"flag","id":"d","event":{"id":"d"}})"),
        Json::parse(R"({"op":"flag","id":"d","event":{"id":"second"}})"),
        Json::parse(R"({"op":"unflag","id":"zz"})"),
    };
    auto list = fold_flagged(values);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "a");
    EXPECT_TRUE(list[0].second.is_null());
    EXPECT_EQ(list[1].second, Json::parse(R"({"id":"d"})"));
}

TEST(FlagUnflag, LoadingReadsEachLineAsTheFoldOfItsValueWould) {
    // Written by hand or by other writers: white space, escapes in keys and
    // texts, keys named twice, other kinds of values and unreadable lines.
    const std::string lines[] = {
        R"({"op":"flag","id":"a","event":{"id":"a","n":1}})",
        R"( { "id" : "b" , "event" : [ 1 , { "k" : "}" } ] , "op" : "fl\u0061g" } )",
        R"({"\u006fp":"flag","id":"c","event":"text"})",
        R"({"op":"flag","id":"d","event":{"n":1},"event":{"n":2}})",
        R"({"op":"unflag","op":"flag","id":"e","event":null})",
        R"({"op":"flag","id":"f"})",
        R"({"op":"flag","id":7,"event":{}})",
        R"({"op":"flag","id":"g","id":7,"event":{}})",
        R"({"op":"flag","id":"h","event":{"n":1.5e2,"big":18446744073709551616,"s":"\ud83d\ude00"}})",
        R"(["op","flag"])",
        R"({"op":"flag","id":"i","event":{"a":1,"a":2}})",
        R"({"op":"flag","id":"a","event":{"id":"second"}})",
        R"({"op":"unfl\u0061g","id":"b"})",
        R"({"op":"unflag","id":"zz"})",
        R"({"op":"flag","id":"b","event":{"again":true}})",
        R"({"op":"flag","id":"j","event":{}} x)",
        R"({"op":"flag","id":"k","event":{"id":"k"},)",
        "",
        R"({"op":"flag","id":"l","event":{"deep":)" + std::string(126, '[') + std::string(126, ']') + "}}",
    };
    std::string text;
    std::vector<Json> values;
    for (const auto& line : lines) {
        text += line + "\n";
        // Builds the expected list by folding every line that parses, so loading must agree with
        // fold_flagged line for line.
        if (auto value = parse_json(line, false)) values.push_back(std::move(*value));
    }
    test::TempFolder folder;
    test::write_bytes(test::log_path(folder.path()), text);
    CaptureLog log;
    auto flagged = load_flagged_events(folder.path(), test::MACHINE);
    ASSERT_TRUE(flagged);
    std::vector<Json> expected;
    for (auto& [id, event] : fold_flagged(values)) expected.push_back(std::move(event));
    EXPECT_EQ(*flagged, expected);
    ASSERT_EQ(expected.size(), 8u);  // a, c, d (its last event), e, h, i, b (flagged again), l
    // Index 2 is "d", whose line repeats "event"; the later value wins.
    EXPECT_EQ((*flagged)[2], Json::parse(R"({"n":2})"));
    EXPECT_EQ(log.count(Level::Warn, "[Store] Skipped 2 unreadable line(s) in " + test::log_path(folder.path()).string()),
              1u);
}

TEST(FlagUnflag, CraftedDeepLineIsUnreadableInsteadOfACrash) {
    test::TempFolder folder;
    const std::size_t levels = 100000;
    std::string deep = R"({"op":"flag","id":"x","event":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    test::write_bytes(test::log_path(folder.path()), deep + "\n");
    auto flagged = load_flagged_events(folder.path(), test::MACHINE);
    ASSERT_TRUE(flagged);
    EXPECT_TRUE(flagged->empty());
    auto report = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->broken, (BrokenLine{1, "the line is not a readable entry"}));
    // The deepest event a readable line can hold still counts.
    std::string fits = R"({"op":"flag","id":"y","event":)" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_EQ(fold_flagged({*parse_json(fits)}).size(), 1u);
    // A flag still appends after the unreadable line.
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
}

TEST(FlagUnflag, EventChecksComeBeforeTheLogIsTouched) {
    test::TempFolder folder;
    const auto path = test::log_path(folder.path());
    Json no_id = make_event(1);
    no_id.erase("id");
    Json number_id = make_event(1);
    number_id["id"] = 5;
    Json empty_id = make_event(1);
    empty_id["id"] = "";
    struct Case {
        Json event;
        const char* message;
    };
    // A missing, numeric or non-object id, or an empty one, is refused with its own message.
    const Case cases[] = {{no_id, "an event needs a string id to be flagged"},
                          {number_id, "an event needs a string id to be flagged"},
                          {Json::array(), "an event needs a string id to be flagged"},
                          {empty_id, "an event needs a non-empty id to be flagged"}};
    for (const auto& c : cases) {
        auto answer = append_flag(folder.path(), test::MACHINE, c.event, at_ms(1));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, c.message);
    }
    // All refusals happen before the log is touched, so the file is never created.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FlagUnflag, EventSizeLimitIsExactly262144Bytes) {
    test::TempFolder folder;
    Json event = make_event(1, "");
    // base is the canonical size with an empty message. Each 'x' adds exactly one byte, since it
    // needs no escaping, so base + (MAX_EVENT_BYTES - base) is exactly the limit.
    const std::size_t base = canonical_json(event).size();
    event["message"] = std::string(MAX_EVENT_BYTES - base, 'x');
    ASSERT_EQ(canonical_json(event).size(), MAX_EVENT_BYTES);
    auto fits = append_flag(folder.path(), test::MACHINE, event, at_ms(1));
    ASSERT_TRUE(fits);
    EXPECT_TRUE(*fits);

    Json too_big = make_event(2, std::string(MAX_EVENT_BYTES - base + 1, 'x'));
    ASSERT_EQ(canonical_json(too_big).size(), MAX_EVENT_BYTES + 1);
    const std::string before = test::read_bytes(test::log_path(folder.path()));
    auto refused = append_flag(folder.path(), test::MACHINE, too_big, at_ms(2));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the event is larger than 262144 bytes");
    // A refused event leaves the log unchanged.
    EXPECT_EQ(test::read_bytes(test::log_path(folder.path())), before);
}

TEST(FlagUnflag, CutOffLastLineIsRepairedByTheNextFlag) {
    test::TempFolder folder;
    const auto path = test::log_path(folder.path());
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, make_event(1), at_ms(1)));
    const std::string whole = test::read_bytes(path);
    // Simulates an append cut off after its first 10 bytes.
    test::write_bytes(path, whole + whole.substr(0, 10));  // an append cut after 10 bytes

    CaptureLog log(Level::Warn);
    auto answer = append_flag(folder.path(), test::MACHINE, make_event(2), at_ms(2));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    // The next flag cuts the 10 stray bytes with a warning, then appends, leaving a valid chain of
    // two entries.
    EXPECT_EQ(log.count(Level::Warn, "Cut an unfinished last line (10 bytes)"), 1u);
    auto report = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok);
    EXPECT_EQ(report->entries, 2u);
}

TEST(FlagUnflag, ThreadsFlaggingAtOnceLeaveOneValidChainOfExactlyNEntries) {
    test::TempFolder folder;
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 15;
    std::atomic<int> flagged{0};
    std::vector<std::thread> threads;
    // Eight threads flag distinct events, 15 each. All 120 must answer true and form one chain
    // that verifies, which needs writes to the same log to run one at a time.
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                auto answer = append_flag(folder.path(), test::MACHINE, make_event(t * 1000 + i), system_now());
                if (answer && *answer) ++flagged;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(flagged.load(), THREADS * PER_THREAD);
    auto report = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok) << report_to_json(*report).dump();
    EXPECT_EQ(report->entries, static_cast<std::uint64_t>(THREADS * PER_THREAD));
    EXPECT_EQ(flagged_ids(folder.path()).size(), static_cast<std::size_t>(THREADS * PER_THREAD));
}

// The first callback answers the event-log lookup and counts its calls; the second answers from
// recent records. The lambdas capture `this`, so the fake must outlive the returned lookup.
struct FakeLookup {
    std::optional<Json> in_log;
    std::optional<Json> recent;
    int log_calls = 0;
    EventLookup lookup() {
        return EventLookup{[this](std::string_view, std::string_view) {
                               ++log_calls;
                               return in_log;
                           },
                           [this](std::string_view) { return recent; }};
    }
};

TEST(FlagEventById, FindsTheEventInTheLogOrAmongRecentRecordsOfThisMachine) {
    const std::string other_machine = "ffffffffffffffffffffffffffffffff:System:5";
    Json other = make_event(5);
    other["id"] = other_machine;
    struct Case {
        const char* name;
        std::optional<Json> in_log;
        std::optional<Json> recent;
        std::string id;
        std::optional<bool> answer;  // nothing: notFound
    };
    // Found in the log, or only among recent records with the same id, the event is flagged. A
    // recent record with a different id, or one of another machine, gives NotFound, and the log is
    // not created.
    const Case cases[] = {
        {"in the event log", make_event(5), std::nullopt, id_of(5), true},
        {"dropped but recent", std::nullopt, make_event(5), id_of(5), true},
        {"recent record of another id", std::nullopt, make_event(6), id_of(5), std::nullopt},
        {"recent record of another machine", std::nullopt, other, other_machine, std::nullopt},
        {"nowhere", std::nullopt, std::nullopt, id_of(5), std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        FakeLookup fake{c.in_log, c.recent};
        // The last argument supplies the time the flag is stamped with.
        auto answer = flag_event_by_id(folder.path(), test::MACHINE, fake.lookup(), c.id, [] { return at_ms(7); });
        if (c.answer) {
            ASSERT_TRUE(answer) << c.name;
            EXPECT_EQ(*answer, *c.answer) << c.name;
            EXPECT_EQ(flagged_ids(folder.path()), std::vector<std::string>{c.id}) << c.name;
        } else {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error().kind, handlers::ErrorKind::NotFound);
            EXPECT_EQ(answer.error().message,
                      "Windows no longer holds this event in its log, so it can't be flagged.");
            EXPECT_FALSE(std::filesystem::exists(test::log_path(folder.path()))) << c.name;
        }
    }
}

TEST(FlagEventById, StorageFailureIsLoggedAndAnsweredWithTheFixedSentence) {
    test::TempFolder folder;
    // A folder where the log should be: reading it fails.
    std::filesystem::create_directories(test::log_path(folder.path()));
    FakeLookup fake{make_event(5), std::nullopt};
    CaptureLog log(Level::Error);
    auto answer = flag_event_by_id(folder.path(), test::MACHINE, fake.lookup(), id_of(5));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, handlers::ErrorKind::Storage);
    EXPECT_EQ(answer.error().message, "Could not update your flagged events.");
    // The caller gets the Storage kind and a fixed sentence, while the underlying read error goes
    // to the error log once.
    EXPECT_EQ(log.count(Level::Error, "flag_event failed: Failed to read "), 1u);
}

}  // namespace
}  // namespace quillmar::store
