/*
 * Chooses the recordings folder: the saved setting when it names an existing directory, else the
 * recorder's default.
 */
#include "app/rec_dir.h"

#include <system_error>

#include "config/settings.h"
#include "config/settings_keys.h"
#include "recorder/naming.h"

namespace app {

std::filesystem::path rec_dir() {
    if (const auto saved = config::settings_read(config::KEY_DOSSIER_ENREGISTREMENTS)) {
        const std::filesystem::path folder(*saved);
        std::error_code error;
        // An error while checking counts as not a directory.
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) return folder;
    }
    return recorder::default_dir();
}

}  // namespace app
