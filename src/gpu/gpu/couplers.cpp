/*
 * Builds the uniform block and bind list for each pass and hands them to image_pass, which
 * supplies the output image and the launch. The three coupler passes share one block filled from
 * DirConstants; the fused one also fills its curve fields from a GpuCurves set, while the other
 * two leave them zero. The boost has a smaller block, and its curve is worked out on the host
 * first, so a boost that changes nothing fails before a pass is set up.
 */
#include "gpu/couplers.hpp"

#include <vector>

#include "film_simulation/film/optical.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu {

namespace {

using Lanes = std::array<float, 4>;

// Byte layout of the coupler kernels' uniform: four 4-byte scalars, then 16-byte lanes, so 16 + 5
// * 16 + 3 * 16 + 4 * 16 = 208. The size check catches a changed total but not two swapped fields,
// so a change of order here needs the same change in the kernels.
struct DirParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float silver_sign = 0.0f;
  std::uint32_t pad = 0;
  Lanes silver_offset{};
  Lanes donor_knee{};
  Lanes donor_reference{};
  Lanes receiver_knee{};
  Lanes receiver_reference{};
  std::array<Lanes, 3> matrix{};
  std::array<std::uint32_t, 4> curve_offset{};
  std::array<std::uint32_t, 4> curve_count{};
  Lanes curve_first{};
  Lanes curve_inv_step{};
};
static_assert(sizeof(DirParams) == 208);

struct BoostParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  Lanes curve{};
};
static_assert(sizeof(BoostParams) == 32);

DirParams dir_uniform(const film_simulation::DirConstants& k, const Launch& launch, std::uint64_t n) {
  // The curve fields are not named, so they keep their zero defaults until dir_release_fused fills
  // them. n is narrowed to 32 bits, so the pixel count has to stay below 2^32.
  return DirParams{.n = static_cast<std::uint32_t>(n),
                   .row_stride = launch.row_stride,
                   .silver_sign = k.silver_sign,
                   .silver_offset = lanes(k.silver_offset),
                   .donor_knee = lanes(k.donor_knee),
                   .donor_reference = lanes(k.donor_reference),
                   .receiver_knee = lanes(k.receiver_knee),
                   .receiver_reference = lanes(k.receiver_reference),
                   .matrix = dir_params(k.matrix)};
}

}  // namespace

std::array<std::array<float, 4>, 3> dir_params(const std::array<std::array<float, 3>, 3>& matrix) {
  // Row order is kept; widening each row from 12 to 16 bytes makes it fill one lane of the
  // uniform.
  return {lanes(matrix[0]), lanes(matrix[1]), lanes(matrix[2])};
}

Result<GpuImagePtr> dir_release(VulkanContext& context, const GpuImage& density,
                                const film_simulation::DirConstants& constants) {
  const std::uint64_t n = std::uint64_t{density.width()} * density.height();
  return image_pass(context, Kernel::DirRelease, "dir release", density.precision(), density.width(),
                    density.height(), [&](const GpuImage& out, const Launch& launch) {
                      // The uniform is built inside the callback because row_stride comes from the
                      // launch that image_pass passes in.
                      return std::vector<Bind>{Bind::image(density), Bind::image(out),
                                               Bind::uniform(dir_uniform(constants, launch, n))};
                    });
}

Result<GpuImagePtr> dir_release_fused(VulkanContext& context, const GpuImage& exposure, const GpuCurves& curves,
                                      const film_simulation::DirConstants& constants) {
  const std::uint64_t n = std::uint64_t{exposure.width()} * exposure.height();
  return image_pass(context, Kernel::DirReleaseFused, "dir release fused", exposure.precision(), exposure.width(),
                    exposure.height(), [&](const GpuImage& out, const Launch& launch) {
                      DirParams params = dir_uniform(constants, launch, n);
                      // These four describe the layout of the xs and ys bound below, so they have
                      // to come from the same set as the buffers.
                      params.curve_offset = curves.offset;
                      params.curve_count = curves.count;
                      params.curve_first = curves.first;
                      params.curve_inv_step = curves.inv_step;
                      return std::vector<Bind>{Bind::image(exposure), Bind::image(out), Bind::uniform(params),
                                               Bind::whole(*curves.xs), Bind::whole(*curves.ys)};
                    });
}

Result<GpuImagePtr> dir_receive(VulkanContext& context, const GpuImage& field,
                                const film_simulation::DirConstants& constants) {
  const std::uint64_t n = std::uint64_t{field.width()} * field.height();
  return image_pass(context, Kernel::DirReceive, "dir receive", field.precision(), field.width(), field.height(),
                    [&](const GpuImage& out, const Launch& launch) {
                      return std::vector<Bind>{Bind::image(field), Bind::image(out),
                                               Bind::uniform(dir_uniform(constants, launch, n))};
                    });
}

Result<GpuImagePtr> apply_boost(VulkanContext& context, const GpuImage& image, float boost_ev, float boost_range,
                                float protect_ev, float boost_ceiling_ev) {
  const auto curve = film_simulation::boost_curve(boost_ev, boost_range, protect_ev, boost_ceiling_ev);
  // An identity boost comes back as a failure, not as a copy of the input, so a caller that may
  // ask for one has to handle that case itself.
  if (!curve) return fail("a highlight boost that is the identity");
  const std::uint64_t n = std::uint64_t{image.width()} * image.height();
  return image_pass(context, Kernel::Boost, "boost", image.precision(), image.width(), image.height(),
                    [&](const GpuImage& out, const Launch& launch) {
                      const BoostParams params{
                          .n = static_cast<std::uint32_t>(n),
                          .row_stride = launch.row_stride,
                          .curve = {curve->protected_level, curve->rate, curve->t_max, curve->lift}};
                      return std::vector<Bind>{Bind::image(image), Bind::image(out), Bind::uniform(params)};
                    });
}

}  // namespace talvane::gpu
