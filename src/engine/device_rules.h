// Rules and texts of the device routing: channel pairs, headphone and input
// channels, the status line and the error and warning texts.
//
// Thread contract: plain functions; the text builders allocate (not on the audio thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "engine/route.h"
#include "platform/audio/audio_device.h"

namespace engine {

namespace texts {
inline constexpr std::string_view NO_OUTPUT = "aucune sortie son";
inline constexpr std::string_view OUTPUT_GONE = "sortie son introuvable (débranchée ?)";
inline constexpr std::string_view NO_OUTPUT_CONFIG = "configuration de sortie introuvable";
inline constexpr std::string_view CUE_SAME_PAIR = "casque : choisis une autre paire de canaux que le master";
inline constexpr std::string_view CUE_GONE = "sortie casque introuvable";
inline constexpr std::string_view INPUT_GONE = "entrée introuvable";
inline constexpr std::string_view MIXER_BLOCKED = "moteur son bloqué";
}  // namespace texts


// Stereo pairs of a device with `channels` channels: max(1, channels / 2).
std::size_t pair_count(std::uint16_t channels);
// The master pair really used: `wanted` when the device has it, else 0.
std::size_t master_pair(std::size_t wanted, std::size_t pairs);
// Headphones on a pair of the master device: the headphone pair's first channel
// (2 × cue_pair), or the warning when that pair does not exist or is the master's.
std::expected<std::size_t, std::string> same_device_cue(std::size_t cue_pair, std::size_t pairs,
                                                        std::size_t master_pair);
// First headphone channel f on a headphone device with `channels` channels:
// 2 × cue_pair when that pair exists, else 0.
std::size_t cue_first_channel(std::size_t cue_pair, std::uint16_t channels);

struct InputChannels {
    std::size_t left = 0;
    std::size_t right = 0;
    bool operator==(const InputChannels&) const = default;
};
// Left and right channels read on an input device with `channels` (≥ 1) channels.
InputChannels input_channels(std::size_t channel, bool stereo, std::uint16_t channels);

// True when the output rate moved by 0.5 Hz or more.
bool rate_changed(double old_rate, double new_rate);

// " · casque 3-4" for headphones whose first channel (0-based) is `first`.
std::string same_device_cue_text(std::size_t first);
// " · casque : {name} 1-2" for headphones on another device.
std::string other_device_cue_text(std::string_view name, std::size_t first);
// " · entrée : {name} 1-2" (stereo) or " · entrée : {name} 1" (mono), from the configured channel.
std::string input_text(std::string_view name, std::size_t channel, bool stereo);
// "{name} {2p+1}-{2p+2}{cue}{input} · {rate} Hz", then " — " and the warnings
// joined by " ; " when there are any.
std::string status_line(std::string_view name, std::size_t pair, std::string_view cue_text,
                        std::string_view input_text, std::uint32_t rate, std::span<const std::string> warnings);
// Status after the saved configuration failed and the defaults worked.
std::string fallback_status(std::string_view status, std::string_view first_error);
// Error when both the saved configuration and the defaults failed.
std::string start_failure(std::string_view first_error, std::string_view second_error);

std::string cue_warning(std::string_view error);    // "casque : {}"
std::string input_warning(std::string_view error);  // "entrée : {}"
std::string output_rate_unusable(std::uint32_t rate);
std::string input_rate_unusable(std::uint32_t rate);
std::string output_format_unhandled(platform::SampleFormat format);
std::string input_format_unhandled(platform::SampleFormat format);

// Error callbacks of running streams: "son : {}\n" (master and headphones) and
// "entrée son : {}\n" (input) on standard error. Not on the audio thread.
void report_output_error(std::string_view error);
void report_input_error(std::string_view error);

}  // namespace engine
