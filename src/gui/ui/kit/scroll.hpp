#pragma once
// A vertical scroll area over the rest of a region: its content is laid out from the
// area's top less the offset, clipped to the area; the wheel moves the offset while the
// pointer is over the area, held to the content's height as the last frame measured it.
#include <functional>
#include <optional>

#include "ui/kit/ui.hpp"

namespace talvane::ui::kit {

struct ScrollOptions {
  std::optional<float> forced_offset;  // set every frame: the wheel does nothing
  std::optional<float> scroll_to;      // a content position brought to the area's top
};

// Runs `body` in the scrolled child; the area is taken as an item. Returns the offset
// the content was drawn at.
float vertical_scroll(Ui& ui, Id id, const ScrollOptions& options, const std::function<void(Ui&)>& body);

}  // namespace talvane::ui::kit
