// Album grouping over a loaded library.
#include "library/library.h"

#include "library/album_order.h"

namespace library {

// Scans every track once per call, so the cost grows with the whole library, not with the album.
std::vector<std::size_t> Library::album_of(std::size_t index) const {
    const Track& track = tracks[index];
    // Without this, all album-less tracks of one artist would form one group.
    if (track.album.empty()) return {index};
    const std::string& key = track.album_artist_or_artist();
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        const Track& other = tracks[j];
        if (other.album == track.album && other.album_artist_or_artist() == key) out.push_back(j);
    }
    sort_by_album(tracks, out);
    return out;
}

}  // namespace library
