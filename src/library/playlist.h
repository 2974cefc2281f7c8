// One entry of the flattened playlist tree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace library {

struct Playlist {
    std::string name;
    std::vector<std::size_t> tracks;  // indices into Library::tracks, in playlist order (repeats allowed)
    std::size_t depth = 0;            // indent level; 0 = top level
    bool folder = false;              // a folder of playlists
};

}  // namespace library
