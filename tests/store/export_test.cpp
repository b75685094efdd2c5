/*
 * These tests drive export_evidence_files, which writes a JSON and a CSV file into a target folder
 * under a stem built from the export time. The outputs are compared byte for byte with fixtures,
 * and the tests check how name collisions move both files to a numbered suffix, that concurrent
 * exports never overwrite one another, that a failed rename leaves no final or part file, that
 * part files are only created new, and how single CSV cells are quoted and guarded. A test rename
 * hook is installed through testing::set_export_rename and must be cleared afterwards.
 */
#include "store/export.hpp"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "store/flag.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

using test::at_ms;

// Sorted, so comparisons do not depend on directory order.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case writes a log fixture when it is not empty, exports at one fixed time, and checks the
// names, the event count, both files' bytes, and that the summary's verification report equals the
// one embedded in the JSON.
TEST(Export, FilesMatchTheOracleByteForByte) {
    const Json cases = test::fixture_json("export_cases.json");
    const auto when = at_ms(cases["exported_at_ms"]);
    const std::string stem = cases["stem"];
    for (const auto& c : cases["exports"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        test::TempFolder folder;
        const auto data = folder.path() / "data";
        const auto target = folder.path() / "Downloads";
        const std::string log = test::fixture(c["log"]);
        if (!log.empty()) test::write_bytes(test::log_path(data), log);

        auto summary = export_evidence_files(data, test::MACHINE, target, when);
        ASSERT_TRUE(summary) << summary.error().alternate();
        EXPECT_EQ(summary->json, target / (stem + ".json"));
        EXPECT_EQ(summary->csv, target / (stem + ".csv"));
        EXPECT_EQ(summary->events, c["events"].get<std::uint64_t>());
        const std::string document = test::read_bytes(summary->json);
        EXPECT_EQ(document, test::fixture(c["json"]));
        EXPECT_EQ(test::read_bytes(summary->csv), test::fixture(c["csv"]));
        EXPECT_EQ(report_to_json(summary->verification), Json::parse(document)["verification"]);
        // Only the two final files remain, so no part file is left behind.
        EXPECT_EQ(names_in(target), (std::vector<std::string>{stem + ".csv", stem + ".json"}));
    }
}

// Two exports with the same time and target: the second takes the -2 suffix for both its JSON and
// CSV files.
TEST(Export, SecondExportInTheSameMillisecondTakesTheNextNames) {
    test::TempFolder folder;
    const auto target = folder.path() / "out";
    const auto when = at_ms(1797072645123);
    const std::string stem = "quillmar-flagged-events-20261212-105045123Z";
    auto first = export_evidence_files(folder.path(), test::MACHINE, target, when);
    auto second = export_evidence_files(folder.path(), test::MACHINE, target, when);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->json.filename(), stem + ".json");
    EXPECT_EQ(second->json.filename(), stem + "-2.json");
    EXPECT_EQ(second->csv.filename(), stem + "-2.csv");

    // A lone CSV of a name makes the JSON of that name taken too.
    test::TempFolder other;
    // Only the CSV exists under the plain stem, yet the pair name counts as taken, so the export
    // moves to -2 and leaves the CSV untouched.
    test::write_bytes(other.path() / (stem + ".csv"), "kept");
    auto third = export_evidence_files(folder.path(), test::MACHINE, other.path(), when);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->json.filename(), stem + "-2.json");
    EXPECT_EQ(test::read_bytes(other.path() / (stem + ".csv")), "kept");
}

// Twelve threads export at the same millisecond into one folder; all must succeed with distinct
// names, leaving exactly two files each.
TEST(Export, ExportsRunningAtOnceNeverReplaceEachOther) {
    test::TempFolder folder;
    ASSERT_TRUE(append_flag(folder.path(), test::MACHINE, test::make_event(1), at_ms(1)));
    const auto target = folder.path() / "out";
    const auto when = at_ms(1797072645123);
    constexpr int EXPORTS = 12;
    std::vector<std::optional<ExportSummary>> results(EXPORTS);
    std::vector<std::thread> threads;
    for (int i = 0; i < EXPORTS; ++i) {
        // Each thread writes only its own slot, so the results vector needs no lock.
        threads.emplace_back([&, i] {
            auto summary = export_evidence_files(folder.path(), test::MACHINE, target, when);
            if (summary) results[i] = *summary;
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> json_names;
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        json_names.insert(r->json.filename());
        auto doc = Json::parse(test::read_bytes(r->json));
        EXPECT_EQ(doc["events"].size(), 1u);
    }
    EXPECT_EQ(json_names.size(), static_cast<std::size_t>(EXPORTS));
    EXPECT_EQ(names_in(target).size(), static_cast<std::size_t>(2 * EXPORTS)) << "no part file is left";
}

TEST(Export, FailedRenameLeavesNeitherFinalFile) {
    struct Case {
        const char* name;
        const char* failing_suffix;
    };
    for (const Case c : {Case{"json rename", ".json"}, Case{"csv rename", ".csv"}}) {
        test::TempFolder folder;
        const auto target = folder.path() / "out";
        // The hook fails with EACCES only for renames onto the chosen suffix and performs real
        // renames otherwise, so either rename can be made to fail on its own.
        testing::set_export_rename([&](const std::filesystem::path& from, const std::filesystem::path& to) {
            if (to.extension() == c.failing_suffix) return EACCES;
            std::filesystem::rename(from, to);
            return 0;
        });
        auto summary = export_evidence_files(folder.path(), test::MACHINE, target, at_ms(5));
        // Cleared before any ASSERT can return early, so the hook never leaks into later tests.
        testing::set_export_rename(std::nullopt);
        ASSERT_FALSE(summary) << c.name;
        // The message must start with the target folder and the export file stem.
        EXPECT_EQ(summary.error().message.rfind("Failed to write " + target.string() + "/quillmar-flagged-events-", 0),
                  0u)
            << c.name;
        EXPECT_TRUE(names_in(target).empty()) << c.name;
    }
}

TEST(Export, PartFilesAreOnlyEverCreatedNew) {
    test::TempFolder folder;
    const auto final_path = folder.path() / "x.json";
    // The part file sits next to the final path with ".part" appended.
    auto part = write_part_file(final_path, "abc");
    ASSERT_TRUE(part);
    EXPECT_EQ(*part, folder.path() / "x.json.part");
    EXPECT_EQ(test::read_bytes(*part), "abc");
    // A second write to the same part path fails instead of overwriting, and the first content
    // survives.
    auto again = write_part_file(final_path, "def");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Failed to create " + part->string());
    EXPECT_EQ(test::read_bytes(*part), "abc");
}

TEST(Export, TargetFolderThatCannotBeMadeFails) {
    test::TempFolder folder;
    test::write_bytes(folder.path() / "file", "x");
    // A regular file standing where a folder is needed makes creating the target folder fail, and
    // the message names the full target path.
    auto summary = export_evidence_files(folder.path(), test::MACHINE, folder.path() / "file" / "sub", at_ms(5));
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message, "Failed to create " + (folder.path() / "file" / "sub").string());
}

// Every cell is quoted and inner quotes doubled; absent, null and empty give an empty quoted cell;
// text or numbers starting with =, +, -, @, tab or carriage return get a leading apostrophe;
// objects are written as compact JSON with sorted keys.
TEST(Export, CsvCellsAreQuotedAndGuardedAgainstFormulas) {
    struct Case {
        std::optional<Json> value;
        std::string cell;
    };
    const Case cases[] = {
        {std::nullopt, "\"\""},
        {Json(nullptr), "\"\""},
        {Json(""), "\"\""},
        {Json("plain"), "\"plain\""},
        {Json("=SUM(A1)"), "\"'=SUM(A1)\""},
        {Json("+1"), "\"'+1\""},
        {Json("-1"), "\"'-1\""},
        {Json("@x"), "\"'@x\""},
        {Json("\tx"), "\"'\tx\""},
        {Json("\rx"), "\"'\rx\""},
        {Json("a \"quote\""), "\"a \"\"quote\"\"\""},
        {Json("two\nlines"), "\"two\nlines\""},
        {Json(4624), "\"4624\""},
        {Json(-5), "\"'-5\""},
        {Json(true), "\"true\""},
        {Json::parse(R"({"b":1,"a":"x"})"), "\"{\"\"a\"\":\"\"x\"\",\"\"b\"\":1}\""},
    };
    for (const auto& c : cases) {
        // An absent value is passed as a null pointer.
        EXPECT_EQ(csv_cell(c.value ? &*c.value : nullptr), c.cell) << (c.value ? c.value->dump() : "absent");
    }
}

}  // namespace
}  // namespace quillmar::store
