#pragma once
// Exposure fusion's resampling on the device, the host's twin: a frame sampled down to
// the reference grid of log2 luminance ("fusion reference"), and a fitted model sampled
// up at every pixel of a frame placed in the picture the model covers ("fusion apply").
// A model on the device is a field of two bands, the slope then the offset of each cell.
#include "film_simulation/grading/exposure_fusion.hpp"
#include "gpu/boxmean.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

// The host's model as a two-band field.
Result<Field> upload_fusion_model(VulkanContext& context, const film_simulation::FusionModel& model);

// The columns x rows grid of log2 luminance of a frame (one band), corner-aligned.
Result<Field> fusion_reference_on_device(VulkanContext& context, const GpuImage& frame, std::uint32_t columns,
                                         std::uint32_t rows);

// The model applied to a frame at `placement`: a new image of the frame's shape and
// precision.
Result<GpuImagePtr> fusion_resample(VulkanContext& context, const GpuImage& frame, const Field& model,
                                    const film_simulation::exposure_fusion::Placement& placement, float keep,
                                    float amount, float saturation);

// The smoothed model (two bands) fitted on a reference grid of log2 luminance.
Result<Field> fusion_fit_on_device(VulkanContext& context, const Field& reference,
                                   const film_simulation::FusionParams& params);

struct FusedOnDevice {
  GpuImagePtr image;
  Field model;
};

// The model fitted on the whole frame (levels, anchor offset and grid sizes as the host
// reckons them) and applied to it with the mix and saturation compensation.
Result<FusedOnDevice> fuse_exposures_on_device(VulkanContext& context, const GpuImage& frame,
                                               const film_simulation::FusionParams& params, float keep, float amount,
                                               float saturation);

}  // namespace talvane::gpu
