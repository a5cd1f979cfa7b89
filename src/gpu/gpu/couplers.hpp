#pragma once
// Two passes of the film model outside a fused chain: the DIR coupler passes of the
// film density stage ("dir release": the inhibitor released at a frame of densities; "dir
// release fused": an exposure's inhibitor released in one pass;
// "dir receive": the receivers' saturation of the spread inhibitor) and the optical
// stage's highlight boost ("boost"). Each is one pass into a new image of the input's
// size and precision.
#include <array>
#include <cstdint>

#include "film_simulation/core/device.hpp"
#include "gpu/curves.hpp"

namespace talvane::gpu {

// The coupler matrix as the three rows of the kernels' uniform, each row's fourth lane 0.
std::array<std::array<float, 4>, 3> dir_params(const std::array<std::array<float, 3>, 3>& matrix);

Result<GpuImagePtr> dir_release(VulkanContext& context, const GpuImage& density,
                                const film_simulation::DirConstants& constants);
Result<GpuImagePtr> dir_release_fused(VulkanContext& context, const GpuImage& exposure, const GpuCurves& curves,
                                      const film_simulation::DirConstants& constants);
Result<GpuImagePtr> dir_receive(VulkanContext& context, const GpuImage& field,
                                const film_simulation::DirConstants& constants);

// "a highlight boost that is the identity" when boost_ev is not above 0 or the ceiling
// is not above the protected level; nothing is dispatched then.
Result<GpuImagePtr> apply_boost(VulkanContext& context, const GpuImage& image, float boost_ev, float boost_range,
                                float protect_ev, float boost_ceiling_ev);

}  // namespace talvane::gpu
