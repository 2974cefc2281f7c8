#pragma once
// What a widget reports about the pointer's interaction with it in this frame.

#include <imgui.h>
#include <imgui_internal.h>

namespace theme {

struct Response {
    ImGuiID id = 0;
    ImRect rect;                     // the area the widget allocated
    bool hovered = false;            // the pointer is over it (and no other widget holds the pointer)
    bool clicked = false;            // primary press and release on it, without dragging
    bool double_clicked = false;     // second primary press of a double click on it
    bool secondary_clicked = false;  // secondary press on it
    bool held = false;               // the primary button went down on it and is still down
    bool dragged = false;            // held and moved past the toolkit's drag threshold
    bool changed = false;            // the widget changed the value it was given
    bool drag_only = false;          // the widget senses drags, not clicks (knobs, faders)
};

}  // namespace theme
