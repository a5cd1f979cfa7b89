#pragma once
// The print-exposure table baked on the device ("spectral bake"): every lattice point's
// spectral density integrated against the lamp and the paper in one pass, stored as a
// table read through the header's warp.
#include <array>
#include <memory>
#include <span>

#include "film_simulation/core/device.hpp"
#include "gpu/lut3d.hpp"

namespace talvane::gpu {

inline constexpr std::size_t kBakeBands = 81;

// "{} must be [{}, 3], got [{}, {}]" for a channel density or response that is not 81 x 3,
// "a spectrum must have {} bands" for a base density or lamp of other than 81 values.
Status check_spectral_inputs(const film_simulation::SpectralBakeInputs& inputs);
// The inputs with every band that holds a NaN (in its densities, base or lamp) silenced:
// its densities, base, lamp and response set to 0.
film_simulation::SpectralBakeInputs silence_spectral_inputs(const film_simulation::SpectralBakeInputs& inputs);

// The table over `axis` (the header's resolution of values, shared by the three
// channels); the shape errors above, or "a {}-point grid for a {}-wide table".
Result<std::shared_ptr<const GpuLut3D>> bake_spectral_lut(VulkanContext& context, const film_simulation::Lut3D& header,
                                                          std::span<const float> axis,
                                                          const film_simulation::SpectralBakeInputs& inputs,
                                                          const std::array<float, 3>& preflash, float exposure);

}  // namespace talvane::gpu
