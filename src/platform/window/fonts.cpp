/*
 * Loads three font families into Dear ImGui's atlas through FreeType and finds a loaded font by
 * family and size. Each font's config name is a four-letter family tag, a space and its size, such
 * as "mono 13". font() matches fonts on that tag, then picks the nearest size.
 */
#include "platform/window/fonts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <imgui_freetype.h>

namespace platform {
namespace {

// Inclusive first/last code point pairs closed by 0, as ImGui expects. Every family and size is
// built with this one table.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (É à ç « » ± × ½ …)
    0x0100, 0x017F,  // Latin Extended-A (œ Œ and the accents of track titles)
    0x0192, 0x0192,  // ƒ (with ˆ, ˜ and ™: the rest of what Windows-1252 tag text holds)
    0x02C6, 0x02C6,  // ˆ
    0x02DC, 0x02DC,  // ˜
    0x2010, 0x2027,  // dashes, quotes, • ‣ …
    0x2030, 0x203A,  // ‰ ′ ″ ‹ ›
    0x20AC, 0x20AC,  // €
    0x2122, 0x2122,  // ™
    0x2190, 0x21FF,  // arrows → ↔ ↻
    0x2212, 0x2212,  // −
    0x2248, 0x2248,  // ≈
    0x2260, 0x2261,  // ≠ ≡
    0x2264, 0x2265,  // ≤ ≥
    0x25A0, 0x25FF,  // geometric shapes ■ ▶ ▸ ●
    0x2600, 0x266F,  // ☁ ♫ ♭ ♯
    0x2713, 0x2718,  // ✓ ✕
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// Four letters each: a font's name is its tag, a space and its size.
constexpr const char* family_tag(Family family) {
    // The trailing return is reached only for a value outside the enum.
    switch (family) {
        case Family::Proportional: return "sans";
        case Family::Bold: return "bold";
        case Family::Monospace: return "mono";
    }
    return "sans";
}

const std::filesystem::path& family_file(Family family) {
    switch (family) {
        case Family::Proportional: return PROPORTIONAL_FONT_FILE;
        case Family::Bold: return BOLD_FONT_FILE;
        case Family::Monospace: return MONOSPACE_FONT_FILE;
    }
    return PROPORTIONAL_FONT_FILE;
}

// Pre: the file exists. The atlas copies nothing: it reads the file into its own buffer.
ImFont* add_font(ImFontAtlas& atlas, Family family, float size) {
    ImFontConfig config;
    config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    // %g prints 13 as "13" and 13.5 as "13.5". snprintf truncates to the Name buffer.
    std::snprintf(config.Name, sizeof config.Name, "%s %g", family_tag(family), size);
    return atlas.AddFontFromFileTTF(family_file(family).c_str(), size, &config, GLYPH_RANGES);
}

bool is_family(const ImFont& font, Family family) {
    if (font.ConfigData == nullptr) return false;
    const char* tag = family_tag(family);
    // The check at index 4 turns the prefix test into an exact tag match, so it relies on every
    // tag having four letters.
    return std::strncmp(font.ConfigData->Name, tag, std::strlen(tag)) == 0 && font.ConfigData->Name[4] == ' ';
}

}  // namespace

std::span<const ImWchar> glyph_ranges() {
    return GLYPH_RANGES;
}

std::expected<void, std::string> load_fonts(ImFontAtlas& atlas) {
    // All three files are checked before anything is added, so a missing file fails with the atlas
    // untouched.
    for (const auto& file : {PROPORTIONAL_FONT_FILE, BOLD_FONT_FILE, MONOSPACE_FONT_FILE}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            return std::unexpected("police introuvable : " + file.string());
        }
    }
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // Added first so it becomes the atlas's first font, which ImGui uses by default unless another
    // is set.
    if (add_font(atlas, Family::Proportional, DEFAULT_FONT_SIZE) == nullptr) {
        return std::unexpected("police illisible : " + PROPORTIONAL_FONT_FILE.string());
    }
    for (float size : PROPORTIONAL_SIZES) {
        // The default size is already loaded and is skipped here, so it is not added twice.
        if (size != DEFAULT_FONT_SIZE && add_font(atlas, Family::Proportional, size) == nullptr) {
            return std::unexpected("police illisible : " + PROPORTIONAL_FONT_FILE.string());
        }
    }
    for (float size : BOLD_SIZES) {
        if (add_font(atlas, Family::Bold, size) == nullptr) {
            return std::unexpected("police illisible : " + BOLD_FONT_FILE.string());
        }
    }
    for (float size : MONOSPACE_SIZES) {
        if (add_font(atlas, Family::Monospace, size) == nullptr) {
            return std::unexpected("police illisible : " + MONOSPACE_FONT_FILE.string());
        }
    }
    // Build rasterises every added font and returns false if it cannot.
    if (!atlas.Build()) return std::unexpected(std::string("polices : l'atlas ne peut pas être construit"));
    return {};
}

ImFont* font(Family family, float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* best = nullptr;
    float best_distance = INFINITY;
    for (ImFont* candidate : atlas->Fonts) {
        if (!is_family(*candidate, family)) continue;
        // For loaded sizes 13 and 16 and a request of 15, the distances are 2 and 1, so 16 wins.
        // On a tie the earlier font stays, since the comparison is strict.
        const float distance = std::fabs(candidate->FontSize - size);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    // When no font of the family is loaded, the current ImGui font is returned instead of null.
    return best != nullptr ? best : ImGui::GetFont();
}

}  // namespace platform
