/*
 * Converts a Format to its menu label, settings string, extension and sample rate, and a settings
 * string back to a Format.
 */
#include "recorder/format.h"

namespace recorder {

std::string_view label(Format format) {
    switch (format) {
        case Format::Wav48: return "WAV 48 kHz";
        case Format::Mp3: return "MP3 320k";
        // Wav44 leaves the switch so that the return below also answers any value outside the
        // enum.
        case Format::Wav44: break;
    }
    return "WAV 44,1 kHz";
}

std::string_view setting_value(Format format) {
    switch (format) {
        case Format::Wav48: return "wav48";
        case Format::Mp3: return "mp3";
        case Format::Wav44: break;
    }
    return "wav44";
}

Format format_from_setting(std::string_view value) {
    if (value == "wav48") return Format::Wav48;
    if (value == "mp3") return Format::Mp3;
    return Format::Wav44;
}

std::string_view extension(Format format) { return format == Format::Mp3 ? "mp3" : "wav"; }

std::uint32_t file_rate(Format format) { return format == Format::Wav48 ? 48000 : 44100; }

}  // namespace recorder
