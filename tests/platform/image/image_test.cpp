/*
 * Checks PNG writing and the extension-driven encoder by decoding what they produce. It also
 * checks the exact error texts given for an unwritable path, an unknown extension and an empty
 * image. An Image is built as {width, height, rgba}, with four bytes per pixel.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace {

// Gives an empty vector if the file cannot be opened.
std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WritePng, ReadsBackPixelForPixel) {
    test_support::TempDir dir;
    platform::Image image{3, 2, {}};
    // Builds 3 × 2 × 4 = 24 bytes with values 0, 10, …, 230. Every value is distinct, so a swapped
    // or shifted channel shows up, and the largest value still fits in uint8_t.
    for (std::uint8_t i = 0; i < 3 * 2 * 4; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10));
    ASSERT_TRUE(platform::write_png(image, dir / "x.png"));
    const auto decoded = platform::decode_image(read(dir / "x.png"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    // PNG is lossless, so the bytes must match exactly.
    EXPECT_EQ(decoded->rgba, image.rgba);
}

TEST(WritePng, SaysWhichFileCouldNotBeWritten) {
    test_support::TempDir dir;
    const platform::Image image{1, 1, {1, 2, 3, 255}};
    // The folder "absent" is never created, so the write has to fail.
    const auto written = platform::write_png(image, dir / "absent" / "x.png");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "image " + (dir / "absent" / "x.png").string() + " : écriture impossible");
    // An image of size zero is refused as well.
    EXPECT_FALSE(platform::write_png(platform::Image{}, dir / "empty.png")) << "an empty image";
}

TEST(EncodeImage, TheExtensionChoosesTheFormat) {
    // encode_image works only in memory: the path serves just to pick the format and to name it in
    // errors.
    const std::filesystem::path dir = "/nulle/part";  // nothing is written
    platform::Image image{4, 3, {}};
    for (std::size_t i = 0; i < 4 * 3; ++i) image.rgba.insert(image.rgba.end(), {200, 30, 60, 255});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> magic;  // the format's first bytes
    };
    // The extension is matched without regard to case, and "jpg" and "jpeg" both give JPEG.
    const Case cases[] = {
        {"x.png", {0x89, 'P', 'N', 'G'}},
        {"x.PNG", {0x89, 'P', 'N', 'G'}},
        {"x.jpg", {0xFF, 0xD8, 0xFF}},
        {"x.jpeg", {0xFF, 0xD8, 0xFF}},
        {"x.bmp", {'B', 'M'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = platform::encode_image(image, dir / c.name);
        ASSERT_TRUE(encoded);
        const std::vector<std::uint8_t> bytes(encoded->begin(), encoded->end());
        ASSERT_GE(bytes.size(), c.magic.size());
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));
        const auto decoded = platform::decode_image(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 4u);
        EXPECT_EQ(decoded->height, 3u);
        // A tolerance of 8 absorbs JPEG's loss on the red channel.
        EXPECT_NEAR(decoded->rgba[0], 200, 8);
    }
    // TGA has no leading signature to compare, so only a successful decode is checked.
    const auto tga = platform::encode_image(image, dir / "x.tga");
    ASSERT_TRUE(tga);
    EXPECT_TRUE(platform::decode_image(std::vector<std::uint8_t>(tga->begin(), tga->end())));

    // Only the last extension counts, so "x.png.part" is unknown.
    for (const char* name : {"x.txt", "x", "x.png.part"}) {
        SCOPED_TRACE(name);
        const auto encoded = platform::encode_image(image, dir / name);
        ASSERT_FALSE(encoded);
        EXPECT_EQ(encoded.error(), "image " + (dir / name).string() + " : format inconnu");
    }
    const auto empty = platform::encode_image(platform::Image{}, dir / "x.png");
    ASSERT_FALSE(empty);
    // An empty image gives "écriture impossible", not "format inconnu", even though its extension
    // is known.
    EXPECT_EQ(empty.error(), "image " + (dir / "x.png").string() + " : écriture impossible");
}

}  // namespace
