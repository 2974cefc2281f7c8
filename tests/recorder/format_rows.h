// Test helper: every recording format with the engine at each of its two rates.
#pragma once

#include <cstdint>

#include "recorder/format.h"

namespace test_recorder {

struct FormatAtRate {
    recorder::Format format;
    std::uint32_t engine_rate;
};

inline constexpr FormatAtRate EVERY_FORMAT_AT_EACH_RATE[] = {
    {recorder::Format::Wav44, 44100}, {recorder::Format::Wav44, 48000}, {recorder::Format::Wav48, 44100},
    {recorder::Format::Wav48, 48000}, {recorder::Format::Mp3, 44100},   {recorder::Format::Mp3, 48000}};

}  // namespace test_recorder
