/*
 * Turns ordering and count rules into a Status: empty on success, otherwise a failure whose text
 * carries the offending values.
 */
#include "settings/forms.hpp"

#include <fmt/format.h>

namespace talvane::settings {

Status handles_in_order(const std::array<float, 4>& h) {
  // Equal neighbours pass, so {0, 0, 1, 1} is in order.
  if (h[0] <= h[1] && h[1] <= h[2] && h[2] <= h[3]) return {};
  return fail(fmt::format("handles out of order: {} {} {} {}", h[0], h[1], h[2], h[3]));
}

Status anchors_in_order(float d0, float d1) {
  if (d0 <= d1) return {};
  return fail(fmt::format("ramp anchors out of order: {} > {}", d0, d1));
}

Status bands_within(std::size_t count, std::size_t most) {
  if (count <= most) return {};
  return fail(fmt::format("at most {} bands, not {}", most, count));
}

}  // namespace talvane::settings
