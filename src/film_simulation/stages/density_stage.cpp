/*
 * Builds the density stage as a plain ShellStage over DensitySettings, moving the caller's cache
 * pointer into it.
 */
#include "film_simulation/stages/density_stage.hpp"

#include "film_simulation/stages/shell_stage.hpp"

namespace talvane::film_simulation::stages {

std::unique_ptr<Stage> make_density_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<ShellStage<DensitySettings>>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
