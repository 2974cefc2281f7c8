/*
 * Builds candidate paths for a music-library export from the home folder named in the environment,
 * listing the more specific Music subfolders before Music itself.
 */
#include "library/default_locations.h"

#include <cstdlib>

namespace library {

std::vector<std::filesystem::path> default_locations() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) home = std::getenv("USERPROFILE");
    if (home == nullptr) return {};
    const std::filesystem::path base(home);
    std::vector<std::filesystem::path> out;
    for (const char* folder : {"Music/iTunes", "Music/Music", "Music"}) {
        for (const char* name : {"iTunes Music Library.xml", "iTunes Library.xml", "Library.xml", "Bibliothèque.xml"}) {
            out.push_back(base / folder / name);
        }
    }
    return out;
}

}  // namespace library
