#pragma once
// The music source the settings name.

#include <filesystem>
#include <optional>

#include "config/settings.h"

namespace config {

// The saved music source: the path under `dossier` when `source` is exactly "dossier", else the
// path under `xml`; absent when that key has no value or nothing exists at the path now. The caller
// opens a folder as a folder scan and anything else as a library XML. Main thread only.
std::optional<std::filesystem::path> source_from_settings(const Settings& settings);

}  // namespace config
