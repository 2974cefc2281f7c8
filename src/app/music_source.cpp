/*
 * Picks the music source opened at start-up: the existing argument, else the saved source, else
 * the first existing default.
 */
#include "app/music_source.h"

#include <system_error>

namespace app {
namespace {

// An error while checking reads as absent rather than throwing.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

std::optional<std::filesystem::path> choose_source(const std::optional<std::filesystem::path>& argument,
                                                   const std::optional<std::filesystem::path>& saved,
                                                   std::span<const std::filesystem::path> defaults) {
    if (argument && !argument->empty() && entry_exists(*argument)) return argument;
    // The saved source is returned without any existence check.
    if (saved) return saved;
    for (const auto& candidate : defaults) {
        if (entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace app
