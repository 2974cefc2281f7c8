/*
 * Checks the graphic-EQ band labels and how band centres are limited by the sample rate.
 */
#include "fx/bands.h"

#include <gtest/gtest.h>

namespace {

TEST(GeqLabel, ReadsEveryBand) {
    const char* expected[] = {"25", "40", "63", "100", "160", "250", "400", "630",
                              "1k", "1.6k", "2.5k", "4k", "6.3k", "10k", "12.5k", "16k"};
    for (std::size_t band = 0; band < fx::BAND_COUNT; ++band) {
        EXPECT_EQ(fx::geq_label(band), expected[band]) << "band " << band;
    }
    // An index past the last band yields an empty label.
    EXPECT_EQ(fx::geq_label(16), "");
}

TEST(BandCentre, PinnedAtFortyFivePercentOfTheRate) {
    // 16000 stays under 0.45 × 44100 = 19845, so band 15 keeps its nominal centre.
    EXPECT_EQ(fx::band_centre(15, 44100.0f), 16000.0f);
    EXPECT_EQ(fx::band_centre(12, 22050.0f), 6300.0f);
    for (std::size_t band : {13u, 14u, 15u}) EXPECT_EQ(fx::band_centre(band, 22050.0f), 9922.5f);
}

}  // namespace
