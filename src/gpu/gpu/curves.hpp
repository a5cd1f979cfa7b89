#pragma once
// Curve sets on the device and the stand-alone curves pass ("curves"): three sampled
// curves, one per channel, their abscissae and values back to back in two storage
// buffers, each curve read by the kernels as the host's Sampled::at reads it (the
// interval guessed from the even step and settled by a walk each way, so that an uneven
// curve reads right too, only slower).
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "film_simulation/film/density.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

class GpuCurves final : public film_simulation::CurveTables {
 public:
  std::unique_ptr<DeviceBuffer> xs;
  std::unique_ptr<DeviceBuffer> ys;
  // Per channel (the fourth lane 0): the first sample's index in both buffers, the
  // sample count, the first abscissa and the reciprocal of the abscissa step.
  std::array<std::uint32_t, 4> offset{};
  std::array<std::uint32_t, 4> count{};
  std::array<float, 4> first{};
  std::array<float, 4> inv_step{};
};

// "a curve set holds 3 curves, not {}" for any other number.
Result<std::shared_ptr<const GpuCurves>> upload_curve_tables(VulkanContext& context,
                                                             std::span<const film_simulation::Sampled> curves);

// Every channel of the image through its curve, never below 0: the value itself
// (Direct), log10 of it (Log10; a value of 0 or less reads the first point), or log10 of
// it less `other` (Log10Less), which is read only then.
Result<GpuImagePtr> apply_curves(VulkanContext& context, const GpuImage& image, const GpuCurves& curves,
                                 film_simulation::CurveInput input, const GpuImage& other);

}  // namespace talvane::gpu
