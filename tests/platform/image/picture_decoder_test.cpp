// Pictures from the user's files: the format told by the first bytes, the JPEG size walk and the
// reduction it chooses, decoding to a box-fitting RGBA thumbnail, and the pixel and memory budget.
#include "platform/image/picture_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/fixtures.h"
#include "support/hostile_files.h"
#include "support/program_memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the string's characters as bytes.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Returns the encoded file for a picture of one opaque colour. The name's extension must be one
// encode_image knows, because the result is dereferenced without a check.
Bytes encoded(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb, const char* name) {
    platform::Image image{width, height, {}};
    image.rgba.reserve(std::size_t{width} * height * 4);
    // The pixel count is computed in std::size_t, so the product of two 32-bit sizes does not
    // wrap.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) image.rgba.insert(image.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    const auto file = platform::encode_image(image, name);
    return Bytes(file->begin(), file->end());
}

std::array<int, 4> centre(const platform::Image& img) {
    // Byte offset of the pixel at row height/2, column width/2. For 96 × 64 that is (32 × 96 + 48)
    // × 4 = 12480; for 1 × 512 it is 256 × 4 = 1024.
    const std::size_t at = (static_cast<std::size_t>(img.height / 2) * img.width + img.width / 2) * 4;
    return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2], img.rgba[at + 3]};
}

TEST(PictureFormat, ToldByTheFirstBytesOnly) {
    using F = platform::PictureFormat;
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<F> format;
    };
    // PNM, HDR, PSD and TGA bytes are real files in their own formats, yet they are not
    // recognised. A PNG signature cut to 6 bytes and a bare "GIF8" without its version are not
    // recognised either.
    const Case cases[] = {
        {"png", fixtures::png(2, 2, 1, 2, 3), F::Png},
        {"jpeg", encoded(2, 2, {1, 2, 3}, "x.jpg"), F::Jpeg},
        {"bmp", encoded(2, 2, {1, 2, 3}, "x.bmp"), F::Bmp},
        {"gif87a", bytes_of("GIF87a\x01\x00\x01\x00"), F::Gif},
        {"gif89a", hostile::truncated_gif(4, 4), F::Gif},
        {"pnm", hostile::pnm16(8000, 8000, 100), std::nullopt},
        {"hdr", hostile::radiance_hdr(8000, 8000), std::nullopt},
        {"psd", hostile::psd(8000, 8000), std::nullopt},
        {"tga", hostile::tga(4, 4, 64), std::nullopt},
        {"png cut in its signature", Bytes{0x89, 'P', 'N', 'G', '\r', '\n'}, std::nullopt},
        {"gif without version", bytes_of("GIF8"), std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::picture_format(c.bytes), c.format);
        if (!c.format) {
            // Bytes that picture_format does not recognise must also never decode.
            EXPECT_FALSE(platform::decode_picture(c.bytes, 96));
        }
    }
}

TEST(JpegSize, TheFrameHeaderPastOtherSegments) {
    const Bytes jpeg = encoded(300, 200, {9, 9, 9}, "x.jpg");
    EXPECT_EQ(platform::jpeg_size(jpeg), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
    // An APP1 segment and fill bytes before the frame header.
    Bytes padded = {0xFF, 0xD8, 0xFF, 0xE1, 0, 6, 'E', 'x', 'i', 'f', 0xFF};
    // The original's first two bytes are skipped so that its SOI is not repeated.
    padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
    EXPECT_EQ(platform::jpeg_size(padded), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
    EXPECT_EQ(platform::jpeg_size(hostile::jpeg_header(65000, 1)), (std::pair<std::uint32_t, std::uint32_t>{65000, 1}));
    // Cut before the frame header, a segment overrunning the bytes, a scan before any frame.
    EXPECT_FALSE(platform::jpeg_size(Bytes(jpeg.begin(), jpeg.begin() + 4)));
    // The segment declares 0xFFFF bytes, but only 3 follow.
    EXPECT_FALSE(platform::jpeg_size(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0}));
    // A scan marker (0xDA) comes before the frame header (0xC0), so the size must not be read past
    // it.
    EXPECT_FALSE(platform::jpeg_size(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1}));
    EXPECT_FALSE(platform::jpeg_size(fixtures::png(2, 2, 1, 2, 3)));

    // A small frame header before the real one, or after it: the picture's size is the larger.
    const Bytes large = encoded(2000, 1500, {9, 9, 9}, "x.jpg");
    EXPECT_EQ(platform::jpeg_size(hostile::with_decoy_frame_header(large)), (std::pair<std::uint32_t, std::uint32_t>{2000, 1500}));
    Bytes decoy_after = large;
    // Dropping the end marker makes the appended header follow the picture's data. The small
    // header's own SOI is skipped on the next line.
    decoy_after.resize(decoy_after.size() - 2);  // its EOI
    const Bytes small_header = hostile::jpeg_header(16, 16);
    decoy_after.insert(decoy_after.end(), small_header.begin() + 2, small_header.end());
    EXPECT_EQ(platform::jpeg_size(decoy_after), (std::pair<std::uint32_t, std::uint32_t>{2000, 1500}));

    // The cases pin the cut-offs. Width 1023 gives 1 because half of it, 511.5, still reaches the
    // 512 box, while 1022 gives 0. The longer side decides, so 3000 × 2000 and 2000 × 3000 both
    // give 2. A box of 96 at 3000 and even 65000 go no higher than 3.
    struct Case { std::uint32_t width, height, box; int reduction; };
    const Case cases[] = {
        {3000, 3000, 512, 2}, {3000, 3000, 96, 3}, {3000, 2000, 512, 2}, {2000, 3000, 512, 2},
        {1024, 1024, 512, 1}, {1023, 700, 512, 1}, {1022, 700, 512, 0}, {600, 600, 512, 0},   {100, 100, 512, 0},
        {65000, 65000, 512, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::jpeg_reduction(c.width, c.height, c.box), c.reduction) << c.width << "x" << c.height << " in " << c.box;
    }
}

// The longer side is scaled to the box, whether that means enlarging or reducing. For example, 300
// × 200 in 512 gives 512 × 341 (200 × 512 / 300 = 341.3, kept as 341), and in 96 it gives 96 × 64.
// The upright BMP gives 64 × 96.
TEST(DecodePicture, EachFormatFitsTheBox) {
    fixtures::TempDir dir;
    fixtures::write_bytes(dir / "red.png", fixtures::png(300, 200, 255, 0, 0));
    // The GIF case is converted from the red PNG by the ffmpeg command, where -y allows it to
    // overwrite.
    ASSERT_TRUE(fixtures::run("ffmpeg -y -i " + fixtures::q(dir / "red.png") + " " + fixtures::q(dir / "red.gif")));
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t box, width, height;
        int tolerance;  // on each channel of the centre colour (JPEG is lossy)
    };
    const Case cases[] = {
        {"png enlarged", fixtures::png(300, 200, 255, 0, 0), 512, 512, 341, 0},
        {"png reduced", fixtures::png(300, 200, 255, 0, 0), 96, 96, 64, 0},
        {"gif", fixtures::read_bytes(dir / "red.gif"), 96, 96, 64, 8},
        {"bmp", encoded(200, 300, {255, 0, 0}, "x.bmp"), 96, 64, 96, 0},
        {"jpeg", encoded(300, 200, {255, 0, 0}, "x.jpg"), 96, 96, 64, 12},
        {"large jpeg, decoded reduced", encoded(3000, 2000, {255, 0, 0}, "x.jpg"), 512, 512, 341, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = platform::decode_picture(c.bytes, c.box);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // The output is exactly four bytes per pixel, with nothing left over.
        ASSERT_EQ(image->rgba.size(), std::size_t{c.width} * c.height * 4);
        const auto colour = centre(*image);
        EXPECT_NEAR(colour[0], 255, c.tolerance);
        EXPECT_NEAR(colour[1], 0, c.tolerance);
        EXPECT_NEAR(colour[2], 0, c.tolerance);
        EXPECT_EQ(colour[3], 255);
    }
}

// A JPEG whose real frame follows a decoy is still decoded at the scale its real size calls for:
// a reduced picture, in an eighth of the memory.
TEST(DecodePicture, ADecoyFrameHeaderDoesNotChooseTheScale) {
    const Bytes decoyed = hostile::with_decoy_frame_header(encoded(4000, 4000, {255, 0, 0}, "x.jpg"));
    // Writing 5 to this Linux file resets the process's peak resident size (VmHWM). The peak
    // measured after it therefore covers only this decode.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto image = platform::decode_picture(decoyed, 96);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 96u);
    EXPECT_NEAR(centre(*image)[0], 255, 12);
    // The whole picture would take 4000 x 4000 x 1.5 bytes (24 MB) at the least.
    EXPECT_LT(testing_support::status_mb("VmHWM:") - testing_support::status_mb("VmRSS:"), 12.0)
        << "MB held at the peak beyond now";
}

// Pictures far longer than wide, or wider than long, keep their colour in the thumbnail: the
// scaler is never asked for a reduction so large that its filters lose their precision.
TEST(DecodePicture, ExtremeProportionsKeepTheirColour) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t box, width, height;
    };
    // The leading 0 is the PNG row filter byte (none), followed by 60000 RGBA pixels.
    Bytes wide_row = {0};
    for (int x = 0; x < 60000; ++x) wide_row.insert(wide_row.end(), {200, 100, 50, 255});
    // The thin side never rounds down to zero. For example, 1 × 60000 in 512 would scale the width
    // to 512 / 60000 ≈ 0.009 but stays 1 pixel wide, and 3 × 9000 in 96 gives 1 × 96.
    const Case cases[] = {
        {"1 x 60000 RGBA", hostile::png_of_rows(1, 60000, 8, 6, {0, 200, 100, 50, 255}), 512, 1, 512},
        {"1 x 60000 RGB, thumbnail", hostile::png_of_rows(1, 60000, 8, 2, {0, 200, 100, 50}), 96, 1, 96},
        {"60000 x 1 RGBA", hostile::png_of_rows(60000, 1, 8, 6, wide_row), 512, 512, 1},
        {"3 x 9000 RGBA, thumbnail",
         hostile::png_of_rows(3, 9000, 8, 6, {0, 200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255}), 96, 1, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = platform::decode_picture(c.bytes, c.box);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // Every pixel is checked, not just the centre, so colour lost at any row or column fails
        // the test.
        for (std::size_t at = 0; at < image->rgba.size(); at += 4) {
            ASSERT_NEAR(image->rgba[at], 200, 2) << "pixel " << at / 4;
            ASSERT_NEAR(image->rgba[at + 1], 100, 2) << "pixel " << at / 4;
            ASSERT_NEAR(image->rgba[at + 2], 50, 2) << "pixel " << at / 4;
            ASSERT_EQ(image->rgba[at + 3], 255) << "pixel " << at / 4;
        }
    }
}

// PNG colour type 4 is grey with alpha. The 16-bit samples 0x8080 and 0x4040 have high bytes 128
// and 64. Kept straight, the grey stays 128 rather than dropping to about 32, which is what
// multiplying it by the alpha (128 × 64 / 255) would give.
TEST(DecodePicture, StraightAlphaIsKept) {
    // Grey and alpha, 8 and 16 bits: grey 128 at alpha 64 in every pixel.
    struct Case {
        std::uint8_t depth;
        Bytes row;
    };
    Bytes eight = {0}, sixteen = {0};
    for (int x = 0; x < 8; ++x) {
        eight.insert(eight.end(), {128, 64});
        sixteen.insert(sixteen.end(), {0x80, 0x80, 0x40, 0x40});
    }
    for (const Case& c : {Case{8, eight}, Case{16, sixteen}}) {
        SCOPED_TRACE(static_cast<int>(c.depth));
        const auto image = platform::decode_picture(hostile::png_of_rows(8, 8, c.depth, 4, c.row), 16);
        ASSERT_TRUE(image);
        const auto colour = centre(*image);
        EXPECT_NEAR(colour[0], 128, 1);
        EXPECT_NEAR(colour[2], 128, 1);
        EXPECT_NEAR(colour[3], 64, 1);
    }
}

// 8000 × 8000 (64,000,000 pixels) is within the pixel budget, but 8001 × 8000 is over it. 6000 ×
// 6000 is under the pixel budget, yet at 8 bytes a pixel it needs 288,000,000 bytes and is refused
// on memory. The JPEG's 81,000,000 pixels are refused from its header alone.
TEST(DecodePicture, OverThePixelOrMemoryBudgetIsNoPicture) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"8001 x 8000 pixels", hostile::bilevel_png(8001, 8000)},
        {"a 16-bit RGBA 6000 x 6000 picture: 288 MB", hostile::zero_png(6000, 6000, 16, 6, false)},
        {"a JPEG declaring 9000 x 9000", hostile::jpeg_header(9000, 9000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(platform::decode_picture(c.bytes, 96));
    }
    // Within both, the same kinds decode.
    const auto wide = platform::decode_picture(hostile::bilevel_png(8000, 8000), 96);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 96u);
    const auto deep = platform::decode_picture(hostile::zero_png(2000, 1000, 16, 6, false), 96);
    ASSERT_TRUE(deep);
    // 2000 × 1000 at 16-bit RGBA is 16 MB, so it decodes, and its height becomes 1000 × 96 / 2000
    // = 48.
    EXPECT_EQ(deep->height, 48u);
}

}  // namespace
