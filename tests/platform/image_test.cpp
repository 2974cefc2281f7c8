/*
 * Round-trips an RGBA image through write_png and decode_image, and checks that write_png fails
 * with a path-naming error when the target folder does not exist. It also checks that write_png
 * fails for an empty image. Files are written inside a TempDir, and read loads a written file back
 * as raw bytes.
 */
#include "platform/image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace {

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The range constructor from two istreambuf_iterators copies every byte up to the end of the
    // stream.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WritePng, ReadsBackPixelForPixel) {
    test_support::TempDir dir;
    platform::Image image{3, 2, {}};
    // This gives 24 bytes 0, 10, …, 230, all distinct and under 256, so a swapped channel, pixel
    // or row would show in the comparison.
    for (std::uint8_t i = 0; i < 3 * 2 * 4; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10));
    ASSERT_TRUE(platform::write_png(image, dir / "x.png"));
    const auto decoded = platform::decode_image(read(dir / "x.png"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->rgba, image.rgba);
}

TEST(WritePng, SaysWhichFileCouldNotBeWritten) {
    test_support::TempDir dir;
    const platform::Image image{1, 1, {1, 2, 3, 255}};
    const auto written = platform::write_png(image, dir / "absent" / "x.png");
    ASSERT_FALSE(written);
    // The error text is the word "image", then the full path, then a fixed suffix.
    EXPECT_EQ(written.error(), "image " + (dir / "absent" / "x.png").string() + " : écriture impossible");
    // A default Image has zero width and height and no bytes, and writing it must fail as well.
    EXPECT_FALSE(platform::write_png(platform::Image{}, dir / "empty.png")) << "an empty image";
}

}  // namespace
