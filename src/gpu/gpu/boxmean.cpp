/*
 * Records a box mean as two passes, along x into an intermediate buffer and then along y into the
 * result. The band count of the field selects the pipeline, and a count that has none ends in
 * fatal instead of an error result. The work is just recorded here, so the returned field has no
 * valid contents until the caller's submission has run.
 */
#include "gpu/boxmean.hpp"

#include <fmt/format.h>

#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

struct BoxParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::int32_t radius = 0;
  std::uint32_t axis = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};
static_assert(sizeof(BoxParams) == 32);

}  // namespace

const Pipeline& box_mean_pipeline(VulkanContext& context, std::uint32_t bands) {
  if (bands < 2 || bands % 2 != 0)
    fatal(fmt::format("a field read in pairs carries an even number of bands, not {}", bands));
  switch (bands) {
    case 2: return context.pipeline(Kernel::BoxMean2);
    case 4: return context.pipeline(Kernel::BoxMean4);
    case 6: return context.pipeline(Kernel::BoxMean6);
    default: fatal(fmt::format("no box mean kernel is built for {} bands", bands));
  }
}

Result<Field> box_mean(VulkanContext& context, Encoder& encoder, const Field& field, std::int32_t radius) {
  const Pipeline& pipeline = box_mean_pipeline(context, field.bands);
  const std::uint64_t n = std::uint64_t{field.width} * field.height;
  // Four bytes for each f32 band; both buffers match the input's layout.
  const std::uint64_t bytes = n * field.bands * 4;
  auto across = context.acquire_buffer(bytes, kImageUsage);
  if (!across) return fail(across.error());
  auto out = context.acquire_buffer(bytes, kImageUsage);
  if (!out) return fail(out.error());
  const Launch launch = context.launch(n);
  BoxParams params{static_cast<std::uint32_t>(n), launch.row_stride, field.width, field.height, radius, 0};
  const DeviceBuffer* passes[][2] = {{field.buffer.get(), across->get()}, {across->get(), out->get()}};
  for (const auto& [from, into] : passes) {
    const Bind bindings[] = {Bind::whole(*from), Bind::whole(*into), Bind::uniform(params)};
    if (auto s = context.encode_pass(encoder, pipeline, bindings, {launch.x, launch.y}, "box mean"); !s)
      return fail(s.error());
    // Set after the first pass is recorded, so the uniform bound on the next turn selects y.
    params.axis = 1;
  }
  // The recorded passes still refer to this buffer after the function returns, so the encoder
  // takes it over. The result buffer goes to the caller in the Field.
  encoder.keep(std::move(*across));
  return Field{field.width, field.height, field.bands, std::move(*out)};
}

}  // namespace talvane::gpu
