/*
 * Pins each Format value to its integer value, its label, its setting string, its file extension
 * and its file rate, and checks that parsing a setting string gives the same format back. Any
 * setting string that does not match exactly is parsed as Wav44.
 */
#include <gtest/gtest.h>

#include "recorder/format.h"

namespace {

using recorder::Format;

TEST(Format, TableOfLabelsSettingsExtensionsAndRates) {
    struct Row {
        Format format;
        int value;
        const char* label;
        const char* setting;
        const char* ext;
        std::uint32_t rate;
    };
    const Row rows[] = {
        {Format::Wav44, 0, "WAV 44,1 kHz", "wav44", "wav", 44100},
        {Format::Wav48, 1, "WAV 48 kHz", "wav48", "wav", 48000},
        {Format::Mp3, 2, "MP3 320k", "mp3", "mp3", 44100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        // The underlying integers are fixed at 0, 1 and 2.
        EXPECT_EQ(static_cast<int>(row.format), row.value);
        EXPECT_EQ(recorder::label(row.format), row.label);
        EXPECT_EQ(recorder::setting_value(row.format), row.setting);
        EXPECT_EQ(recorder::extension(row.format), row.ext);
        // MP3 files are written at 44100 Hz, the same rate as Wav44.
        EXPECT_EQ(recorder::file_rate(row.format), row.rate);
        EXPECT_EQ(recorder::format_from_setting(row.setting), row.format);
    }
    static_assert(sizeof(Format) == 1);
}

TEST(Format, UnknownOrMissingSettingGivesWav44) {
    // Matching is exact: a different case, a trailing space, the bare "wav" or an empty string all
    // give Wav44.
    for (const char* value : {"", "WAV48", "mp3 ", "flac", "wav"}) {
        EXPECT_EQ(recorder::format_from_setting(value), Format::Wav44) << value;
    }
}

}  // namespace
