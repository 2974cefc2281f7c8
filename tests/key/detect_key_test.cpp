#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "analysis/signals.h"
#include "key/detect_key.h"
#include "key/key_names.h"

namespace {

// A3, C4, E4 with the A strongest, plus the octave of A.
std::vector<float> a_minor(double seconds, std::uint32_t rate) {
    return signals::chord({{220.0, 0.4}, {261.63, 0.2}, {329.63, 0.2}, {440.0, 0.15}}, seconds, rate);
}

TEST(DetectKey, AMinorTriadIsAMinorAtEveryRate) {
    // At 48 kHz the decimated rate is 12000 Hz; a wrong bin spacing would shift every
    // note by about a semitone and a half.
    for (const std::uint32_t rate : {44100u, 48000u, 22050u, 96000u}) {
        SCOPED_TRACE(rate);
        const auto k = key::detect_key(a_minor(6.0, rate), rate);
        ASSERT_TRUE(k.has_value());
        EXPECT_EQ(*k, 21);
    }
}

TEST(DetectKey, MajorTriadIsItsMajorKey) {
    // G3, B3, D4 with G strongest: G major.
    const auto x = signals::chord({{196.0, 0.4}, {246.94, 0.2}, {293.66, 0.2}, {392.0, 0.15}}, 6.0, 44100);
    EXPECT_EQ(key::detect_key(x, 44100), std::uint8_t{7});
}

TEST(DetectKey, TooShortOrSilentGivesNoKey) {
    // 32768 decimated values are needed; at 44.1 kHz four samples make one, the last
    // group may be short: 131069 samples are enough, 131068 are not.
    auto x = a_minor(4.0, 44100);
    x.resize(131068);
    EXPECT_FALSE(key::detect_key(x, 44100).has_value());
    x = a_minor(4.0, 44100);
    x.resize(131069);
    EXPECT_EQ(key::detect_key(x, 44100), std::uint8_t{21});
    EXPECT_FALSE(key::detect_key(std::vector<float>(10 * 44100, 0.0f), 44100).has_value());
}

// However the signal is cut into pieces, the detector sums exactly the same chroma:
// groups of the decimation and spectrum frames run across the cuts.
TEST(KeyDetector, PiecesGiveExactlyWhatOneCallGives) {
    for (const std::uint32_t rate : {44100u, 48000u, 96000u}) {
        SCOPED_TRACE(rate);
        auto x = a_minor(5.0, rate);
        x.resize(x.size() - 7);  // end inside a decimation group
        key::KeyDetector whole(rate);
        whole.add(x);
        const auto whole_key = whole.finish();
        ASSERT_TRUE(whole_key.has_value());
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4095}, std::size_t{8192},
                                        std::size_t{40001}}) {
            SCOPED_TRACE(piece);
            key::KeyDetector cut(rate);
            for (std::size_t at = 0; at < x.size(); at += piece)
                cut.add(std::span(x).subspan(at, std::min(piece, x.size() - at)));
            EXPECT_EQ(cut.finish(), whole_key);
            EXPECT_EQ(cut.chroma_total(), whole.chroma_total());
        }
    }
}

TEST(BestKey, FlatChromaIsCMajorAndProfilesFindTheirKey) {
    std::array<double, 12> flat;
    flat.fill(1.0);
    EXPECT_EQ(key::best_key(flat), 0);
    // The A-minor profile itself, rotated to A.
    const std::array<double, 12> minor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
    std::array<double, 12> a_minor_chroma{};
    for (int i = 0; i < 12; ++i) a_minor_chroma[i] = minor[((i - 9) % 12 + 12) % 12];
    EXPECT_EQ(key::best_key(a_minor_chroma), 21);
}

TEST(KeyNames, IndexToName) {
    EXPECT_EQ(key::KEY_NAMES.size(), 12u);
    EXPECT_EQ(key::key_name(21), "Am");
    EXPECT_EQ(key::key_name(10), "Bb");
    EXPECT_EQ(key::key_name(0), "C");
    EXPECT_EQ(key::key_name(18), "F#m");
}

}  // namespace
