/*
 * Measures the noise of a full-precision image and removes chroma noise from it on the device.
 * Measuring reduces the image to a few statistics per tile, reads them back and fits the noise
 * model on the host. Denoising records one chain of passes: analyse the pixels into a reduced
 * grid, box-average the moments, solve a model per cell, box-average the model, and apply it at
 * full size. Each pass reads what earlier ones wrote, so their order is fixed, and the whole chain
 * goes to the device in a single submit at the end.
 */
#include "gpu/denoise.hpp"

#include "gpu/field.hpp"
#include "gpu/image.hpp"
#include "gpu/kernels/denoise_records.h"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// Used by both the analyse pass, which runs over cells, and the apply pass, which runs over
// pixels; only n and row_stride differ between the two. It is filled by position, so a field
// inserted in the middle shifts the values after it while the size may still pass the check.
struct FrameParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t lo_w = 0;
  std::uint32_t lo_h = 0;
  std::uint32_t full_w = 0;
  std::uint32_t full_h = 0;
  std::uint32_t subsample = 0;
  float wet = 0.0f;
  float alpha = 0.0f;
  float gain = 0.0f;
  float offset = 0.0f;
  float recover = 0.0f;
  float floor = 0.0f;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::uint32_t pad2 = 0;
};
static_assert(sizeof(FrameParams) == 64);

// The three pads round five 4-byte values up to 32 bytes, a whole number of 16-byte lanes.
struct SolveParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  float eps = 0.0f;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::uint32_t pad2 = 0;
};
static_assert(sizeof(SolveParams) == 32);

// The channel counts come from the header kept with the kernels, so the fields allocated here
// follow a change of record size there.
constexpr std::uint32_t kMoments = DENOISE_MOMENTS;
constexpr std::uint32_t kHull = DENOISE_HULL;
constexpr std::uint32_t kModel = DENOISE_MODEL;

struct EstimateParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t tiles_x = 0;
  float laplacian_gain = 0.0f;
};
static_assert(sizeof(EstimateParams) == 16);
// The estimate pass launches one workgroup per tile, so the tile edge and the kernel's 8 * 4 = 32
// have to change together.
static_assert(chroma_denoise::kNoiseTile == 32, "a workgroup of 8 x 8 blocks of 4 x 4 covers one tile");

}  // namespace

Result<std::vector<chroma_denoise::NoiseSample>> measure_noise_on_device(VulkanContext& context,
                                                                         const GpuImage& source) {
  TALVANE_ASSERT(source.precision() == Precision::Full, "the denoiser reads the decode itself, which is f32");
  const std::uint64_t tile = chroma_denoise::kNoiseTile;
  // Rounded up, so a partial tile at the right or bottom edge still gets its own workgroup: a
  // width of 100 gives 131 / 32 = 4 tiles, the last 4 pixels wide.
  const auto tiles_x = static_cast<std::uint32_t>((source.width() + tile - 1) / tile);
  const auto tiles_y = static_cast<std::uint32_t>((source.height() + tile - 1) / tile);
  auto stats = new_field(context, tiles_x, tiles_y, 4);
  if (!stats) return fail(stats.error());
  const EstimateParams params{static_cast<std::uint32_t>(source.width()), static_cast<std::uint32_t>(source.height()),
                              tiles_x, chroma_denoise::kLaplacianGain};
  const Bind bindings[] = {Bind::image(source), Bind::whole(*stats->buffer), Bind::uniform(params)};
  if (auto s = context.dispatch(context.pipeline(Kernel::DenoiseEstimate), bindings, {tiles_x, tiles_y},
                                "denoise estimate");
      !s)
    return fail(s.error());
  // The size is in bytes: four floats of 4 bytes for each tile.
  auto values = read_buffer_f32(context, *stats->buffer, std::uint64_t{tiles_x} * tiles_y * 16);
  if (!values) return fail(values.error());
  std::vector<chroma_denoise::NoiseSample> samples(std::size_t{tiles_x} * tiles_y);
  // Each tile's record is four floats apart, but a sample takes only the first three; the fourth
  // is skipped.
  for (std::size_t t = 0; t < samples.size(); ++t)
    samples[t] = {(*values)[t * 4], (*values)[t * 4 + 1], (*values)[t * 4 + 2]};
  return samples;
}

Result<chroma_denoise::NoiseModel> estimate_noise_on_device(VulkanContext& context, const GpuImage& source) {
  auto samples = measure_noise_on_device(context, source);
  if (!samples) return fail(samples.error());
  // The fit runs on the host, so this call includes a read back from the device.
  return chroma_denoise::fit_noise_model(*samples);
}

Result<GpuImagePtr> chroma_denoise_on_device(VulkanContext& context, const GpuImage& source,
                                             const chroma_denoise::DerivedSettings& settings,
                                             const chroma_denoise::Stabiliser& st) {
  TALVANE_ASSERT(source.precision() == Precision::Full, "the denoiser reads the decode itself, which is f32");
  // The subsample divides the frame size just below, so 0 would be a division by zero.
  TALVANE_ASSERT(settings.subsample >= 1, "a reduced cell holds at least one pixel");
  const std::uint64_t width = source.width(), height = source.height(), s = settings.subsample;
  // Rounded up so that edge pixels belong to a cell too: a width of 101 with a subsample of 4
  // gives 104 / 4 = 26 cells, the last one a single pixel wide.
  const auto lo_w = static_cast<std::uint32_t>((width + s - 1) / s);
  const auto lo_h = static_cast<std::uint32_t>((height + s - 1) / s);
  const std::uint64_t cells = std::uint64_t{lo_w} * lo_h;

  // The fields and the output are allocated before the encoder is opened, so a failed allocation
  // here returns with no pass recorded.
  auto moments = new_field(context, lo_w, lo_h, kMoments);
  if (!moments) return fail(moments.error());
  auto hull = new_field(context, lo_w, lo_h, kHull);
  if (!hull) return fail(hull.error());
  auto model = new_field(context, lo_w, lo_h, kModel);
  if (!model) return fail(model.error());
  auto widened = new_field(context, lo_w, lo_h, kHull);
  if (!widened) return fail(widened.error());
  auto out = new_image(context, width, height, Precision::Full);
  if (!out) return fail(out.error());

  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  const Launch per_cell = context.launch(cells);
  FrameParams frame{static_cast<std::uint32_t>(cells),
                    per_cell.row_stride,
                    lo_w,
                    lo_h,
                    static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height),
                    settings.subsample,
                    settings.wet,
                    st.alpha,
                    st.gain,
                    st.offset,
                    st.recover,
                    st.floor};
  {
    const Bind bindings[] = {Bind::image(source), Bind::whole(*moments->buffer), Bind::whole(*hull->buffer),
                             Bind::uniform(frame)};
    if (auto s = context.encode_pass(*encoder, context.pipeline(Kernel::DenoiseAnalyse), bindings,
                                     {per_cell.x, per_cell.y}, "denoise analyse");
        !s)
      return fail(s.error());
  }
  const auto radius = static_cast<std::int32_t>(settings.box_radius);
  // box_mean records into the same encoder and returns a new field; the solve then reads the
  // averaged moments, while the hull goes to it unaveraged.
  auto means = box_mean(context, *encoder, *moments, radius);
  if (!means) return fail(means.error());
  {
    // The strength grows with the square of k and linearly with the threshold: k = 2 and a
    // threshold of 1 give 0.375 * 4 = 1.5, and doubling k makes it 6.
    const float eps = 0.375f * st.k * st.k * settings.threshold;
    const SolveParams solve{static_cast<std::uint32_t>(cells), per_cell.row_stride, lo_w, lo_h, eps};
    const Bind bindings[] = {Bind::whole(*means->buffer), Bind::whole(*hull->buffer), Bind::whole(*model->buffer),
                             Bind::whole(*widened->buffer), Bind::uniform(solve)};
    if (auto s = context.encode_pass(*encoder, context.pipeline(Kernel::DenoiseSolve), bindings,
                                     {per_cell.x, per_cell.y}, "denoise solve");
        !s)
      return fail(s.error());
  }
  // The solved model is averaged over the same radius as the moments before it is applied; the
  // widened hull skips this step and goes straight to the apply pass.
  auto smooth = box_mean(context, *encoder, *model, radius);
  if (!smooth) return fail(smooth.error());
  {
    const Launch per_pixel = context.launch(width * height);
    // From here the pass runs over pixels, not cells, so the count and stride are replaced
    // together; the grid sizes and settings stay as the analyse pass had them.
    frame.n = static_cast<std::uint32_t>(width * height);
    frame.row_stride = per_pixel.row_stride;
    const Bind bindings[] = {Bind::image(source), Bind::whole(*smooth->buffer), Bind::whole(*widened->buffer),
                             Bind::image(**out), Bind::uniform(frame)};
    if (auto s = context.encode_pass(*encoder, context.pipeline(Kernel::DenoiseApply), bindings,
                                     {per_pixel.x, per_pixel.y}, "denoise apply");
        !s)
      return fail(s.error());
  }
  // The recorded passes refer to these buffers, which would be freed with the locals on return, so
  // the encoder takes ownership before it is submitted. The fields hold no buffer afterwards, so
  // this has to follow the last bind.
  for (Field* field : {&*moments, &*hull, &*model, &*widened, &*means, &*smooth})
    encoder->keep(std::move(field->buffer));
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return out;
}

}  // namespace talvane::gpu
