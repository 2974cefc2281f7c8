// The recording formats: what a recording is written as, its menu label, its
// settings value and its file extension.
#pragma once

#include <cstdint>
#include <string_view>

namespace recorder {

enum class Format : std::uint8_t {
    Wav44 = 0,  // 24-bit stereo WAV, 44100 Hz
    Wav48 = 1,  // 24-bit stereo WAV, 48000 Hz
    Mp3 = 2,    // stereo MP3, 320 kbit/s, 44100 Hz
};

// Menu label, e.g. "WAV 44,1 kHz".
std::string_view label(Format format);
// Value stored under the `enregistrement` setting: "wav44", "wav48" or "mp3".
std::string_view setting_value(Format format);
// Reads the `enregistrement` setting: "wav48" and "mp3" name their format, anything
// else (a missing key included) gives Format::Wav44.
Format format_from_setting(std::string_view value);
// File extension without the dot: "wav" or "mp3".
std::string_view extension(Format format);
// Sample rate of the file in Hz: 48000 for Wav48, 44100 otherwise.
std::uint32_t file_rate(Format format);

}  // namespace recorder
