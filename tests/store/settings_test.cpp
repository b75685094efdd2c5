/*
 * Tests saving and reading the settings document, settings.json in a data folder.
 * save_settings_text checks the new text against MAX_SETTINGS_BYTES, and checks that it is one
 * JSON value and that this value is an object. A rejected text leaves the disk untouched, and an
 * accepted one is stored byte for byte. If the file being replaced is not a JSON object, its old
 * bytes are first copied to a settings.corrupt- file named for the save time, and a warning is
 * logged. A failed copy is only logged and the save goes on. read_settings_text answers nothing,
 * the text, or an error.
 */
#include "store/settings.hpp"

#include <gtest/gtest.h>

#include "logger.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

using logger::CaptureLog;
using logger::Level;

// Keeps names that begin with settings.corrupt-; rfind from position 0 can match only at the
// start.
std::vector<std::string> corrupt_copies(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename();
        if (name.rfind("settings.corrupt-", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(Settings, RejectedDocumentsNeverTouchTheDisk) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The 6 bytes of {"k":", then MAX_SETTINGS_BYTES - 7 x's, then 2 closing bytes make one byte
    // over the limit: 1048577 against 1048576.
    const std::string big = "{\"k\":\"" + std::string(MAX_SETTINGS_BYTES - 7, 'x') + "\"}";
    const Case cases[] = {
        {big, "Settings are 1048577 bytes; the limit is 1048576"},
        {"", "Settings are not valid JSON"},
        {"{\"a\":", "Settings are not valid JSON"},
        {"\xEF\xBB\xBF{}", "Settings are not valid JSON"},
        {"{} {}", "Settings are not valid JSON"},
        {"[]", "Settings must be a JSON object"},
        {"null", "Settings must be a JSON object"},
        {"\"text\"", "Settings must be a JSON object"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder whose old settings.json must keep its bytes and gain no
        // copy.
        test::TempFolder folder;
        test::write_bytes(folder.path() / "settings.json", "old");
        auto saved = save_settings_text(folder.path(), c.text);
        ASSERT_FALSE(saved) << c.message;
        EXPECT_EQ(saved.error().message, c.message);
        EXPECT_EQ(test::read_bytes(folder.path() / "settings.json"), "old");
        EXPECT_TRUE(corrupt_copies(folder.path()).empty());
    }
}

TEST(Settings, StoresTheDocumentExactlyAsSent) {
    test::TempFolder folder;
    // Here 6 + (MAX_SETTINGS_BYTES - 8) + 2 equals the limit exactly, so a document at the limit
    // is accepted.
    const std::string exact = "{\"k\":\"" + std::string(MAX_SETTINGS_BYTES - 8, 'x') + "\"}";
    ASSERT_EQ(exact.size(), MAX_SETTINGS_BYTES);
    // White space and CRLF around the object are stored, not trimmed. No warning is expected: the
    // file replaced is either absent or the previous, valid object.
    for (const std::string& text : {std::string(" \n{ \"theme\" : \"dark\" }\r\n "), exact}) {
        CaptureLog log(Level::Warn);
        ASSERT_TRUE(save_settings_text(folder.path(), text));
        EXPECT_EQ(test::read_bytes(folder.path() / "settings.json"), text);
        EXPECT_TRUE(log.records().empty());
        auto read = read_settings_text(folder.path());
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, text);
    }
    EXPECT_TRUE(corrupt_copies(folder.path()).empty());
}

TEST(Settings, DamagedOldFileIsKeptAsACopyBeforeItIsReplaced) {
    const auto when = test::at_ms(test::fixture_json("export_cases.json")["exported_at_ms"]);
    const std::string copy_name = test::fixture_json("export_cases.json")["settings_copy"];
    // A non-object, an empty file, bytes that are not text, and a cut-off object are each copied
    // once, under the name the fixture gives for this save time. The warning names the copy's full
    // path.
    for (const std::string& old : {std::string("[]"), std::string(""), std::string("\xFF\xFE{}"), std::string("{")}) {
        test::TempFolder folder;
        test::write_bytes(folder.path() / "settings.json", old);
        CaptureLog log(Level::Warn);
        ASSERT_TRUE(save_settings_text(folder.path(), "{}", when));
        EXPECT_EQ(corrupt_copies(folder.path()), std::vector<std::string>{copy_name});
        EXPECT_EQ(test::read_bytes(folder.path() / copy_name), old);
        EXPECT_EQ(log.count(Level::Warn, "[Store] settings.json was not a JSON object; kept a copy as " +
                                             (folder.path() / copy_name).string()),
                  1u);
        EXPECT_EQ(test::read_bytes(folder.path() / "settings.json"), "{}");
    }
}

TEST(Settings, FailedCopyIsLoggedAndTheSaveGoesOn) {
    test::TempFolder folder;
    const auto when = test::at_ms(1797072645123);
    test::write_bytes(folder.path() / "settings.json", "[]");
    // A folder of the copy's name makes the copy fail.
    std::filesystem::create_directories(folder.path() / "settings.corrupt-20261212T105045123Z.json");
    CaptureLog log(Level::Warn);
    // The copy fails, yet the save succeeds and the new text is in place.
    ASSERT_TRUE(save_settings_text(folder.path(), "{\"a\":1}", when));
    EXPECT_EQ(log.count(Level::Warn, "[Store] settings.json was not a JSON object and the copy failed: "), 1u);
    EXPECT_EQ(test::read_bytes(folder.path() / "settings.json"), "{\"a\":1}");
}

// A missing file is success with no value. Text that is not JSON still comes back as it is, while
// a byte the read cannot take turns the result into an error.
TEST(Settings, ReadAnswersNothingTextOrAnError) {
    test::TempFolder folder;
    auto missing = read_settings_text(folder.path());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    test::write_bytes(folder.path() / "settings.json", "not json at all");
    auto text = read_settings_text(folder.path());
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, "not json at all");
    test::write_bytes(folder.path() / "settings.json", "\xFF");
    EXPECT_FALSE(read_settings_text(folder.path()));
}

}  // namespace
}  // namespace quillmar::store
