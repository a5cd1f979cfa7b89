/*
 * Builds the scanner stage, a ShellStage that carries six caches besides its output cache. The two
 * host table caches come from the caller, and the stage creates the other four with the given
 * capacity. Clearing, resizing and switching first reach the output cache and then the six others
 * through one helper.
 */
#include "film_simulation/stages/scanner_stage.hpp"

#include "film_simulation/stages/shell_stage.hpp"

namespace talvane::film_simulation::stages {

namespace {

class ScannerStage final : public ShellStage<ScannerSettings> {
 public:
  // The capacity applies only to the four caches made here; the caller's table caches keep their
  // own until set_cache_capacity is called.
  ScannerStage(std::shared_ptr<StageCache> output, std::shared_ptr<LutCache> tables,
               std::shared_ptr<LutCache> linear_scan_tables, std::size_t capacity)
      : ShellStage(std::move(output)),
        tables_(std::move(tables)),
        linear_scan_tables_(std::move(linear_scan_tables)),
        device_tables_(std::make_shared<GpuLutCache>(capacity)),
        device_linear_scan_tables_(std::make_shared<GpuLutCache>(capacity)),
        scan_(std::make_shared<ScanCache>(capacity)),
        scan_luts_(std::make_shared<ScanLutCache>(capacity)) {}

  bool meters_input() const override { return true; }

  // Every cache of the stage goes with the output cache; the two table caches are shared
  // by every pipeline.
  void clear_caches() override {
    output_->clear();
    // This also empties the caller's table caches, so other holders of them lose their entries
    // too.
    for_each_cache([](auto& c) { c.clear(); });
  }
  void set_cache_capacity(std::size_t capacity) override {
    output_->set_capacity(capacity);
    for_each_cache([&](auto& c) { c.set_capacity(capacity); });
  }
  void set_cache_enabled(bool enabled) override {
    output_->set_enabled(enabled);
    for_each_cache([&](auto& c) { c.set_enabled(enabled); });
  }

 private:
  // The caches have different types, so `f` must be generic, as the `auto&` lambdas above are. A
  // cache added to the stage must be added here, or it will miss clears, resizes and switches.
  template <class F>
  void for_each_cache(F&& f) {
    f(*tables_);
    f(*linear_scan_tables_);
    f(*device_tables_);
    f(*device_linear_scan_tables_);
    f(*scan_);
    f(*scan_luts_);
  }

  // Shared with the caller, so a new capacity or an off switch set through this stage holds for
  // the other owners as well.
  std::shared_ptr<LutCache> tables_;
  std::shared_ptr<LutCache> linear_scan_tables_;
  std::shared_ptr<GpuLutCache> device_tables_;
  std::shared_ptr<GpuLutCache> device_linear_scan_tables_;
  std::shared_ptr<ScanCache> scan_;
  std::shared_ptr<ScanLutCache> scan_luts_;
};

}  // namespace

std::unique_ptr<Stage> make_scanner_stage(std::shared_ptr<StageCache> output_cache, std::shared_ptr<LutCache> tables,
                                          std::shared_ptr<LutCache> linear_scan_tables, std::size_t capacity) {
  return std::make_unique<ScannerStage>(std::move(output_cache), std::move(tables), std::move(linear_scan_tables),
                                        capacity);
}

}  // namespace talvane::film_simulation::stages
