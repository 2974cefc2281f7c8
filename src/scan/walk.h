// Finding the audio files under a folder, and the order they are listed in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scan {

// Appends to `out` the path of every audio file under `folder`, recursively, in no particular
// order. Entries whose name starts with "." are skipped; folders are entered, symbolic links never
// are (so no link loop can trap the walk); anything else whose extension (after the last "." of
// the name) is one of mp3, m4a, aac, wav, aif, aiff, flac, ogg, oga, caf in any case is collected,
// symbolic links and other kinds of entries included. Folders and entries that cannot be read are
// skipped silently. Each path is `folder`, one "/" (none when `folder` already ends with one) and
// the names below it joined by "/".
void walk(const std::string& folder, std::vector<std::string>& out);

// Return: whether `extension` (without the dot) is one of the ten audio extensions, in any case.
bool is_audio_extension(std::string_view extension);

// The order of paths by their components, each compared as bytes, a path that is a prefix of
// another (component-wise) first: the files of a folder come before those of its next sibling.
// Pre: no empty component (no "//"), as the walk builds them.
bool component_less(std::string_view a, std::string_view b);

}  // namespace scan
