// Musical key estimation from the mono signal of a track.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace key {

// Averages a 12-class chroma over overlapping 8192-point spectra of the signal
// decimated to about 11 kHz and picks the best-correlated Krumhansl-Kessler key.
// Pre: `mono` holds one sample per frame; rate > 0.
// Return: the key index (0..11 major, 12..23 minor), absent for under about three
// seconds or silence. Pure; any thread except the audio thread.
std::optional<std::uint8_t> detect_key(std::span<const float> mono, std::uint32_t rate);

// The key whose profile correlates best (Pearson) with a chroma total, examined in
// the order C major, C minor, Db major, …; the first of equal scores wins, so a flat
// chroma gives 0 (C major).
std::uint8_t best_key(const std::array<double, 12>& chroma);

}  // namespace key
