// The search behind the library browser's track list.
#include "library/refilter.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "library/fold.h"

namespace library {

std::vector<std::string> search_words(std::string_view text) {
    std::string folded = fold(text);
    std::vector<std::string> words;
    const char* s = folded.data();
    const int32_t length = static_cast<int32_t>(folded.size());
    int32_t i = 0;
    int32_t word_start = -1;
    while (i < length) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && word_start >= 0) {
            words.emplace_back(s + word_start, static_cast<std::size_t>(at - word_start));
            word_start = -1;
        } else if (!space && word_start < 0) {
            word_start = at;
        }
    }
    if (word_start >= 0) words.emplace_back(s + word_start, static_cast<std::size_t>(length - word_start));
    return words;
}

void refilter(const Library* library, std::string_view search, std::size_t selected_playlist,
              std::vector<std::size_t>& filtered) {
    filtered.clear();
    if (!library || library->playlists.empty()) return;
    std::vector<std::string> words = search_words(search);
    const Playlist& playlist = library->playlists[std::min(selected_playlist, library->playlists.size() - 1)];
    if (words.empty()) {
        filtered = playlist.tracks;
        return;
    }
    filtered.reserve(playlist.tracks.size());
    for (std::size_t index : playlist.tracks) {
        const std::string& key = library->tracks[index].search_key;
        bool all = std::all_of(words.begin(), words.end(),
                               [&](const std::string& w) { return key.find(w) != std::string::npos; });
        if (all) filtered.push_back(index);
    }
}

}  // namespace library
