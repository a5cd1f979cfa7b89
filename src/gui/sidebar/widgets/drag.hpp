#pragma once
// The anchor of a rate drag (a fine-adjust drag of a slider, any drag of a pinned chip):
// where the pointer was, the value then and the rate in force. A drag moves the value by
// its travel from the anchor, so changing the rate mid-drag places a new anchor at the
// current pointer and value and the value does not jump.
#include <optional>

#include "ui/kit/context.hpp"
#include "ui/kit/id.hpp"

namespace talvane::sidebar::widgets {

namespace kit = ui::kit;

struct RateAnchor {
  float pointer_x = 0.0f;  // points
  float value = 0.0f;      // in the control's units
  float rate = 1.0f;
};

// The anchor in `slot` when its rate equals `rate` exactly; else a new one at the
// pointer and value, stored in `slot`.
RateAnchor place_anchor(std::optional<RateAnchor>& slot, float rate, float pointer_x, float value);

// The same over the anchor kept in the toolkit's memory under `id`.
RateAnchor drag_anchor(kit::Context& ctx, kit::Id id, float rate, float pointer_x, float value);
void forget_drag_anchor(kit::Context& ctx, kit::Id id);

}  // namespace talvane::sidebar::widgets
