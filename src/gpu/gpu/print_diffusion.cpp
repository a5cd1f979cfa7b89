/*
 * Runs three stages in a fixed order: a pass into linear light, a mixture blur of that result, and
 * a pass that combines the two and returns to log. The unblurred linear image has to live until
 * the end, because the last pass reads it beside the blurred one.
 */
#include "gpu/print_diffusion.hpp"

#include "gpu/blur.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu {

namespace {

// `pad0` fills the block to 16 bytes, the multiple that std140 rounds a block up to.
struct OutParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float deflected = 0.0f;
  std::uint32_t pad0 = 0;
};
static_assert(sizeof(OutParams) == 16);

}  // namespace

Result<GpuImagePtr> print_diffusion(VulkanContext& context, const GpuImage& image,
                                    const film_simulation::ChannelMixture& mixture) {
  auto lin = image_pass(context, Kernel::PrintDiffusionIntoLinear, "print diffusion 10^x", image.precision(),
                        image.width(), image.height(), [&](const GpuImage& out, const Launch& launch) {
                          const FlatParams p{static_cast<std::uint32_t>(image.width() * image.height()),
                                             launch.row_stride};
                          return std::vector<Bind>{Bind::image(image), Bind::image(out), Bind::uniform(p)};
                        });
  if (!lin) return fail(lin.error());
  auto scattered = blur_mixture(context, **lin, mixture);
  if (!scattered) return fail(scattered.error());
  // The output takes the blurred image's precision, while its size still comes from the input.
  return image_pass(context, Kernel::PrintDiffusionOutOfLinear, "print diffusion log10", (*scattered)->precision(),
                    image.width(), image.height(), [&](const GpuImage& out, const Launch& launch) {
                      const OutParams p{static_cast<std::uint32_t>(image.width() * image.height()), launch.row_stride,
                                        mixture.deflected};
                      // The order is the kernel's binding order: plain light, scattered light,
                      // output, parameters.
                      return std::vector<Bind>{Bind::image(**lin), Bind::image(**scattered), Bind::image(out),
                                               Bind::uniform(p)};
                    });
}

}  // namespace talvane::gpu
