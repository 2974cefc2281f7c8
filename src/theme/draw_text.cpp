#include "theme/draw_text.h"

namespace theme {

ImVec2 text_size(platform::Family family, float size, std::string_view text) {
    ImFont* font = platform::font(family, size);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

float text_left_middle(ImDrawList& list, platform::Family family, float size, ImVec2 anchor, ImU32 colour,
                       std::string_view text) {
    const ImVec2 extent = text_size(family, size, text);
    list.AddText(platform::font(family, size), size, ImVec2(anchor.x, anchor.y - extent.y * 0.5f), colour, text.data(),
                 text.data() + text.size());
    return anchor.x + extent.x;
}

void text_right_middle(ImDrawList& list, platform::Family family, float size, ImVec2 anchor, ImU32 colour,
                       std::string_view text) {
    const ImVec2 extent = text_size(family, size, text);
    list.AddText(platform::font(family, size), size, ImVec2(anchor.x - extent.x, anchor.y - extent.y * 0.5f), colour,
                 text.data(), text.data() + text.size());
}

void text_centred(ImDrawList& list, platform::Family family, float size, ImVec2 centre, ImU32 colour,
                  std::string_view text) {
    const ImVec2 extent = text_size(family, size, text);
    list.AddText(platform::font(family, size), size,
                 ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), colour, text.data(),
                 text.data() + text.size());
}

}  // namespace theme
