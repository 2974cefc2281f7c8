#pragma once
// The settings the application keeps in App, read at start-up (and after a configuration import).

#include <optional>
#include <string_view>

#include "recorder/format.h"

namespace app {

// `midi_pitch`: true only for exactly "haut_plus".
bool pitch_up_faster_from(std::optional<std::string_view> value);

// `fondu`: the crossfade length in seconds; absent, unreadable, negative or not finite → 0 (cut).
float fade_secs_from(std::optional<std::string_view> value);

// `enregistrement`: "wav44", "wav48", "mp3" (exactly); anything else or absent → Format::Wav44.
recorder::Format rec_format_from(std::optional<std::string_view> value);

}  // namespace app
