#pragma once
// Print diffusion on the device: the enlarger stage's log10 exposures raised to light
// ("print diffusion 10^x"), a copy blurred by the filter's mixture, plain and scattered
// light mixed by the deflected share and taken back to log10(max(mixed, 0) + 1e-10)
// ("print diffusion log10"), so light of none comes back at -10.
#include "film_simulation/core/device.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

// The diffused image, of the input's shape and precision; the mixture's errors pass
// through unchanged.
Result<GpuImagePtr> print_diffusion(VulkanContext& context, const GpuImage& image,
                                    const film_simulation::ChannelMixture& mixture);

}  // namespace talvane::gpu
