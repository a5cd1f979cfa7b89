#pragma once
// Gaussian blurs of device images, and mixtures of Gaussians over a decimation ladder.
//
// A term of sigma s runs as two separable passes ("blur fir h", "blur fir v") over a
// window of radius ceil(3 s) (another truncation where a caller asks), reflecting at the
// borders. A mixture is planned into rungs
// by plan_rungs: terms narrower than 8 pixels stay at full resolution, wider ones run on
// box-mean decimated copies ("decimate") at their residual sigma; the coarse results are
// collapsed coarsest first by bilinear upsampling ("upsample") and the last one is added
// by the final full-resolution pass as it writes (the fold). A per-channel mixture may
// give its channels different sigmas only for terms that stay at full resolution.
//
// Every driver returns a new image of its input's shape and precision (intermediates
// come from the pool and go back to it) and leaves the input untouched. A pass runs the
// 16-bit pipelines when the image it writes is half precision and the device has them.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "film_simulation/core/device.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

using film_simulation::ChannelMixture;
using film_simulation::GaussianTerm;

// The 2r + 1 taps of a normalised Gaussian (each divided by their f32 sum), zeros after
// them up to a multiple of four entries.
std::vector<float> fir_taps(std::uint32_t radius, float sigma);
// Three channels' taps interleaved over T = 2R + 1 slots rounded up to a multiple of four
// (entry 3k + c is slot k of channel c): channel c's window of radius min(ceil(3 sigma_c),
// R) centred in the R-wide table, times its weight when weights are given.
std::vector<float> rgb_fir_taps(const std::array<float, 3>& sigmas, std::uint32_t radius,
                                const std::array<float, 3>* weights);

// One term: src → scratch along rows (weight 1), scratch → dst along columns times
// `weight`, added to dst when accumulating, and with `fold` the upsampling of that coarse
// image (fold_factor times coarser) added as the column pass writes.
Status blur_term(VulkanContext& context, const GpuImage& src, const GpuImage& scratch, const GpuImage& dst,
                 bool accumulate, const GpuImage* fold, float sigma, float weight, std::uint32_t fold_factor,
                 float truncate = 3.0f);
// dst (= or +=) the bilinear upsampling of `coarse`, `factor` times coarser than dst.
Status upsample_into(VulkanContext& context, const GpuImage& coarse, const GpuImage& dst, std::uint32_t factor,
                     bool accumulate);

// "a lens blur at sigma {}" unless sigma > 0 (NaN included); nothing is dispatched then.
// The window's radius is ceil(truncate sigma).
Result<GpuImagePtr> gpu_gaussian_blur(VulkanContext& context, const GpuImage& image, float sigma,
                                      float truncate = 3.0f);

// The host's recursive Gaussian with these coefficients (b, a1, a2, a3): along rows
// ("blur recursive h") then columns ("blur recursive v"), each line swept forward from
// its first sample and back from its last result, with the host's single-precision step
// (which the host takes up to sigma 8, and double precision above).
Result<GpuImagePtr> gpu_recursive_blur(VulkanContext& context, const GpuImage& image,
                                       const std::array<double, 4>& coefficients);

// Box means onto a grid `factor` times coarser: ceil(width / factor) x ceil(height /
// factor), partial boxes at the right and bottom edges. A factor of 0 is a programming
// error.
Result<GpuImagePtr> decimate(VulkanContext& context, const GpuImage& image, std::uint32_t factor);
// The across half of a decimation over band means: ceil(width / factor) x height.
Result<GpuImagePtr> decimate_x(VulkanContext& context, const GpuImage& field, std::uint32_t factor);

// Σ over components of weight_c x Gaussian(sigma_c) on channel c. Fails with "a
// per-channel mixture whose channels disagree about their terms" (empty or unequal
// lists), "a per-channel mixture whose channels want different grids: {}" (channel
// sigmas that differ in a term of sigma 8 or more) and "a blur mixture with no live
// terms".
Result<GpuImagePtr> blur_mixture(VulkanContext& context, const GpuImage& image, const ChannelMixture& mixture);

// The same with one term list for the three channels. `banded`, when given, holds the
// band means of the field over the first coarse rung's factor of rows (a forked run's),
// from which that rung's decimation only goes across; a field made for another ladder is
// a programming error. In sync mode the plan is printed to standard error first.
Result<GpuImagePtr> blur_mixture_banded(VulkanContext& context, const GpuImage& field,
                                        std::span<const GaussianTerm> terms, const GpuImage* banded);

}  // namespace talvane::gpu
