/*
 * Compresses the tonal range of a picture by exposure fusion, on the device when it can and on the
 * host otherwise. Both bodies take one of two ways: they apply a model that the run brings along,
 * or fit one to the frame at hand and use it at once. A fresh fit draws a number from the
 * process-wide counter and goes to the run's sink when there is one. An applied model is not
 * published again.
 */
#include "film_simulation/stages/hdr_stage.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "film_simulation/grading/exposure_fusion.hpp"
#include "film_simulation/core/stage_base.hpp"

namespace talvane::film_simulation::stages {

namespace {

// Generations start at 1: a run without a model enters 0 into its input key, so no
// model's outputs can be found for a run that carries none.
std::atomic<std::uint64_t> next_generation{1};

// Model and generation travel in one immutable object, so a reader that takes the same lock cannot
// pair a model with another's number. The object is built before the lock is taken, which keeps
// the allocation outside it.
void publish(FusionModelSink& sink, std::shared_ptr<const FusionModel> model, std::uint64_t generation) {
  auto published = std::make_shared<const PublishedFusionModel>(PublishedFusionModel{std::move(model), generation});
  std::lock_guard lock(sink.mutex);
  sink.slot = std::move(published);
}

class HdrStage final : public StageBase<HdrSettings> {
 public:
  using StageBase::StageBase;

  // A device run consults the output cache, then fuses on the device when the device
  // has the fusion, and otherwise runs on the host. A run with a model slot skips the
  // cache, so that it always fits and publishes a model, and stores its output again.
  Result<ImagePtr> process(const RunContext& run, ImagePtr input, std::uint64_t upstream,
                           std::optional<ReleasedField> released) override {
    released.reset();
    const std::uint64_t key = cache_key(upstream);
    const bool publishes = run.hdr_grid_sink != nullptr;
    // A cached picture would bring no model with it, so a run that has to publish goes on to the
    // fit. The host call at the end is given the same condition.
    if (run.gpu && !publishes)
      if (auto hit = output_->get(key)) return *hit;
    if (run.gpu) {
      auto device = process_on_device(run, input, *run.gpu);
      if (!device) return fail(device.error());
      // An empty result is not an error: the device left the frame to the host, which still has
      // the input because only a reference was passed.
      if (*device) {
        if (run.keep_outputs) output_->put(key, **device);
        return **device;
      }
    }
    return process_host(run, std::move(input), key, !publishes);
  }

 protected:
  using StageBase::process_on_device;

  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    const HdrSettings& s = settings_;
    // Nothing to fuse; the host body then returns a plain copy of the input.
    if (s.is_identity() || input->width() == 0 || input->height() == 0) return std::optional<ImagePtr>{};
    auto image = to_device(input, gpu, run.precision);
    if (!image) return fail(image.error());
    // keep weighs the unchanged picture and amount the fused one: mix 0.25 gives 0.75 and 0.25.
    const float keep = 1.0f - s.mix, amount = s.mix;
    if (run.hdr_grid && run.hdr_grid->model) {
      const Placement& p = run.placement;
      // The frame may be a part of the picture, so the model is given the full size and the
      // frame's corner. A tile at x0 2048 of a picture 6000 wide is looked up from column 2048 on,
      // not from 0.
      auto out = gpu.fusion_apply(**image, *run.hdr_grid->model, {p.full_width, p.full_height, p.x0, p.y0}, keep,
                                  amount, s.saturation);
      if (!out) return fail(out.error());
      if (!*out) return std::optional<ImagePtr>{};
      return std::optional(StageImage::device(std::move(**out)));
    }
    auto fused = gpu.fuse_exposures(**image, fusion_params(s), keep, amount, s.saturation);
    if (!fused) return fail(fused.error());
    if (!*fused) return std::optional<ImagePtr>{};
    // Drawn only once the fit has succeeded, but also when there is no sink, so published
    // generations can have gaps.
    const std::uint64_t generation = next_generation.fetch_add(1);
    if (run.hdr_grid_sink) publish(*run.hdr_grid_sink, (*fused)->model, generation);
    return std::optional(StageImage::device(std::move((*fused)->image)));
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    const HdrSettings& s = settings_;
    if (s.is_identity() || input.pixel_count() == 0) return input.clone();
    const float keep = 1.0f - s.mix, amount = s.mix;
    if (run.hdr_grid && run.hdr_grid->model) {
      const Placement& p = run.placement;
      return fusion_apply(input, *run.hdr_grid->model, {p.full_width, p.full_height, p.x0, p.y0}, keep, amount,
                          s.saturation);
    }
    // The model is fitted to a grid drawn from the frame and then applied to the frame itself.
    // Here the frame counts as the whole picture, hence its own size and the corner 0, 0.
    const FusionGridSize size = fusion_grid_size(input.width(), input.height());
    const FusionGrid reference = fusion_reference(input, size.columns, size.rows);
    auto model = std::make_shared<const FusionModel>(fuse_exposures(reference, fusion_params(s)));
    HostFrame out = fusion_apply(input, *model, {input.width(), input.height(), 0, 0}, keep, amount, s.saturation);
    const std::uint64_t generation = next_generation.fetch_add(1);
    // The model is moved away here, so this must stay after fusion_apply, which reads it.
    if (run.hdr_grid_sink) publish(*run.hdr_grid_sink, std::move(model), generation);
    return out;
  }
};

}  // namespace

FusionParams fusion_params(const HdrSettings& s) {
  FusionParams p;
  p.levels = std::max<std::uint64_t>(s.levels, 1);
  // fmax returns the other operand when one is NaN, which gives the lower bound; std::max would
  // make the result depend on the order of its arguments.
  p.shadow_lift = std::fmax(s.shadow_lift, 0.0f);
  p.highlight_recovery = std::fmax(s.highlight_recovery, 0.0f);
  // The default width of 1.9 stops gives 1.9 x 0.0625 = 0.11875; the lower bound keeps the width
  // above zero.
  p.width = std::fmax(s.width_ev * 0.0625f, 0.001f);
  p.local_contrast = std::clamp(s.local_contrast, 0.0f, 1.0f);
  return p;
}

std::unique_ptr<Stage> make_hdr_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<HdrStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
