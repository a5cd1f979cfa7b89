#pragma once
// The print's spectral integral on the device: baked over a lattice into the print-exposure
// table ("spectral bake": every lattice point's spectral density integrated against the
// lamp and the paper in one pass, stored as a table read through the header's warp), or
// taken for every pixel of a frame for the exact print ("spectral integrate", then "print
// exposure").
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

// Every pixel's integral, scale x the sum over the bands, as a 32-bit image of the dyes'
// size; the dyes are 32-bit. The shape errors above.
Result<GpuImagePtr> spectral_integrate(VulkanContext& context, const GpuImage& dyes,
                                       const film_simulation::SpectralBakeInputs& inputs);
// log10((sum + preflash) x exposure) of every 32-bit integral, -10 where that is not above
// 0, as an image at `precision`.
Result<GpuImagePtr> print_exposure(VulkanContext& context, const GpuImage& sums, const std::array<float, 3>& preflash,
                                   float exposure, Precision precision);
// The two passes over a frame of dyes at either precision; the log exposure comes back at
// the dyes' precision.
Result<GpuImagePtr> project_print(VulkanContext& context, const GpuImage& dyes,
                                  const film_simulation::SpectralBakeInputs& inputs,
                                  const std::array<float, 3>& preflash, float exposure);

}  // namespace talvane::gpu
