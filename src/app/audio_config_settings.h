#pragma once
// The sound configuration as stored in the settings file, under seven keys. Main thread only.

#include <optional>

#include "engine/audio_config.h"

namespace app {

// The saved configuration; absent when the key `son_sortie` is absent (nothing saved yet). A
// missing or unreadable key other than that one takes its default.
std::optional<engine::AudioConfig> audio_config_load();

// Writes the seven keys, in order (nothing under the self-test variable; errors are ignored).
void audio_config_save(const engine::AudioConfig& config);

}  // namespace app
