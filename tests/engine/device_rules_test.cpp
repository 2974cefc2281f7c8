/*
 * Checks the channel, pair, rate and text rules of engine/device_rules against fixed values, with
 * no device involved. Pair indices past the device fall back to the first pair. A headphone pair
 * on the master device is refused with one fixed message. The status line and error texts are
 * built from the smaller text helpers, and errors from running streams are checked on standard
 * error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device_rules.h"

namespace {

// pair_count rounds down but never goes below one: 1 channel gives 1 pair, 5 channels give 2 and 8
// give 4.
TEST(DeviceRules, PairsAndTheMasterPairReallyUsed) {
    EXPECT_EQ(engine::pair_count(1), 1u);
    EXPECT_EQ(engine::pair_count(2), 1u);
    EXPECT_EQ(engine::pair_count(5), 2u);
    EXPECT_EQ(engine::pair_count(8), 4u);
    EXPECT_EQ(engine::master_pair(3, engine::pair_count(2)), 0u);  // pair 4 of a stereo device: back to 1-2
    // Four channels give two pairs, so pair 1 is kept and pair 2 falls back to pair 0.
    EXPECT_EQ(engine::master_pair(1, engine::pair_count(4)), 1u);
    EXPECT_EQ(engine::master_pair(2, engine::pair_count(4)), 0u);
}

// One row per device layout: the channel count, the master pair, the asked headphone pair and the
// expected first headphone channel.
struct SameDeviceCase {
    const char* what;
    std::uint16_t channels;
    std::size_t master, cue;
    std::optional<std::size_t> first;  // none: refused with the warning
};

TEST(DeviceRules, HeadphonesOnAPairOfTheMasterDevice) {
    const SameDeviceCase cases[] = {
        {"stereo device: only one pair", 2, 0, 0, std::nullopt},
        {"stereo device, pair 2 does not exist", 2, 0, 1, std::nullopt},
        {"mono device", 1, 0, 0, std::nullopt},
        {"4 channels, cue on 3-4", 4, 0, 1, 2},
        {"4 channels, cue on the master pair", 4, 1, 1, std::nullopt},
        {"4 channels, master 3-4, cue 1-2", 4, 1, 0, 0},
        {"8 channels, cue on 7-8", 8, 0, 3, 6},
        {"8 channels, pair 5 does not exist", 8, 0, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pairs = engine::pair_count(c.channels);
        auto got = engine::same_device_cue(c.cue, pairs, engine::master_pair(c.master, pairs));
        // A kept headphone pair gives twice its index as first channel, so pair 1 gives 2 and pair
        // 3 gives 6. A pair equal to the master pair, or at or past pair_count, is refused.
        if (c.first) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, *c.first);
        } else {
            ASSERT_FALSE(got);
            // Every refusal carries the same text, whatever the reason.
            EXPECT_EQ(got.error(), "casque : choisis une autre paire de canaux que le master");
        }
    }
}

TEST(DeviceRules, HeadphoneChannelOnAnotherDevice) {
    EXPECT_EQ(engine::cue_first_channel(1, 2), 0u);  // pair 2 missing: first pair
    // Pair 1 on four channels starts at channel 2. Pair 7 on six channels would start at 14, past
    // the end, so it falls back to 0.
    EXPECT_EQ(engine::cue_first_channel(1, 4), 2u);
    EXPECT_EQ(engine::cue_first_channel(0, 1), 0u);
    EXPECT_EQ(engine::cue_first_channel(7, 6), 0u);
}

TEST(DeviceRules, InputChannelsAreClampedToTheDevice) {
    using IC = engine::InputChannels;
    // The channel and its stereo partner are both clamped to the device's last channel: channel 5
    // on two channels becomes 1, and its partner 6 becomes 1 too.
    EXPECT_EQ(engine::input_channels(5, true, 2), (IC{1, 1}));
    EXPECT_EQ(engine::input_channels(5, false, 2), (IC{1, 1}));
    EXPECT_EQ(engine::input_channels(0, true, 2), (IC{0, 1}));
    EXPECT_EQ(engine::input_channels(2, true, 8), (IC{2, 3}));
    EXPECT_EQ(engine::input_channels(3, false, 8), (IC{3, 3}));
    // On a one-channel device both sides read channel 0.
    EXPECT_EQ(engine::input_channels(0, true, 1), (IC{0, 0}));
}

TEST(DeviceRules, RateChangesFromHalfAHertz) {
    EXPECT_FALSE(engine::rate_changed(44100.0, 44100.4));
    // A rate counts as changed only once the difference reaches 0.5 Hz, so 0.4 Hz stays unchanged.
    EXPECT_TRUE(engine::rate_changed(44100.0, 44100.5));
    EXPECT_TRUE(engine::rate_changed(48000.0, 44100.0));
}

TEST(DeviceRules, StatusLine) {
    std::vector<std::string> none;
    // Parts are joined with " · " in this order: device and pair (pair index 0 shows 1-2),
    // headphone text, input text, rate. Empty texts are left out.
    EXPECT_EQ(engine::status_line("Carte", 0, "", "", 44100, none), "Carte 1-2 · 44100 Hz");
    EXPECT_EQ(engine::status_line("Carte", 1, engine::same_device_cue_text(0),
                                  engine::input_text("Micro", 0, false), 48000, none),
              "Carte 3-4 · casque 1-2 · entrée : Micro 1 · 48000 Hz");
    // The channels shown count from one: first channel 2 shows 3-4, stereo input channel 4 shows
    // 5-6 and mono channel 0 shows 1.
    EXPECT_EQ(engine::status_line("Carte", 0, engine::other_device_cue_text("Casque USB", 2),
                                  engine::input_text("Table", 4, true), 44100, none),
              "Carte 1-2 · casque : Casque USB 3-4 · entrée : Table 5-6 · 44100 Hz");
    std::vector<std::string> warnings = {engine::cue_warning(engine::output_rate_unusable(44100)),
                                         std::string(engine::texts::INPUT_GONE)};
    // Warnings follow the rate after " — " and are separated by " ; ".
    EXPECT_EQ(engine::status_line("Carte", 0, "", "", 44100, warnings),
              "Carte 1-2 · 44100 Hz — casque : cette sortie ne fonctionne pas à 44100 Hz ; entrée introuvable");
}

TEST(DeviceRules, StartFallbackTexts) {
    // The fallback status appends the reason the saved settings were unusable. start_failure joins
    // the error with the asked settings to the error with the defaults.
    EXPECT_EQ(engine::fallback_status("Carte 1-2 · 44100 Hz", engine::texts::OUTPUT_GONE),
              "Carte 1-2 · 44100 Hz — réglages son inutilisables : sortie son introuvable (débranchée ?)");
    EXPECT_EQ(engine::start_failure(engine::texts::OUTPUT_GONE, engine::texts::NO_OUTPUT),
              "sortie son introuvable (débranchée ?) ; aucune sortie son");
}

TEST(DeviceRules, StreamErrorTexts) {
    EXPECT_EQ(engine::input_warning(engine::input_rate_unusable(48000)),
              "entrée : cette entrée ne fonctionne pas à 48000 Hz");
    // Format names print in lower case, such as i24 and f64.
    EXPECT_EQ(engine::output_format_unhandled(platform::SampleFormat::I24), "format de sortie non géré : i24");
    EXPECT_EQ(engine::input_format_unhandled(platform::SampleFormat::F64), "format d'entrée non géré : f64");
}

TEST(DeviceRules, RunningStreamErrorsGoToStandardError) {
    // Each report is one line on standard error with its own prefix: "son : " for output, "entrée
    // son : " for input.
    testing::internal::CaptureStderr();
    engine::report_output_error("périphérique perdu");
    engine::report_input_error("débordement");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "son : périphérique perdu\nentrée son : débordement\n");
}

}  // namespace
