#include "film_simulation/stages/enlarger_stage.hpp"

#include "film_simulation/stages/shell_stage.hpp"

namespace talvane::film_simulation::stages {

namespace {

class EnlargerStage final : public ShellStage<EnlargerSettings> {
 public:
  EnlargerStage(std::shared_ptr<StageCache> output, std::shared_ptr<LutCache> tables, std::size_t capacity)
      : ShellStage(std::move(output)), tables_(std::move(tables)), device_tables_(std::make_shared<GpuLutCache>(capacity)) {}

  // The shared host tables go with the output cache; the device tables keep their
  // capacity, stay enabled, and leave only by eviction.
  void clear_caches() override {
    output_->clear();
    tables_->clear();
  }
  void set_cache_capacity(std::size_t capacity) override {
    output_->set_capacity(capacity);
    tables_->set_capacity(capacity);
  }
  void set_cache_enabled(bool enabled) override {
    output_->set_enabled(enabled);
    tables_->set_enabled(enabled);
  }

 private:
  std::shared_ptr<LutCache> tables_;
  std::shared_ptr<GpuLutCache> device_tables_;
};

}  // namespace

std::unique_ptr<Stage> make_enlarger_stage(std::shared_ptr<StageCache> output_cache, std::shared_ptr<LutCache> tables,
                                           std::size_t capacity) {
  return std::make_unique<EnlargerStage>(std::move(output_cache), std::move(tables), capacity);
}

}  // namespace talvane::film_simulation::stages
