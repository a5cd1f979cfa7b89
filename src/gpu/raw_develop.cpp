/*
 * Develops a Bayer mosaic into a full-precision image on the GPU by recording a chain of compute
 * passes and submitting them together. demosaic_on_device checks the size, fills one uniform,
 * uploads the photosites and picks a route by size mode and highlight mode. A Recorder carries
 * that uniform into each pass and hands scratch buffers to the encoder, so the helpers pass plain
 * pointers that they do not own. Highlight rebuilding swaps the plane that later passes read, and
 * therefore has to be recorded before the demosaic proper.
 */
#include "gpu/raw_develop.hpp"

#include <bit>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "gpu/image.hpp"
#include "highlights/highlights.hpp"
#include "librawload/librawload.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

namespace rp = raw_processing;
using Clock = std::chrono::steady_clock;
using Groups = std::pair<std::uint32_t, std::uint32_t>;

// The uniform of every pass, as the kernels' std140 block lays it out.
struct Params {
  // Four 32-bit words come first so that the vec4 arrays after them start at byte 16, the
  // alignment std140 demands. A new field has to go in at the same place in the kernels' block.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t cells_width = 0;
  std::uint32_t pattern = 0;
  std::array<float, 4> black{};
  std::array<float, 4> white{};
  std::array<float, 4> gain{};
  std::array<float, 4> clip{};
  std::array<float, 4> m0{};
  std::array<float, 4> m1{};
  std::array<float, 4> m2{};
  std::uint32_t border = 0;
  float boost = 0.0f;
  std::uint32_t flip = 0;
  std::uint32_t grid_width = 0;
  std::uint32_t grid_height = 0;
  std::uint32_t out_width = 0;
  std::uint32_t out_height = 0;
  std::uint32_t cells_height = 0;
  std::uint32_t vote_groups = 0;
  float blend_clip = 0.0f;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};
// 16 bytes of leading words, 7 x 16 of vectors and 12 x 4 of trailing words make 176. The two pads
// round the tail up to a multiple of 16.
static_assert(sizeof(Params) == 176);

// Blend clip of a development without the blend: above every value, so nothing changes.
constexpr float kNoBlend = 1e30f;

// Groups of 8 that cover n, rounded up so that a partial group still runs: 16 gives 2, 17 gives 3.
std::uint32_t tiles(std::uint64_t n) { return static_cast<std::uint32_t>((n + 7) / 8); }

// Holds the context and the encoder by reference, so both must outlive it. The uniform is bound
// once at construction, which is why Params has to be complete by then.
class Recorder {
 public:
  Recorder(VulkanContext& context, Encoder& encoder, const Params& params)
      : context_(context), encoder_(encoder), params_(Bind::uniform(params)) {}

  // A pooled scratch buffer of `floats` values, kept until the submission.
  Result<const DeviceBuffer*> scratch(std::uint64_t floats, bool zeroed = false) {
    // Sizes are in floats, 4 bytes each. A request for 0 still gets one float, since Vulkan does
    // not allow a buffer of size 0.
    auto buffer = context_.acquire_buffer(std::max<std::uint64_t>(floats, 1) * 4, kImageUsage);
    if (!buffer) return fail(buffer.error());
    const DeviceBuffer* raw = buffer->get();
    // The clear is only recorded here and runs with the submission, so the buffer must be
    // requested before the passes that read it are recorded.
    if (zeroed) vkCmdFillBuffer(encoder_.commands(), raw->handle(), 0, VK_WHOLE_SIZE, 0);
    encoder_.keep(std::move(*buffer));
    return raw;
  }

  // One pass: the parameters at binding 0, then `buffers`.
  Status pass(const Pipeline& pipeline, const std::vector<Bind>& buffers, Groups groups, std::string_view label) {
    // The position in `buffers` decides the binding number: the first entry lands at binding 1,
    // the next at 2. Reordering a caller's list rewires its kernel.
    std::vector<Bind> bindings{params_};
    bindings.insert(bindings.end(), buffers.begin(), buffers.end());
    return context_.encode_pass(encoder_, pipeline, bindings, groups, label);
  }
  Status pass(Kernel kernel, const std::vector<Bind>& buffers, Groups groups, std::string_view label) {
    return pass(context_.pipeline(kernel), buffers, groups, label);
  }

 private:
  VulkanContext& context_;
  Encoder& encoder_;
  Bind params_;
};

Bind whole(const DeviceBuffer* buffer) { return Bind::whole(*buffer); }

// The inpainting passes over `plane` (width x height): the rebuilt plane, written also
// into each photosite's own colour of `seed` when there is one.
Result<const DeviceBuffer*> highlight_passes(VulkanContext& context, Recorder& record, const DeviceBuffer* plane,
                                             const DeviceBuffer* seed, std::uint32_t width, std::uint32_t height) {
  // Specialisation constants travel as raw 32-bit words. The float is bit-cast because a numeric
  // conversion would drop its fraction.
  const std::uint32_t constants[] = {static_cast<std::uint32_t>(highlights::kReach),
                                     std::bit_cast<std::uint32_t>(highlights::kDarkFloor), highlights::kMinCandidates};
  auto pipeline = [&](Kernel kernel) { return context.specialised(kernel, Precision::Full, constants); };
  const Groups grid{tiles(width), tiles(height)};
  // Widened before multiplying, so the product cannot wrap at 32 bits.
  const std::uint64_t groups = std::uint64_t{grid.first} * grid.second;
  const std::uint64_t n = std::uint64_t{width} * height;

  auto wide = record.scratch(n);
  if (!wide) return fail(wide.error());
  // Six floats for each 8 x 8 workgroup: a 6000 x 4000 plane has 750 x 500 groups and so takes
  // 2,250,000 floats. The uniform's vote_groups is the same product and must stay in step with it.
  auto partials = record.scratch(groups * 6);
  if (!partials) return fail(partials.error());
  auto chrom = record.scratch(8);
  if (!chrom) return fail(chrom.error());
  auto rebuilt = record.scratch(n);
  if (!rebuilt) return fail(rebuilt.error());

  auto dilate = pipeline(Kernel::HighlightsDilate);
  if (!dilate) return fail(dilate.error());
  if (auto s = record.pass(**dilate, {whole(plane), whole(*wide)}, grid, "highlights dilate"); !s) return fail(s.error());
  auto votes = pipeline(Kernel::HighlightsVotes);
  if (!votes) return fail(votes.error());
  if (auto s = record.pass(**votes, {whole(plane), whole(*wide), whole(*partials)}, grid, "highlights votes"); !s)
    return fail(s.error());
  auto finalize = pipeline(Kernel::HighlightsFinalize);
  if (!finalize) return fail(finalize.error());
  // A single workgroup turns the partial results of the whole frame into the 8 floats that the
  // apply pass is given.
  if (auto s = record.pass(**finalize, {whole(*partials), whole(*chrom)}, {1, 1}, "highlights finalize"); !s)
    return fail(s.error());
  // The seeded kernel takes a fourth buffer. The half-size route has no working image to update,
  // so it passes null and gets the variant without that binding.
  auto apply = pipeline(seed ? Kernel::HighlightsApply : Kernel::HighlightsApplyPlane);
  if (!apply) return fail(apply.error());
  Status applied = seed ? record.pass(**apply, {whole(plane), whole(*chrom), whole(*rebuilt), whole(seed)}, grid,
                                      "highlights apply")
                        : record.pass(**apply, {whole(plane), whole(*chrom), whole(*rebuilt)}, grid, "highlights apply");
  if (!applied) return fail(applied.error());
  // The encoder owns this buffer, not the caller.
  return *rebuilt;
}

// The seven RCD passes over the plane, completing the working image.
Status rcd_passes(Recorder& record, const DeviceBuffer* plane, const DeviceBuffer* rgb, std::uint32_t width,
                  std::uint32_t height) {
  const std::uint64_t n = std::uint64_t{width} * height;
  // One entry for every two photosites, plus one so that an odd count fits: 25 photosites need 13.
  const std::uint64_t half = n / 2 + 1;
  const Groups grid{tiles(width), tiles(height)};
  // One invocation per two photosites along a row, rounded up: a width of 101 gives 51 invocations
  // in 7 groups.
  const Groups lattice{tiles((width + 1) / 2), tiles(height)};
  auto vh = record.scratch(n);
  if (!vh) return fail(vh.error());
  // The half-lattice arrays hold entries no pass writes on an odd width, read as 0.
  auto lpf = record.scratch(half, true);
  if (!lpf) return fail(lpf.error());
  auto p_diff = record.scratch(half, true);
  if (!p_diff) return fail(p_diff.error());
  auto q_diff = record.scratch(half, true);
  if (!q_diff) return fail(q_diff.error());
  auto pq = record.scratch(half);
  if (!pq) return fail(pq.error());
  const Bind P = whole(plane), RGB = whole(rgb), VH = whole(*vh), LPF = whole(*lpf), PD = whole(*p_diff),
             QD = whole(*q_diff), PQ = whole(*pq);
  struct Step {
    Kernel kernel;
    std::vector<Bind> buffers;
    Groups groups;
    std::string_view label;
  };
  // The order is fixed by the shared arrays, as the first pass to name a scratch array is the one
  // that fills it. RcdGreen needs the output of RcdVh and RcdLpf, RcdPqDir that of RcdPqDiff,
  // RcdRbAtRb that of RcdPqDir, and RcdRbAtG uses the RcdVh array again.
  const Step steps[] = {Step{Kernel::RcdVh, {P, VH}, grid, "demosaic vh"},
                           Step{Kernel::RcdLpf, {P, LPF}, lattice, "demosaic lpf"},
                           Step{Kernel::RcdGreen, {P, LPF, VH, RGB}, lattice, "demosaic green"},
                           Step{Kernel::RcdPqDiff, {P, PD, QD}, lattice, "demosaic pq diff"},
                           Step{Kernel::RcdPqDir, {PD, QD, PQ}, lattice, "demosaic pq dir"},
                           Step{Kernel::RcdRbAtRb, {PQ, RGB}, lattice, "demosaic rb at rb"},
                           Step{Kernel::RcdRbAtG, {VH, RGB}, lattice, "demosaic rb at g"}};
  for (const Step& step : steps)
    if (auto s = record.pass(step.kernel, step.buffers, step.groups, step.label); !s) return s;
  return {};
}

}  // namespace

// Malformed mosaics are assertion failures, while an oversized one or a device error comes back as
// a failed Result. An error during recording returns before the submit, so none of the recorded
// passes run.
Result<GpuImagePtr> demosaic_on_device(VulkanContext& context, const raw_decode::BayerMosaic& mosaic,
                                       const rp::WhiteBalanceFacts& wb, rp::DevelopMode mode,
                                       rp::HighlightMode highlights, std::int32_t flip, float boost) {
  const std::uint64_t w = mosaic.width, h = mosaic.height;
  TALVANE_ASSERT(w >= 2 && h >= 2, "a mosaic is at least 2 x 2 photosites");
  TALVANE_ASSERT(mosaic.pattern < 4, "a Bayer layout index is 0 to 3");
  TALVANE_ASSERT(mosaic.samples.size() == w * h, "a mosaic holds width x height photosites");
  // The largest buffer is the working image, three 4-byte floats per photosite: 6000 x 4000 needs
  // 288,000,000 bytes. Half mode is held to the same limit although it never allocates that image.
  if (w * h * 12 > context.max_storage_buffer_range() || tiles(w) > context.max_workgroups_per_dimension() ||
      tiles(h) > context.max_workgroups_per_dimension())
    return fail(fmt::format("a {}x{} mosaic is beyond the device", w, h));

  const bool half = mode == rp::DevelopMode::Half;
  // Both sides must reach kRcdFrom. A smaller mosaic skips the RCD passes and goes from populate
  // straight to finish.
  const bool full_rcd = !half && static_cast<std::int64_t>(w) >= rp::kRcdFrom && static_cast<std::int64_t>(h) >= rp::kRcdFrom;
  const auto gain = rp::gains(wb, highlights);
  const auto clip = rp::clip_levels(gain);
  const auto matrix = rp::camera_matrix(wb);
  const librawload::Orientation orientation{flip};
  // Half size rounds up, so an odd last column or row keeps an output pixel: a width of 5 gives 3.
  const std::uint64_t grid_w = half ? (w + 1) / 2 : w, grid_h = half ? (h + 1) / 2 : h;
  const auto [out_w, out_h] = orientation.output_size(grid_w, grid_h);

  Params params;
  params.width = static_cast<std::uint32_t>(w);
  params.height = static_cast<std::uint32_t>(h);
  // Counts whole 2 x 2 cells and so rounds down, unlike the grid: a width of 5 has 2 cells but 3
  // grid columns.
  params.cells_width = static_cast<std::uint32_t>(w / 2);
  params.cells_height = static_cast<std::uint32_t>(h / 2);
  params.pattern = cfa::Pattern::kPacked[mosaic.pattern];
  params.black = lanes(mosaic.cfa.black);
  params.white = lanes(mosaic.cfa.white);
  params.gain = lanes(gain);
  params.clip = lanes(clip);
  params.m0 = lanes(matrix[0]);
  params.m1 = lanes(matrix[1]);
  params.m2 = lanes(matrix[2]);
  // Without RCD the border is made wider than the picture itself, 11 for a 10 x 6 mosaic, so no
  // photosite lies inside it.
  params.border = full_rcd ? static_cast<std::uint32_t>(rp::kRing) : static_cast<std::uint32_t>(std::max(w, h) + 1);
  params.boost = boost;
  params.flip = static_cast<std::uint32_t>(flip);
  params.grid_width = static_cast<std::uint32_t>(grid_w);
  params.grid_height = static_cast<std::uint32_t>(grid_h);
  params.out_width = static_cast<std::uint32_t>(out_w);
  params.out_height = static_cast<std::uint32_t>(out_h);
  // Highlight mode 2 selects the rebuilding passes and mode 1 the blend. The two exclude each
  // other, so at most one of these fields is in effect.
  params.vote_groups = highlights == 2 ? tiles(w) * tiles(h) : 0;
  params.blend_clip = highlights == 1 ? rp::blend_clip(wb) : kNoBlend;

  // The photosites cross once, two to a word.
  const auto start = Clock::now();
  auto raw = upload_storage(context, std::span<const std::uint16_t>(mosaic.samples));
  if (!raw) return fail(raw.error());
  // Reached only after a successful upload, so a failed one is not counted.
  count_upload(context, start);

  auto out = new_image(context, out_w, out_h, Precision::Full);
  if (!out) return fail(out.error());
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  Recorder record(context, *encoder, params);
  const Bind RAW = Bind::whole(**raw), OUT = Bind::image(**out);
  const Groups grid{tiles(w), tiles(h)};
  const Groups output{tiles(out_w), tiles(out_h)};
  const auto n = w * h;

  if (!half) {
    auto plane = record.scratch(n);
    if (!plane) return fail(plane.error());
    auto rgb = record.scratch(n * 3);
    if (!rgb) return fail(rgb.error());
    if (auto s = record.pass(Kernel::DemosaicPopulate, {RAW, whole(*plane), whole(*rgb)}, grid, "demosaic populate"); !s)
      return fail(s.error());
    // The plane the remaining passes read. Rebuilding writes to a separate buffer, so this pointer
    // has to move to it or the recovery would be lost to RCD and finish.
    const DeviceBuffer* source = *plane;
    if (highlights == 2) {
      auto rebuilt = highlight_passes(context, record, source, *rgb, params.width, params.height);
      if (!rebuilt) return fail(rebuilt.error());
      source = *rebuilt;
    }
    if (full_rcd)
      if (auto s = rcd_passes(record, source, *rgb, params.width, params.height); !s) return fail(s.error());
    // Dispatched over the output size rather than the mosaic's, since the orientation may change
    // the dimensions.
    if (auto s = record.pass(Kernel::DemosaicFinish, {whole(source), whole(*rgb), OUT}, output, "demosaic finish"); !s)
      return fail(s.error());
  } else if (highlights == 2) {
    // Highlights are rebuilt at full mosaic size first, and only the last pass reduces the result
    // to half size.
    auto plane = record.scratch(n);
    if (!plane) return fail(plane.error());
    if (auto s = record.pass(Kernel::HighlightsBalance, {RAW, whole(*plane)}, grid, "highlights balance"); !s)
      return fail(s.error());
    auto rebuilt = highlight_passes(context, record, *plane, nullptr, params.width, params.height);
    if (!rebuilt) return fail(rebuilt.error());
    if (auto s = record.pass(Kernel::DemosaicHalfRecovered, {whole(*rebuilt), OUT}, output, "demosaic half"); !s)
      return fail(s.error());
  } else {
    if (auto s = record.pass(Kernel::DemosaicHalf, {RAW, OUT}, output, "demosaic half"); !s) return fail(s.error());
  }
  // Ownership passes to the encoder before the submit. Left in this function, the upload would be
  // released on return while the recorded passes still refer to it.
  encoder->keep(std::move(*raw));
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return out;
}

}  // namespace talvane::gpu
