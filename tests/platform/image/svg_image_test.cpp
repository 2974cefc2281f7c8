/*
 * Checks that svg_image renders SVG text into an RGBA buffer whose larger side equals the
 * requested size, with the other side scaled and rounded up. It also checks that pixels come out
 * with straight alpha and that broken or sizeless documents return an error text instead of an
 * image. The last two tests render the app's own icon and logo and probe single pixels by position
 * through the pixel helper.
 */
#include "platform/image/svg_image.h"

#include <gtest/gtest.h>

#include "app/app_icon.h"
#include "app/pictures.h"

namespace {

// Pixels are stored row by row, four bytes each, so pixel (3,0) of a 4-wide image starts at byte
// 12. Widening y to size_t before multiplying keeps y * width from overflowing 32 bits.
const std::uint8_t* pixel(const platform::Image& image, std::uint32_t x, std::uint32_t y) {
    return image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
}

int opaque_pixels(const platform::Image& image) {
    int n = 0;
    // Starting at index 3 and stepping by 4 reads only alpha bytes. A pixel counts only at exactly
    // 255, so partly covered edge pixels are not counted.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) n += image.rgba[i] == 255;
    return n;
}

TEST(SvgImage, LargerSideTakesTheSizeAndTheOtherIsRoundedUp) {
    struct Case {
        const char* svg;
        std::uint32_t size;
        std::uint32_t width;
        std::uint32_t height;
    };
    // For 50.1 by 51 at 128, the height is the larger side and gets 128; the width is 128 * 50.1 /
    // 51 ≈ 125.7, rounded up to 126. With only a view box, its 10 by 40 proportions give 20 by 80
    // at size 80.
    const Case cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64"/>)", 256, 256, 256},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="50.1" height="51" viewBox="0 0 50.1 51"/>)", 128, 126, 128},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"/>)", 50, 50, 25},
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="30"/>)", 64, 64, 20},  // 19.2 → 20
        {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 40"/>)", 80, 20, 80},       // view box only
    };
    for (const Case& c : cases) {
        auto image = platform::svg_image(c.svg, c.size);
        ASSERT_TRUE(image.has_value()) << c.svg << ": " << image.error();
        EXPECT_EQ(image->width, c.width) << c.svg;
        EXPECT_EQ(image->height, c.height) << c.svg;
        // The buffer is exactly four bytes per pixel, with no padding at the end of rows.
        EXPECT_EQ(image->rgba.size(), std::size_t{c.width} * c.height * 4);
    }
}

TEST(SvgImage, PixelsComeOutWithStraightAlpha) {
    auto image = platform::svg_image(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="2" height="4" fill="#ff8000" fill-opacity="0.5"/></svg>)",
        4);
    ASSERT_TRUE(image.has_value());
    // Pixel (0,0) lies inside the half-opaque orange rectangle. Straight alpha keeps the colour
    // near 255,128,0 with alpha near 128, where premultiplied values would have roughly halved red
    // and green.
    const std::uint8_t* half = pixel(*image, 0, 0);
    EXPECT_NEAR(half[0], 255, 1);
    EXPECT_NEAR(half[1], 128, 2);
    EXPECT_EQ(half[2], 0);
    EXPECT_NEAR(half[3], 128, 1);
    // x = 3 is outside the rectangle, which covers only columns 0 and 1.
    const std::uint8_t* clear = pixel(*image, 3, 0);
    EXPECT_EQ(clear[3], 0);
}

TEST(SvgImage, BrokenDocumentIsAnError) {
    auto image = platform::svg_image("<svg", 64);
    ASSERT_FALSE(image.has_value());
    // An unterminated tag fails to parse, and the error is exactly this short label.
    EXPECT_EQ(image.error(), "SVG intégré");
    // Text with no svg element at all must also fail; only the failure is checked here.
    auto none = platform::svg_image("not svg at all", 64);
    ASSERT_FALSE(none.has_value());
}

TEST(SvgImage, DocumentWithoutSizeIsAnError) {
    // With neither width, height nor view box, there is no size to scale from, and the error names
    // it.
    auto image = platform::svg_image(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", 64);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), "taille");
}

TEST(SvgImage, WindowIconIsSquareWithTransparentCornersAndADarkMiddle) {
    // app_icon takes no size argument; the test expects it to come out at 256 by 256.
    const platform::Image icon = app::app_icon();
    ASSERT_EQ(icon.width, 256u);
    ASSERT_EQ(icon.height, 256u);
    EXPECT_EQ(pixel(icon, 0, 0)[3], 0);      // outside the rounded corner
    EXPECT_EQ(pixel(icon, 255, 255)[3], 0);
    // (128,240) is near the bottom centre, inside the border and below the drawing. It must be
    // fully opaque and nearly black in its red byte.
    const std::uint8_t* ground = pixel(icon, 128, 240);  // inside the border, below the robot
    EXPECT_EQ(ground[3], 255);
    EXPECT_LT(ground[0], 0x20);
    // The red border crosses the middle of the left side.
    const std::uint8_t* border = pixel(icon, 8, 128);
    // A strongly red pixel with little green marks the border at x = 8.
    EXPECT_GT(border[0], 0xC0);
    EXPECT_LT(border[1], 0x40);
}

TEST(SvgImage, LogoIsTheRobotOnATransparentGround) {
    // The logo is slightly taller than wide, so the height gets the requested 128 and the width
    // rounds up to 126.
    auto logo = platform::svg_image(app::LOGO_SVG, 128);
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->width, 126u);
    EXPECT_EQ(logo->height, 128u);
    EXPECT_EQ(pixel(*logo, 0, 0)[3], 0);
    const int opaque = opaque_pixels(*logo);
    EXPECT_GT(opaque, 500);
    // At least 500 opaque pixels, but fewer than half of 126 * 128 (8064), so the background is
    // not filled.
    EXPECT_LT(opaque, 126 * 128 / 2);
    // Every drawn pixel is the logo's off-white.
    for (std::size_t i = 0; i < logo->rgba.size(); i += 4) {
        // Only fully opaque pixels are compared with the exact colour E9 E7 E0; partly transparent
        // ones are skipped.
        if (logo->rgba[i + 3] != 255) continue;
        ASSERT_EQ(logo->rgba[i], 0xE9);
        ASSERT_EQ(logo->rgba[i + 1], 0xE7);
        ASSERT_EQ(logo->rgba[i + 2], 0xE0);
    }
}

}  // namespace
