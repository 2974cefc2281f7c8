#pragma once
// The self-test's diagnostic lines write some values in a notation of their own: an optional
// number as None or Some(3), an optional text as None or Some("8B"), the recording message as None
// or Some(("Enregistré : …", Some("/chemin/…"))). Quoted texts escape a double quote, a backslash
// and control characters with a backslash. Any thread. The self-test's screenshot is written here
// too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/image/image.h"

namespace app {

// Writes the window's picture at `path` in the format its extension names (platform::encode_image),
// replacing a file there whole or not at all.
// Return: nothing, or why not in French.
std::expected<void, std::string> save_screenshot(const platform::Image& image, const std::filesystem::path& path);

// `text` between double quotes: " and \ get a backslash; line feed, carriage return, tab and NUL
// read \n, \r, \t, \0; other control characters \u{1b} (hexadecimal code point).
std::string debug_quoted(std::string_view text);

std::string notation(std::optional<std::size_t> number);
std::string notation(const std::optional<std::string>& text);
std::string notation(const std::optional<RecMessage>& message);

// The self-test's graphic-EQ curves: the panel's presets "CLUB" (deck B) and "VOIX" (deck A).
inline constexpr std::array<float, 16> SELF_TEST_CLUB = {6, 5, 4, 2, 0, -2, -3, -2, 0, 1, 2, 3, 3, 2, 1, 0};
inline constexpr std::array<float, 16> SELF_TEST_VOIX = {-6, -5, -4, -2, 0, 0, 1, 2, 3, 4, 4, 3, 1, 0, -1, -2};

// How long the script waits for the library, then for deck A to play, before it gives up (seconds
// since its start). A normal run has both within a few seconds.
inline constexpr float SELF_TEST_PATIENCE_S = 30;
// How long the last step waits for the screenshot after asking for it (seconds). The window
// shell hands it over two frames after the request; a busy machine's frames can last seconds.
inline constexpr float SELF_TEST_SHOT_PATIENCE_S = 30;
// The script's step once it has given up: no step runs any more.
inline constexpr std::uint8_t SELF_TEST_GAVE_UP = 0xFF;

}  // namespace app
