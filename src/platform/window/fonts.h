#pragma once
// The interface's fonts: DejaVu Sans (proportional), DejaVu Sans Bold (emphasised text) and DejaVu
// Sans Mono (monospace), rendered by FreeType into the toolkit's font atlas at every size the
// interface draws.
//
// The toolkit cannot scale glyphs crisply at draw time, so each size is baked once; `font` returns
// the baked font of a family at the nearest size. The toolkit's characters are 16-bit: a symbol above
// U+FFFF cannot be baked and must be drawn by the caller.
//
// Main thread only (the atlas belongs to the toolkit context).

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include <imgui.h>

namespace platform {

enum class Family { Proportional, Bold, Monospace };

// Font sizes baked for each family (points).
inline constexpr float PROPORTIONAL_SIZES[] = {9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 24};
inline constexpr float BOLD_SIZES[] = {10, 13, 16};
inline constexpr float MONOSPACE_SIZES[] = {9, 10, 11, 12, 13, 14, 16, 20};

// Size of the default font (the one plain toolkit text uses).
inline constexpr float DEFAULT_FONT_SIZE = 13;

inline const std::filesystem::path PROPORTIONAL_FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path BOLD_FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::filesystem::path MONOSPACE_FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The characters baked into every font: zero-terminated pairs of first and last code points, as the
// toolkit expects them. Covers Latin-1, Latin Extended-A and the punctuation and symbols of the
// interface's texts (— … « » ‹ › • ● ■ ▶ ▸ → ↻ − ≡ ≤ ≥ ☁ ♫ ♭ ♯ ✕ …).
std::span<const ImWchar> glyph_ranges();

// Adds the families at every size to `atlas`, rendered with FreeType, the proportional font at
// DEFAULT_FONT_SIZE first so that it becomes the toolkit's default font, then builds the atlas.
// Pre: the atlas holds no font yet. Error: a French message naming the missing or unreadable file.
std::expected<void, std::string> load_fonts(ImFontAtlas& atlas);

// The baked font of `family` whose size is nearest to `size` in the current context's atlas; the
// toolkit's default font when the fonts were not loaded. Draw with the requested size: at a baked
// size the text is crisp. Pre: a current toolkit context.
ImFont* font(Family family, float size);

}  // namespace platform
