// The album order, and a stable sort by it that lower-cases each text once.
#include "library/album_order.h"

#include <algorithm>
#include <string>

#include "library/fold.h"

namespace library {

namespace {

// Turns compare()'s sign into a weak_ordering so byte comparisons chain with <=>; char_traits
// compares chars as unsigned, giving UTF-8 byte order.
std::weak_ordering bytes_order(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Keys 3 to 5, shared by both forms of the comparison.
std::weak_ordering number_and_title_order(const Track& a, const Track& b) {
    // An absent disc sorts with disc 1, and an absent track number sorts before track 1.
    if (auto c = a.disc_number.value_or(1) <=> b.disc_number.value_or(1); c != 0) return c;
    if (auto c = a.track_number.value_or(0) <=> b.track_number.value_or(0); c != 0) return c;
    return bytes_order(a.title, b.title);
}

}  // namespace

std::weak_ordering album_order(const Track& a, const Track& b) {
    // Each call lower-cases four texts afresh; sort_by_album avoids this by folding once per
    // track.
    if (auto c = bytes_order(lower(a.album_artist_or_artist()), lower(b.album_artist_or_artist())); c != 0)
        return c;
    if (auto c = bytes_order(lower(a.album), lower(b.album)); c != 0) return c;
    return number_and_title_order(a, b);
}

void sort_by_album(std::span<const Track> tracks, std::vector<std::size_t>& indices) {
    // Caches each track's folded artist and album next to its index, so the comparator only
    // compares bytes.
    struct Keyed {
        std::string artist;
        std::string album;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(indices.size());
    for (std::size_t i : indices) {
        const Track& t = tracks[i];
        keyed.push_back(Keyed{lower(t.album_artist_or_artist()), lower(t.album), i});
    }
    // Stable, so tracks equal under every key keep their incoming order in `indices`.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (auto c = bytes_order(a.artist, b.artist); c != 0) return c < 0;
        if (auto c = bytes_order(a.album, b.album); c != 0) return c < 0;
        // Tracks are looked up through their indices without bounds checks, hence the
        // precondition.
        return number_and_title_order(tracks[a.index], tracks[b.index]) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) indices[i] = keyed[i].index;
}

}  // namespace library
