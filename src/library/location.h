// Local file paths from the "Location" URLs of a library export.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace library {

// Percent-decoding: every "%" followed by two hexadecimal digits becomes that byte; every
// other byte ("+" included) stays.
std::string percent_decode(std::string_view text);

// "file://" (exact, case-sensitive), an optional "localhost" dropped, the rest
// percent-decoded and read as UTF-8 with each invalid sequence replaced by U+FFFD.
// Another host name stays as the first part of a relative path.
// Return: the path, or absent for anything that is not a "file://" URL.
std::optional<std::filesystem::path> path_from_location(std::string_view location);

}  // namespace library
