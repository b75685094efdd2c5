// The inventory snapshot: redaction of credentials, exact copies elsewhere,
// key order and the exact 4 MiB limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "read/inventory/snapshot.hpp"

namespace quillmar::read::inventory {
namespace {

using nlohmann::json;

TEST(RedactCredentials, ReplacesOnlyUserColonPasswordAt) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"curl https://bob:s3cret@host.example/x", "curl https://REDACTED@host.example/x"},
        {"a //u:p@h b //v:q@i", "a //REDACTED@h b //REDACTED@i"},
        {"https://bob@host/x", "https://bob@host/x"},                   // user only
        {"https://:pw@host/x", "https://:pw@host/x"},                   // empty user
        {"https://bo b:pw@host/x", "https://bo b:pw@host/x"},           // blank in user
        {"https://bob:p w@host/x", "https://bob:p w@host/x"},           // blank in password
        {"https://bob:p\u00A0w@host", "https://bob:p\u00A0w@host"},     // Unicode white space
        {"https://bob:p\u3000w@host", "https://bob:p\u3000w@host"},
        {"https://bob:pa:ss:wd@host", "https://REDACTED@host"},         // colons in password
        {"http://host:8080/path@x", "http://host:8080/path@x"},         // port and path
        {"///u:p@h", "///REDACTED@h"},                                   // leftmost match wins
        {"//u:p@@h", "//REDACTED@@h"},
        {"//\u00FCser:p\u00E4ss@h", "//REDACTED@h"},                      // non-ASCII kept as characters
        {"no url here", "no url here"},
        {"", ""},
        {"//u:p", "//u:p"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_credentials(c.in), c.out) << c.in;
}

TEST(RedactCredentials, HandlesLongInputWithoutRecursion) {
    std::string text(2'000'000, 'a');
    text.insert(0, "//");
    text += ":b@";
    EXPECT_EQ(redact_credentials(text), "//REDACTED@");
    std::string slashes(1'000'000, '/');
    EXPECT_EQ(redact_credentials(slashes), slashes);
}

TEST(BuildSnapshot, RedactsTheTablesFieldAndCopiesTheRest) {
    const std::string url = "x //u:p@h";
    struct Case {
        const char* table;
        const char* field;  // redacted, or nullptr
    };
    const Case cases[] = {
        {"startup_apps", "command"},
        {"service_info", "binary_path"},
        {"installed_software", "uninstall_string"},
        {"task_info", nullptr},
        {"device_drivers", nullptr},
    };
    for (const auto& c : cases) {
        json row = {{"command", url}, {"binary_path", url}, {"uninstall_string", url}, {"account", url},
                    {"timestamp", "t"}, {"n", 3}};
        std::vector<json> rows{row, json("not an object"), json{{"command", 5}, {"binary_path", nullptr}},
                               json{{"uninstall_string", ""}}};
        auto text = build_snapshot(c.table, "m", "t0", "3.0.1", rows);
        ASSERT_TRUE(text) << c.table;
        json doc = json::parse(*text);
        json want_row = row;
        if (c.field) want_row[c.field] = "x //REDACTED@h";
        EXPECT_EQ(doc["rows"][0], want_row) << c.table;
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(doc["rows"][i], rows[i]) << c.table << i;
    }
}

TEST(BuildSnapshot, WritesSixKeysInOrderAsCompactJson) {
    auto text = build_snapshot("task_info", "0123456789abcdef0123456789abcdef", "2025-03-04T10:15:30+01:00", "3.0.1",
                               std::vector<json>{json{{"path", "\\A\u00E9"}, {"b", nullptr}}});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\"app_version\":\"3.0.1\",\"machine_id\":\"0123456789abcdef0123456789abcdef\","
              "\"rows\":[{\"b\":null,\"path\":\"\\\\A\u00E9\"}],\"table\":\"task_info\","
              "\"taken_at\":\"2025-03-04T10:15:30+01:00\",\"v\":1}");
}

TEST(BuildSnapshot, RefusesUnknownTablesWhateverTheirCase) {
    for (const char* name : {"Task_Info", "tasks", "", "TASK_INFO"}) {
        auto text = build_snapshot(name, "m", "t", "v", {});
        ASSERT_FALSE(text) << name;
        EXPECT_EQ(text.error().message, std::string(name) + " has no snapshot");
    }
}

TEST(BuildSnapshot, AcceptsExactlyFourMebibytes) {
    // Find the padding that makes the document exactly the limit long.
    auto build = [](std::size_t pad) {
        return build_snapshot("device_drivers", "m", "t", "v", std::vector<json>{json{{"p", std::string(pad, 'x')}}});
    };
    auto empty = build(0);
    ASSERT_TRUE(empty);
    std::size_t pad = SNAPSHOT_MAX_BYTES - empty->size();
    auto exact = build(pad);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), SNAPSHOT_MAX_BYTES);
    auto over = build(pad + 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "tooLarge");
}

TEST(BuildSnapshot, MeasuresTheEscapedText) {
    // Quotes are written as two bytes each, so a row of half the limit in
    // quotes goes over it although its string is shorter.
    std::vector<json> rows{json{{"p", std::string(SNAPSHOT_MAX_BYTES / 2, '"')}}};
    auto text = build_snapshot("task_info", "m", "t", "v", rows);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "tooLarge");
}

}  // namespace
}  // namespace quillmar::read::inventory
