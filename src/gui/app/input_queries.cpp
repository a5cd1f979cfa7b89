/*
 * Tests one frame's pointer, keeping nothing between calls; scrolling on either axis suffices.
 */
#include "app/input_queries.hpp"

namespace talvane::app {

bool pointer_active(const ui::kit::Context& ctx) {
  const ui::kit::PointerFrame& p = ctx.pointer();
  return p.any_down() || p.scroll.x != 0.0f || p.scroll.y != 0.0f;
}

}  // namespace talvane::app
