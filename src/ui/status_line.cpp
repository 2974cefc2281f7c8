// The status line: what the sound output is, what the recorder is doing, and the keyboard help.

#include "ui/status_line.h"

#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/desktop/file_manager.h"
#include "platform/text/utf8.h"
#include "theme/draw_text.h"
#include "theme/palette.h"
#include "ui/layout.h"

namespace app {
namespace {

constexpr float TEXT_SIZE = 11;
constexpr ImU32 RECORDING = theme::HOT;
constexpr ImU32 CLOSE_WAIT = theme::TEXT;

// The file, the frames lost so far and, while its folder is gone and the file could not be
// brought back, why.
std::string recording_text(const recorder::Recording& recording) {
    std::string text =
        fmt::format("●  Enregistrement : {}", platform::utf8_lossy(recording.path.filename().string()));
    const std::uint64_t lost = recording.dropped ? recording.dropped->load(std::memory_order_relaxed) : 0;
    if (lost != 0) text += fmt::format(" · {} échantillons perdus", lost);
    if (const auto failure = recording.rescue ? recording.rescue->failure() : std::nullopt)
        text += fmt::format(" · {}", *failure);
    return text;
}

}  // namespace

void status_line(const std::optional<engine::Engine>& engine, const std::optional<std::string>& engine_error,
                 const std::optional<recorder::Recording>& recording, const std::optional<RecMessage>& rec_message,
                 const std::optional<std::string>& close_wait) {
    // As high as the "Afficher" button.
    ui::Row row(ImGui::GetFontSize());
    if (engine) {
        row.label(fmt::format("Sortie : {}", engine->status), TEXT_SIZE, theme::WEAK);
    } else if (engine_error) {
        row.label(fmt::format("Pas de son : {}", *engine_error), TEXT_SIZE, theme::WEAK);
    } else {
        row.label("", TEXT_SIZE, theme::WEAK);
    }

    if (close_wait) row.label(*close_wait, TEXT_SIZE, CLOSE_WAIT);

    if (recording) {
        row.label(recording_text(*recording), TEXT_SIZE, RECORDING);
    } else if (rec_message) {
        row.label(rec_message->text, TEXT_SIZE, theme::TEXT);
        if (rec_message->path) {
            row.next(ImGui::GetFontSize());
            if (ImGui::SmallButton("Afficher")) platform::desktop::reveal_file(*rec_message->path);
        }
    }

    // The help at the right end, when the row leaves room for it; not while the window waits to
    // close, when it would tell how to go on playing.
    if (close_wait) return;
    const float help = theme::text_size(platform::Family::Proportional, TEXT_SIZE, STATUS_HELP).x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float used = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (used <= right - help) {
        row.next(TEXT_SIZE);
        ImGui::SetCursorScreenPos(ImVec2(right - help, ImGui::GetCursorScreenPos().y));
        ui::label(STATUS_HELP, TEXT_SIZE, theme::WEAK);
    }
}

}  // namespace app
