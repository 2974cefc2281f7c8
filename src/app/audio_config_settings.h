#pragma once
// The sound configuration as stored in the settings file, under seven keys. Main thread only.

#include <optional>

#include "config/settings.h"
#include "engine/audio_config.h"

namespace app {

// The saved configuration; absent when the key `son_sortie` is absent (nothing saved yet). A
// missing or unreadable key other than that one takes its default.
std::optional<engine::AudioConfig> audio_config_load(const config::Settings& settings);

// Changes the seven keys, in order.
void audio_config_save(config::Settings& settings, const engine::AudioConfig& config);

}  // namespace app
