/*
 * Runs the device side of exposure fusion. One function samples a frame down to a one-band
 * reference grid, another uploads a fitted two-band model, and the last applies that model to a
 * frame. The grid and the model travel as Field values that own their buffers, and both kernels
 * read the same parameter block. Failures to get a buffer or to dispatch go back to the caller as
 * errors, while wrong sizes are caught by assertions.
 */
#include "gpu/fusion.hpp"

#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// Serves both kernels. `src` and `dst` change meaning with the pass: the reference goes from frame
// to grid, the apply pass from model to frame. `col` and `row` are source cells per destination
// cell.
struct ResampleParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t dst_w = 0;
  std::uint32_t src_w = 0;
  std::uint32_t src_h = 0;
  float col = 0.0f;
  float row = 0.0f;
  float keep = 1.0f;
  float amount = 0.0f;
  float saturation = 1.0f;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
};
// Twelve four-byte members give 48 bytes with no padding; a member added here must also be added
// to the block the shaders declare.
static_assert(sizeof(ResampleParams) == 48);

}  // namespace

Result<Field> upload_fusion_model(VulkanContext& context, const film_simulation::FusionModel& model) {
  // The loop below indexes both planes with the length of `a`, so they must agree in size.
  TALVANE_ASSERT(model.a.rows == model.b.rows && model.a.columns == model.b.columns && model.a.rows > 0 &&
                     model.a.columns > 0,
                 "a fusion model's planes have one size");
  // Interleaves the planes, so that the two values of a cell lie side by side: a0, b0, a1, b1.
  // Cell i starts at 2 * i.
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
  // Widened before multiplying, because the product of two 32-bit factors can overflow 32 bits.
  const std::uint64_t n = std::uint64_t{columns} * rows;
  // Four bytes for each cell of the single band.
  auto grid = context.acquire_buffer(n * 4, kImageUsage);
  if (!grid) return fail(grid.error());
  const Launch launch = context.launch(n);
  // A frame 6000 pixels wide on a grid of 300 columns gives col = 6000 / 300 = 20 pixels a cell.
  // The members after `row` keep their defaults in this pass.
  const ResampleParams params{static_cast<std::uint32_t>(n),
                              launch.row_stride,
                              columns,
                              static_cast<std::uint32_t>(frame.width()),
                              static_cast<std::uint32_t>(frame.height()),
                              static_cast<float>(frame.width()) / static_cast<float>(columns),
                              static_cast<float>(frame.height()) / static_cast<float>(rows)};
  const Bind bindings[] = {Bind::image(frame), Bind::whole(**grid), Bind::uniform(params)};
  if (auto s = context.dispatch(context.pipeline(Kernel::FusionReference, frame.precision()), bindings,
                                {launch.x, launch.y}, "fusion reference");
      !s)
    return fail(s.error());
  // The buffer moves into the Field, which owns it from here on.
  return Field{columns, rows, 1, std::move(*grid)};
}

// Gives a new image of the frame's size and precision; the frame itself is only read. The model
// must have the two-band layout that upload_fusion_model produces.
Result<GpuImagePtr> fusion_resample(VulkanContext& context, const GpuImage& frame, const Field& model,
                                    const film_simulation::exposure_fusion::Placement& placement, float keep,
                                    float amount, float saturation) {
  TALVANE_ASSERT(model.bands == 2 && model.width > 0 && model.height > 0, "a fusion model holds a slope and an offset a cell");
  return image_pass(context, Kernel::FusionApply, "fusion apply", frame.precision(), frame.width(), frame.height(),
                    [&](const GpuImage& out, const Launch& launch) {
                      // The scale divides by the placement's size, not the frame's, and x0 and y0
                      // give the frame's offset. A frame that covers part of a larger picture thus
                      // reads its own part of the model: 300 cells over a placement 6000 wide is
                      // 0.05 cells a pixel, however narrow the frame.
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
                      // The model comes first here, whereas the reference pass binds the frame
                      // first; keep each list in its kernel's order.
                      return std::vector<Bind>{Bind::whole(*model.buffer), Bind::image(frame), Bind::image(out),
                                               Bind::uniform(params)};
                    });
}

}  // namespace talvane::gpu
