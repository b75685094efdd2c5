// Shell link targets: the link variants Windows writes, and links whose
// offsets point anywhere but inside their own LinkInfo block.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "read/inventory/shell_link.hpp"

namespace quillmar::read::inventory {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian writers that grow the vector when the field lies past its end.
void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Appends a NUL-terminated 8-bit string.
void append_ansi(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
// Appends UTF-16 little-endian code units followed by a two-byte NUL.
void append_unicode(Bytes& b, const std::u16string& s) {
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
}

// A LinkInfo block with its strings after the header.
struct LinkInfoLayout {
    std::uint32_t flags = 0x1;  // VolumeIDAndLocalBasePath
    std::string base;
    std::string suffix;
    std::optional<std::u16string> base_unicode;    // present: a 0x24 header
    std::optional<std::u16string> suffix_unicode;

    // Offsets are counted from the start of the block, and LinkInfoSize is written last, once the
    // length is known. For example, ansi_info("C:\\a.exe") gives a 28-byte header, the base at 28,
    // suffix offset 37 naming an empty string, and size 38.
    Bytes build() const {
        bool unicode = base_unicode.has_value() || suffix_unicode.has_value();
        std::uint32_t header = unicode ? 0x24 : 0x1C;
        Bytes b(header, 0);
        put_u32(b, 4, header);
        put_u32(b, 8, flags);
        put_u32(b, 16, static_cast<std::uint32_t>(b.size()));
        append_ansi(b, base);
        put_u32(b, 24, static_cast<std::uint32_t>(b.size()));
        append_ansi(b, suffix);
        if (unicode) {
            // An absent unicode string gets offset 0, which the reader treats as "use the 8-bit
            // string".
            put_u32(b, 28, base_unicode ? static_cast<std::uint32_t>(b.size()) : 0);
            if (base_unicode) append_unicode(b, *base_unicode);
            put_u32(b, 32, suffix_unicode ? static_cast<std::uint32_t>(b.size()) : 0);
            if (suffix_unicode) append_unicode(b, *suffix_unicode);
        }
        put_u32(b, 0, static_cast<std::uint32_t>(b.size()));
        return b;
    }
};

Bytes ansi_info(std::string base, std::string suffix = "", std::uint32_t flags = 0x1) {
    LinkInfoLayout layout;
    layout.flags = flags;
    layout.base = std::move(base);
    layout.suffix = std::move(suffix);
    return layout.build();
}

Bytes unicode_info(std::string base, std::string suffix, std::optional<std::u16string> base_unicode,
                   std::optional<std::u16string> suffix_unicode) {
    LinkInfoLayout layout;
    layout.base = std::move(base);
    layout.suffix = std::move(suffix);
    layout.base_unicode = std::move(base_unicode);
    layout.suffix_unicode = std::move(suffix_unicode);
    return layout.build();
}

// A whole link file: the 76-byte header, an optional item-id list, the LinkInfo.
Bytes link_file(const Bytes& link_info, std::optional<Bytes> id_list = std::nullopt, std::uint32_t extra_flags = 0) {
    // Flag 0x2 announces LinkInfo and 0x1 the item-id list. The list is preceded by its 16-bit
    // size at 76, so LinkInfo begins at 78 plus the list size, or at 76 when there is no list.
    Bytes b(76, 0);
    put_u32(b, 0, 0x4C);
    put_u32(b, 4, 0x00021401);
    put_u32(b, 20, 0x2 | (id_list ? 0x1u : 0u) | extra_flags);
    if (id_list) {
        put_u16(b, 76, static_cast<std::uint16_t>(id_list->size()));
        b.insert(b.end(), id_list->begin(), id_list->end());
    }
    b.insert(b.end(), link_info.begin(), link_info.end());
    // Trailing string data and extra blocks, which the reader must not need.
    b.insert(b.end(), 16, 0xAB);
    return b;
}

// Unicode strings win over the 8-bit ones. A unicode base at offset 0 falls back to the 8-bit base
// while the unicode suffix is still used. A byte that is not valid text becomes U+FFFD. A link
// without a local base path, or with an empty target, has no target.
TEST(ShellLink, ReadsTheTargetOfEachLayout) {
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::string> want;
    };
    Bytes id_list(30, 0x11);
    std::vector<Case> cases{
        {"8-bit base", link_file(ansi_info("C:\\Tools\\app.exe")), "C:\\Tools\\app.exe"},
        {"8-bit base and suffix", link_file(ansi_info("C:\\Tools\\", "app.exe")),
         "C:\\Tools\\app.exe"},
        {"after an item-id list", link_file(ansi_info("D:\\x.exe"), id_list), "D:\\x.exe"},
        {"unicode base and suffix",
         link_file(unicode_info("C:\\PR~1\\", "a.exe", u"C:\\Pr\u00F3gram\\", u"\u00E4pp.exe")),
         "C:\\Pr\u00F3gram\\\u00E4pp.exe"},
        {"unicode offset 0 falls back to 8-bit",
         link_file(unicode_info("C:\\Old\\", "o.exe", std::nullopt, u"n.exe")),
         "C:\\Old\\n.exe"},
        {"invalid 8-bit text is replaced", link_file(ansi_info("C:\\\xFF.exe")),
         "C:\\\xEF\xBF\xBD.exe"},
        {"network target (no local base path)", link_file(ansi_info("C:\\a.exe", "", 0x2)),
         std::nullopt},
        {"empty target", link_file(ansi_info("")), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_link_target(c.file), c.want) << c.name;
}

// Breaking the header size, the class id or the LinkInfo flag each gives nothing, and so does a
// buffer too short for the header.
TEST(ShellLink, RefusesHeadersThatAreNotALinkWithLinkInfo) {
    Bytes good = link_file(ansi_info("C:\\a.exe"));
    ASSERT_EQ(parse_link_target(good), "C:\\a.exe");
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    for (const auto& c : {Case{"header size", 0, 0x4D}, Case{"class id", 4, 0x00021402}, Case{"no LinkInfo flag", 20, 0x1}}) {
        Bytes b = good;
        put_u32(b, c.at, c.value);
        EXPECT_EQ(parse_link_target(b), std::nullopt) << c.name;
    }
    EXPECT_EQ(parse_link_target(Bytes(23, 0)), std::nullopt);
}

// Without an item-id list, LinkInfo starts at 76, so start + field addresses a LinkInfo field.
TEST(ShellLink, OffsetsOutsideLinkInfoGiveNothing) {
    Bytes info = ansi_info("C:\\a.exe");
    const std::size_t start = 76;
    struct Case {
        const char* name;
        std::size_t field;  // offset inside LinkInfo
        std::uint32_t value;
    };
    // A size of 24 is below the 28-byte header, so fields read through it would fall outside the
    // block.
    std::vector<Case> cases{
        {"LinkInfoSize beyond the file", 0, 0xFFFFFFF0u},
        {"LinkInfoSize below 12", 0, 11},
        {"LinkInfoSize cuts the 8-bit header", 0, 24},
        {"base offset past LinkInfo", 16, 0x7FFFFFFFu},
        {"base offset at the largest value", 16, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        Bytes file = link_file(info);
        put_u32(file, start + c.field, c.value);
        EXPECT_EQ(parse_link_target(file), std::nullopt) << c.name;
    }

    // A base string whose NUL lies only beyond LinkInfo is no string.
    Bytes file = link_file(info);
    // For the 38-byte block, size 36 ends just before the base's NUL at offset 36, leaving the
    // base unterminated inside LinkInfo.
    put_u32(file, start, static_cast<std::uint32_t>(info.size() - 2));
    EXPECT_EQ(parse_link_target(file), std::nullopt);

    // A suffix that cannot be read counts as empty.
    Bytes with_suffix = link_file(ansi_info("C:\\Tools\\", "a.exe"));
    ASSERT_EQ(parse_link_target(with_suffix), "C:\\Tools\\a.exe");
    // The base is kept and the suffix is read as empty.
    put_u32(with_suffix, start + 24, 0xFFFFFFFFu);
    EXPECT_EQ(parse_link_target(with_suffix), "C:\\Tools\\");

    // An item-id list longer than the file.
    Bytes with_list = link_file(info, Bytes(8, 0));
    // A list size of 0xFFFF puts LinkInfo past the end of the file.
    put_u16(with_list, 76, 0xFFFF);
    EXPECT_EQ(parse_link_target(with_list), std::nullopt);

    // Unicode offsets past LinkInfo: no base is no target, no suffix is an empty one.
    Bytes unicode = link_file(unicode_info("C:\\a", "", u"C:\\b\\", u"c.exe"));
    ASSERT_EQ(parse_link_target(unicode), "C:\\b\\c.exe");
    Bytes no_base = unicode;
    put_u32(no_base, start + 28, 0xFFFFFFFFu);
    EXPECT_EQ(parse_link_target(no_base), std::nullopt);
    Bytes no_suffix = unicode;
    put_u32(no_suffix, start + 32, 0xFFFFFFFFu);
    EXPECT_EQ(parse_link_target(no_suffix), "C:\\b\\");
}

// Tries truncation at every length, then random corruption, and expects no read beyond the given
// bytes.
TEST(ShellLink, NeverReadsOutsideTheBytesWhateverTheyHold) {
    Bytes valid = link_file(unicode_info("C:\\Tools\\", "a.exe", u"C:\\T\\", u"b.exe"),
                            Bytes(6, 0x22));
    ASSERT_EQ(parse_link_target(valid), "C:\\T\\b.exe");
    // Every prefix that cuts the LinkInfo block gives nothing; the sanitizer
    // build turns any read past the end into a failure.
    const std::size_t info_end = valid.size() - 16;
    // The trailing 16 bytes are not part of LinkInfo, so every prefix that keeps the whole block
    // must still give the full target.
    for (std::size_t n = 0; n <= valid.size(); ++n) {
        Bytes prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        // Makes capacity equal to size, so any read past the end leaves the allocation.
        prefix.shrink_to_fit();
        auto got = parse_link_target(prefix);
        if (n < info_end) {
            EXPECT_EQ(got, std::nullopt) << n;
        } else {
            EXPECT_EQ(got, "C:\\T\\b.exe") << n;
        }
    }
    // A fixed seed, so every run tries the same 5000 corruptions.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        Bytes b = valid;
        for (int flips = 0; flips < 4; ++flips) {
            // Four random byte overwrites, then a random cut, possibly down to zero bytes; the
            // only check is that a target, when one is found, is not empty.
            b[random() % b.size()] = static_cast<std::uint8_t>(random());
        }
        b.resize(random() % (b.size() + 1));
        b.shrink_to_fit();
        auto got = parse_link_target(b);
        if (got) {
            EXPECT_FALSE(got->empty());
        }
    }
}

}  // namespace
}  // namespace quillmar::read::inventory
