#pragma once
// The stage contract written once. A settings record R is a plain aggregate with a field
// list and these optional members (absent ones take the common behaviour):
//   static constexpr std::string_view stage_name           (required)
//   bool is_identity() const                                (false)
//   void set_fast(bool)                                     (a no-op)
//   bool drop_spatial()                                     (false: no spatial effect)
//   float reach(const ReachContext&) const                  (0)
//   std::uint32_t decimation_grid(const ReachContext&) const (1)
//   static constexpr std::string_view cache_key_space       (written into the cache key)
// SettingsBox<R> is R behind StageSettings; StageBase<R> is the common Stage over R.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "record/equality.hpp"

namespace talvane::film_simulation {

template <class R>
bool record_is_identity(const R& r) {
  if constexpr (requires { r.is_identity(); })
    return r.is_identity();
  else
    return false;
}

template <class R>
void record_set_fast(R& r, bool fast) {
  if constexpr (requires { r.set_fast(fast); }) r.set_fast(fast);
}

template <class R>
bool record_drop_spatial(R& r) {
  if constexpr (requires { r.drop_spatial(); })
    return r.drop_spatial();
  else
    return false;
}

template <class R>
float record_reach(const R& r, const ReachContext& frame) {
  if constexpr (requires { r.reach(frame); })
    return r.reach(frame);
  else
    return 0.0f;
}

template <class R>
std::uint32_t record_decimation_grid(const R& r, const ReachContext& frame) {
  if constexpr (requires { r.decimation_grid(frame); })
    return r.decimation_grid(frame);
  else
    return 1;
}

template <class R>
class SettingsBox final : public StageSettings {
 public:
  SettingsBox() = default;
  explicit SettingsBox(const R& record) : record_(record) {}

  std::string_view stage_name() const override { return R::stage_name; }
  bool is_identity() const override { return record_is_identity(record_); }
  void set_fast(bool fast) override { record_set_fast(record_, fast); }
  bool drop_spatial() override { return record_drop_spatial(record_); }
  std::unique_ptr<StageSettings> clone_box() const override { return std::make_unique<SettingsBox>(record_); }
  std::uint64_t fingerprint() const override { return film_simulation::fingerprint(record_); }
  ConstRecordRef as_any() const override { return {typeid(R), &record_}; }
  RecordRef as_any_mut() override { return {typeid(R), &record_}; }
  void reset() override { record::reset(record_); }
  std::uint64_t cache_key(std::uint64_t upstream) const override { return settings_cache_key(upstream, record_); }
  float reach(const ReachContext& frame) const override { return record_reach(record_, frame); }
  std::uint32_t decimation_grid(const ReachContext& frame) const override {
    return record_decimation_grid(record_, frame);
  }

  R& record() { return record_; }
  const R& record() const { return record_; }

 private:
  R record_{};
};

// The common stage. A stage supplies its host body and, where it has one, its device
// body; process() then follows the contract:
//   key = cache_key(upstream);
//   with a device: an output-cache hit is the result; else the device body, which is
//     handed the released field (an image is stored and returned; declining falls
//     through to the host);
//   on the host: the input's host view (a download error is the result), an output-cache
//     hit, else the host body, rounded through half precision when the probe is on,
//     stored and returned.
// A host input handed over by its only holder goes to the owned host body, which may
// compute in place; by default it runs the host body and gives the frame to the run's
// pool. Outputs are stored only while the run keeps them (RunContext::keep_outputs).
// A released field the stage does not use is dropped, and its buffers with it.
template <class R>
class StageBase : public Stage {
 public:
  explicit StageBase(std::shared_ptr<StageCache> output_cache) : output_(std::move(output_cache)) {}

  std::string_view name() const override { return R::stage_name; }
  bool is_identity() const override { return record_is_identity(settings_); }
  std::uint64_t cache_key(std::uint64_t upstream) const override { return settings_cache_key(upstream, settings_); }
  bool is_cached(std::uint64_t key) const override { return output_->contains(key); }
  std::optional<Step> pointwise(const RunContext&, GpuContext*) override { return std::nullopt; }
  bool inspects() const override { return false; }
  bool meters_input() const override { return false; }
  std::optional<std::string> inspect(const RunContext&, const ImagePtr&) override { return std::nullopt; }
  std::optional<Fork> fork(const RunContext&, GpuContext*) override { return std::nullopt; }

  Result<ImagePtr> process(const RunContext& run, ImagePtr input, std::uint64_t upstream,
                           std::optional<ReleasedField> released) override {
    const std::uint64_t key = cache_key(upstream);
    auto device = device_path(run, key, [&](GpuContext& gpu) {
      return process_on_device(run, input, gpu, std::move(released));
    });
    if (!device) return fail(device.error());
    if (*device) return **device;
    return process_host(run, std::move(input), key);
  }

  void clear_caches() override { output_->clear(); }
  void clear_output_cache() override { output_->clear(); }
  void set_cache_capacity(std::size_t capacity) override { output_->set_capacity(capacity); }
  void set_cache_enabled(bool enabled) override { output_->set_enabled(enabled); }
  std::uint64_t output_cache_bytes() const override { return output_->bytes(); }
  std::shared_ptr<StageCache> output_cache() const override { return output_; }

  void set_settings(const StageSettings& settings) override {
    const R* r = settings.as_any().template get<R>();
    if (r == nullptr) wrong_settings(name(), settings.stage_name());
    settings_ = *r;
  }
  std::unique_ptr<StageSettings> default_settings() const override { return std::make_unique<SettingsBox<R>>(); }
  ConstRecordRef settings() const override { return {typeid(R), &settings_}; }
  RecordRef settings_mut() override { return {typeid(R), &settings_}; }

  const R& record() const { return settings_; }
  R& record() { return settings_; }

 protected:
  // The device body: a new image, an error, or none when the device does not take the
  // settings (the host path then runs).
  virtual Result<std::optional<ImagePtr>> process_on_device(const RunContext&, const ImagePtr&, GpuContext&) {
    return std::optional<ImagePtr>{};
  }
  // The device body of a stage that reads the field a forked run released before it;
  // the others drop the field.
  virtual Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                            GpuContext& gpu, std::optional<ReleasedField>) {
    return process_on_device(run, input, gpu);
  }
  virtual Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) = 0;
  // The host body for an input frame that nobody else holds.
  virtual Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) {
    auto out = process_on_host(run, input);
    if (run.buffer_pool) run.buffer_pool->give_frame(std::move(input));
    return out;
  }

  // The host half of process() under `key`; without `consult_cache` the output cache is
  // not read (it is still written).
  Result<ImagePtr> process_host(const RunContext& run, ImagePtr input, std::uint64_t key, bool consult_cache = true) {
    std::shared_ptr<const HostFrame> view;
    if (input->kind() != StageImage::Kind::Host) {
      auto host = to_host(input);
      if (!host) return fail(host.error());
      view = std::move(*host);
    }
    if (consult_cache)
      if (auto hit = output_->get(key)) return *hit;
    Result<HostFrame> frame = [&]() -> Result<HostFrame> {
      if (view) return process_on_host(run, *view);
      if (auto owned = release_host_frame(std::move(input))) return process_on_host_owned(run, std::move(*owned));
      return process_on_host(run, input->host_frame());
    }();
    if (!frame) return fail(frame.error());
    if (half_probe_enabled()) round_frame_through_half(*frame);
    ImagePtr out = StageImage::host(std::move(*frame));
    if (run.keep_outputs) recycle(run, output_->put(key, out));
    return out;
  }

  // A frame of the input's shape for a host body's output: one the run's pool kept, or a
  // new one. Its values are left as they are.
  static HostFrame output_frame(const RunContext& run, const HostFrame& input) {
    if (run.buffer_pool && run.buffer_pool->height() == input.height() && run.buffer_pool->width() == input.width())
      return run.buffer_pool->take_frame();
    return HostFrame::uninitialised(input.width(), input.height());
  }

  // Where a body that may compute in place writes: `into` when given (the input itself),
  // else `fresh`, filled with output_frame.
  static HostFrame* output_target(const RunContext& run, const HostFrame& input, HostFrame* into, HostFrame& fresh) {
    if (into) return into;
    fresh = output_frame(run, input);
    return &fresh;
  }

  // The frame of an output that left the cache goes to the run's pool when nothing else
  // holds it, so that the next render's output reuses it.
  static void recycle(const RunContext& run, ImagePtr dropped) {
    if (!run.buffer_pool) return;
    if (auto frame = release_host_frame(std::move(dropped))) run.buffer_pool->give_frame(std::move(*frame));
  }

  // With a device in the run: the output cache's image under `key`, else `body`'s
  // (stored under `key`); none without a device or when the body declines.
  template <class Body>
  Result<std::optional<ImagePtr>> device_path(const RunContext& run, std::uint64_t key, Body&& body) {
    if (!run.gpu) return std::optional<ImagePtr>{};
    if (auto hit = output_->get(key)) return std::optional(*hit);
    Result<std::optional<ImagePtr>> device = body(*run.gpu);
    if (device && *device && run.keep_outputs) output_->put(key, **device);
    return device;
  }

  R settings_{};
  std::shared_ptr<StageCache> output_;
};

}  // namespace talvane::film_simulation
