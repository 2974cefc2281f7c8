#pragma once
// The music source opened at start-up.

#include <filesystem>
#include <optional>
#include <span>

namespace app {

// The status shown when no music source is found at start-up.
inline constexpr const char* NO_SOURCE_HINT =
    "Choisis ta musique : « Ouvrir l'XML… » (iTunes / Musique) ou « Scanner un dossier… ».";

// The first that exists wins: the command-line argument (any kind of file system entry), else the
// saved source (already known to exist), else the first existing default location. Absent when
// none does.
std::optional<std::filesystem::path> choose_source(const std::optional<std::filesystem::path>& argument,
                                                   const std::optional<std::filesystem::path>& saved,
                                                   std::span<const std::filesystem::path> defaults);

}  // namespace app
