/*
 * Serializes a ShellLinkSpec into the bytes of a shell link file: a fixed header, a one-item
 * target ID list, a LinkInfo block, optional counted strings and a closing zero block. Every
 * number is written little-endian by the put helpers. set32 patches a field after the data it
 * points to has been appended, which is how each size and offset in LinkInfo gets its value.
 * LinkInfo describes either a local path or a network share with a suffix, depending on whether
 * local_path is empty.
 */
#include "platform/sim/shell_link.hpp"

#include "platform/sim/text.hpp"

namespace quillmar::platform::sim {

namespace {

// Low byte first: 0x1234 is written as 0x34, 0x12.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes already present; `at + 3` must lie inside `b`.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
// The shell writes 8-bit strings in the system code page; our paths are ASCII
// or take their 8-bit form as UTF-8.
void put_ansi(std::vector<std::uint8_t>& b, std::u16string_view s) {
    // The UTF-8 bytes, then a single zero byte.
    for (char c : to_utf8(s)) b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
}
void put_unicode(std::vector<std::uint8_t>& b, std::u16string_view s) {
    for (char16_t c : s) put16(b, c);
    put16(b, 0);
}
// StringData: a count of units, then the units, no NUL.
void put_counted(std::vector<std::uint8_t>& b, std::u16string_view s) {
    // The count is in UTF-16 units, not bytes: "app" writes 3, then 6 bytes.
    put16(b, static_cast<std::uint16_t>(s.size()));
    for (char16_t c : s) put16(b, c);
}

// Bits of the header's flags field. build_shell_link always sets the ID-list, LinkInfo and Unicode
// bits, and sets the other two only for non-empty strings.
constexpr std::uint32_t HAS_LINK_TARGET_ID_LIST = 0x1;
constexpr std::uint32_t HAS_LINK_INFO = 0x2;
constexpr std::uint32_t HAS_WORKING_DIR = 0x10;
constexpr std::uint32_t HAS_ARGUMENTS = 0x20;
constexpr std::uint32_t IS_UNICODE = 0x80;

std::vector<std::uint8_t> link_info(const ShellLinkSpec& spec) {
    std::vector<std::uint8_t> li;
    // An empty local_path selects the network form, which reads net_share and net_suffix;
    // unicode_link_info is ignored for network targets.
    const bool local = !spec.local_path.empty();
    const bool unicode = local && spec.unicode_link_info;
    // The header size covers the fields before the data: three 4-byte values plus four offsets
    // make 28 (0x1C), and the two Unicode offsets add 8 for 36 (0x24).
    const std::uint32_t header = unicode ? 0x24 : 0x1C;
    put32(li, 0);  // LinkInfoSize, set below
    put32(li, header);
    put32(li, local ? 0x1 : 0x2);  // VolumeIDAndLocalBasePath or CommonNetworkRelativeLinkAndPathSuffix
    // `fields` is 12, where the offset slots start; each offset counts from the start of LinkInfo,
    // and a slot that is never set stays 0.
    const std::size_t fields = li.size();
    for (int i = 0; i < 4; ++i) put32(li, 0);  // VolumeID, LocalBasePath, CommonNetworkRelativeLink, CommonPathSuffix
    if (unicode) {
        put32(li, 0);  // LocalBasePathOffsetUnicode
        put32(li, 0);  // CommonPathSuffixOffsetUnicode
    }
    if (local) {
        // Each offset is set to the current size just before its data is appended.
        set32(li, fields, static_cast<std::uint32_t>(li.size()));
        // The volume block is four 4-byte fields plus the one-byte label, 17 (0x11) bytes; the
        // label offset 0x10 is that last byte.
        put32(li, 0x11);        // VolumeIDSize
        put32(li, 3);           // DRIVE_FIXED
        put32(li, 0x5E7A1C42);  // DriveSerialNumber
        put32(li, 0x10);        // VolumeLabelOffset
        li.push_back(0);        // empty label
        set32(li, fields + 4, static_cast<std::uint32_t>(li.size()));
        put_ansi(li, spec.local_path);
        set32(li, fields + 12, static_cast<std::uint32_t>(li.size()));
        // The local form still carries a suffix, written as an empty string.
        put_ansi(li, u"");
        if (unicode) {
            set32(li, fields + 16, static_cast<std::uint32_t>(li.size()));
            put_unicode(li, spec.local_path);
            set32(li, fields + 20, static_cast<std::uint32_t>(li.size()));
            put_unicode(li, u"");
        }
    } else {
        set32(li, fields + 8, static_cast<std::uint32_t>(li.size()));
        // The network block is built on its own so its size and name offset count from its start;
        // NetNameOffset 0x14 is 20, just past its five 4-byte fields.
        std::vector<std::uint8_t> net;
        put32(net, 0);           // CommonNetworkRelativeLinkSize
        put32(net, 0);           // flags: no device name, no provider
        put32(net, 0x14);        // NetNameOffset
        put32(net, 0);           // DeviceNameOffset
        put32(net, 0x00020000);  // WNNC_NET_LANMAN
        put_ansi(net, spec.net_share);
        set32(net, 0, static_cast<std::uint32_t>(net.size()));
        li.insert(li.end(), net.begin(), net.end());
        set32(li, fields + 12, static_cast<std::uint32_t>(li.size()));
        put_ansi(li, spec.net_suffix);
    }
    // The total size, once every part is appended.
    set32(li, 0, static_cast<std::uint32_t>(li.size()));
    return li;
}

}  // namespace

std::vector<std::uint8_t> build_shell_link(const ShellLinkSpec& spec) {
    std::vector<std::uint8_t> b;
    std::uint32_t flags = HAS_LINK_TARGET_ID_LIST | HAS_LINK_INFO | IS_UNICODE;
    if (!spec.working_dir.empty()) flags |= HAS_WORKING_DIR;
    if (!spec.arguments.empty()) flags |= HAS_ARGUMENTS;
    // Header size 76 (0x4C), equal to the bytes written up to the ID list: 4 + 16 + 4 + 4 + 24 + 4
    // + 4 + 4 + 2 + 2 + 4 + 4.
    put32(b, 0x4C);
    // LinkCLSID {00021401-0000-0000-C000-000000000046}
    put32(b, 0x00021401);
    put16(b, 0);
    put16(b, 0);
    for (std::uint8_t x : {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}) b.push_back(x);
    put32(b, flags);
    put32(b, 0x20);  // FILE_ATTRIBUTE_ARCHIVE
    // The same tick value goes into all three times.
    put64(b, spec.target_time);
    put64(b, spec.target_time);
    put64(b, spec.target_time);
    // Sizes beyond 32 bits keep only their low 32 bits.
    put32(b, static_cast<std::uint32_t>(spec.target_size));
    put32(b, 0);  // IconIndex
    put32(b, 1);  // SW_SHOWNORMAL
    put16(b, 0);  // HotKey
    put16(b, 0);
    put32(b, 0);
    put32(b, 0);
    // LinkTargetIDList: one "My Computer" item, then the terminator.
    const std::uint8_t computer[] = {0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A,
                                     0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
    // The list size counts the item and the 2-byte terminator but not itself: 20 + 2 = 22.
    put16(b, static_cast<std::uint16_t>(sizeof computer + 2));
    b.insert(b.end(), std::begin(computer), std::end(computer));
    put16(b, 0);
    auto li = link_info(spec);
    b.insert(b.end(), li.begin(), li.end());
    // Written under the same emptiness tests that set the flags, so the flags and the data agree;
    // the working directory comes before the arguments.
    if (!spec.working_dir.empty()) put_counted(b, spec.working_dir);
    if (!spec.arguments.empty()) put_counted(b, spec.arguments);
    put32(b, 0);  // TerminalBlock
    return b;
}

}  // namespace quillmar::platform::sim
