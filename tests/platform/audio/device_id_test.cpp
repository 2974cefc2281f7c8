/*
 * Checks that a DeviceId's text parses back to an equal id, and that parsing refuses text lacking
 * a host or a name.
 */
#include <gtest/gtest.h>

#include "platform/audio/audio_device.h"

namespace {

TEST(DeviceId, TextSurvivesParsingBack) {
    const platform::DeviceId ids[] = {
        {"ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
        {"JACK Audio Connection Kit", "system"},
        {"ALSA", "Carte à 4 voies"},
    };
    // Spaces, colons and accented letters in names survive the round trip.
    for (const auto& id : ids) EXPECT_EQ(platform::DeviceId::parse(id.text()), id) << id.text();
}

TEST(DeviceId, RejectsTextsWithoutHostOrName) {
    for (const char* text : {"", "ALSA", ":default", "ALSA:"}) EXPECT_FALSE(platform::DeviceId::parse(text)) << text;
}

}  // namespace
