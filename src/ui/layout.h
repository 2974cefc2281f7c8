#pragma once
// Layout helpers of the panels: a region of a given width whose contents see that width as the
// available width, a framed column, centring, a separator line and texts of a given size and colour.
// Main thread, inside a frame.

#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/window/fonts.h"
#include "theme/response.h"

namespace ui {

// A region `width` wide starting at the cursor, its right edge down to a whole pixel: inside it new
// lines start at its left edge and the available width ends at its right edge, so widgets that size
// themselves from the available width fit it. The region is one item of its window (a group) once it
// ends; side-by-side regions are separated with ImGui::SameLine.
class Region {
public:
    explicit Region(float width);
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

private:
    ImGuiWindow* window_;
    float work_max_x_;
    float content_max_x_;
};

// The look of a framed column.
struct FrameStyle {
    ImU32 fill;
    ImU32 stroke;  // 1 point, square corners
    float margin;  // inner margin on every side, inside the stroke
};

// A frame `width` wide at the cursor, its edges on whole pixels (its left edge the nearest, its right
// edge down to one), whose content, drawn between construction and `end`, sees the width minus the
// stroke and margins on both sides as its available width; the frame is as high as its content. The
// fill and stroke (on the frame's outermost pixels) are painted under the content. Frames do not nest.
class Framed {
public:
    Framed(float width, const FrameStyle& style);
    // Ends the frame. Return: the frame's rectangle, with `id` as its id (the frame takes no input of
    // its own). Called once.
    theme::Response end(ImGuiID id);

private:
    ImVec2 origin_;
    float width_;
    FrameStyle style_;
    std::optional<Region> region_;
};

// A row `height` high from the cursor whose items, of any height, share its vertical middle (to the
// nearest whole pixel). The line after the row starts below its full height.
class Row {
public:
    explicit Row(float height);
    ~Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // Places the cursor for the next item, `item_height` high, after the previous one.
    void next(float item_height);
    // A label of `size` points on the row.
    void label(std::string_view text, float size, ImU32 colour,
               platform::Family family = platform::Family::Proportional);

private:
    float top_;
    float height_;
    bool started_ = false;
};

// A row of items laid out from the right end of `area` leftwards, `spacing` apart, each centred on
// the area's vertical middle (the tools of the top bar), on whole pixels.
class RightToLeft {
public:
    RightToLeft(const ImRect& area, float spacing);
    // Puts the cursor where an item of `size` goes next: to the left of the one placed before.
    void next(ImVec2 size);
    // The left edge of the items placed so far; the area's right end before any.
    [[nodiscard]] float left() const { return right_; }

private:
    ImRect area_;
    float spacing_;
    float right_;
    bool started_ = false;
};

// The toolkit's own item drawn next, `width` wide at the cursor, with its edges on the nearest whole
// pixels: the cursor moves to the nearest whole pixel and the item must be given `width()`. Once the
// item is drawn, the destructor moves the cursor on from where the item was asked to end, as
// theme::place_item does, so that the roundings of a row of items never add up.
class WholeItem {
public:
    explicit WholeItem(float width);
    ~WholeItem();
    WholeItem(const WholeItem&) = delete;
    WholeItem& operator=(const WholeItem&) = delete;

    [[nodiscard]] float width() const { return width_; }

private:
    ImGuiWindow* window_;
    float end_;
    float width_;
};

// Puts the cursor, at the start of a line, where an item `width` wide sits centred in the current
// region (the window, or the innermost Region), on the nearest whole pixel.
void centre_next(float width);

// Moves the cursor down by `amount` points, with no item spacing of its own.
void space(float amount);

// Width of the current region, from its left edge to its right edge.
float region_width();

// A horizontal line of 1 point across the current region in the separator colour, with the item
// spacing above and below as a toolkit separator.
void separator();

// The response of the toolkit item drawn last (a button, a checkbox): its id, rectangle, hover,
// hold and secondary click, with `clicked` as the item reported it.
theme::Response item_response(bool clicked);

// One line of `text` at `size` points in `colour`: an ordinary label that advances the cursor.
void label(std::string_view text, float size, ImU32 colour, platform::Family family = platform::Family::Proportional);

// Like `label`, but cut with an ellipsis where it would run past the available width.
void label_cut(std::string_view text, float size, ImU32 colour,
               platform::Family family = platform::Family::Proportional);

}  // namespace ui
