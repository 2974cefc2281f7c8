// The search behind the library browser's track list.
#include "library/refilter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "library/fold.h"

namespace library {

bool contains(std::string_view text, std::string_view word) {
    const std::size_t n = word.size();
    if (n == 0) return true;
    if (n > text.size()) return false;
    if (n == 1) return std::memchr(text.data(), word[0], text.size()) != nullptr;
    const char* t = text.data();
    const char first = word[0];
    const char last = word[n - 1];
#if defined(__SSE2__)
    // Sixteen candidate positions at a time: those whose first and last bytes both match
    // are compared in full. The last block is aligned to the end of the text and may
    // overlap the one before it.
    const std::size_t positions = text.size() - n + 1;
    if (positions >= 16) {
        const __m128i first16 = _mm_set1_epi8(first);
        const __m128i last16 = _mm_set1_epi8(last);
        auto block = [&](std::size_t i) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + n - 1));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first16), _mm_cmpeq_epi8(b, last16))));
            while (mask != 0) {
                unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
                if (std::memcmp(t + i + bit + 1, word.data() + 1, n - 2) == 0) return true;
                mask &= mask - 1;
            }
            return false;
        };
        for (std::size_t i = 0; i + 16 <= positions; i += 16) {
            if (block(i)) return true;
        }
        return positions % 16 != 0 && block(positions - 16);
    }
#endif
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
        if (t[i] == first && t[i + n - 1] == last && std::memcmp(t + i + 1, word.data() + 1, n - 2) == 0) return true;
    }
    return false;
}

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
    // Every word must match, so the order of the tests is free: longer words first, as
    // they fail sooner.
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    auto matches = [&](std::size_t index) {
        const std::string& key = library->tracks[index].search_key;
        return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return contains(key, w); });
    };
    filtered.reserve(playlist.tracks.size());
    if (playlist.tracks.size() * 4 < library->tracks.size()) {
        for (std::size_t index : playlist.tracks) {
            if (matches(index)) filtered.push_back(index);
        }
        return;
    }
    // A large playlist (playlist 0 is in album order, not track order): test every track
    // once in storage order, which the memory prefetcher follows, then pick the playlist's
    // indices from the table.
    std::vector<unsigned char> hit(library->tracks.size());
    for (std::size_t i = 0; i < hit.size(); ++i) hit[i] = matches(i);
    for (std::size_t index : playlist.tracks) {
        if (hit[index]) filtered.push_back(index);
    }
}

}  // namespace library
