// The album order: album artist (or artist when empty) lower-cased, then album
// lower-cased, both as UTF-8 bytes; then disc number (absent = 1), track number
// (absent = 0), then the raw title bytes. Any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <span>
#include <vector>

#include "library/track.h"

namespace library {

std::weak_ordering album_order(const Track& a, const Track& b);

// Sorts `indices` (into `tracks`) stably by `album_order`, folding each track's texts once
// rather than at every comparison.
// Pre: every index < tracks.size().
void sort_by_album(std::span<const Track> tracks, std::vector<std::size_t>& indices);

}  // namespace library
