/*
 * Layout helpers that work on the current ImGui window's internals. Region narrows the window's
 * work and content right edges inside a group and puts them back when destroyed; Framed uses a
 * Region for its inner width and splits the draw list so that its fill and stroke, painted at
 * `end`, land under content drawn before. Row, RightToLeft and WholeItem only move the cursor,
 * centring items vertically or snapping their edges to whole pixels. A Framed must reach `end`
 * before another is built, since all share one splitter and one flag.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>

#include "theme/item.h"

namespace ui {
namespace {

// Every frame uses this one splitter, whose buffers are kept from frame to frame; frames therefore
// do not nest.
ImDrawListSplitter& frame_splitter() {
    static ImDrawListSplitter splitter;
    return splitter;
}
// Set by the Framed constructor and cleared at the end of `end`; the constructor asserts it is
// clear.
bool frame_open = false;

// Where new lines of the current region start, so centre_next, region_width and separator measure
// the same region the toolkit lays out in.
float region_left(const ImGuiWindow& window) {
    return window.Pos.x + window.DC.Indent.x + window.DC.ColumnsOffset.x;
}

}  // namespace

// The old right edges are saved before narrowing; a negative width is taken as 0. Example: cursor
// at 100.6, width 50 gives a right edge of 150.
Region::Region(float width) : window_(ImGui::GetCurrentWindow()) {
    ImGui::BeginGroup();
    work_max_x_ = window_->WorkRect.Max.x;
    content_max_x_ = window_->ContentRegionRect.Max.x;
    // Down to a whole pixel: side-by-side regions never end past the width they share.
    const float right = theme::whole_pixel_down(window_->DC.CursorPos.x + std::max(width, 0.0f));
    window_->WorkRect.Max.x = right;
    window_->ContentRegionRect.Max.x = right;
}

// The edges are restored before EndGroup, so the group's bounds take the region's full width set
// just above.
Region::~Region() {
    // The region takes its whole width, however narrow its content, so that the next region on the
    // line starts after it.
    window_->DC.CursorMaxPos.x = std::max(window_->DC.CursorMaxPos.x, window_->ContentRegionRect.Max.x);
    window_->WorkRect.Max.x = work_max_x_;
    window_->ContentRegionRect.Max.x = content_max_x_;
    ImGui::EndGroup();
}

// Example: origin x 10.4 becomes 10; width 50.7 puts the right edge at 60, so width_ is 50.
Framed::Framed(float width, const FrameStyle& style)
    : origin_(theme::whole_pixel(ImGui::GetCursorScreenPos())),
      // Down to a whole pixel, as a region's: side-by-side frames never end past the width they share.
      width_(theme::whole_pixel_down(origin_.x + width) - origin_.x),
      style_(style) {
    IM_ASSERT(!frame_open && "ui::Framed frames do not nest");
    frame_open = true;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Content goes to channel 1; `end` paints the frame on channel 0, which Merge puts underneath.
    frame_splitter().Split(list, 2);
    frame_splitter().SetCurrentChannel(list, 1);
    ImGui::BeginGroup();
    const float inset = 1 + style_.margin;
    ImGui::SetCursorScreenPos(ImVec2(origin_.x + inset, origin_.y + inset));
    region_.emplace(width_ - 2 * inset);
}

theme::Response Framed::end(ImGuiID id) {
    // Resetting the Region first ends its group, so the item rectangle read next is the whole
    // content's.
    region_.reset();
    const float inset = 1 + style_.margin;
    const float content_bottom = ImGui::GetItemRectMax().y;
    // The bottom margin and the full width belong to the frame.
    ImGui::SetCursorScreenPos(ImVec2(origin_.x, content_bottom));
    // This item adds the bottom inset and stretches the outer group to the frame's full width.
    ImGui::Dummy(ImVec2(width_, inset));
    ImGui::EndGroup();

    theme::Response response;
    response.id = id;
    response.rect = ImRect(origin_, ImGui::GetItemRectMax());
    ImDrawList* list = ImGui::GetWindowDrawList();
    frame_splitter().SetCurrentChannel(list, 0);
    list->AddRectFilled(response.rect.Min, response.rect.Max, style_.fill);
    // The toolkit centres a stroke half a pixel inside the rectangle it is given: on the frame's
    // outermost pixels.
    list->AddRect(response.rect.Min, response.rect.Max, style_.stroke, 0, ImDrawFlags_None, 1);
    frame_splitter().Merge(list);
    frame_open = false;
    // Hover is tested on the rectangle alone; `clicked` keeps its default.
    response.hovered = ImGui::IsMouseHoveringRect(response.rect.Min, response.rect.Max);
    return response;
}

Row::Row(float height) : top_(ImGui::GetCursorScreenPos().y), height_(height) {}

Row::~Row() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float below = top_ + height_ + ImGui::GetStyle().ItemSpacing.y;
    // Only a row that placed an item moves the cursor; one whose items already reach below it is
    // left alone.
    if (started_ && window->DC.CursorPos.y < below) {
        window->DC.CursorPos.y = below;
        window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, top_ + height_);
    }
}

void Row::next(float item_height) {
    if (started_) ImGui::SameLine();
    started_ = true;
    // Example: height 20 and item 13 put the item 3.5 below the top, then on the nearest whole
    // pixel.
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, theme::whole_pixel(top_ + (height_ - item_height) * 0.5f)));
}

void Row::label(std::string_view text, float size, ImU32 colour, platform::Family family) {
    next(size);
    ui::label(text, size, colour, family);
}

RightToLeft::RightToLeft(const ImRect& area, float spacing) : area_(area), spacing_(spacing), right_(area.Max.x) {}

void RightToLeft::next(ImVec2 size) {
    // Example: area right end 300, spacing 4, two items 20 wide: the first at 280, the second at
    // 256.
    if (started_) right_ -= spacing_;
    started_ = true;
    right_ = theme::whole_pixel(right_ - size.x);
    ImGui::SetCursorScreenPos(ImVec2(right_, theme::whole_pixel(area_.GetCenter().y - size.y * 0.5f)));
}

WholeItem::WholeItem(float width) : window_(ImGui::GetCurrentWindow()) {
    const float at = window_->DC.CursorPos.x;
    end_ = at + width;
    window_->DC.CursorPos.x = theme::whole_pixel(at);
    // Example: cursor 10.4, width 20.3: the item starts at 10 and ends at 31, so width_ is 21.
    width_ = theme::whole_pixel(end_) - window_->DC.CursorPos.x;
}

WholeItem::~WholeItem() {
    // SameLine then continues from the unrounded end, 30.7 in the example above.
    window_->DC.CursorPosPrevLine.x = end_;
}

void centre_next(float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float left = region_left(*window);
    const float free = region_width() - width;
    // An item wider than the region starts at its left edge, as a negative free space is taken as
    // 0.
    window->DC.CursorPos.x = theme::whole_pixel(left + std::max(free * 0.5f, 0.0f));
}

void space(float amount) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += amount;
    // The window's content size takes in the space, less the item spacing the next item adds.
    window->DC.CursorMaxPos.y =
        std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
}

float region_width() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return window->ContentRegionRect.Max.x - region_left(*window);
}

void separator() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const float left = region_left(*window);
    const float y = window->DC.CursorPos.y;
    const ImRect line(ImVec2(left, y), ImVec2(left + region_width(), y + 1));
    ImGui::ItemSize(ImVec2(0, 1));
    // The line is drawn only when ItemAdd accepts the rectangle; its height is still taken.
    if (ImGui::ItemAdd(line, 0))
        window->DrawList->AddLine(line.Min, ImVec2(line.Max.x, y), ImGui::GetColorU32(ImGuiCol_Separator));
}

theme::Response item_response(bool clicked) {
    theme::Response response;
    response.id = ImGui::GetItemID();
    response.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    response.hovered = ImGui::IsItemHovered();
    response.clicked = clicked;
    // Held needs the item active and the left button down; dragged also needs held.
    response.held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    response.dragged = response.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    response.secondary_clicked = response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    return response;
}

void label(std::string_view text, float size, ImU32 colour, platform::Family family) {
    ImGui::PushFont(platform::font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void label_cut(std::string_view text, float size, ImU32 colour, platform::Family family) {
    ImGui::PushFont(platform::font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const ImVec2 extent = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const float avail = ImGui::GetContentRegionAvail().x;
    if (extent.x <= avail) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    } else {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImVec2 pos = window->DC.CursorPos;
        // The cut box is as wide as the available width, never negative, and as high as the text.
        const ImRect box(pos, ImVec2(pos.x + std::max(avail, 0.0f), pos.y + extent.y));
        ImGui::ItemSize(box);
        if (ImGui::ItemAdd(box, 0)) {
            ImGui::RenderTextEllipsis(window->DrawList, box.Min, box.Max, box.Max.x, box.Max.x, text.data(),
                                      text.data() + text.size(), &extent);
        }
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace ui
