/*
 * Packs three sampled curves into two flat storage buffers and runs the pass that sends an image
 * through them. The upload joins the curves end to end and notes where each starts, how long it
 * is, its first abscissa and an inverse step; apply_curves puts those notes in the uniform beside
 * the buffers. A set has to be uploaded before the pass and can then serve many images, as the
 * pass takes it const.
 */
#include "gpu/curves.hpp"

#include <vector>

#include <fmt/format.h>

#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

struct CurveParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t input_mode = 0;
  std::uint32_t pad1 = 0;
  std::array<std::uint32_t, 4> offset{};
  std::array<std::uint32_t, 4> count{};
  std::array<float, 4> first{};
  std::array<float, 4> inv_step{};
};
static_assert(sizeof(CurveParams) == 80);

// The even step of a curve, or for an uneven one the mean step, which the kernels' walk
// corrects; 0 for fewer than two points.
float inverse_step(const film_simulation::Sampled& curve) {
  if (curve.is_uniform()) return curve.inv_step();
  const auto x = curve.x();
  // The comparison is negated so that a NaN end point gives 0 too, as do equal or falling ends;
  // the division below then has a positive span.
  if (x.size() < 2 || !(x.back() > x.front())) return 0.0f;
  // Points at 0, 1 and 4 give 2 / 4 = 0.5, a mean step of 2.
  return static_cast<float>(x.size() - 1) / (x.back() - x.front());
}

}  // namespace

Result<std::shared_ptr<const GpuCurves>> upload_curve_tables(VulkanContext& context,
                                                             std::span<const film_simulation::Sampled> curves) {
  if (curves.size() != 3) return fail(fmt::format("a curve set holds 3 curves, not {}", curves.size()));
  auto out = std::make_shared<GpuCurves>();
  std::vector<float> xs, ys;
  for (std::size_t c = 0; c < 3; ++c) {
    const film_simulation::Sampled& curve = curves[c];
    // Read before this curve is appended, so it is the curve's start: curves of 4, 2 and 5 points
    // start at 0, 4 and 6. The one offset serves ys as well, which needs x and y of equal length.
    out->offset[c] = static_cast<std::uint32_t>(xs.size());
    out->count[c] = static_cast<std::uint32_t>(curve.x().size());
    out->first[c] = curve.x().empty() ? 0.0f : curve.x().front();
    out->inv_step[c] = inverse_step(curve);
    xs.insert(xs.end(), curve.x().begin(), curve.x().end());
    ys.insert(ys.end(), curve.y().begin(), curve.y().end());
  }
  auto x = upload_storage(context, std::span<const float>(xs));
  if (!x) return fail(x.error());
  auto y = upload_storage(context, std::span<const float>(ys));
  if (!y) return fail(y.error());
  out->xs = std::move(*x);
  out->ys = std::move(*y);
  return std::shared_ptr<const GpuCurves>(std::move(out));
}

Result<GpuImagePtr> apply_curves(VulkanContext& context, const GpuImage& image, const GpuCurves& curves,
                                 film_simulation::CurveInput input, const GpuImage& other) {
  const bool reads_other = input == film_simulation::CurveInput::Log10Less;
  // One launch and one n cover both images, so they have to match; in the other modes the size of
  // `other` does not matter.
  if (reads_other && (other.width() != image.width() || other.height() != image.height() ||
                      other.precision() != image.precision()))
    return fail(fmt::format("a {}x{} field for a {}x{} frame", other.width(), other.height(), image.width(),
                            image.height()));
  return image_pass(context, Kernel::CurvesApply, "curves", image.precision(), image.width(), image.height(),
                    [&](const GpuImage& out, const Launch& launch) {
                      const CurveParams params{.n = static_cast<std::uint32_t>(image.width() * image.height()),
                                               .row_stride = launch.row_stride,
                                               .input_mode = static_cast<std::uint32_t>(input),
                                               .offset = curves.offset,
                                               .count = curves.count,
                                               .first = curves.first,
                                               .inv_step = curves.inv_step};
                      // The last slot is filled in every mode: when `other` is not read, the input
                      // image is bound there a second time.
                      return std::vector<Bind>{Bind::image(image),       Bind::image(out),
                                               Bind::whole(*curves.xs),  Bind::whole(*curves.ys),
                                               Bind::uniform(params),    Bind::image(reads_other ? other : image)};
                    });
}

}  // namespace talvane::gpu
