/*
 * Decides whether a chain of steps is short enough, and repeats each kind seldom enough, to be
 * fused.
 */
#include "film_simulation/step.hpp"

namespace talvane::film_simulation {

bool chain_fuses(std::span<const Step> steps, bool with_fork) {
  if (steps.size() > 5) return false;
  std::array<int, std::variant_size_v<decltype(Step::op)>> count{};
  for (const Step& s : steps) ++count[s.op.index()];
  // Builds a variant from the tag only to learn its index.
  const auto n = [&](auto tag) { return count[decltype(Step::op)(tag).index()]; };
  if (n(TableStep{}) > 2) return false;
  // A fork uses up one curve place: two curves fuse without it, but 2 + 1 = 3 is refused.
  if (n(CurveStep{}) + (with_fork ? 1 : 0) > 2) return false;
  return n(ScaleStep{}) <= 1 && n(BoostStep{}) <= 1 && n(BandsStep{}) <= 1 && n(TintStep{}) <= 1;
}

}  // namespace talvane::film_simulation
