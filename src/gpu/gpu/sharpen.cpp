/*
 * Runs the unsharp mask as two image passes with a Gaussian blur between them. The decode pass
 * writes a linear image that is used twice, as the blur's source and again beside the blurred copy
 * in the apply pass, so it has to outlive both. Each stage starts only when the one before it
 * returned an image, and the first error ends the chain.
 */
#include "gpu/sharpen.hpp"

#include <fmt/format.h>

#include "film_simulation/film/blur.hpp"
#include "gpu/blur.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu {

namespace {

struct ApplyParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float amount = 0.0f;
  float luma_mix = 0.0f;
};
static_assert(sizeof(ApplyParams) == 16);

// The truncation of the host's unsharp mask.
constexpr float kHostTruncate = 4.0f;

// The luma share clamped into 0..1, NaN read as 0.
float share_of(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

Result<GpuImagePtr> sharpen_on_device(VulkanContext& context, const GpuImage& image, float sigma, float amount,
                                      float luma_mix) {
  // Written as a negated comparison so that a NaN sigma is refused together with zero and negative
  // ones; a plain sigma <= 0 would let NaN through to the blur.
  if (!(sigma > 0.0f)) return fail(fmt::format("an unsharp mask at sigma {}", sigma));
  const auto n = static_cast<std::uint32_t>(image.width() * image.height());
  auto lin = image_pass(context, Kernel::SharpenDecode, "sharpen decode", image.precision(), image.width(),
                        image.height(), [&](const GpuImage& out, const Launch& launch) {
                          return std::vector<Bind>{Bind::image(image), Bind::image(out),
                                                   Bind::uniform(FlatParams{n, launch.row_stride})};
                        });
  if (!lin) return fail(lin.error());
  // The host's blur: its window of 4 sigma, and its recursive filter from sigma 3 on.
  auto blurred = sigma < film_simulation::RECURSIVE_BLUR_FROM
                     ? gpu_gaussian_blur(context, **lin, sigma, kHostTruncate)
                     : gpu_recursive_blur(context, **lin, film_simulation::recursive_gaussian_coefficients(sigma));
  if (!blurred) return fail(blurred.error());
  return image_pass(context, Kernel::SharpenApply, "sharpen apply", image.precision(), image.width(), image.height(),
                    [&](const GpuImage& out, const Launch& launch) {
                      // A luma_mix of 1.7 reaches the shader as 1, and -0.2 or NaN as 0, while
                      // amount is passed on as given.
                      const ApplyParams p{n, launch.row_stride, amount, share_of(luma_mix)};
                      return std::vector<Bind>{Bind::image(**lin), Bind::image(**blurred), Bind::image(out),
                                               Bind::uniform(p)};
                    });
}

}  // namespace talvane::gpu
