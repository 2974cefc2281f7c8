/*
 * Draws single-line text placed by an anchor point. The public functions differ only in the
 * alignment fraction they pass; draw_aligned looks up the baked font for the family and size,
 * measures the text, shifts the anchor by that fraction of the measured box, and draws it into the
 * given draw list.
 */
#include "theme/draw_text.h"

namespace theme {
namespace {

ImVec2 measure(ImFont& font, float size, std::string_view text) {
    // Unlimited width and a wrap width of 0 mean no wrapping; the end pointer lets a string_view
    // without a terminating null be measured.
    return font.CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Draws `text` so that `anchor` falls at `align` of its box (0 = left or top, 1 = right or bottom).
// Return: the box's size.
ImVec2 draw_aligned(ImDrawList& list, platform::Family family, float size, ImVec2 anchor, ImVec2 align, ImU32 colour,
                    std::string_view text) {
    ImFont* font = platform::font(family, size);
    const ImVec2 extent = measure(*font, size, text);
    // Example: align (1, 0.5), a 40×12 box and anchor (100, 50) put the top-left at (60, 44).
    list.AddText(font, size, ImVec2(anchor.x - extent.x * align.x, anchor.y - extent.y * align.y), colour, text.data(),
                 text.data() + text.size());
    return extent;
}

}  // namespace

ImVec2 text_size(platform::Family family, float size, std::string_view text) {
    return measure(*platform::font(family, size), size, text);
}

float text_left_middle(ImDrawList& list, platform::Family family, float size, ImVec2 anchor, ImU32 colour,
                       std::string_view text) {
    // With x alignment 0 the box starts at anchor.x, so its right edge is anchor.x plus its width.
    return anchor.x + draw_aligned(list, family, size, anchor, ImVec2(0.0f, 0.5f), colour, text).x;
}

void text_right_middle(ImDrawList& list, platform::Family family, float size, ImVec2 anchor, ImU32 colour,
                       std::string_view text) {
    draw_aligned(list, family, size, anchor, ImVec2(1.0f, 0.5f), colour, text);
}

void text_centred(ImDrawList& list, platform::Family family, float size, ImVec2 centre, ImU32 colour,
                  std::string_view text) {
    draw_aligned(list, family, size, centre, ImVec2(0.5f, 0.5f), colour, text);
}

}  // namespace theme
