/*
 * Gives the saved source path only while it exists.
 */
#include "config/source.h"

#include <sys/stat.h>

#include "config/settings_keys.h"

namespace config {

std::optional<std::filesystem::path> source_from_settings(const Settings& settings) {
    auto source = settings.read(KEY_SOURCE);
    auto path = settings.read_path(source == "dossier" ? KEY_DOSSIER : KEY_XML);
    if (!path) return std::nullopt;
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as absent.
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    return path;
}

}  // namespace config
