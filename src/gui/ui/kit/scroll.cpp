#include "ui/kit/scroll.hpp"

#include "ui/kit/focus.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace talvane::ui::kit {

namespace {

struct ScrollMemory {
  float offset = 0.0f;
  float content = 0.0f;  // the content's height in the last frame
};

constexpr float kWheelStep = 48.0f;  // points per wheel notch
constexpr float kFocusMargin = 8.0f;  // points kept around a widget the focus is brought to

}  // namespace

float vertical_scroll(Ui& ui, Id id, const ScrollOptions& options, const std::function<void(Ui&)>& body) {
  const Rect view = ui.available_rect();
  ScrollMemory& m = ui.ctx().memory().get_temp_mut_or(id, ScrollMemory{});
  const float most = std::max(0.0f, m.content - view.height());
  if (options.forced_offset) {
    m.offset = *options.forced_offset;
  } else {
    if (options.scroll_to) m.offset = *options.scroll_to;
    const auto& pointer = ui.ctx().pointer();
    const bool over = pointer.pos && view.intersect(ui.clip_rect()).contains(*pointer.pos);
    if (over && ui.is_enabled()) {
      const float wheel = ImGui::GetIO().MouseWheel;
      if (wheel != 0.0f) m.offset -= wheel * kWheelStep;
    }
    m.offset = std::isfinite(m.offset) ? std::clamp(m.offset, 0.0f, most) : 0.0f;
  }
  Ui content = ui.child({{view.min.x, view.min.y - m.offset}, {view.max.x, view.min.y - m.offset + 1e6f}},
                        Layout::top_down());
  content.set_clip_rect(view.intersect(ui.clip_rect()));
  // A focus that moved before this area was drawn is not in it.
  const bool arrived_before = focus_arrival(ui.ctx()).has_value();
  body(content);
  const Rect used = content.min_rect();
  m.content = used.is_positive() || used.height() > 0.0f ? used.max.y - (view.min.y - m.offset) : 0.0f;
  // The widget the keyboard focus moved to in here is scrolled into view in the next frame.
  if (const std::optional<Rect> arrival = focus_arrival(ui.ctx()); arrival && !arrived_before) {
    clear_focus_arrival(ui.ctx());
    if (!options.forced_offset) {
      const Rect seen = view.intersect(ui.clip_rect());
      float to = m.offset;
      if (arrival->max.y + kFocusMargin > seen.max.y) to += arrival->max.y + kFocusMargin - seen.max.y;
      if (arrival->min.y - kFocusMargin < seen.min.y) to -= seen.min.y - (arrival->min.y - kFocusMargin);
      to = std::clamp(to, 0.0f, std::max(0.0f, m.content - view.height()));
      if (to != m.offset) {
        m.offset = to;
        ui.ctx().request_repaint();
      }
    }
  }
  ui.take(view);
  return m.offset;
}

}  // namespace talvane::ui::kit
