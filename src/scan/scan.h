// Building a library from a folder of audio files: the walk, the tags read on several workers
// (or taken from the scan cache for unchanged files), the cache rewritten, playlist 0 and one
// playlist per sub-folder. Runs on a library loader thread, never the main thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "library/library.h"
#include "scan/progress.h"

namespace scan {

// Name of playlist 0 for a scanned folder.
inline constexpr const char* ALL_FOLDER = "Tout le dossier";

// Scans `folder` (symbolic links followed for the folder itself). With `cache`, unchanged files
// take their tags from that file, which is then replaced by the tags of exactly this scan's files.
// `progress.total` is set once the walk is over, `progress.done` counts the files handled.
// Blocks until every worker has ended.
// Return: the library (tracks in path order, `source` = `folder`), or "dossier introuvable : {}"
// when `folder` is not a folder, or "aucun fichier son dans ce dossier".
std::expected<library::Library, std::string> scan(const std::filesystem::path& folder,
                                                  const std::optional<std::filesystem::path>& cache,
                                                  Progress& progress);

// How many workers read tags: the machine's hardware threads, at most 8; 4 when unknown.
std::size_t worker_count();

}  // namespace scan
