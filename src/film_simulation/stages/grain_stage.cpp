/*
 * Builds the grain stage, a ShellStage that holds a second cache beside its output cache.
 * Clearing, resizing and switching go to both, so the two keep the same capacity and state after
 * each such call.
 */
#include "film_simulation/stages/grain_stage.hpp"

#include "film_simulation/stages/shell_stage.hpp"

namespace talvane::film_simulation::stages {

namespace {

class GrainStage final : public ShellStage<GrainSettings> {
 public:
  GrainStage(std::shared_ptr<StageCache> output, std::size_t capacity)
      : ShellStage(std::move(output)), grain_(std::make_shared<StageCache>(capacity)) {}

  // clear_output_cache leaves the grain, so that a change of the mix alone reuses it.
  void clear_caches() override {
    // Both must go here: a grain entry left behind would outlive a full clear.
    grain_->clear();
    output_->clear();
  }
  void set_cache_capacity(std::size_t capacity) override {
    output_->set_capacity(capacity);
    grain_->set_capacity(capacity);
  }
  void set_cache_enabled(bool enabled) override {
    output_->set_enabled(enabled);
    grain_->set_enabled(enabled);
  }

 private:
  // Created by the stage itself, unlike the output cache, which the caller passes in.
  std::shared_ptr<StageCache> grain_;
};

}  // namespace

std::unique_ptr<Stage> make_grain_stage(std::shared_ptr<StageCache> output_cache, std::size_t capacity) {
  return std::make_unique<GrainStage>(std::move(output_cache), capacity);
}

}  // namespace talvane::film_simulation::stages
