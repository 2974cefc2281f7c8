/*
 * Plain helpers that derive channel pairs and channels for the master, the headphones and the
 * input. They also build the French status line and the warning and error texts, and report stream
 * errors on standard error.
 */
#include "engine/device_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace engine {

// A device with 0 or 1 channels still counts one pair; 6 channels give 3.
std::size_t pair_count(std::uint16_t channels) { return std::max<std::size_t>(1, channels / 2); }

std::size_t master_pair(std::size_t wanted, std::size_t pairs) { return wanted < pairs ? wanted : 0; }

std::expected<std::size_t, std::string> same_device_cue(std::size_t cue_pair, std::size_t pairs,
                                                        std::size_t master_pair) {
    // Returns the pair's first channel. Example: cue pair 1 gives channel 2.
    if (cue_pair >= pairs || cue_pair == master_pair) return std::unexpected(std::string(texts::CUE_SAME_PAIR));
    return 2 * cue_pair;
}

std::size_t cue_first_channel(std::size_t cue_pair, std::uint16_t channels) {
    // Unlike same_device_cue, a missing pair falls back to channel 0 and gives no error.
    return cue_pair < pair_count(channels) ? 2 * cue_pair : 0;
}

InputChannels input_channels(std::size_t channel, bool stereo, std::uint16_t channels) {
    // Both channels are clamped to the last channel, so a mono device reads channel 0 twice.
    // Example: channel 5 on 4 channels gives 3 and 3.
    std::size_t last = channels > 0 ? channels - 1u : 0u;
    std::size_t left = std::min(channel, last);
    return {left, stereo ? std::min(left + 1, last) : left};
}

// Example: 48000 and 48000.4 Hz count as unchanged.
bool rate_changed(double old_rate, double new_rate) { return std::abs(new_rate - old_rate) >= 0.5; }

// Channels are shown 1-based. Example: first channel 2 gives " · casque 3-4".
std::string same_device_cue_text(std::size_t first) { return fmt::format(" · casque {}-{}", first + 1, first + 2); }

std::string other_device_cue_text(std::string_view name, std::size_t first) {
    return fmt::format(" · casque : {} {}-{}", name, first + 1, first + 2);
}

std::string input_text(std::string_view name, std::size_t channel, bool stereo) {
    if (stereo) return fmt::format(" · entrée : {} {}-{}", name, channel + 1, channel + 2);
    return fmt::format(" · entrée : {} {}", name, channel + 1);
}

std::string status_line(std::string_view name, std::size_t pair, std::string_view cue_text,
                        std::string_view input_text, std::uint32_t rate, std::span<const std::string> warnings) {
    // Example: pair 1 shows "3-4".
    std::string line = fmt::format("{} {}-{}{}{} · {} Hz", name, 2 * pair + 1, 2 * pair + 2, cue_text, input_text, rate);
    if (warnings.empty()) return line;
    return fmt::format("{} — {}", line, fmt::join(warnings, " ; "));
}

std::string fallback_status(std::string_view status, std::string_view first_error) {
    return fmt::format("{} — réglages son inutilisables : {}", status, first_error);
}

std::string start_failure(std::string_view first_error, std::string_view second_error) {
    return fmt::format("{} ; {}", first_error, second_error);
}

std::string cue_warning(std::string_view error) { return fmt::format("casque : {}", error); }
std::string input_warning(std::string_view error) { return fmt::format("entrée : {}", error); }

std::string output_rate_unusable(std::uint32_t rate) {
    return fmt::format("cette sortie ne fonctionne pas à {} Hz", rate);
}
std::string input_rate_unusable(std::uint32_t rate) {
    return fmt::format("cette entrée ne fonctionne pas à {} Hz", rate);
}

std::string output_format_unhandled(platform::SampleFormat format) {
    return fmt::format("format de sortie non géré : {}", platform::format_name(format));
}
std::string input_format_unhandled(platform::SampleFormat format) {
    return fmt::format("format d'entrée non géré : {}", platform::format_name(format));
}

void report_output_error(std::string_view error) {
    // Formats into a temporary string before writing it, so it allocates.
    std::fputs(fmt::format("son : {}\n", error).c_str(), stderr);
}
void report_input_error(std::string_view error) {
    std::fputs(fmt::format("entrée son : {}\n", error).c_str(), stderr);
}

}  // namespace engine
