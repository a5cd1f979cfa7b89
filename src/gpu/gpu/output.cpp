/*
 * Brings a finished device image back as host values. Each function takes a pooled buffer, runs
 * one compute pass that fills it from the image, then reads the buffer back, so the dispatch has
 * to come before the read. A failure at one stage returns its error at once and the later stages
 * do not run.
 */
#include "gpu/output.hpp"

#include <fmt/format.h>

#include "gpu/image.hpp"
#include "image_processing/resize.hpp"

namespace talvane::gpu {

namespace {

// Uniform block of the metering pass. Field order and types have to match the kernel's
// declaration; the size assertion below catches an added or lost field, but not two fields
// swapped.
struct MeteringParams {
  std::uint32_t dst_w = 0;
  std::uint32_t dst_h = 0;
  std::uint32_t src_w = 0;
  std::uint32_t src_h = 0;
  float ratio_x = 0.0f;
  float ratio_y = 0.0f;
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
};
static_assert(sizeof(MeteringParams) == 32);

}  // namespace

Result<image_processing::PictureBytes> quantise_to_bytes(VulkanContext& context, const GpuImage& image) {
  const std::uint64_t n = std::uint64_t{image.width()} * image.height();
  // One 32-bit word per pixel, so a 6000x4000 image needs 96,000,000 bytes.
  auto words = context.acquire_buffer(n * 4, kImageUsage);
  if (!words) return fail(words.error());
  const Launch launch = context.launch(n);
  const Bind bindings[] = {Bind::image(image), Bind::whole(**words),
                           Bind::uniform(FlatParams{static_cast<std::uint32_t>(n), launch.row_stride})};
  if (auto s = context.dispatch(context.pipeline(Kernel::Quantise, image.precision()), bindings, {launch.x, launch.y},
                                "quantise");
      !s)
    return fail(s.error());
  return read_buffer_bytes(context, **words, n * 4);
}

Result<HostFrame> metering_thumbnail(VulkanContext& context, const GpuImage& image) {
  const auto [tw, th] = image_processing::thumbnail_size(image.width(), image.height());
  const std::uint64_t m = std::uint64_t{tw} * th;
  auto out = context.acquire_buffer(m * 12, kImageUsage);
  if (!out) return fail(out.error());
  const Launch launch = context.launch(m);
  // The ratios are source pixels per thumbnail pixel: 6000 columns onto 250 give 24.0.
  const MeteringParams params{tw,
                              th,
                              static_cast<std::uint32_t>(image.width()),
                              static_cast<std::uint32_t>(image.height()),
                              static_cast<float>(image.width()) / static_cast<float>(tw),
                              static_cast<float>(image.height()) / static_cast<float>(th),
                              static_cast<std::uint32_t>(m),
                              launch.row_stride};
  const Bind bindings[] = {Bind::image(image), Bind::whole(**out), Bind::uniform(params)};
  if (auto s = context.dispatch(context.pipeline(Kernel::Metering, image.precision()), bindings, {launch.x, launch.y},
                                "metering");
      !s)
    return fail(s.error());
  auto values = read_buffer_f32(context, **out, m * 12);
  if (!values) return fail(values.error());
  // Twelve bytes a pixel were requested, so three floats a pixel must come back before the frame
  // is built. The message gives height before width.
  if (values->size() != m * 3)
    return fail(fmt::format("the thumbnail did not fill its shape: {} values for {}x{}x3", values->size(), th, tw));
  return HostFrame::from_values(tw, th, *values);
}

}  // namespace talvane::gpu
