// The waveform view of a deck: the track around its play position as level columns coloured by
// their share of low frequencies, with the loop, the beat grid, the hot cues and a fixed play head in
// the middle. Dragging it scrubs the track, the wheel zooms, a library track dropped on it loads, and
// it is the learn target of the jog wheel. Main thread, inside a frame.

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "platform/window/fonts.h"
#include "theme/draw_text.h"
#include "theme/item.h"
#include "theme/palette.h"

namespace app {
namespace {

constexpr double POINT_FRAMES = 256;  // track frames per waveform point
constexpr float ZOOM_MIN = 2;
constexpr float ZOOM_MAX = 40;
constexpr double ZOOM_PER_POINT = 0.003;  // zoom change per point of wheel scroll
// The toolkit reports the wheel in lines (notches); a line scrolls this many points.
constexpr float WHEEL_POINTS_PER_LINE = 50;
constexpr float HEADROOM = 2;             // between the tallest column and the view's edges
constexpr float OUTER_SHARE = 0.4f;       // opacity of the peak line around the rms line
constexpr double RMS_GAIN = 1.4;
constexpr long long GRID_MAX_BEATS = 400;
constexpr ImU32 GRID_BAR = IM_COL32(255, 255, 255, 110);   // every fourth beat from the first
constexpr ImU32 GRID_BEAT = IM_COL32(255, 255, 255, 30);
constexpr ImU32 LOOP_BAND = IM_COL32(0xE3, 0x1E, 0x24, 45);
constexpr ImU32 CUE_COLOUR = IM_COL32(0xFF, 0xAE, 0x3A, 0xFF);
constexpr float CUE_LINE = 1.5f;
constexpr float CUE_TAG_WIDTH = 12;
constexpr float CUE_TAG_HEIGHT = 14;
constexpr float CUE_TAG_TEXT = 10;
constexpr float HEAD_WIDTH = 2;
constexpr float EMPTY_TEXT = 13;
constexpr float HEADER_TEXT = 12;
constexpr float TEMPO_TEXT = 13;
constexpr float TEXT_INSET_X = 6;
constexpr float TEXT_INSET_Y = 4;
constexpr float TEMPO_ROOM = 96;  // kept free for the tempo at the right of the header text

// The column colour for a low-band share: pale when the column is bright, red when it is bass-heavy.
// A share that is not a number counts as none.
ImU32 column_colour(float low_share) {
    const float b = low_share > 0 ? std::min(low_share, 1.0f) : 0.0f;
    const auto channel = [](float v) { return static_cast<unsigned>(std::clamp(v, 0.0f, 255.0f)); };
    return IM_COL32(channel(255 - 28 * b), channel(214 - 184 * b), channel(210 - 174 * b), 0xFF);
}

// The same colour at 40 % opacity.
ImU32 outer_colour(ImU32 base) {
    return theme::with_alpha(base, static_cast<unsigned>(std::lround(255 * OUTER_SHARE)));
}

// A vertical line `thickness` wide centred on x over the view's height.
void vertical(ImDrawList& list, float x, float thickness, const ImRect& view, ImU32 colour) {
    list.AddRectFilled(ImVec2(x - thickness / 2, view.Min.y), ImVec2(x + thickness / 2, view.Max.y), colour);
}

// What the view shows of a loaded track: `span` seconds of track time from `start` across `width`.
struct Window {
    float left;
    float width;
    double start;
    double span;

    [[nodiscard]] float x_of(double t) const { return static_cast<float>(left + (t - start) / span * width); }
};

// The level columns, one per point of width: the peak line at 40 % opacity and over it the rms line,
// both in the colour of the columns' mean low-band share. Columns outside the track are skipped, and
// so is everything when the track has no overview points.
void columns(ImDrawList& list, const Window& w, const ImRect& view, double rate,
             const std::vector<analysis::WaveformPoint>& points) {
    if (points.empty()) return;
    const int cols = static_cast<int>(std::max(w.width, 1.0f));
    const auto n = static_cast<long long>(points.size());
    const double mid = (view.Min.y + view.Max.y) / 2;
    const double half = (view.Max.y - view.Min.y) / 2 - HEADROOM;
    const double per_second = rate / POINT_FRAMES;
    // Two rectangles per column at most, reserved at once; what skipped columns leave is given back.
    list.PrimReserve(cols * 12, cols * 8);
    int drawn = 0;
    for (int i = 0; i < cols; ++i) {
        const double t0 = w.start + i * w.span / cols;
        const double t1 = w.start + (i + 1) * w.span / cols;
        const double e_exact = std::ceil(t1 * per_second);
        if (e_exact <= 0) continue;
        const double a_exact = std::floor(t0 * per_second);
        if (a_exact >= static_cast<double>(n)) continue;
        const long long first = std::max(static_cast<long long>(a_exact), 0LL);
        const long long end = std::max(std::min(static_cast<long long>(e_exact), n), first + 1);
        float peak = 0;
        float rms = 0;
        float low = 0;
        for (long long k = first; k < end; ++k) {
            const auto& p = points[static_cast<std::size_t>(k)];
            if (p[0] > peak) peak = p[0];
            if (p[1] > rms) rms = p[1];
            low += p[2];
        }
        const ImU32 base = column_colour(low / static_cast<float>(end - first));
        const auto x = static_cast<float>(w.left + i);
        const auto outer = static_cast<float>(peak * half);
        const auto inner = static_cast<float>(std::min(rms * RMS_GAIN, 1.0) * half);
        list.PrimRect(ImVec2(x, static_cast<float>(mid - outer)), ImVec2(x + 1, static_cast<float>(mid + outer)),
                      outer_colour(base));
        list.PrimRect(ImVec2(x, static_cast<float>(mid - inner)), ImVec2(x + 1, static_cast<float>(mid + inner)), base);
        ++drawn;
    }
    list.PrimUnreserve((cols - drawn) * 12, (cols - drawn) * 8);
}

// Beat lines from the first beat on, every fourth one bright; none when more than 400 would show.
void grid(ImDrawList& list, const Window& w, const ImRect& view, double bpm, double offset) {
    const double beat = 60 / bpm;
    const double first = std::floor((w.start - offset) / beat);
    const double last = std::ceil((w.start + w.span - offset) / beat);
    if (!(last - first <= GRID_MAX_BEATS - 1)) return;  // also when the window or tempo is not a number
    for (auto k = std::max(static_cast<long long>(first), 0LL); k <= static_cast<long long>(last); ++k) {
        vertical(list, w.x_of(offset + k * beat), 1, view, k % 4 == 0 ? GRID_BAR : GRID_BEAT);
    }
}

void hot_cues(ImDrawList& list, const Window& w, const ImRect& view, const Deck& deck) {
    for (std::size_t n = 0; n < deck.hot_cues.size(); ++n) {
        if (!deck.hot_cues[n]) continue;
        const float x = w.x_of(*deck.hot_cues[n]);
        if (!(x >= view.Min.x && x <= view.Max.x)) continue;
        vertical(list, x, CUE_LINE, view, CUE_COLOUR);
        const ImRect tag(ImVec2(x, view.Max.y - CUE_TAG_HEIGHT), ImVec2(x + CUE_TAG_WIDTH, view.Max.y));
        list.AddRectFilled(tag.Min, tag.Max, CUE_COLOUR);
        const char number[2] = {static_cast<char>('1' + n), '\0'};
        theme::text_centred(list, platform::Family::Proportional, CUE_TAG_TEXT, tag.GetCenter(), theme::EXTREME,
                            number);
    }
}

}  // namespace

void App::waveform(std::size_t index, float height, platform::Context& context) {
    ImGuiWindow& window = *ImGui::GetCurrentWindow();
    const float width = ImGui::GetContentRegionAvail().x;
    theme::Response view;
    if (!theme::place_item(window, "forme d'onde", ImVec2(width, height), view)) return;
    view.clicked = ImGui::ButtonBehavior(view.rect, view.id, &view.hovered, &view.held);
    view.secondary_clicked = view.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    view.dragged = view.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // The wheel zooms the view; the column scrolling under it must not take it too.
    ImGui::SetItemUsingMouseWheel();
    view = learnable(view, midi::Action(midi::Action::Jog, index));
    drop_zone(view, index, context);

    Deck& deck = decks[index];
    const ImRect& r = view.rect;
    ImDrawList& list = *window.DrawList;
    list.PushClipRect(r.Min, r.Max, true);
    list.AddRectFilled(r.Min, r.Max, theme::BG);
    const std::string header = fmt::format("{}  {}", index == 0 ? "A" : "B", deck.title.empty() ? "—" : deck.title);

    const LoadedTrack* loaded = deck.loaded && deck.loaded->audio && deck.loaded->audio->rate > 0 ? &*deck.loaded
                                                                                                  : nullptr;
    if (loaded == nullptr) {
        const std::string text = deck.loading ? fmt::format("{} — chargement et analyse du tempo…", header)
                                 : deck.error ? *deck.error
                                              : header;
        theme::text_centred(list, platform::Family::Proportional, EMPTY_TEXT, r.GetCenter(), theme::WEAK, text);
        list.PopClipRect();
        return;
    }

    const double rate = loaded->audio->rate;
    const double pos = deck_position(index);
    const double span = deck.zoom * (1 + deck.pitch);
    const Window w{r.Min.x, r.GetWidth(), pos / rate - span / 2, span};

    if (deck.loop_range) {
        list.AddRectFilled(ImVec2(w.x_of(deck.loop_range->first / rate), r.Min.y),
                           ImVec2(w.x_of(deck.loop_range->second / rate), r.Max.y), LOOP_BAND);
    }
    columns(list, w, r, rate, loaded->waveform);
    const std::optional<double> bpm = known_bpm(deck);
    if (bpm) grid(list, w, r, *bpm, loaded->offset);
    hot_cues(list, w, r, deck);
    vertical(list, r.GetCenter().x, HEAD_WIDTH, r, deck_playing(index) ? theme::HOT : theme::TEXT);

    const ImVec4 header_clip(r.Min.x, r.Min.y, r.Max.x - TEMPO_ROOM, r.Max.y);
    const ImVec2 header_at(r.Min.x + TEXT_INSET_X, r.Min.y + TEXT_INSET_Y);
    list.AddText(platform::font(platform::Family::Proportional, HEADER_TEXT), HEADER_TEXT, header_at, theme::TEXT,
                 header.data(), header.data() + header.size(), 0, &header_clip);
    if (bpm) {
        const std::string tempo = fmt::format("{:.2f} BPM", *bpm * (1 + deck.pitch));
        const ImVec2 size = theme::text_size(platform::Family::Monospace, TEMPO_TEXT, tempo);
        const ImVec2 at(r.Max.x - TEXT_INSET_X - size.x, r.Min.y + TEXT_INSET_Y);
        list.AddText(platform::font(platform::Family::Monospace, TEMPO_TEXT), TEMPO_TEXT, at, theme::HOT, tempo.data(),
                     tempo.data() + tempo.size());
    }
    list.PopClipRect();

    // Dragging moves the track under the play head with the pointer: right goes back in the track.
    // While a load is under way the view still shows the previous track, which no longer moves.
    const ImGuiIO& io = ImGui::GetIO();
    if (view.held && io.MouseDelta.x != 0 && !deck.loading) {
        send(engine::Cmd::Seek{index, pos - io.MouseDelta.x / std::max(w.width, 1.0f) * span * rate});
    }
    if (view.hovered && io.MouseWheel != 0) {
        const double dy = io.MouseWheel * WHEEL_POINTS_PER_LINE;
        deck.zoom = static_cast<float>(std::clamp(deck.zoom * (1 - ZOOM_PER_POINT * dy), double{ZOOM_MIN},
                                                  double{ZOOM_MAX}));
    }
}

}  // namespace app
