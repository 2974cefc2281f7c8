#pragma once
// Where recordings go.

#include <filesystem>

#include "config/settings.h"

namespace app {

// The folder of the setting `dossier_enregistrements` when it names an existing directory (links
// followed); otherwise recorder::default_dir(). Main thread.
std::filesystem::path rec_dir(const config::Settings& settings);

}  // namespace app
