#pragma once
// Where a music-library export usually lives.

#include <filesystem>
#include <vector>

namespace library {

// Under the home folder (HOME, else USERPROFILE; neither: an empty list), each of "Music/iTunes",
// "Music/Music", "Music" joined with each of "iTunes Music Library.xml", "iTunes Library.xml",
// "Library.xml", "Bibliothèque.xml": twelve paths, folder by folder, whether they exist or not.
std::vector<std::filesystem::path> default_locations();

}  // namespace library
