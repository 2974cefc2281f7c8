#pragma once
// Where recordings go.

#include <filesystem>

namespace app {

// The folder of the setting `dossier_enregistrements` when it names an existing directory (links
// followed); otherwise recorder::default_dir(). Main thread.
std::filesystem::path rec_dir();

}  // namespace app
