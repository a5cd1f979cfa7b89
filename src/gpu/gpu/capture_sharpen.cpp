/*
 * Sharpens a full-precision image by recovering detail in its luminance and applying the result
 * through a mask. The luma pass fills the starting planes, the mask pass derives the mask and a
 * flag, an iterative loop refines the estimate, and the apply pass combines them with the source
 * into a new image. The passes communicate through shared storage planes, so their recording order
 * is part of the algorithm. They go into one encoder, which is submitted at the end.
 */
#include "gpu/capture_sharpen.hpp"

#include <array>

#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

struct MaskParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float threshold = 0.0f;
  float clip = 0.0f;
  std::uint32_t has_clip = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::uint32_t pad2 = 0;
};
static_assert(sizeof(MaskParams) == 32);

struct BlurParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t radius = 0;
  std::uint32_t axis = 0;
  std::int32_t taps = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::uint32_t pad2 = 0;
};
static_assert(sizeof(BlurParams) == 32);

std::uint32_t groups_of(std::uint64_t n, std::uint64_t per_group) {
  return static_cast<std::uint32_t>((n + per_group - 1) / per_group);
}

}  // namespace

Result<GpuImagePtr> capture_sharpen_on_device(VulkanContext& context, const GpuImage& source,
                                              const capture_sharpen::CaptureSettings& settings) {
  TALVANE_ASSERT(source.precision() == Precision::Full, "capture sharpening reads the decode itself, which is f32");
  TALVANE_ASSERT(!capture_sharpen::degenerate(settings), "degenerate capture settings never reach the device");
  const std::uint64_t width = source.width(), height = source.height(), n = width * height;
  const auto w32 = static_cast<std::uint32_t>(width), h32 = static_cast<std::uint32_t>(height);

  // Names for the single-float planes, with kPlanes as their count. T1 and T2 are scratch for the
  // loop, while Y stays fixed as the reference it compares against.
  enum { kY, kLstar, kEstimate, kMask, kT1, kT2, kPlanes };
  std::array<std::unique_ptr<DeviceBuffer>, kPlanes> planes;
  for (auto& plane : planes) {
    auto buffer = context.acquire_buffer(n * 4, kStorage);
    if (!buffer) return fail(buffer.error());
    plane = std::move(*buffer);
  }
  auto plane = [&](int i) { return Bind::whole(*planes[static_cast<std::size_t>(i)]); };
  // The flag has to start at zero because the mask pass may leave it untouched. The apply pass
  // binds the same buffer to read the outcome.
  const std::uint32_t unset = 0;
  auto flag = upload_storage(context, std::span(&unset, 1));
  if (!flag) return fail(flag.error());
  const capture_sharpen::CaptureTaps kernel = capture_sharpen::capture_taps(settings.sigma);
  auto taps = upload_storage(context, std::span<const float>(kernel.weights));
  if (!taps) return fail(taps.error());
  auto out = new_image(context, width, height, Precision::Full);
  if (!out) return fail(out.error());

  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  auto pass = [&](Kernel k, std::initializer_list<Bind> bindings, std::pair<std::uint32_t, std::uint32_t> groups,
                  std::string_view label) {
    return context.encode_pass(*encoder, context.pipeline(k), std::vector<Bind>(bindings), groups, label);
  };
  const Launch launch = context.launch(n);
  const FlatParams flat{static_cast<std::uint32_t>(n), launch.row_stride, 0, 0};
  if (auto s = pass(Kernel::CaptureLuma,
                    {Bind::image(source), plane(kY), plane(kLstar), plane(kEstimate), Bind::uniform(flat)},
                    {launch.x, launch.y}, "capture luma");
      !s)
    return fail(s.error());
  // A contrast of 20 becomes a threshold of 0.2. With a clip level of 1 the mask gets 0.97, a
  // little below it; without one, both clip fields are 0.
  const MaskParams mask{w32,
                        h32,
                        settings.contrast / 100.0f,
                        settings.has_clip == 1 ? 0.97f * settings.clip : 0.0f,
                        settings.has_clip == 1 ? 1u : 0u};
  if (auto s = pass(Kernel::CaptureMask,
                    {plane(kLstar), Bind::image(source), plane(kMask), Bind::whole(**flag), Bind::uniform(mask)},
                    tiles_8x8(width, height), "capture mask");
      !s)
    return fail(s.error());

  const BlurParams along_rows{w32, h32, static_cast<std::int32_t>(kernel.half), 0,
                              static_cast<std::int32_t>(kernel.weights.size())};
  BlurParams along_columns = along_rows;
  along_columns.axis = 1;
  // Groups span 32 pixels along the blurred axis and 8 across it, so a 100x100 image takes 4 by 13
  // for rows and 13 by 4 for columns. Swapping the two would leave part of the image unprocessed.
  const std::pair rows_groups{groups_of(width, 32), groups_of(height, 8)};
  const std::pair columns_groups{groups_of(width, 8), groups_of(height, 32)};
  const Bind taps_bind = Bind::whole(**taps);
  // One Richardson-Lucy step. The estimate is blurred through T1 into T2, where the column pass
  // also turns it into a ratio against Y; that ratio is blurred through T1 and multiplied into the
  // estimate. T1 can be reused because its first contents are spent by then. With zero iterations
  // the estimate stays as the luma pass left it.
  for (std::uint64_t iteration = 0; iteration < settings.iterations; ++iteration) {
    Status s = pass(Kernel::CaptureBlur, {plane(kEstimate), plane(kT1), taps_bind, Bind::uniform(along_rows)},
                    rows_groups, "capture blur h");
    // Each later pass is recorded just when the one before succeeded, so the first error reaches
    // the check below.
    if (s) s = pass(Kernel::CaptureBlurRatio,
                    {plane(kT1), plane(kT2), taps_bind, Bind::uniform(along_columns), plane(kY)}, columns_groups,
                    "capture blur v");
    if (s) s = pass(Kernel::CaptureBlur, {plane(kT2), plane(kT1), taps_bind, Bind::uniform(along_rows)},
                    rows_groups, "capture blur h");
    if (s) s = pass(Kernel::CaptureBlurMultiply,
                    {plane(kT1), plane(kEstimate), taps_bind, Bind::uniform(along_columns)}, columns_groups,
                    "capture blur v");
    if (!s) return fail(s.error());
  }
  if (auto s = pass(Kernel::CaptureApply,
                    {Bind::image(source), plane(kY), plane(kEstimate), plane(kMask), Bind::whole(**flag),
                     Bind::image(**out), Bind::uniform(flat)},
                    {launch.x, launch.y}, "capture apply");
      !s)
    return fail(s.error());
  // The encoder takes the planes, flag and taps because its recorded passes refer to them. This
  // must come after the last pass is recorded, since the moved-from pointers can no longer be
  // bound.
  for (auto& p : planes) encoder->keep(std::move(p));
  encoder->keep(std::move(*flag));
  encoder->keep(std::move(*taps));
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return out;
}

}  // namespace talvane::gpu
