#pragma once
// A frame: a ground painted behind a region's content once the content has been laid
// out, so the ground takes the content's height without measuring it first.
#include <functional>
#include <optional>

#include "ui/kit/color.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::ui::kit {

struct FrameStyle {
  Color32 fill;
  CornerRadius radius;
  float inner_margin = 0.0f;  // on all four sides
  Stroke stroke;              // inside the edge
  std::optional<Shadow> shadow;  // painted under the ground
};

// Runs `body` in a top-down child over the available part of `ui` less the margin, then
// paints the ground under what it drew: from the available rectangle's top left to the
// content's right and bottom edges plus the margin. The frame's rectangle is taken as an
// item of `ui` and returned.
Rect frame(Ui& ui, const FrameStyle& style, const std::function<void(Ui&)>& body);

}  // namespace talvane::ui::kit
