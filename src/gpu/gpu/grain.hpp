#pragma once
// Grain on the device: one normal variate per pixel and channel with the Gaussian moments
// of the sub-layers' particle law ("grain draw"), spread per channel by the particles'
// size, the luma share mixed in ("grain luma"), then finished as the options say: the
// grain blur, then with acutance the mask over the local mean whose per-channel totals
// are kept ("grain mask", "grain totals", "grain finish"), without it the minimum density
// taken off ("grain defog"); or, for the grain alone, the grain extracted from the clean
// base ("grain extract"), blurred with it, sharpened and laid back over it ("grain
// recombine"). The random source depends only on the stream and the pixel's position.
#include "film_simulation/core/device.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

// The grained densities, of the clean image's shape and precision; a blur's error
// passes through (the layer blur refuses uneven radii of 8 pixels or more).
Result<GpuImagePtr> apply_grain_on_device(VulkanContext& context, const GpuImage& clean,
                                          const film_simulation::DeviceGrainModel& model,
                                          const film_simulation::GrainPassOptions& options);

}  // namespace talvane::gpu
