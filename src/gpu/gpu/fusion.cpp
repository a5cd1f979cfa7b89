/*
 * Fits an exposure fusion model to a frame and applies it to the pixels, on the device. The frame
 * is sampled to a small reference grid, from which pyramids of light and weight are built and
 * collapsed into one band; a gain made from that is then fitted against the reference by a guided
 * filter, giving a slope and an offset per cell. Fusing a frame runs the whole chain and reads the
 * model back, so that the host can later apply it to another frame without fitting again. Passes
 * follow one another in separate submissions and rely on the barrier recorded before each.
 */
#include "gpu/fusion.hpp"

#include <array>
#include <initializer_list>
#include <vector>

#include "gpu/field.hpp"
#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// Shared by the reference and apply passes, which sample in opposite directions. For the reference
// the destination is the grid and the source the frame; for the apply the destination is the frame
// and the source the model. The reference pass leaves the fields from keep onwards at their
// defaults.
struct ResampleParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t dst_w = 0;
  std::uint32_t src_w = 0;
  std::uint32_t src_h = 0;
  // Source cells per destination cell along a row: a frame 6000 wide sampled onto 400 columns
  // gives 15.
  float col = 0.0f;
  float row = 0.0f;
  float keep = 1.0f;
  float amount = 0.0f;
  float saturation = 1.0f;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
};
// The bytes are copied to the kernel as they lie, so the order and size of the fields are part of
// its interface. Twelve words make 48 bytes, a multiple of 16.
static_assert(sizeof(ResampleParams) == 48);

struct ExposeParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float denom = 0.0f;
  // Fills the first 16 bytes, so that the four offsets start on the 16-byte boundary a vector
  // needs in a uniform block.
  std::uint32_t pad0 = 0;
  std::array<float, 4> offsets{};
};
static_assert(sizeof(ExposeParams) == 32);

// The layout of the reduce, collapse and guide passes: the count, the stride and six
// words of sizes and choices.
struct GridParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  // Reduce takes the output width, the source width and height, and the axis; collapse the fine
  // width, then the coarse width and height; guide the model width, the reference size and the
  // block size. Unused words stay zero.
  std::array<std::uint32_t, 6> words{};
};
static_assert(sizeof(GridParams) == 32);

// The count, the stride, one float and a pad.
struct ScalarParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float value = 0.0f;
  std::uint32_t pad0 = 0;
};
static_assert(sizeof(ScalarParams) == 16);

constexpr std::uint32_t kBlock = 4;      // model cells per reference cells, per axis
constexpr std::int32_t kBoxRadius = 4;  // the guided filter's box means

// Rounds up without forming n + 1, which could overflow: 5 gives 3, 4 gives 2, and 1 stays 1, so a
// level never shrinks to nothing.
std::uint32_t half_up(std::uint32_t n) { return n / 2 + n % 2; }

// One pass over the `n` cells of a field, its parameters given the launch.
template <class Params>
Status grid_pass(VulkanContext& context, Kernel kernel, std::uint64_t n, std::initializer_list<const Field*> fields,
                 Params params, std::string_view label) {
  const Launch launch = context.launch(n);
  // The parameters are a copy, so callers leave the count and stride at zero and may reuse their
  // own struct for another pass.
  params.n = static_cast<std::uint32_t>(n);
  params.row_stride = launch.row_stride;
  std::vector<Bind> bindings;
  // Fields are bound in the order listed and the parameters last, which must match the order of
  // the kernel's slots.
  for (const Field* f : fields) bindings.push_back(Bind::whole(*f->buffer));
  bindings.push_back(Bind::uniform(params));
  return context.dispatch(context.pipeline(kernel), bindings, {launch.x, launch.y}, label);
}

// The box mean of a field in its own submission.
Result<Field> box_mean_submitted(VulkanContext& context, const Field& field) {
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  auto out = box_mean(context, *encoder, field, kBoxRadius);
  if (!out) return fail(out.error());
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return out;
}

}  // namespace

// Builds the pyramids from fine to coarse, collapses them from coarse to fine, turns the result
// into a gain, and fits a model to that gain on a grid four times coarser per axis. An error at
// any step ends the fit and is passed on.
Result<Field> fusion_fit_on_device(VulkanContext& context, const Field& reference,
                                   const film_simulation::FusionParams& params) {
  const std::uint32_t gw = reference.width, gh = reference.height;
  // The height goes in before the width. The loops below need at least one level, as the collapse
  // starts from levels - 1 in unsigned arithmetic.
  const std::size_t levels = film_simulation::fusion_level_count(gh, gw, params.levels);
  // Twice the square of the width, the denominator of a Gaussian's exponent: a width of 0.2 gives
  // 0.08.
  const float denom = (params.width + params.width) * params.width;

  std::vector<Field> light, weight;
  for (auto* pyramid : {&light, &weight}) {
    auto f = new_field(context, gw, gh, 3);
    if (!f) return fail(f.error());
    pyramid->push_back(std::move(*f));
  }
  // The offsets are minus the highlight recovery, zero and plus the shadow lift, in step with the
  // three bands of each pyramid; the fourth only fills the vector.
  ExposeParams expose{0, 0, denom, 0, {-params.highlight_recovery, 0.0f, params.shadow_lift, 0.0f}};
  if (auto s = grid_pass(context, Kernel::FusionExpose, std::uint64_t{gw} * gh, {&reference, &light[0], &weight[0]},
                         expose, "fusion expose");
      !s)
    return fail(s.error());
  // Four levels take three reductions. Comparing k + 1 avoids subtracting from an unsigned count.
  for (std::size_t k = 0; k + 1 < levels; ++k) {
    const std::uint32_t w = light[k].width, h = light[k].height;
    // Each level is halved in two passes, first across and then down: 101 x 64 goes to 51 x 64 and
    // then to 51 x 32.
    const std::uint32_t half_w = half_up(w), half_h = half_up(h);
    auto lx = new_field(context, half_w, h, 3), wx = new_field(context, half_w, h, 3);
    auto ly = new_field(context, half_w, half_h, 3), wy = new_field(context, half_w, half_h, 3);
    if (!lx || !wx || !ly || !wy) return fail("fusion pyramid: no device memory for a level");
    GridParams reduce{0, 0, {half_w, w, h, 0, 0, 0}};
    if (auto s = grid_pass(context, Kernel::FusionReduce, std::uint64_t{half_w} * h, {&light[k], &weight[k], &*lx, &*wx},
                           reduce, "fusion reduce");
        !s)
      return fail(s.error());
    // The source is now the half-width field, so its width is half_w while its height is still h;
    // the 1 selects the vertical axis.
    reduce.words = {half_w, half_w, h, 1, 0, 0};
    if (auto s = grid_pass(context, Kernel::FusionReduce, std::uint64_t{half_w} * half_h, {&*lx, &*wx, &*ly, &*wy},
                           reduce, "fusion reduce");
        !s)
      return fail(s.error());
    // Appending can move the fields already in the vector, so pointers to its elements must not be
    // held from one turn to the next.
    light.push_back(std::move(*ly));
    weight.push_back(std::move(*wy));
  }

  const Field& coarsest = light.back();
  auto accum = new_field(context, coarsest.width, coarsest.height, 1);
  if (!accum) return fail(accum.error());
  // Starts the running result from the coarsest level alone. The kernel gets just the count and
  // stride, as its fields all have one size.
  if (auto s = grid_pass(context, Kernel::FusionCollapseInit, std::uint64_t{coarsest.width} * coarsest.height,
                         {&light.back(), &weight.back(), &*accum}, GridParams{}, "fusion collapse init");
      !s)
    return fail(s.error());
  // With four levels k runs 2, 1, 0; with one level the body is skipped and the initial result is
  // already the final one.
  for (std::size_t k = levels - 1; k-- > 0;) {
    auto next = new_field(context, light[k].width, light[k].height, 1);
    if (!next) return fail(next.error());
    // The result so far has the size of level k + 1 and the new one that of level k, so both
    // widths are needed to address them.
    const GridParams collapse{0, 0, {light[k].width, light[k + 1].width, light[k + 1].height, 0, 0, 0}};
    if (auto s = grid_pass(context, Kernel::FusionCollapse, std::uint64_t{light[k].width} * light[k].height,
                           {&light[k], &weight[k], &light[k + 1], &*accum, &*next}, collapse, "fusion collapse");
        !s)
      return fail(s.error());
    // Replaced only after the pass that reads the old result has been submitted.
    accum = std::move(next);
  }

  auto gain = new_field(context, gw, gh, 1);
  if (!gain) return fail(gain.error());
  // The anchor offset comes from the host's own function, so both sides shift the gain by the same
  // amount.
  const ScalarParams gain_params{0, 0, film_simulation::fusion_anchor_offset(params)};
  if (auto s = grid_pass(context, Kernel::FusionGain, std::uint64_t{gw} * gh, {&*accum, &light[0], &*gain},
                         gain_params, "fusion gain");
      !s)
    return fail(s.error());

  // Rounded up so that a partial block at the right or bottom edge still gets a cell: 1024 columns
  // give 256, and 1025 give 257.
  const std::uint32_t mw = (gw + kBlock - 1) / kBlock, mh = (gh + kBlock - 1) / kBlock;
  auto stats = new_field(context, mw, mh, 4);
  if (!stats) return fail(stats.error());
  const GridParams guide{0, 0, {mw, gw, gh, kBlock, 0, 0}};
  if (auto s = grid_pass(context, Kernel::FusionGuide, std::uint64_t{mw} * mh, {&reference, &*gain, &*stats}, guide,
                         "fusion guide");
      !s)
    return fail(s.error());
  // The guided filter needs local means of the statistics before it can solve for the
  // coefficients. The radius counts model cells, so 4 reaches across 16 reference cells.
  auto means = box_mean_submitted(context, *stats);
  if (!means) return fail(means.error());
  auto model = new_field(context, mw, mh, 2);
  if (!model) return fail(model.error());
  if (auto s = grid_pass(context, Kernel::FusionCoefficients, std::uint64_t{mw} * mh, {&*means, &*model},
                         ScalarParams{0, 0, params.local_contrast}, "fusion coefficients");
      !s)
    return fail(s.error());
  // Averaging the coefficients as well makes neighbouring cells change gradually, which keeps
  // block edges out of the applied gain.
  return box_mean_submitted(context, *model);
}

Result<Field> upload_fusion_model(VulkanContext& context, const film_simulation::FusionModel& model) {
  TALVANE_ASSERT(model.a.rows == model.b.rows && model.a.columns == model.b.columns && model.a.rows > 0 &&
                     model.a.columns > 0,
                 "a fusion model's planes have one size");
  // Slope and offset are interleaved as the kernels expect, so cell 5 sits at indices 10 and 11.
  // fuse_exposures undoes the same layout when it reads a model back.
  std::vector<float> cells(model.a.values.size() * 2);
  for (std::size_t i = 0; i < model.a.values.size(); ++i) {
    cells[2 * i] = model.a.values[i];
    cells[2 * i + 1] = model.b.values[i];
  }
  auto buffer = upload_storage(context, std::span<const float>(cells));
  if (!buffer) return fail(buffer.error());
  return Field{static_cast<std::uint32_t>(model.a.columns), static_cast<std::uint32_t>(model.a.rows), 2,
               std::move(*buffer)};
}

Result<Field> fusion_reference_on_device(VulkanContext& context, const GpuImage& frame, std::uint32_t columns,
                                         std::uint32_t rows) {
  TALVANE_ASSERT(frame.width() > 0 && frame.height() > 0 && columns > 0 && rows > 0,
                 "a fusion reference is sampled from a frame with pixels onto a grid with cells");
  const std::uint64_t n = std::uint64_t{columns} * rows;
  auto grid = context.acquire_buffer(n * 4, kImageUsage);
  if (!grid) return fail(grid.error());
  const Launch launch = context.launch(n);
  const ResampleParams params{static_cast<std::uint32_t>(n),
                              launch.row_stride,
                              columns,
                              static_cast<std::uint32_t>(frame.width()),
                              static_cast<std::uint32_t>(frame.height()),
                              static_cast<float>(frame.width()) / static_cast<float>(columns),
                              static_cast<float>(frame.height()) / static_cast<float>(rows)};
  const Bind bindings[] = {Bind::image(frame), Bind::whole(**grid), Bind::uniform(params)};
  // The kernel is chosen by the frame's precision, because it reads the pixels directly; the grid
  // it writes is f32 either way.
  if (auto s = context.dispatch(context.pipeline(Kernel::FusionReference, frame.precision()), bindings,
                                {launch.x, launch.y}, "fusion reference");
      !s)
    return fail(s.error());
  return Field{columns, rows, 1, std::move(*grid)};
}

Result<GpuImagePtr> fusion_resample(VulkanContext& context, const GpuImage& frame, const Field& model,
                                    const film_simulation::exposure_fusion::Placement& placement, float keep,
                                    float amount, float saturation) {
  TALVANE_ASSERT(model.bands == 2 && model.width > 0 && model.height > 0, "a fusion model holds a slope and an offset a cell");
  return image_pass(context, Kernel::FusionApply, "fusion apply", frame.precision(), frame.width(), frame.height(),
                    [&](const GpuImage& out, const Launch& launch) {
                      const ResampleParams params{static_cast<std::uint32_t>(frame.width() * frame.height()),
                                                  launch.row_stride,
                                                  static_cast<std::uint32_t>(frame.width()),
                                                  model.width,
                                                  model.height,
                                                  static_cast<float>(model.width) / static_cast<float>(placement.width),
                                                  static_cast<float>(model.height) / static_cast<float>(placement.height),
                                                  keep,
                                                  amount,
                                                  saturation,
                                                  static_cast<std::uint32_t>(placement.x0),
                                                  static_cast<std::uint32_t>(placement.y0)};
                      return std::vector<Bind>{Bind::whole(*model.buffer), Bind::image(frame), Bind::image(out),
                                               Bind::uniform(params)};
                    });
}

Result<FusedOnDevice> fuse_exposures_on_device(VulkanContext& context, const GpuImage& frame,
                                               const film_simulation::FusionParams& params, float keep, float amount,
                                               float saturation) {
  const auto size = film_simulation::fusion_grid_size(frame.width(), frame.height());
  auto reference = fusion_reference_on_device(context, frame, static_cast<std::uint32_t>(size.columns),
                                              static_cast<std::uint32_t>(size.rows));
  if (!reference) return fail(reference.error());
  auto model = fusion_fit_on_device(context, *reference, params);
  if (!model) return fail(model.error());
  // The frame is the whole picture here, so it is placed at the origin with its own size.
  auto image = fusion_resample(context, frame, *model, {frame.width(), frame.height(), 0, 0}, keep, amount, saturation);
  if (!image) return fail(image.error());
  return FusedOnDevice{std::move(*image), std::move(*model)};
}

Result<std::optional<film_simulation::FusedFrame>> VulkanContext::fuse_exposures(
    const GpuImage& frame, const film_simulation::FusionParams& params, float keep, float amount, float saturation) {
  auto fused = fuse_exposures_on_device(*this, frame, params, keep, amount, saturation);
  if (!fused) return fail(fused.error());
  const Field& m = fused->model;
  // Eight bytes per cell, two floats: a 300 x 200 model reads 480000 bytes. The host needs the
  // values, so this is where the chain has to wait for the device.
  auto cells = read_buffer_f32(*this, *m.buffer, std::uint64_t{m.width} * m.height * 8);
  if (!cells) return fail(cells.error());
  film_simulation::FusionModel model{film_simulation::FusionGrid::filled(m.height, m.width, 0.0f),
                                     film_simulation::FusionGrid::filled(m.height, m.width, 0.0f)};
  for (std::size_t i = 0; i < model.a.values.size(); ++i) {
    model.a.values[i] = (*cells)[2 * i];
    model.b.values[i] = (*cells)[2 * i + 1];
  }
  // On success the optional always holds a frame; failures travel in the Result instead.
  return std::optional(film_simulation::FusedFrame{std::move(fused->image),
                                                   std::make_shared<const film_simulation::FusionModel>(std::move(model))});
}

Result<std::optional<GpuImagePtr>> VulkanContext::fusion_apply(const GpuImage& frame,
                                                               const film_simulation::FusionModel& model,
                                                               const film_simulation::exposure_fusion::Placement& placement,
                                                               float keep, float amount, float saturation) {
  // The model is uploaded anew on each call, and nothing is kept on the context between calls.
  auto field = upload_fusion_model(*this, model);
  if (!field) return fail(field.error());
  auto out = fusion_resample(*this, frame, *field, placement, keep, amount, saturation);
  if (!out) return fail(out.error());
  return std::optional(std::move(*out));
}

}  // namespace talvane::gpu
