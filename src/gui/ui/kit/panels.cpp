/*
 * Carves panels out of the context's free screen rectangle and runs each body in an undecorated
 * ImGui window over its strip. Top, side and central panels read that rectangle, take their part
 * and write back the rest, so the order of calls decides the layout and the central panel, which
 * leaves nothing, comes last. Floating and foreground areas leave the rectangle alone and raise
 * their own windows to the front. Side panel widths and the extents of self-sizing areas pass from
 * frame to frame through the context's temporary memory.
 */
#include "ui/kit/panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace talvane::ui::kit {

namespace {

// NoBringToFrontOnFocus keeps a click on a panel from changing the stacking order; NoBackground
// leaves the fill to panel_window.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;

// The width kept between frames, before the free screen limits it.
struct PanelWidth {
  float width;
};

// Runs `body` in a toolkit window over `rect`, on `fill`.
void panel_window(Context& ctx, std::string_view id, Rect rect, std::optional<Color32> fill,
                  const std::function<void(Ui&)>& body) {
  const std::string name(id);
  ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
  // ImGui takes a size of 0 on an axis as a request to fit the contents, so an empty strip still
  // gets a window one point wide or high. The painter and the Ui keep the true rectangle.
  ImGui::SetNextWindowSize(ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  ImGui::Begin(name.c_str(), nullptr, kPanelFlags);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Anti-aliasing fringes one device pixel wide, whatever the scale.
  list->_FringeScale = 1.0f / ctx.pixels_per_point();
  Painter painter(ctx, list, rect);
  // The window is cleared to its fill before the panels are drawn: the same fill again
  // would only cover it with itself.
  if (fill && *fill != ctx.window_fill()) painter.rect_filled(rect, {}, *fill);
  Ui ui(ctx, Id::from(id), rect, Layout::top_down(), painter);
  body(ui);
  // ImGui needs End after every Begin, whatever Begin returned.
  ImGui::End();
}

}  // namespace

void floating_area(Context& ctx, Id id, Rect rect, Rect paint, const std::function<void(Ui&)>& body) {
  const std::string name = "##area" + std::to_string(id.folded());
  ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextWindowSize(ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
  // Raised again on every call, so of several areas the one drawn last lies on top.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->_FringeScale = 1.0f / ctx.pixels_per_point();
  Painter painter(ctx, list, paint);
  // `paint` may reach past the window, whose own clip would otherwise cut it off.
  painter.free_of_window();
  Ui ui(ctx, id, rect, Layout::top_down(), painter);
  body(ui);
  ImGui::End();
}

namespace {
struct AreaRect {
  Rect rect;
};
}  // namespace

// Measures the body in one frame to size the window in the next. With `paint` starting at (100,
// 50), the first frame uses an empty rectangle there; if the body then takes 200 by 80 points, the
// next window covers (100, 50) to (300, 130).
void floating_area(Context& ctx, Id id, Rect paint, const std::function<void(Ui&)>& body) {
  const Id key = id.with("taken");
  const Rect last = ctx.memory().get_temp<AreaRect>(key).value_or(AreaRect{Rect{paint.min, paint.min}}).rect;
  floating_area(ctx, id, last, paint, [&](Ui& ui) {
    body(ui);
    const Rect used = ui.min_rect();
    // A min_rect with min.x beyond max.x holds no extent, so an empty rectangle at the corner of
    // `paint` is stored instead.
    ctx.memory().insert_temp(key, AreaRect{used.min.x <= used.max.x ? used : Rect{paint.min, paint.min}});
  });
}

void top_panel(Context& ctx, std::string_view id, float height, std::optional<Color32> fill,
               const std::function<void(Ui&)>& body) {
  Rect free = ctx.free_screen();
  // A height beyond the free screen takes all of it, and a negative one takes nothing.
  const float h = std::clamp(height, 0.0f, free.height());
  const Rect rect{free.min, {free.max.x, free.min.y + h}};
  free.min.y = rect.max.y;
  ctx.set_free_screen(free);
  panel_window(ctx, id, rect, fill, body);
}

float side_panel(Context& ctx, std::string_view id, Side side, const SidePanelOptions& options,
                 const std::function<void(Ui&)>& body) {
  Rect free = ctx.free_screen();
  const Id key = Id::from(id).with("width");
  // Held by reference, so the drag below writes straight into the memory that the next frame
  // reads.
  PanelWidth& stored = ctx.memory().get_temp_mut_or(key, PanelWidth{options.default_width});
  auto bounded = [&](float w) {
    // The lower bound is held to the upper one because std::clamp needs an ordered range: a
    // minimum of 300 with a maximum of 200 gives 200.
    return std::clamp(w, std::min(options.min_width, options.max_width), options.max_width);
  };
  // The limit of the free screen is not stored: a stored 400 in 300 free points shows as 300 and
  // returns to 400 once there is room. The splitter is read after this, so a drag changes the
  // rectangle and the returned width from the next frame on.
  float width = std::min(bounded(stored.width), free.width());
  const Rect rect = side == Side::Left ? Rect{free.min, {free.min.x + width, free.max.y}}
                                       : Rect{{free.max.x - width, free.min.y}, free.max};
  panel_window(ctx, id, rect, options.fill, [&](Ui& ui) {
    // The edge line of a splitter under the pointer or in hand, drawn over the content.
    std::optional<Stroke> edge;
    if (options.resizable) {
      // The splitter's grip straddles nothing: it lies inside the panel along its inner edge.
      const float grip_width = std::max(options.grip.value_or(ctx.style().interaction.resize_grab_radius_side), 0.0f);
      const Rect grip = side == Side::Left ? Rect{{rect.max.x - grip_width, rect.min.y}, rect.max}
                                           : Rect{rect.min, {rect.min.x + grip_width, rect.max.y}};
      const Response r = ui.interact(grip, Id::from(id).with("splitter"), Sense::drags());
      if (r.hovered || r.dragged) ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
      if (r.dragged) {
        // A right panel grows as the pointer moves left: a delta of -10 takes it from 240 to 250.
        stored.width = bounded(stored.width + (side == Side::Left ? r.drag_delta.x : -r.drag_delta.x));
        ctx.request_repaint();
      }
      const Visuals& visuals = ctx.style().visuals;
      // A press that has not yet become a drag already shows the active line.
      if (r.dragged || r.is_pointer_button_down_on)
        edge = visuals.active.fg_stroke;
      else if (r.hovered)
        edge = visuals.hovered.fg_stroke;
    }
    body(ui);
    if (edge && edge->is_visible()) {
      // Half the stroke's width inward keeps the whole line within the panel's clip: at a right
      // edge of 240, a stroke of 2 is centred on 239.
      const float x = side == Side::Left ? rect.max.x - edge->width / 2.0f : rect.min.x + edge->width / 2.0f;
      ui.painter().line_segment({x, rect.min.y}, {x, rect.max.y}, *edge);
    }
  });
  if (side == Side::Left)
    free.min.x = rect.max.x;
  else
    free.max.x = rect.min.x;
  ctx.set_free_screen(free);
  return width;
}

void foreground_area(Context& ctx, std::string_view id, Rect rect, const std::function<void(Ui&)>& body) {
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav;
  const std::string name(id);
  ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextWindowSize(ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  ImGui::Begin(name.c_str(), nullptr, kFlags);
  // Over the panels, which never come to the front.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->_FringeScale = 1.0f / ctx.pixels_per_point();
  Ui ui(ctx, Id::from(id), rect, Layout::top_down(), Painter(ctx, list, rect));
  body(ui);
  ImGui::End();
}

void central_panel(Context& ctx, std::optional<Color32> fill, const std::function<void(Ui&)>& body) {
  const Rect rect = ctx.free_screen();
  // Leaves an empty rectangle at the bottom right corner, so a panel drawn later gets no space.
  ctx.set_free_screen(Rect{rect.max, rect.max});
  panel_window(ctx, "central panel", rect, fill, body);
}

}  // namespace talvane::ui::kit
