/*
 * Checks how start-up settings are read: each text setting must match exactly or falls back to a
 * default, and the music source is the first of an argument, a saved path and a list of defaults
 * that exists on disk.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "app/music_sources.h"
#include "app/start_settings.h"
#include "config/temp_home.h"

namespace {

using recorder::Format;

TEST(StartSettings, MidiPitchIsExactlyHautPlus) {
    EXPECT_TRUE(app::pitch_up_faster_from("haut_plus"));
    EXPECT_FALSE(app::pitch_up_faster_from("haut_plus "));
    EXPECT_FALSE(app::pitch_up_faster_from("HAUT_PLUS"));
    EXPECT_FALSE(app::pitch_up_faster_from("bas_plus"));
    EXPECT_FALSE(app::pitch_up_faster_from(std::nullopt));
}

TEST(StartSettings, FadeIsAFloatOrACut) {
    struct Case {
        std::optional<std::string_view> value;
        float secs;
    };
    // A plain number, signed with + or written with an exponent, is read as seconds; any other
    // text, including surrounding spaces, a unit, nan, inf or a negative, gives 0, the same as an
    // absent value.
    for (const Case& c : {Case{"3.5", 3.5f}, Case{"10", 10}, Case{"0", 0}, Case{"+6", 6}, Case{"1e1", 10},
                          Case{"abc", 0}, Case{"", 0}, Case{std::nullopt, 0}, Case{"3.5 s", 0}, Case{" 3", 0},
                          Case{"nan", 0}, Case{"inf", 0}, Case{"-3", 0}}) {
        EXPECT_FLOAT_EQ(app::fade_secs_from(c.value), c.secs) << (c.value ? *c.value : "(absent)");
    }
}

TEST(StartSettings, RecordingFormatComparesExactly) {
    EXPECT_EQ(app::rec_format_from("wav44"), Format::Wav44);
    EXPECT_EQ(app::rec_format_from("wav48"), Format::Wav48);
    EXPECT_EQ(app::rec_format_from("mp3"), Format::Mp3);
    // Anything that is not an exact match, such as capitals or a trailing space, falls back to
    // Wav44, as an absent value does.
    EXPECT_EQ(app::rec_format_from("WAV48"), Format::Wav44);
    EXPECT_EQ(app::rec_format_from("mp3 "), Format::Wav44);
    EXPECT_EQ(app::rec_format_from(std::nullopt), Format::Wav44);
}

class MusicSource : public testing_support::TempHome {};

TEST_F(MusicSource, ArgumentThenSavedThenFirstExistingDefault) {
    const auto folder = home / "Musique";
    const auto xml = home / "Library.xml";
    const auto other = home / "Autre.xml";
    std::filesystem::create_directories(folder);
    write_bytes(xml, "<plist/>");
    write_bytes(other, "<plist/>");
    const std::vector<std::filesystem::path> defaults = {home / "absent.xml", other, xml};

    EXPECT_EQ(app::choose_source(folder, xml, defaults), folder) << "an existing argument wins over the saved source";
    // The saved Library.xml wins even though Autre.xml comes earlier in the defaults, since a
    // saved source that exists is checked before any default.
    EXPECT_EQ(app::choose_source(home / "absent", xml, defaults), xml) << "a missing argument is ignored";
    EXPECT_EQ(app::choose_source(std::nullopt, std::nullopt, defaults), other) << "first existing default";
    EXPECT_EQ(app::choose_source(std::filesystem::path(), std::nullopt, {}), std::nullopt);
    EXPECT_EQ(app::choose_source(home / "absent", std::nullopt, std::vector{home / "absent.xml"}), std::nullopt);
}

// The source chosen is saved and opened again at the next start, from wherever Quenzo is started.
TEST_F(MusicSource, ARelativeArgumentIsChosenAsAFullPath) {
    std::filesystem::create_directories(home / "Musique");
    const auto started_in = std::filesystem::current_path();
    std::filesystem::current_path(home);
    const auto chosen = app::choose_source(std::filesystem::path("Musique"), std::nullopt, {});
    // The working directory is put back before the assertions, because a failing ASSERT returns at
    // once and would leave later tests running inside the temporary home.
    std::filesystem::current_path(started_in);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, home / "Musique");
}

}  // namespace
