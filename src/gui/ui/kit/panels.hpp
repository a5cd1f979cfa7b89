#pragma once
// Panels divide the window: top panels and side panels take strips off the part of the
// screen that is still free, in the order they are drawn; the central panel takes what
// is left. A resizable side panel has a splitter on its inner edge.
#include <functional>
#include <optional>
#include <string_view>

#include "ui/kit/color.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::ui::kit {

enum class Side : std::uint8_t { Left, Right };

struct SidePanelOptions {
  float default_width = 240.0f;
  float min_width = 96.0f;
  float max_width = 640.0f;
  bool resizable = true;
  std::optional<Color32> fill;
  // Points along the inner edge that resize the panel; none: the style's resize grab
  // radius at panel sides. The edge shows a line in the style's hovered foreground while
  // the pointer is over it, and in the active one while it is dragged.
  std::optional<float> grip;
};

// A floating area over `rect`, in front of every panel, that takes the pointer where it
// lies, so the widgets beneath it get none (from the frame after it first shows). Its
// painter paints anywhere within `paint`.
void floating_area(Context& ctx, Id id, Rect rect, Rect paint, const std::function<void(Ui&)>& body);
// The same over what `body` took in its area the frame before (nothing on the first).
void floating_area(Context& ctx, Id id, Rect paint, const std::function<void(Ui&)>& body);

// Panels are identified by `id`; the toolkit remembers nothing of them between runs.
void top_panel(Context& ctx, std::string_view id, float height, std::optional<Color32> fill,
               const std::function<void(Ui&)>& body);
// The panel's width this frame, after the splitter's drag.
float side_panel(Context& ctx, std::string_view id, Side side, const SidePanelOptions& options,
                 const std::function<void(Ui&)>& body);
void central_panel(Context& ctx, std::optional<Color32> fill, const std::function<void(Ui&)>& body);
// A layer over every panel at `rect`, named `id`, that takes no input: what `body`
// paints in it lies on top of the panels.
void foreground_area(Context& ctx, std::string_view id, Rect rect, const std::function<void(Ui&)>& body);

}  // namespace talvane::ui::kit
