/*
 * Builds the optical stage as a plain ShellStage over OpticalSettings, moving the caller's cache
 * pointer into it.
 */
#include "film_simulation/stages/optical_stage.hpp"

#include "film_simulation/stages/shell_stage.hpp"

namespace talvane::film_simulation::stages {

std::unique_ptr<Stage> make_optical_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<ShellStage<OpticalSettings>>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
