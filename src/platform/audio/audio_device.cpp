/*
 * Gives each sample format its short text name and its byte width, and parses a device id back
 * from its "host:name" text.
 */
#include "platform/audio/audio_device.h"

namespace platform {

std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "i8";
        case SampleFormat::U8: return "u8";
        case SampleFormat::I16: return "i16";
        case SampleFormat::U16: return "u16";
        case SampleFormat::I24: return "i24";
        case SampleFormat::I32: return "i32";
        case SampleFormat::F32: return "f32";
        case SampleFormat::F64: return "f64";
    }
    // Reached only by a value outside the listed enumerators, such as an integer cast to
    // SampleFormat.
    return "?";
}

std::size_t format_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::I24: return 3;
        case SampleFormat::I32:
        case SampleFormat::F32: return 4;
        case SampleFormat::F64: return 8;
    }
    // Zero marks a value outside the enumerators, so callers multiplying by it get no bytes.
    return 0;
}

// Host API names never hold a ':'; device names may (ALSA: "hw:0,0"), so the
// text splits at the first one.
std::string DeviceId::text() const { return host + ":" + name; }

std::optional<DeviceId> DeviceId::parse(std::string_view text) {
    auto colon = text.find(':');
    // "ALSA:hw:0,0" yields host "ALSA" and name "hw:0,0"; "x", ":x" and "x:" yield none.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    return DeviceId{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

}  // namespace platform
