// The logo files as the front-end carries them and the program embeds them: the
// program's icon file with its six images, the logo image and its square sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = QM_SOURCE_DIR;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint32_t little(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

std::uint32_t big32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// Width, height, bit depth and colour type of a PNG; zeros when it is none.
struct PngHeader {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour = 0;
};
PngHeader png_header(const std::string& b, std::size_t at = 0) {
    if (b.size() < at + 26 || b.compare(at, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(at + 12, 4, "IHDR") != 0)
        return {};
    return {big32(b, at + 16), big32(b, at + 20), static_cast<unsigned char>(b[at + 24]),
            static_cast<unsigned char>(b[at + 25])};
}

TEST(LogoArt, TheIconFileHoldsSixImagesOf32BitsFrom16To256Pixels) {
    const std::string ico = bytes_of(SOURCE / "frontend" / "public" / "Quillmarlogo.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(little(ico, 0, 2), 0u);
    EXPECT_EQ(little(ico, 2, 2), 1u) << "an icon, not a cursor";
    const std::uint32_t count = little(ico, 4, 2);
    ASSERT_EQ(count, 6u);
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t size = little(ico, entry, 1) == 0 ? 256 : little(ico, entry, 1);
        sizes.push_back(size);
        EXPECT_EQ(little(ico, entry + 1, 1) == 0 ? 256 : little(ico, entry + 1, 1), size) << "square";
        EXPECT_EQ(little(ico, entry + 6, 2), 32u) << size;
        const std::uint32_t length = little(ico, entry + 8, 4), offset = little(ico, entry + 12, 4);
        ASSERT_LE(std::uint64_t{offset} + length, ico.size()) << size;
        // The image itself agrees: a bitmap (colour and mask, so twice as high) or a PNG.
        if (auto png = png_header(ico, offset); png.width != 0) {
            EXPECT_EQ(std::pair(png.width, png.height), std::pair(size, size));
        } else {
            EXPECT_EQ(little(ico, offset, 4), 40u) << size;
            EXPECT_EQ(little(ico, offset + 4, 4), size);
            EXPECT_EQ(little(ico, offset + 8, 4), 2 * size);
            EXPECT_EQ(little(ico, offset + 14, 2), 32u) << size;
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 32, 48, 64, 128, 256}));
}

TEST(LogoArt, TheLogoIs512By646AndItsSquareSizesFollowIt) {
    const std::string logo = bytes_of(SOURCE / "frontend" / "public" / "Quillmarlogo.png");
    const PngHeader header = png_header(logo);
    EXPECT_EQ(std::pair(header.width, header.height), (std::pair<std::uint32_t, std::uint32_t>(512, 646)));
    EXPECT_EQ(std::pair(header.depth, header.colour), std::pair(8, 6)) << "8-bit RGBA";
    // The title bar's menu button and the built-in pages show the same image.
    EXPECT_EQ(bytes_of(SOURCE / "frontend" / "src" / "assets" / "Pobble-Prime.png"), logo);
    EXPECT_EQ(bytes_of(SOURCE / "src" / "framework" / "fallback_pages" / "Quillmarlogo.png"), logo);
    for (std::uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const PngHeader square = png_header(bytes_of(SOURCE / "frontend" / "public" / ("Pobble_" + std::to_string(size) + ".png")));
        EXPECT_EQ(std::pair(square.width, square.height), std::pair(size, size));
    }
}

}  // namespace
