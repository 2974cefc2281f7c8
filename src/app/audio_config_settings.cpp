/*
 * Converts the sound configuration to and from text settings. Loading reads each key into an
 * engine::AudioConfig and turns the stored marker words back into an unset or empty device name.
 * Saving writes the same keys and turns those cases back into the marker words. The presence of
 * the output key tells whether anything was saved.
 */
#include "app/audio_config_settings.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "app/setting_number.h"
#include "config/settings.h"
#include "config/settings_keys.h"

namespace app {
namespace {

// Unsigned decimal, a leading "+" accepted; absent or unreadable → 0.
std::size_t read_pair(const config::Settings& settings, std::string_view key) {
    const auto value = settings.read(key);
    if (!value) return 0;
    // An unreadable number falls back to 0, as a missing key does. For example, "abc" gives 0.
    return setting_number<std::size_t>(*value).value_or(0);
}

}  // namespace

std::optional<engine::AudioConfig> audio_config_load(const config::Settings& settings) {
    const auto output = settings.read(config::KEY_SON_SORTIE);
    if (!output) return std::nullopt;
    engine::AudioConfig c;
    // Save writes an unset output as empty text, so empty text here keeps the default instead of
    // naming a device with an empty name.
    if (!output->empty()) c.output = *output;
    c.output_pair = read_pair(settings, config::KEY_SON_PAIRE);

    const auto cue = settings.read(config::KEY_CASQUE);
    // A missing key or "aucun" keeps the default, "meme" becomes an empty name, and any other text
    // is the device name. Save maps these cases back the same way.
    if (cue && *cue != "aucun") c.cue = (*cue == "meme") ? std::string() : *cue;
    c.cue_pair = read_pair(settings, config::KEY_CASQUE_PAIRE);

    const auto input = settings.read(config::KEY_ENTREE);
    if (input && *input != "aucune") c.input = (*input == "systeme") ? std::string() : *input;
    c.input_channel = read_pair(settings, config::KEY_ENTREE_CANAL);
    // Stereo is on only for the exact text "1". A missing key, "0" or any other text reads as off.
    c.input_stereo = settings.read(config::KEY_ENTREE_STEREO) == std::optional<std::string>("1");
    return c;
}

void audio_config_save(config::Settings& settings, const engine::AudioConfig& c) {
    settings.write(config::KEY_SON_SORTIE, c.output.value_or(""));
    settings.write(config::KEY_SON_PAIRE, std::to_string(c.output_pair));
    settings.write(config::KEY_CASQUE, !c.cue ? "aucun" : c.cue->empty() ? "meme" : *c.cue);
    settings.write(config::KEY_CASQUE_PAIRE, std::to_string(c.cue_pair));
    settings.write(config::KEY_ENTREE, !c.input ? "aucune" : c.input->empty() ? "systeme" : *c.input);
    settings.write(config::KEY_ENTREE_CANAL, std::to_string(c.input_channel));
    settings.write(config::KEY_ENTREE_STEREO, c.input_stereo ? "1" : "0");
}

}  // namespace app
