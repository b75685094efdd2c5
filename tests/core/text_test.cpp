/*
 * Tests the UTF-8 helpers: decoding one code point at a time, validation, lossy conversion with
 * two replacement policies, encoding, and the white-space check. Decoding and validation share one
 * table of cases, so each input must give the same verdict from both.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text = quillmar::text;

namespace {

// The code points decoding gives, one per step.
std::vector<char32_t> decode_all(std::string_view bytes) {
    std::vector<char32_t> out;
    // Each step advances by the length decode_utf8 returns, which must be at least 1 for the loop
    // to end.
    for (std::size_t i = 0; i < bytes.size();) {
        auto [cp, len] = text::decode_utf8(bytes, i);
        out.push_back(cp);
        i += len;
    }
    return out;
}

}  // namespace

TEST(Utf8Text, DecodesAndValidatesAlike) {
    struct Case {
        std::string bytes;
        std::vector<char32_t> decoded;
        bool valid;
    };
    // An invalid sequence gives one U+FFFD for each of its bytes, as the overlong, surrogate and
    // cut-short cases count.
    const std::vector<Case> cases = {
        {"", {}, true},
        {"abc", {'a', 'b', 'c'}, true},
        {"\xC2\x80\xDF\xBF", {0x80, 0x7FF}, true},
        {"\xE0\xA0\x80\xEF\xBF\xBD", {0x800, 0xFFFD}, true},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}, true},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}, false},                  // overlong
        {"\xE0\x9F\xBF", {0xFFFD, 0xFFFD, 0xFFFD}, false},      // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, false},      // surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, false},  // above U+10FFFF
        {"abcdefgh\xE2\x82", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFFFD, 0xFFFD}, false},
        {"\x80x", {0xFFFD, 'x'}, false},
        {"\xF5\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decode_all(c.bytes), c.decoded);
        EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(Utf8Text, LossyTextReplacesAsAsked) {
    // A cut-short three-byte sequence: two bytes, or one maximal subpart.
    EXPECT_EQ(text::lossy_utf8("a\xE2\x82" "b\xC3\xA9"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xC3\xA9");
    EXPECT_EQ(text::lossy_utf8("a\xE2\x82" "b\xC3\xA9", text::Utf8Errors::MaximalSubpart), "a\xEF\xBF\xBD" "b\xC3\xA9");
    EXPECT_EQ(text::lossy_utf8(""), "");
}

TEST(Utf8Text, AppendsEachLengthOfSequence) {
    std::string out;
    // The values sit at each boundary where the encoded length grows, from one byte up to four.
    for (char32_t c : std::u32string_view(U"\x7F\x80\x7FF\x800\xFFFF\x10000\x10FFFF")) text::append_utf8(out, c);
    EXPECT_EQ(out, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
}

TEST(Utf8Text, WhiteSpaceIsTheUnicodeProperty) {
    // These have the Unicode White_Space property. The second list does not, though some of its
    // characters look blank.
    const std::u32string_view spaces = U"\x09\x0D\x20\x85\xA0\x1680\x2000\x200A\x2028\x2029\x202F\x205F\x3000";
    for (char32_t c : spaces) {
        EXPECT_TRUE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : std::u32string_view(U"\x08\x0E\x1F\x200B\x180E\xFEFF\x3001")) {
        EXPECT_FALSE(text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}
