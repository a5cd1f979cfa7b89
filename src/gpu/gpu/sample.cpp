/*
 * Builds new device images by sampling or recombining existing ones. Each public function checks
 * its input, fills the fields particular to its kernel and calls the shared `pointwise` helper,
 * which adds the launch fields, binds the images and runs one pass. The inputs are only read, and
 * the result has the precision of the first input.
 */
#include "gpu/sample.hpp"

#include <fmt/format.h>

#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// `n` and `row_stride` are left at 0 by the callers and filled in by `pointwise`, so each
// parameter struct used with it needs fields of these names.
struct SubRectParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t dst_width = 0;
  std::uint32_t src_width = 0;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};

struct ScaleParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  // The pads put `factor` at offset 16, the alignment std140 gives a four-float vector.
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::array<float, 4> factor{};
};

struct SampleParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t out_width = 0;
  std::uint32_t stride = 0;
  std::uint32_t src_width = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::uint32_t pad2 = 0;
};

struct CombineParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::array<float, 4> k0{};
  std::array<float, 4> k1{};
};

static_assert(sizeof(SubRectParams) == 32 && sizeof(ScaleParams) == 32 && sizeof(SampleParams) == 32 &&
              sizeof(CombineParams) == 48);

// One pass of `kernel` over the pixels of a new width x height image at the input's
// precision; `params` receives the count and the row stride.
template <class Params>
Result<GpuImagePtr> pointwise(VulkanContext& context, Kernel kernel, std::string_view label, const GpuImage& input,
                           const GpuImage* second, std::uint64_t width, std::uint64_t height, Params params) {
  return image_pass(context, kernel, label, input.precision(), width, height,
                    [&](const GpuImage& out, const Launch& launch) {
                      // The count is of output pixels, not input ones. These fields are set here
                      // because the row stride is known only once the launch has been chosen.
                      params.n = static_cast<std::uint32_t>(width * height);
                      params.row_stride = launch.row_stride;
                      std::vector<Bind> bindings{Bind::image(input)};
                      // A second image goes between the input and the output, so the output is the
                      // second binding for one-input kernels and the third for Combine.
                      if (second) bindings.push_back(Bind::image(*second));
                      bindings.push_back(Bind::image(out));
                      bindings.push_back(Bind::uniform(params));
                      return bindings;
                    });
}

}  // namespace

Result<GpuImagePtr> sub_rect(VulkanContext& context, const GpuImage& image, const Extent& extent) {
  // The sums are made in 64 bits. In 32 bits, x = 4294967295 with a width of 2 would wrap to 1 and
  // pass as inside.
  const bool inside = extent.width > 0 && extent.height > 0 &&
                      std::uint64_t{extent.x} + extent.width <= image.width() &&
                      std::uint64_t{extent.y} + extent.height <= image.height();
  if (!inside)
    return fail(fmt::format("{}x{} at ({}, {}) is not inside a {}x{} frame", extent.width, extent.height, extent.x,
                            extent.y, image.width(), image.height()));
  return pointwise(context, Kernel::SubRect, "sub rect", image, nullptr, extent.width, extent.height,
                   SubRectParams{.dst_width = extent.width,
                                 .src_width = static_cast<std::uint32_t>(image.width()),
                                 .x0 = extent.x,
                                 .y0 = extent.y});
}

Result<GpuImagePtr> scale_channels(VulkanContext& context, const GpuImage& image, const std::array<float, 3>& factors) {
  return pointwise(context, Kernel::ChannelScale, "channel scale", image, nullptr, image.width(), image.height(),
                   ScaleParams{.factor = lanes(factors)});
}

Result<GpuImagePtr> stride_sample(VulkanContext& context, const GpuImage& image, std::uint32_t stride) {
  TALVANE_ASSERT(stride >= 1, "a sampling stride is at least 1");
  // Rounds up so that a partial last step still gives a pixel: 10 columns at stride 3 give 12 / 3
  // = 4. A stride of 0 would divide by zero, hence the assertion.
  const std::uint64_t width = (image.width() + stride - 1) / stride;
  const std::uint64_t height = (image.height() + stride - 1) / stride;
  return pointwise(context, Kernel::StrideSample, "stride sample", image, nullptr, width, height,
                   SampleParams{.out_width = static_cast<std::uint32_t>(width),
                                .stride = stride,
                                .src_width = static_cast<std::uint32_t>(image.width())});
}

Result<GpuImagePtr> linear_combine(VulkanContext& context, const GpuImage& a, const GpuImage& b,
                                const std::array<float, 3>& k0, const std::array<float, 3>& k1) {
  // Differing sizes are reported as an error to the caller, whereas differing precisions are
  // treated as a programming mistake and asserted. The message gives height before width.
  if (a.width() != b.width() || a.height() != b.height())
    return fail(fmt::format("combining a {}x{} frame with a {}x{} one", a.height(), a.width(), b.height(), b.width()));
  TALVANE_ASSERT(a.precision() == b.precision(), "the images of a combination share one precision");
  return pointwise(context, Kernel::Combine, "combine", a, &b, a.width(), a.height(),
                   CombineParams{.k0 = lanes(k0), .k1 = lanes(k1)});
}

}  // namespace talvane::gpu
