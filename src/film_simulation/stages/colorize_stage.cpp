/*
 * Decides when colorize settings leave the picture unchanged, and builds the stage as a plain
 * ShellStage over them.
 */
#include "film_simulation/stages/colorize_stage.hpp"

#include <algorithm>

#include "film_simulation/stages/shell_stage.hpp"

namespace talvane::film_simulation::stages {

bool ColorizeBand::is_active() const {
  // A NaN opacity passes this test, so such a band still counts as active.
  if (!enabled || qualifier.opacity <= 0.0f) return false;
  return !(amount.v0 == 0.0f) || !(amount.v1 == 0.0f);  // NaN counts as non-zero
}

bool ColorizeSettings::is_identity() const {
  // With no bands none_of is true, so an enabled but empty list is an identity.
  return !enabled || std::none_of(bands.begin(), bands.end(), [](const ColorizeBand& b) { return b.is_active(); });
}

std::unique_ptr<Stage> make_colorize_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<ShellStage<ColorizeSettings>>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
