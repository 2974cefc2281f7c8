#include "platform/window/fonts.h"

#include <gtest/gtest.h>

#include <string>

#include <imgui_internal.h>

#include "platform/text/utf8.h"
#include "theme/headless_ui.h"

namespace {

TEST(WindowFonts, EverySizeIsBakedAndFoundByFamily) {
    test::HeadlessUi ui;
    ui.frame([] {
        for (float size : platform::PROPORTIONAL_SIZES) {
            EXPECT_EQ(platform::font(platform::Family::Proportional, size)->FontSize, size);
        }
        for (float size : platform::BOLD_SIZES) {
            EXPECT_EQ(platform::font(platform::Family::Bold, size)->FontSize, size);
        }
        for (float size : platform::MONOSPACE_SIZES) {
            EXPECT_EQ(platform::font(platform::Family::Monospace, size)->FontSize, size);
        }
        EXPECT_NE(platform::font(platform::Family::Proportional, 16), platform::font(platform::Family::Bold, 16));
        EXPECT_NE(platform::font(platform::Family::Proportional, 13), platform::font(platform::Family::Monospace, 13));
        // An unbaked size gets the nearest one.
        EXPECT_EQ(platform::font(platform::Family::Proportional, 23)->FontSize, 24);
        // The default font is the 13-point proportional one.
        EXPECT_EQ(ImGui::GetFont(), platform::font(platform::Family::Proportional, 13));
    });
}

TEST(WindowFonts, GlyphsOfTheInterfaceTextsAreBaked) {
    test::HeadlessUi ui;
    // Letters and symbols of the French texts: accents, guillemets, dashes, arrows, dots, note
    // names, the cloud of tracks without a local file, the close cross.
    const char32_t proportional[] = {U'É', U'é', U'è', U'ê', U'à', U'ç', U'î', U'ô', U'œ', U'«', U'»', U'—',
                                     U'…', U'‹', U'›', U'•', U'●', U'■', U'▶', U'▸', U'→', U'↻', U'−', U'½',
                                     U'×', U'±', U'☁', U'♫', U'♭', U'♯', U'✕', U'·'};
    const char32_t monospace[] = {U'0', U'9', U'.', U'♭', U'♯', U'−', U'—'};
    ui.frame([&] {
        ImFont* sans = platform::font(platform::Family::Proportional, 13);
        for (char32_t c : proportional) {
            EXPECT_NE(sans->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << "U+" << std::hex << +c;
        }
        ImFont* mono = platform::font(platform::Family::Monospace, 20);
        for (char32_t c : monospace) {
            EXPECT_NE(mono->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << "U+" << std::hex << +c;
        }
    });
}

// Tag text that is not UTF-8 reads as Windows-1252: every character that gives shows in the
// library (proportional) and in the deck header's title (bold), none as the fallback glyph.
TEST(WindowFonts, EveryWindows1252CharacterIsBaked) {
    test::HeadlessUi ui;
    std::string bytes;
    for (int b = 0xA0; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
    for (int b = 0x80; b <= 0x9F; ++b) bytes.push_back(static_cast<char>(b));
    const std::string text = platform::utf8_or_windows1252(bytes);
    ui.frame([&] {
        for (const platform::Family family : {platform::Family::Proportional, platform::Family::Bold}) {
            ImFont* f = platform::font(family, 13);
            for (const char* s = text.data(); s < text.data() + text.size();) {
                unsigned c = 0;
                s += ImTextCharFromUtf8(&c, s, text.data() + text.size());
                EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << "U+" << std::hex << c;
            }
        }
    });
}

TEST(WindowFonts, LoadAddsEveryFamilyAtEverySize) {
    ImFontAtlas atlas;
    auto loaded = platform::load_fonts(atlas);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(atlas.Fonts.Size,
              static_cast<int>(std::size(platform::PROPORTIONAL_SIZES) + std::size(platform::BOLD_SIZES) +
                               std::size(platform::MONOSPACE_SIZES)));
}

}  // namespace
