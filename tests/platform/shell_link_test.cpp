// The shell links of the demo machine carry their targets where the shell
// puts them: in LinkInfo, after the header and the item id list.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/shell_link.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

// Copies four bytes starting at offset `at` into an integer, in the machine's own byte order.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Builds the same target in both LinkInfo forms; only the unicode form adds a wide copy of the
// path and a longer LinkInfo header.
TEST(ShellLinkBuilder, PutsTheTargetInLinkInfoInEitherForm) {
    for (bool unicode : {false, true}) {
        sim::ShellLinkSpec spec;
        spec.local_path = u"C:\\Program Files\\App\\app.exe";
        spec.unicode_link_info = unicode;
        spec.arguments = u"--tray";
        const auto b = sim::build_shell_link(spec);
        ASSERT_GE(b.size(), 78u);
        EXPECT_EQ(u32(b, 0), 0x4Cu);
        EXPECT_EQ(u32(b, 4), 0x00021401u);
        const std::uint32_t flags = u32(b, 20);
        EXPECT_EQ(flags & 0x3u, 0x3u);  // HasLinkTargetIDList | HasLinkInfo
        // LinkInfo starts after three things: the 76-byte header, the two-byte id-list size stored
        // at offset 76, and the id list of that size. So it begins at 78 plus the list size.
        const std::size_t li = 78 + u16(b, 76);
        const std::uint32_t size = u32(b, li);
        ASSERT_LE(li + size, b.size());
        EXPECT_EQ(u32(b, li + 8) & 1u, 1u);  // VolumeIDAndLocalBasePath
        // Offsets inside LinkInfo count from its own start, so the ANSI local base path sits at li
        // plus the stored offset and ends at its NUL.
        const std::size_t base = li + u32(b, li + 16);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + base)), "C:\\Program Files\\App\\app.exe");
        // The LinkInfo header size tells the two forms apart: 0x24 when the unicode offsets
        // follow, 0x1C without them.
        EXPECT_EQ(u32(b, li + 4), unicode ? 0x24u : 0x1Cu);
        if (unicode) {
            const std::size_t wide = li + u32(b, li + 28);
            std::u16string path;
            // Reads UTF-16 units until a zero unit.
            for (std::size_t at = wide; u16(b, at) != 0; at += 2) path.push_back(static_cast<char16_t>(u16(b, at)));
            EXPECT_EQ(path, spec.local_path);
        }
        EXPECT_EQ(u32(b, b.size() - 4), 0u);  // terminal block
    }
}

TEST(ShellLinkBuilder, ANetworkTargetHasNoLocalBasePath) {
    sim::ShellLinkSpec spec;
    spec.net_share = u"\\\\FILESRV01\\tools";
    spec.net_suffix = u"launcher.exe";
    const auto b = sim::build_shell_link(spec);
    const std::size_t li = 78 + u16(b, 76);
    // Only the network bit is set, not the local base path bit tested above.
    EXPECT_EQ(u32(b, li + 8), 0x2u);
    // The network block's own offsets count from its start, so the share name sits at net plus the
    // offset stored at net + 8.
    const std::size_t net = li + u32(b, li + 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + net + u32(b, net + 8))), "\\\\FILESRV01\\tools");
}

}  // namespace
}  // namespace quillmar::platform
