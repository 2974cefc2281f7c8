/*
 * Makes panel headings. upper converts UTF-8 to ICU's UnicodeString, applies the root locale's
 * case mapping and converts back. section prints the result as one text line, pushing the heading
 * font and colour and popping them afterwards.
 */
#include "theme/section.h"

#include <imgui.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/window/fonts.h"
#include "theme/palette.h"

namespace theme {

std::string upper(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale applies no language-specific rules, such as the Turkish dotted i.
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

void section(std::string_view title) {
    const std::string text = upper(title);
    ImGui::PushFont(platform::font(platform::Family::Proportional, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, HOT);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace theme
