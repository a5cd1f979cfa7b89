#pragma once
// The pointwise chain on the device: a run of per-pixel steps of consecutive stages in
// one pass ("pointwise chain"), its output as an image, as packed 8-bit words read back
// to the host, or in a render texture for the viewport; with a fork the pass also
// releases the DIR inhibitor from its own values beside the output, and with a fork of
// two or more rows a band it writes the mean release of every band of rows down each
// column ("pointwise chain (banded)").
//
// Steps map onto the kernel's slots: tables into slots A and B, curve sets into slots A
// and B (the fork reads the film's curves through slot B), one each of scale, boost,
// selective and colorize. A list that chain_fuses refuses fails with "a chain of {}
// steps does not fit" before anything is made.
#include <cstdint>
#include <span>
#include <vector>

#include "film_simulation/core/device.hpp"
#include "gpu/context.hpp"
#include "gpu/texture.hpp"

namespace talvane::gpu {

using film_simulation::Step;

Result<GpuImagePtr> run_chain(VulkanContext& context, const GpuImage& source, std::span<const Step> steps);
// Height x width words whose little-endian bytes are R, G, B, 255 (each clamp(v x 255, 0,
// 255) truncated, NaN 0).
Result<image_processing::PictureBytes> run_chain_to_bytes(VulkanContext& context, const GpuImage& source,
                                                     std::span<const Step> steps);
// Level 0 holds the output clamped to 0 … 1; the smaller levels are reduced from it.
Result<TexturePtr> run_chain_to_texture(VulkanContext& context, const GpuImage& source, std::span<const Step> steps);
// The output, the inhibitor its values release, and, when the fork's rows a band are 2
// or more, the ⌈height / rows⌉ x width image of band means.
Result<film_simulation::BandedChainOutput> run_chain_banded(VulkanContext& context, const GpuImage& source,
                                                            std::span<const Step> steps,
                                                            const film_simulation::Fork& fork);
// The steps over every point of a resolution³ lattice ("chain bake"), whose axes are the
// `resolution` values of each channel in turn, stored at their grid positions in
// `target`, a volume kernels may write. The lattice and the table are 32-bit at either
// precision; composition bakes with the 32-bit set, the 16-bit one exists beside it.
Status bake_chain(VulkanContext& context, const DeviceBuffer& axes, std::uint32_t resolution,
                  std::span<const Step> steps, const RawVolume& target, Precision precision = Precision::Full);

}  // namespace talvane::gpu
