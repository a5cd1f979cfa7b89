#pragma once
// The two interfaces of the pipeline: a Stage (twenty operations) and the settings record
// it owns behind StageSettings (eleven operations), in the order of their tables.
//
// The run driver is the only caller of the run-time operations (pointwise, inspect,
// fork, process); the pipeline, the render paths and the application use the settings
// and cache operations. Errors are returned as text and end the run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "film_simulation/core/device.hpp"
#include "film_simulation/core/frame.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/step.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

class StageCache;

// A settings record, type-erased, that can be asked for its type.
template <class Pointer>
class BasicRecordRef {
 public:
  BasicRecordRef(const std::type_info& type, Pointer record) : type_(&type), record_(record) {}
  const std::type_info& type() const { return *type_; }
  template <class R>
  bool is() const {
    return *type_ == typeid(R);
  }
  // The record when it has type R, else null.
  template <class R>
  auto get() const {
    using Target = std::conditional_t<std::is_const_v<std::remove_pointer_t<Pointer>>, const R*, R*>;
    return is<R>() ? static_cast<Target>(record_) : nullptr;
  }

 private:
  const std::type_info* type_;
  Pointer record_;
};
using RecordRef = BasicRecordRef<void*>;
using ConstRecordRef = BasicRecordRef<const void*>;

class StageSettings {
 public:
  virtual ~StageSettings() = default;

  // The display name of the stage the record belongs to.
  virtual std::string_view stage_name() const = 0;
  // The record alone leaves every frame unchanged.
  virtual bool is_identity() const = 0;
  // The stage's fast approximation on or off; a no-op for records without one.
  virtual void set_fast(bool fast) = 0;
  // Switches off every effect of the stage that reads neighbouring pixels; whether one
  // was on. False and a no-op for per-pixel stages.
  virtual bool drop_spatial() = 0;
  virtual std::unique_ptr<StageSettings> clone_box() const = 0;
  virtual std::uint64_t fingerprint() const = 0;
  virtual ConstRecordRef as_any() const = 0;
  virtual RecordRef as_any_mut() = 0;
  virtual void reset() = 0;
  // The same value as Stage::cache_key of the stage holding the record.
  virtual std::uint64_t cache_key(std::uint64_t upstream) const = 0;
  // Pixels of context around an output pixel the stage reads; 0 for per-pixel stages.
  virtual float reach(const ReachContext& frame) const = 0;
  // The pixel grid the stage's blur ladder decimates onto; 1 for none.
  virtual std::uint32_t decimation_grid(const ReachContext& frame) const = 0;
};

using SettingsList = std::vector<std::unique_ptr<StageSettings>>;

class Stage {
 public:
  virtual ~Stage() = default;

  virtual std::string_view name() const = 0;
  virtual bool is_identity() const = 0;
  virtual std::uint64_t cache_key(std::uint64_t upstream) const = 0;
  // Whether the output cache holds the key (the recency order stays).
  virtual bool is_cached(std::uint64_t key) const = 0;
  // The stage as one step of a fused chain, or none.
  virtual std::optional<Step> pointwise(const RunContext& run, GpuContext* gpu) = 0;
  // Answers pick and mask requests.
  virtual bool inspects() const = 0;
  // Measures its input frame (scan analysis).
  virtual bool meters_input() const = 0;
  // None when the requests were answered (or there were none); a text ends the run.
  virtual std::optional<std::string> inspect(const RunContext& run, const ImagePtr& input) = 0;
  // What the fused run before this stage needs to release its inhibitor, or none.
  virtual std::optional<Fork> fork(const RunContext& run, GpuContext* gpu) = 0;
  // The output for the input under cache_key(upstream); `released` is handed only after
  // a forked run and is taken over by the call. A host input that the caller hands over
  // as its only holder may be computed in place.
  virtual Result<ImagePtr> process(const RunContext& run, ImagePtr input, std::uint64_t upstream,
                                   std::optional<ReleasedField> released) = 0;

  // Every cache the stage owns.
  virtual void clear_caches() = 0;
  virtual void clear_output_cache() = 0;
  virtual void set_cache_capacity(std::size_t capacity) = 0;
  virtual void set_cache_enabled(bool enabled) = 0;
  virtual std::uint64_t output_cache_bytes() const = 0;
  virtual std::shared_ptr<StageCache> output_cache() const = 0;

  // Copies a record of the stage's own type; any other type ends the program.
  virtual void set_settings(const StageSettings& settings) = 0;
  virtual std::unique_ptr<StageSettings> default_settings() const = 0;
  virtual ConstRecordRef settings() const = 0;
  virtual RecordRef settings_mut() = 0;
};

// "stage '{}' was handed '{}' settings": a snapshot applied to stages out of order.
[[noreturn]] void wrong_settings(std::string_view stage, std::string_view settings);

// The half-precision probe: on when TALVANE_F16_PROBE is set to valid UTF-8 other than "0", read
// once per process. When on, every stage's host result is rounded value by value to the
// nearest half-precision value before it is cached and returned.
bool half_probe_requested(const char* variable_value);
bool half_probe_enabled();
void round_frame_through_half(HostFrame& frame);  // on the thread pool

}  // namespace talvane::film_simulation
