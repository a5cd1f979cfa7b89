/*
 * Checks whether a list of steps fits one device pass, and turns a single step into a cache key.
 * Both go by the position of the step's type in the variant Step::op, so reordering its
 * alternatives changes the keys.
 */
#include "film_simulation/core/step.hpp"

#include <bit>
#include <type_traits>

#include "util/siphash.hpp"

namespace talvane::film_simulation {

bool chain_fuses(std::span<const Step> steps, bool with_fork) {
  if (steps.size() > 5) return false;
  std::array<int, std::variant_size_v<decltype(Step::op)>> count{};
  for (const Step& s : steps) ++count[s.op.index()];
  const auto n = [&](auto tag) { return count[decltype(Step::op)(tag).index()]; };
  if (n(TableStep{}) > 2) return false;
  // The fork takes a curve's place: two curves pass without it, but 2 + 1 = 3 is refused with it.
  if (n(CurveStep{}) + (with_fork ? 1 : 0) > 2) return false;
  return n(ScaleStep{}) <= 1 && n(BoostStep{}) <= 1 && n(BandsStep{}) <= 1 && n(TintStep{}) <= 1;
}

std::uint64_t param_variant_hash(const Step& step) {
  SipHasher13 h;
  h.write_u8(static_cast<std::uint8_t>(step.op.index() + 1));
  auto f32 = [&](float v) { h.write_u64(std::bit_cast<std::uint32_t>(v)); };
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, CurveStep>) {
          h.write_u64(s.key);
          h.write_u8(static_cast<std::uint8_t>(s.input));
        } else if constexpr (std::is_same_v<S, TableStep>) {
          h.write_u64(s.key);
          h.write_u8(static_cast<std::uint8_t>(s.interpolation));
        } else if constexpr (std::is_same_v<S, ScaleStep>) {
          for (float g : s.gains) f32(g);
        } else if constexpr (std::is_same_v<S, BoostStep>) {
          f32(s.curve.protected_level);
          f32(s.curve.rate);
          f32(s.curve.t_max);
          f32(s.curve.lift);
        } else {
          // Bands and tint steps share this branch; the kind byte written first, 5 or 6, tells
          // them apart when their keys are equal.
          h.write_u64(s.key);
        }
      },
      step.op);
  return h.finish();
}

}  // namespace talvane::film_simulation
