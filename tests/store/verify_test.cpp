#include "store/verify.hpp"

#include <gtest/gtest.h>

#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

VerificationReport report_from(const Json& j) {
    VerificationReport r;
    r.ok = j["ok"];
    r.entries = j["entries"];
    r.head_hash = j["head_hash"];
    if (!j["broken"].is_null()) r.broken = BrokenLine{j["broken"]["line"], j["broken"]["reason"]};
    return r;
}

std::string describe(const VerificationReport& r) { return report_to_json(r).dump(); }

TEST(Verification, ChainAndFileReportsMatchTheOracleForEveryTamperedLog) {
    test::TempFolder folder;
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
    const VerificationReport empty{true, 0, std::string(GENESIS_HASH), std::nullopt};
    auto missing = verify_evidence_file(folder.path(), test::MACHINE);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, empty);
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
    EXPECT_EQ(report.error().alternate(), report.error().message + ": stream did not contain valid UTF-8");
}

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

TEST(Verification, ReportJsonHasNullOrTheBrokenLine) {
    VerificationReport ok{true, 0, std::string(GENESIS_HASH), std::nullopt};
    EXPECT_EQ(report_to_json(ok).dump(),
              R"({"broken":null,"entries":0,"head_hash":")" + std::string(GENESIS_HASH) + R"(","ok":true})");
    VerificationReport bad{false, 2, "h", BrokenLine{3, "r"}};
    EXPECT_EQ(report_to_json(bad)["broken"].dump(), R"({"line":3,"reason":"r"})");
}

}  // namespace
}  // namespace quillmar::store
