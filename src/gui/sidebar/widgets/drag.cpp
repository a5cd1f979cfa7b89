/*
 * Carries a drag's anchor from call to call: drag_anchor reads it from memory, lets place_anchor
 * keep or replace it and writes it back; without forget_drag_anchor, a later drag at the same rate
 * reuses the old anchor.
 */
#include "sidebar/widgets/drag.hpp"

namespace talvane::sidebar::widgets {

RateAnchor place_anchor(std::optional<RateAnchor>& slot, float rate, float pointer_x, float value) {
  if (!slot || slot->rate != rate) slot = RateAnchor{pointer_x, value, rate};
  return *slot;
}

RateAnchor drag_anchor(kit::Context& ctx, kit::Id id, float rate, float pointer_x, float value) {
  std::optional<RateAnchor> slot = ctx.memory().get_temp<RateAnchor>(id);
  const RateAnchor anchor = place_anchor(slot, rate, pointer_x, value);
  ctx.memory().insert_temp(id, anchor);
  return anchor;
}

void forget_drag_anchor(kit::Context& ctx, kit::Id id) { ctx.memory().remove<RateAnchor>(id); }

}  // namespace talvane::sidebar::widgets
