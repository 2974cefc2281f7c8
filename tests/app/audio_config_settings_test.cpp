/*
 * Checks how the audio routing is read from and written to the settings file under keys such as
 * son_sortie, casque and entree, and that a saved configuration reads back the same.
 */
#include <gtest/gtest.h>

#include "app/audio_config_settings.h"
#include "config/settings.h"
#include "config/temp_home.h"

namespace {

class AudioConfigSettings : public testing_support::TempHome {
protected:
    // The configuration the settings file holds now, read as at start-up.
    std::optional<engine::AudioConfig> load() { return app::audio_config_load(config::Settings::open(settings_file())); }
};

// Without son_sortie the load gives nothing, whatever other keys the file holds.
TEST_F(AudioConfigSettings, NothingSavedWithoutTheOutputKey) {
    EXPECT_FALSE(load());
    write_bytes(settings_file(), "casque=meme\nson_paire=2");
    EXPECT_FALSE(load());
}

TEST_F(AudioConfigSettings, ReadsEachKeyWithItsDefaults) {
    write_bytes(settings_file(), "son_sortie=\ncasque=\nentree=");
    auto c = load();
    ASSERT_TRUE(c);
    // An empty output means the system's output and reads as absent, while an empty cue or input
    // stays as empty text.
    EXPECT_FALSE(c->output) << "empty: the system output";
    EXPECT_EQ(c->cue, std::optional<std::string>("")) << "empty: same device";
    EXPECT_EQ(c->input, std::optional<std::string>("")) << "empty: the system input";

    // Bad values fall back: +2 still reads as 2, but a negative pair, a non-numeric channel and a
    // stereo value other than 1 give 0 or false. The values aucun and aucune mean no device.
    write_bytes(settings_file(),
                "son_sortie=ALSA:hw\nson_paire=+2\ncasque=aucun\ncasque_paire=-1\nentree=aucune\nentree_canal=deux\n"
                "entree_stereo=true");
    c = load();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->output, std::optional<std::string>("ALSA:hw"));
    EXPECT_EQ(c->output_pair, 2u);
    EXPECT_FALSE(c->cue);
    EXPECT_EQ(c->cue_pair, 0u);
    EXPECT_FALSE(c->input);
    EXPECT_EQ(c->input_channel, 0u);
    EXPECT_FALSE(c->input_stereo) << "only exactly 1";
}

TEST_F(AudioConfigSettings, SaveThenLoadGivesTheSameConfiguration) {
    engine::AudioConfig c;
    c.output = "ALSA:quenzo_out4";
    c.output_pair = 1;
    c.cue = "ALSA:casque";
    c.cue_pair = 0;
    c.input = "";
    c.input_channel = 3;
    c.input_stereo = true;
    {
        auto settings = config::Settings::open(settings_file());
        app::audio_config_save(settings, c);
        EXPECT_EQ(app::audio_config_load(settings), c);
    }
    // The empty input is written as systeme, and the keys come out in this fixed order.
    EXPECT_EQ(read_bytes(settings_file()),
              "son_sortie=ALSA:quenzo_out4\nson_paire=1\ncasque=ALSA:casque\ncasque_paire=0\nentree=systeme\n"
              "entree_canal=3\nentree_stereo=1");
    EXPECT_EQ(load(), c) << "what the next start reads";
}

}  // namespace
