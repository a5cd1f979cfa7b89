/*
 * Decides when selective settings leave the picture unchanged, and builds a ShellStage that
 * reports it can inspect.
 */
#include "film_simulation/stages/selective_stage.hpp"

#include <algorithm>

#include "film_simulation/stages/shell_stage.hpp"

namespace talvane::film_simulation::stages {

namespace {

bool non_zero(float v) { return !(v == 0.0f); }  // NaN counts as non-zero

class SelectiveStage final : public ShellStage<SelectiveSettings> {
 public:
  using ShellStage::ShellStage;
  bool inspects() const override { return true; }
};

}  // namespace

bool SelectiveBand::is_active() const {
  // Written so that a NaN opacity falls through to the ramp test.
  if (!enabled || qualifier.opacity <= 0.0f) return false;
  // One non-zero end is enough, since the ramp then differs from zero somewhere along its driver.
  return non_zero(hue.v0) || non_zero(hue.v1) || non_zero(chroma.v0) || non_zero(chroma.v1) ||
         non_zero(lightness.v0) || non_zero(lightness.v1);
}

bool SelectiveSettings::is_identity() const {
  // Bands are tested only when the stage is on; an empty list is an identity.
  return !enabled || std::none_of(bands.begin(), bands.end(), [](const SelectiveBand& b) { return b.is_active(); });
}

std::unique_ptr<Stage> make_selective_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<SelectiveStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
