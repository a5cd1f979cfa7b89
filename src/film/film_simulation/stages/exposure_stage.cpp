/*
 * Multiplies the three channels of a picture by one gain each. Both host bodies, the device body
 * and the pointwise step take their gains from exposure_gains, so the different paths through the
 * stage apply the same three factors. The factors come from the settings together with the run's
 * channel gains and automatic exposure, and the stage keeps no state of its own between runs.
 */
#include "film_simulation/stages/exposure_stage.hpp"

#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/core/stage_base.hpp"

namespace talvane::film_simulation::stages {

std::array<float, 3> exposure_gains(const ExposureSettings& s, const std::array<float, 3>& channel_gains,
                                    float auto_exposure_ev) {
  // With input_ev 1, film_offset_ev 0.5 and auto_exposure_ev -1.5, a is 2 and b is 2^-1 = 0.5, so
  // a channel gain of 1.8 comes out as (1.8 x 0.5) x 2 = 1.8.
  const float a = std::exp2(s.input_ev);
  const float b = std::exp2(s.film_offset_ev + auto_exposure_ev);
  return {(channel_gains[0] * b) * a, (channel_gains[1] * b) * a, (channel_gains[2] * b) * a};
}

namespace {

// No clamping: negative, infinite and NaN values pass through the multiplication. `out`
// may be `in`.
void scale_rows(const HostFrame& in, HostFrame& out, const std::array<float, 3>& gain) {
  // Rows share no data and a value is read just before its own place is written, which is what
  // lets the owned body pass one frame as both source and target.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, in.height()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) {
      const float* src = in.row(y).data();
      float* dst = out.row(y).data();
      for (std::size_t x = 0; x < in.width(); ++x) {
        dst[3 * x] = src[3 * x] * gain[0];
        dst[3 * x + 1] = src[3 * x + 1] * gain[1];
        dst[3 * x + 2] = src[3 * x + 2] * gain[2];
      }
    }
  });
}

class ExposureStage final : public StageBase<ExposureSettings> {
 public:
  using StageBase::StageBase;

  std::optional<Step> pointwise(const RunContext& run, GpuContext*) override {
    return Step{ScaleStep{exposure_gains(settings_, run.channel_gains, run.auto_exposure_ev)}};
  }

 protected:
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    auto image = to_device(input, gpu, run.precision);
    if (!image) return fail(image.error());
    auto scaled = gpu.scale_channels(**image, exposure_gains(settings_, run.channel_gains, run.auto_exposure_ev));
    if (!scaled) return fail(scaled.error());
    return std::optional(StageImage::device(std::move(*scaled)));
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    HostFrame out = output_frame(run, input);
    scale_rows(input, out, exposure_gains(settings_, run.channel_gains, run.auto_exposure_ev));
    return out;
  }
  // The caller gives the frame up, so it is scaled in place and handed back without a second frame
  // being allocated.
  Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) override {
    scale_rows(input, input, exposure_gains(settings_, run.channel_gains, run.auto_exposure_ev));
    return std::move(input);
  }
};

}  // namespace

std::unique_ptr<Stage> make_exposure_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<ExposureStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
