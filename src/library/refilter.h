// The search behind the library browser's track list. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.h"

namespace library {

// Rebuilds `filtered` (emptied first): the track indices of playlist
// min(selected_playlist, count - 1), in playlist order, whose search key contains every
// word of fold(search) (split at runs of Unicode white space) as a byte substring.
// No words: every index passes. No library (null): `filtered` stays empty.
// `App::refilter` calls this with App::library, App::search and App::selected_playlist,
// then clears App::filter_dirty.
void refilter(const Library* library, std::string_view search, std::size_t selected_playlist,
              std::vector<std::size_t>& filtered);

// Return: whether `word` occurs in `text` as a byte substring (an empty word always does).
bool contains(std::string_view text, std::string_view word);

// Return: fold(text) split into words at runs of Unicode white space (no empty words).
std::vector<std::string> search_words(std::string_view text);

}  // namespace library
