/*
 * Tests the check of the evidence log's hash chain, once on text through verify_chain and once on
 * the log file through verify_evidence_file, against expected reports. A report says whether the
 * chain is sound, how many entries were found sound, and the last sound hash, which is
 * GENESIS_HASH when there are none. When the chain is broken, the report also gives the 1-based
 * line and a reason. The file is read in pieces, so several tests use lines that cross piece
 * borders. A file that is not UTF-8 anywhere fails the read instead of yielding a report.
 */
#include "store/verify.hpp"

#include <gtest/gtest.h>

#include "store/export.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

// Builds the expected report from a fixture object; a null broken field becomes no BrokenLine.
VerificationReport report_from(const Json& j) {
    VerificationReport r;
    r.ok = j["ok"];
    r.entries = j["entries"];
    r.head_hash = j["head_hash"];
    if (!j["broken"].is_null()) r.broken = BrokenLine{j["broken"]["line"], j["broken"]["reason"]};
    return r;
}

// The report's JSON form, printed when a comparison fails.
std::string describe(const VerificationReport& r) { return report_to_json(r).dump(); }

TEST(Verification, ChainAndFileReportsMatchTheOracleForEveryTamperedLog) {
    test::TempFolder folder;
    // Each fixture case names a log file and holds two expected reports, one for the text check
    // and one for the file check, and the two are compared separately.
    for (const auto& c : test::fixture_json("verify_cases.json")) {
        const std::string name = c["name"];
        SCOPED_TRACE(name);
        const std::string text = test::fixture(c["file"]);
        auto chain = verify_chain(text);
        EXPECT_EQ(chain, report_from(c["chain"])) << describe(chain);

        test::write_bytes(test::log_path(folder.path()), text);
        auto file = verify_evidence_file(folder.path(), test::MACHINE);
        ASSERT_TRUE(file) << file.error().alternate();
        EXPECT_EQ(*file, report_from(c["file_report"])) << describe(*file);
    }
}

TEST(Verification, MissingEmptyAndBlankLogsAreWholeAndEmpty) {
    test::TempFolder folder;
    // The report of a sound, empty log: ok, no entries, head GENESIS_HASH, nothing broken.
    const VerificationReport empty{true, 0, std::string(GENESIS_HASH), std::nullopt};
    auto missing = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, empty);
    // Lines holding only white space count as no entries at all.
    for (std::string text : {"", "\n\n", " \r\n\t\n"}) {
        test::write_bytes(test::log_path(folder.path()), text);
        auto report = verify_evidence_file(folder.path(), test::MACHINE);
        ASSERT_TRUE(report);
        EXPECT_EQ(*report, empty) << text;
    }
}

TEST(Verification, FileThatIsNotUtf8FailsToRead) {
    test::TempFolder folder;
    test::write_bytes(test::log_path(folder.path()), "{\"v\":2}\n\xFF\n");
    auto report = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message, "Failed to read " + test::log_path(folder.path()).string());
    // The message names only the file; alternate() appends the cause after a colon.
    EXPECT_EQ(report.error().alternate(), report.error().message + ": stream did not contain valid UTF-8");
}

TEST(Verification, ALogThatIsNotUtf8FailsToReadEvenPastItsFirstBrokenLine) {
    // The check stops judging at the first broken line, but a log that is not
    // UTF-8 is no report at all: the read fails just as the export's does.
    const std::string filler = "{\"n\":\"" + std::string(1000, 'x') + "\"}\n";
    // Each filler line is 6 + 1000 + 2 + 1 = 1009 bytes, so the loop stops at 609 lines, 614481
    // bytes.
    std::string many;
    while (many.size() < 600 * 1024) many += filler;  // well past one read piece
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"broken first line, bad bytes far behind", "{\n" + many + "\xFF\n"},
        {"broken first line, bad bytes in the unfinished tail", "{\n" + many + "\"\xC3"},
        {"broken first line, bad bytes right behind it", "nope\n\xFE\n"},
    };
    test::TempFolder folder, target;
    for (const auto& c : cases) {
        test::write_bytes(test::log_path(folder.path()), c.text);
        auto report = verify_evidence_file(folder.path(), test::MACHINE);
        ASSERT_FALSE(report) << c.name << ": " << describe(*report);
        auto exported = export_evidence_files(folder.path(), test::MACHINE, target.path(), test::at_ms(1));
        ASSERT_FALSE(exported) << c.name;
        // The export fails with the same text, so both readers treat such a log alike.
        EXPECT_EQ(report.error().alternate(), exported.error().alternate()) << c.name;
        EXPECT_EQ(report.error().alternate(), "Failed to read " + test::log_path(folder.path()).string() +
                                                  ": stream did not contain valid UTF-8")
            << c.name;
    }
    // The same log with its bad bytes mended is judged as usual.
    test::write_bytes(test::log_path(folder.path()), "{\n" + many);
    auto mended = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(mended) << mended.error().alternate();
    EXPECT_EQ(mended->broken, (BrokenLine{1, "the line is not a readable entry"}));
}

// A last line without a newline is removed only when it fails to parse as JSON. A lone number
// stays, a tail of white space goes, and text that ends in a newline stays whole.
TEST(Verification, UnfinishedTailIsDroppedOnlyWhenItIsNotJson) {
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""},
        {"a\n", "a\n"},
        {"{\"a\":1}\n{\"b\":", "{\"a\":1}\n"},
        {"{\"a\":1}\n5", "{\"a\":1}\n5"},
        {"{\"a\":1}\n  ", "{\"a\":1}\n"},
        {"{\"b\":", ""},
        {"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"},  // complete: left for the check to judge
    };
    for (const auto& c : cases) EXPECT_EQ(drop_unfinished_tail(c.text), c.kept) << c.text;
}

// A sound log of flags and unflags whose events carry messages of the given
// sizes, so that lines cross the pieces in which the file is read.
std::vector<Json> sound_entries(const std::vector<std::size_t>& message_sizes) {
    std::vector<Json> entries;
    // The chain starts at GENESIS_HASH, and each entry takes the hash of the one before it as its
    // prev.
    std::string prev(GENESIS_HASH);
    for (std::size_t i = 0; i < message_sizes.size(); ++i) {
        // Each message is the given number of 'm's followed by a non-ASCII character and a tab.
        Json event = test::make_event(static_cast<int>(i), std::string(message_sizes[i], 'm') + "\u00e9\t");
        // Every third entry unflags the event flagged just before it.
        Json entry = i % 3 == 2
                         ? build_entry("unflag", entries.back()["id"].get<std::string>(), std::nullopt, test::at_ms(1), prev)
                         : build_entry("flag", event["id"].get<std::string>(), event, test::at_ms(1), prev);
        prev = entry["hash"];
        entries.push_back(std::move(entry));
    }
    return entries;
}

TEST(Verification, CanonicalAndOtherwiseWrittenLogsGetTheSameReport) {
    // Lines of 100 KB, one longer than a piece of the read, many short ones.
    std::vector<std::size_t> sizes(40, 60);
    sizes[3] = sizes[4] = sizes[9] = 100000;
    // Index 6 is a flag entry (6 % 3 == 0), so it carries an event for the tampering below to
    // change.
    sizes[6] = 261000;
    auto entries = sound_entries(sizes);
    // The same values written with white space and keys in another order: the
    // general reader judges those lines.
    auto written = [&](bool canonical, std::size_t tampered) {
        std::string text;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Json entry = entries[i];
            // An index of entries.size() matches no entry, which leaves the log sound.
            if (i == tampered) entry["event"]["record_id"] = 99;
            if (canonical) {
                text += canonical_json(entry);
            } else {
                nlohmann::ordered_json reversed;
                // Walking the entry from its last key builds an ordered_json whose top-level keys
                // come in reverse; nested objects are copied as they are.
                for (auto it = entry.rbegin(); it != entry.rend(); ++it) reversed[it.key()] = it.value();
                // dump(1) puts a newline and one space of indent between members. Newlines inside
                // strings are escaped, so erasing '\n' removes only layout and leaves one line
                // with spaces.
                std::string spaced = reversed.dump(1);
                std::erase(spaced, '\n');
                text += spaced;
            }
            // Odd lines end in CRLF and even ones in LF, so both endings are read.
            text += i % 2 ? "\r\n" : "\n";
        }
        return text;
    };
    const std::string head = entries.back()["hash"];
    const VerificationReport sound{true, entries.size(), head, std::nullopt};
    const VerificationReport tampered{false, 6, entries[5]["hash"], BrokenLine{7, "the entry's event does not match its digest"}};
    test::TempFolder folder;
    for (bool canonical : {true, false}) {
        SCOPED_TRACE(canonical ? "canonical" : "other form");
        // Each written form is checked both sound and tampered, as text and as a file.
        for (auto [at, expected] : {std::pair{entries.size(), sound}, std::pair{std::size_t{6}, tampered}}) {
            const std::string text = written(canonical, at);
            EXPECT_EQ(verify_chain(text), expected) << describe(verify_chain(text));
            test::write_bytes(test::log_path(folder.path()), text);
            auto file = verify_evidence_file(folder.path(), test::MACHINE);
            ASSERT_TRUE(file);
            EXPECT_EQ(*file, expected) << describe(*file);
        }
    }
    // A byte that is not UTF-8 far past the first piece still fails the read.
    test::write_bytes(test::log_path(folder.path()), written(true, entries.size()) + "\xC0\n");
    EXPECT_FALSE(verify_evidence_file(folder.path(), test::MACHINE));
}

TEST(Verification, ReportJsonHasNullOrTheBrokenLine) {
    VerificationReport ok{true, 0, std::string(GENESIS_HASH), std::nullopt};
    // broken is written as null when there is no broken line, not left out.
    EXPECT_EQ(report_to_json(ok).dump(),
              R"({"broken":null,"entries":0,"head_hash":")" + std::string(GENESIS_HASH) + R"(","ok":true})");
    VerificationReport bad{false, 2, "h", BrokenLine{3, "r"}};
    EXPECT_EQ(report_to_json(bad)["broken"].dump(), R"({"line":3,"reason":"r"})");
}

}  // namespace
}  // namespace quillmar::store
