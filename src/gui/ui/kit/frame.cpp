#include "ui/kit/frame.hpp"

#include <imgui.h>

#include <algorithm>

namespace talvane::ui::kit {

Rect frame(Ui& ui, const FrameStyle& style, const std::function<void(Ui&)>& body) {
  const Rect outer = ui.available_rect();
  const float m = style.inner_margin;
  const Rect inner{outer.min + Vec2{m, m},
                   {std::max(outer.min.x + m, outer.max.x - m), std::max(outer.min.y + m, outer.max.y - m)}};
  ImDrawList* list = ui.painter().draw_list();
  // The content goes to the upper channel, the ground to the lower one; a splitter of
  // its own for every frame, so frames nest.
  ImDrawListSplitter splitter;
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  Ui content = ui.child(inner, Layout::top_down());
  body(content);
  const Rect used = content.min_rect();
  const bool empty = used.min.x > used.max.x;
  const Rect rect{outer.min, empty
                                 ? outer.min + Vec2{2.0f * m, 2.0f * m}
                                 : Vec2{std::max(used.max.x, inner.min.x) + m, std::max(used.max.y, inner.min.y) + m}};
  splitter.SetCurrentChannel(list, 0);
  if (style.shadow) ui.painter().shadow(rect, style.radius, *style.shadow);
  ui.painter().rect(rect, style.radius, style.fill, style.stroke, StrokeKind::Inside);
  splitter.Merge(list);
  ui.take(rect);
  return rect;
}

}  // namespace talvane::ui::kit
