/*
 * Tests the store's JSON layer: a canonical writer and its digest, a checker that recognises
 * canonical objects, and a strict reader that refuses byte-order marks, duplicate keys, trailing
 * input and excess depth. They also cover splitting an object into raw members, UTF-8 and
 * blank-text checks, and a pretty printer. Several tests tie the parts together. Whatever the
 * checker accepts must come back unchanged through the reader and the writer. The checker must
 * also accept exactly what the reader accepts once duplicate keys are allowed.
 */
#include "store/json.hpp"

#include <gtest/gtest.h>

#include "store/evidence.hpp"
#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

// Each fixture case gives an input text, its expected canonical bytes and the hex SHA-256 of those
// bytes; SCOPED_TRACE labels any failure with the case name.
TEST(CanonicalJson, MatchesTheOracleByteForByte) {
    for (const auto& c : test::fixture_json("canonical.json")) {
        SCOPED_TRACE(c["name"].get<std::string>());
        auto value = parse_json(c["input"].get<std::string>());
        // ASSERT ends the whole test before *value is dereferenced if any fixture input fails to
        // parse.
        ASSERT_TRUE(value);
        EXPECT_EQ(canonical_json(*value), c["canonical"].get<std::string>());
        EXPECT_EQ(canonical_digest(*value), c["sha256"].get<std::string>());
    }
}

TEST(CanonicalJson, SortsKeysItselfWhateverOrderTheObjectHolds) {
    // An ordered object keeps insertion order; the writer must not rely on it.
    nlohmann::ordered_json ordered;
    ordered["b"] = 1;
    ordered["a"] = 2;
    ordered["B"] = 3;
    Json value = Json::parse(ordered.dump());
    // Keys are expected in byte order, so upper-case "B" comes before "a" and "b"; the insertion
    // order b, a, B must not leak into the output.
    EXPECT_EQ(canonical_json(value), R"({"B":3,"a":2,"b":1})");
    // write_canonical_json appends to the string it is given instead of replacing it, and writes
    // empty containers as {} and [].
    std::string out = "prefix:";
    write_canonical_json(Json::array({Json::object(), Json::array()}), out);
    EXPECT_EQ(out, "prefix:[{},[]]");
}

TEST(CanonicalObject, RecognisesExactlyWhatTheWriterWrites) {
    // The object plus 127 arrays makes 128 levels, which the checker accepts; one more level must
    // be refused.
    const std::string deep_ok = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
    const std::string deep_bad = "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}";
    struct Case {
        const char* name;
        std::string text;
        bool canonical;
    };
    // Accepted texts are ones the writer could produce. 9999999999999999999 still fits an unsigned
    // 64-bit integer and -999999999999999999 a signed one, while 99999999999999999999 fits
    // neither. Each refused text differs from canonical form in one detail: spacing, key order, a
    // repeated key, a needless escape, a non-integer number, depth, a mark or a cut-off end.
    const Case cases[] = {
        {"empty object", "{}", true},
        {"written by the writer", canonical_json(Json::parse(R"({"b":[1,-2,true,null,{"y":"\u0001\n\"\\é/","x":{}}],"a":"","B":0})")), true},
        {"largest plain integers", R"({"a":9999999999999999999,"b":-999999999999999999})", true},
        {"deepest nesting", deep_ok, true},
        {"white space", R"({"a": 1})", false},
        {"white space after", "{\"a\":1} ", false},
        {"keys out of order", R"({"b":1,"a":2})", false},
        {"key twice", R"({"a":1,"a":1})", false},
        {"nested keys out of order", R"({"a":{"d":1,"c":2}})", false},
        {"escaped key", R"({"\u0061":1})", false},
        {"escaped slash", R"({"a":"\/"})", false},
        {"escaped letter", R"({"a":"\u00e9"})", false},
        {"upper-case hex", R"({"a":"\u001F"})", false},
        {"long form of a short escape", R"({"a":"\u000a"})", false},
        {"fraction", R"({"a":1.0})", false},
        {"exponent", R"({"a":1e2})", false},
        {"negative zero", R"({"a":-0})", false},
        {"leading zero", R"({"a":01})", false},
        {"more digits than 64 bits hold", R"({"a":99999999999999999999})", false},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"too deep", deep_bad, false},
        {"not an object", "[1]", false},
        {"control character", "{\"a\":\"\t\"}", false},
        {"cut short", R"({"a":"b)", false},
    };
    // One vector is reused for every call; the size check after the last call shows it then holds
    // only that object's members.
    std::vector<CanonicalMember> members;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonical_object(c.text, members), c.canonical);
        // The point of the check: what it accepts is its own canonical form.
        if (c.canonical) EXPECT_EQ(canonical_json(*parse_json(c.text)), c.text);
    }
    // Each member exposes its decoded key, its value text as written, and the whole key:value
    // text.
    ASSERT_TRUE(canonical_object(R"({"a":{"x":1},"b":"t"})", members));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].key, "a");
    EXPECT_EQ(members[0].value, R"({"x":1})");
    EXPECT_EQ(members[1].member, R"("b":"t")");
}

TEST(StrictReader, RefusesWhatIsNotExactlyOneJsonValue) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // Without an enclosing object, 128 bare arrays are the deepest the reader takes and 129 are
    // refused.
    const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
    const std::string deep_bad = std::string(129, '[') + std::string(129, ']');
    const Case cases[] = {
        {"object", R"({"a":1})", true},
        {"json white space around", " \t\r\n{\"a\":1}\n ", true},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", false},
        {"duplicate key", R"({"a":1,"a":2})", false},
        {"duplicate key nested", R"({"x":{"a":1,"a":1}})", false},
        {"same key in two objects", R"([{"a":1},{"a":1}])", true},
        {"trailing value", R"({"a":1} {"b":2})", false},
        {"trailing garbage", "{\"a\":1}x", false},
        {"unicode space after", "{\"a\":1}\xE3\x80\x80", false},
        {"invalid utf-8 in string", "\"\xFF\"", false},
        {"lone surrogate escape", R"("\ud800")", false},
        {"cut short", R"({"a":)", false},
        {"empty", "", false},
        {"number", "5", true},
        {"nan", "NaN", false},
        {"huge exponent", "1e400", false},
        {"128 levels", deep_ok, true},
        {"129 levels", deep_bad, false},
        {"comment", "/* c */ 1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_json(c.text).has_value(), c.readable) << c.name;
        // The checker takes what the reader takes when keys named twice are allowed.
        if (is_utf8(c.text)) {
            EXPECT_EQ(is_json_utf8(c.text), parse_json_utf8(c.text, false).has_value()) << c.name;
        }
    }
}

TEST(StrictReader, AgreesWithNlohmannOnGrammarAndValues) {
    // Outside the strict rules (mark, duplicates, depth) the reader must take
    // exactly what a standard parser takes, and read the same values.
    const char* texts[] = {
        "0", "-0", "0.0", "-0.0", "1E5", "1e+5", "1e-5", "1e-400", "-1e-400", "1.7976931348623157e308",
        "1.7976931348623157e309", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "01", "1.", ".5", "-", "+1",
        "1e", "1e+", "-a", "\"\\u00e9\\u00E9\"", "\"\\uD83D\\uDE00\"", "\"\\uDE00\"", "\"\\uD83D\"",
        "\"\\uD83Dx\"", "\"\\x\"", "\"a\tb\"", "\"\\/\\b\\f\\n\\r\\t\"", "[1,]", "{\"a\":1,}", "[", "]", "{\"a\" 1}",
        "tru", "nulll", "  [ ] ", "[1 2]", "{\"a\":[true,false,null]}", "\"\\u0000\"", "{,}", "{\"a\"}", "\"",
        "[-]", "[1e5,2.5E-3,-7]", "{\"\":\"\"}", "\"caf\xC3\xA9\"",
    };
    // With a null callback and exceptions off, nlohmann returns a discarded value on a parse error
    // instead of throwing; that is what acceptance is compared against.
    for (const char* text : texts) {
        auto ours = parse_json(text);
        auto theirs = Json::parse(text, nullptr, false);
        ASSERT_EQ(ours.has_value(), !theirs.is_discarded()) << text;
        // None of these texts has a mark, a repeated key or excess depth, so the checker must
        // agree with the reader on every one.
        EXPECT_EQ(is_json_utf8(text), ours.has_value()) << text;
        if (ours) {
            // The types are compared as well as the values because nlohmann treats an integer and
            // a double of equal value as equal, so "0.0" read as an integer would otherwise pass.
            EXPECT_EQ(ours->type(), theirs.type()) << text;
            EXPECT_EQ(*ours, theirs) << text;
        }
    }
}

// is_json_uint matches only a non-negative integer equal to the given number; 2.0, "2" and -2 all
// fail.
TEST(StrictReader, KeepsIntegersApartFromDoublesAndCanAllowDuplicates) {
    EXPECT_TRUE(is_json_uint(*parse_json("2"), 2));
    EXPECT_FALSE(is_json_uint(*parse_json("2.0"), 2));
    EXPECT_FALSE(is_json_uint(*parse_json("\"2\""), 2));
    EXPECT_FALSE(is_json_uint(*parse_json("-2"), 2));
    // 18446744073709551615 is the largest unsigned 64-bit value and stays an integer; one more is
    // read as a double.
    EXPECT_TRUE(parse_json("18446744073709551615")->is_number_unsigned());
    EXPECT_TRUE(parse_json("18446744073709551616")->is_number_float());
    // Passing false lets a repeated key through, and the last value for that key wins.
    auto last_wins = parse_json(R"({"a":1,"a":2})", false);
    ASSERT_TRUE(last_wins);
    EXPECT_EQ((*last_wins)["a"], 2);
}

TEST(StrictReader, ObjectMembersReadKeysDecodedAndValuesAsWritten) {
    std::vector<JsonMember> members;
    const std::string text = " { \"op\" : \"flag\" ,\"\\u0069d\":\"a\\\"b\",\"event\":{\"x\":[1,{\"y\":\"]}\"}]} , "
                             "\"n\":-1.5e3,\"t\":true,\"id\":null,\"e\":[],\"s\":\"\"}\t";
    ASSERT_TRUE(is_json_utf8(text));
    ASSERT_TRUE(object_members(text, members));
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& m : members) seen.emplace_back(m.key, std::string(m.value));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"op", "\"flag\""}, {"id", "\"a\\\"b\""}, {"event", "{\"x\":[1,{\"y\":\"]}\"}]}"}, {"n", "-1.5e3"},
        {"t", "true"}, {"id", "null"}, {"e", "[]"}, {"s", "\"\""},
    };
    EXPECT_EQ(seen, expected);
    // json_string_text decodes a value slice only if it is a JSON string; null and object slices
    // give nullopt.
    EXPECT_EQ(json_string_text(members[1].value), "a\"b");
    EXPECT_EQ(json_string_text(members[7].value), "");
    EXPECT_EQ(json_string_text(members[5].value), std::nullopt);
    EXPECT_EQ(json_string_text(members[2].value), std::nullopt);

    // An empty object yields no members and clears what the previous call left. Any top-level
    // value that is not an object is refused, including a string holding braces.
    EXPECT_TRUE(object_members("{}", members));
    EXPECT_TRUE(members.empty());
    for (const char* other : {"[1]", "\"{}\"", " 5 ", "null"}) EXPECT_FALSE(object_members(other, members)) << other;
}

TEST(Text, UnicodeBlankAndUtf8Checks) {
    // The empty string counts as blank. So do ASCII spaces, including vertical tab and form feed,
    // and Unicode spaces.
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\x0B\x0C\r"));
    EXPECT_TRUE(is_blank("\xC2\x85\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));  // U+0085 U+00A0 U+3000 U+2028
    EXPECT_FALSE(is_blank("\xEF\xBB\xBF"));                            // U+FEFF is not white space
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_TRUE(is_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_utf8("abcdefgh\xE2\x82"));  // cut short after the fast path
}

TEST(PrettyJson, IndentsByTwoAndWritesEmptyContainersInline) {
    Json value = Json::parse(R"({"b":[],"a":{},"c":[1,{"y":"\u001f","x":null}]})");
    EXPECT_EQ(pretty_json(value),
              "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    1,\n    {\n      \"x\": null,\n"
              "      \"y\": \"\\u001f\"\n    }\n  ]\n}");
}

}  // namespace
}  // namespace quillmar::store
