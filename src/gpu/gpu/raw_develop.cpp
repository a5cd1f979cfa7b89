/*
 * Develops a Bayer mosaic by recording a chain of compute passes into one encoder and submitting
 * them together. The entry point checks the size, fills one parameter block shared by the passes,
 * uploads the photosites and then takes one of three routes: full size, half size with rebuilt
 * highlights, or half size directly. Scratch buffers are handed to the encoder as they are
 * acquired, so the raw pointers passed between the helpers stay usable while recording goes on. An
 * error on the way returns before the submission.
 */
#include "gpu/raw_develop.hpp"

#include <algorithm>
#include <bit>
#include <chrono>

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
  // Four 32-bit fields fill the first 16 bytes, so `black` starts at offset 16, where std140 wants
  // a four-float vector. Fields added here have to keep that alignment.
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
  // The two pads complete a group of four scalars and put `ceiling` at offset 176, a multiple of
  // 16. Without them it would start at 168 here and no longer match the std140 block.
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::array<float, 4> ceiling{};
  std::array<float, 4> out_ceiling{};
};
static_assert(sizeof(Params) == 208);

// Blend clip of a development without the blend: above every value, so nothing changes.
constexpr float kNoBlend = 1e30f;

// Number of groups of 8 that cover `n`, rounded up so that a partial group at the edge is still
// launched: 17 gives 24 / 8 = 3.
std::uint32_t tiles(std::uint64_t n) { return static_cast<std::uint32_t>((n + 7) / 8); }

// One pass of the development: its kernel, its buffers after the parameters, its launch.
struct Step {
  Kernel kernel;
  std::vector<Bind> buffers;
  Groups groups;
  std::string_view label;
};

// Records passes into an encoder it does not own; the context and the encoder must both outlive
// it. The parameters are bound once in the constructor and reused by each pass, so they have to be
// complete before a Recorder is made.
class Recorder {
 public:
  Recorder(VulkanContext& context, Encoder& encoder, const Params& params)
      : context_(context), encoder_(encoder), params_(Bind::uniform(params)) {}

  // A pooled scratch buffer of `floats` values, kept until the submission.
  Result<const DeviceBuffer*> scratch(std::uint64_t floats, bool zeroed = false) {
    // A request for no values still asks for one float, so the buffer never has a size of zero.
    auto buffer = context_.acquire_buffer(std::max<std::uint64_t>(floats, 1) * 4, kImageUsage);
    if (!buffer) return fail(buffer.error());
    // The pointer is read before the owner moves into the encoder on the way out; afterwards
    // `buffer` no longer holds it.
    const DeviceBuffer* raw = buffer->get();
    // Pooled memory may still hold an earlier use's values. The fill is a recorded command, so the
    // zeroes are written when the submission runs, ahead of the passes recorded after it.
    if (zeroed) vkCmdFillBuffer(encoder_.commands(), raw->handle(), 0, VK_WHOLE_SIZE, 0);
    encoder_.keep(std::move(*buffer));
    return raw;
  }

  // The steps in order, each with the parameters at binding 0 and its kernel's
  // specialisation constants set to `constants` when there are any.
  Status run(std::span<const Step> steps, std::span<const std::uint32_t> constants = {}) {
    for (const Step& step : steps) {
      const Pipeline* pipeline = &context_.pipeline(step.kernel);
      // An empty `constants` keeps the plain pipeline. Otherwise the same constants go to each
      // step of the call, so steps that need different ones belong in separate calls.
      if (!constants.empty()) {
        auto specialised = context_.specialised(step.kernel, Precision::Full, constants);
        if (!specialised) return fail(specialised.error());
        pipeline = *specialised;
      }
      // Parameters take binding 0 and the step's buffers follow from 1 in the order listed, which
      // therefore has to match the kernel.
      std::vector<Bind> bindings{params_};
      bindings.insert(bindings.end(), step.buffers.begin(), step.buffers.end());
      if (auto s = context_.encode_pass(encoder_, *pipeline, bindings, step.groups, step.label); !s) return s;
    }
    return {};
  }
  // The span covers the caller's own step, which stays alive for the length of the call even when
  // it is a temporary.
  Status run(const Step& step) { return run(std::span(&step, 1)); }

 private:
  VulkanContext& context_;
  Encoder& encoder_;
  Bind params_;
};

Bind whole(const DeviceBuffer* buffer) { return Bind::whole(*buffer); }

// The inpainting passes over `plane` (width x height): the rebuilt plane, written also
// into each photosite's own colour of `seed` when there is one.
Result<const DeviceBuffer*> highlight_passes(Recorder& record, const DeviceBuffer* plane, const DeviceBuffer* seed,
                                             std::uint32_t width, std::uint32_t height) {
  // Specialisation constants travel as 32-bit words, so the float floor is passed by its bit
  // pattern; a numeric cast would drop its fraction. The order gives each constant its position.
  const std::uint32_t constants[] = {static_cast<std::uint32_t>(highlights::kReach),
                                     std::bit_cast<std::uint32_t>(highlights::kDarkFloor), highlights::kMinCandidates};
  const Groups grid{tiles(width), tiles(height)};
  const std::uint64_t n = std::uint64_t{width} * height;
  auto wide = record.scratch(n);
  if (!wide) return fail(wide.error());
  // Six floats for each 8 x 8 tile: a 6000x4000 plane has 750 x 500 tiles and needs 2,250,000
  // floats.
  auto partials = record.scratch(std::uint64_t{grid.first} * grid.second * 6);
  if (!partials) return fail(partials.error());
  // Eight floats for the whole frame, bound to the single finalize group and then to the apply
  // pass.
  auto chrom = record.scratch(8);
  if (!chrom) return fail(chrom.error());
  auto rebuilt = record.scratch(n);
  if (!rebuilt) return fail(rebuilt.error());
  std::vector<Bind> apply{whole(plane), whole(*chrom), whole(*rebuilt)};
  // The seed adds a last binding, so it must go together with the kernel chosen below:
  // HighlightsApply with a seed, HighlightsApplyPlane without.
  if (seed) apply.push_back(whole(seed));
  // Each step needs what the ones before it left: the dilated plane feeds the votes, the votes'
  // partials feed the finalize, and its result feeds the apply.
  const Step steps[] = {
      {Kernel::HighlightsDilate, {whole(plane), whole(*wide)}, grid, "highlights dilate"},
      {Kernel::HighlightsVotes, {whole(plane), whole(*wide), whole(*partials)}, grid, "highlights votes"},
      {Kernel::HighlightsFinalize, {whole(*partials), whole(*chrom)}, {1, 1}, "highlights finalize"},
      {seed ? Kernel::HighlightsApply : Kernel::HighlightsApplyPlane, apply, grid, "highlights apply"},
  };
  if (auto s = record.run(steps, constants); !s) return fail(s.error());
  return *rebuilt;
}

// The seven RCD passes over the plane, completing the working image.
Status rcd_passes(Recorder& record, const DeviceBuffer* plane, const DeviceBuffer* rgb, std::uint32_t width,
                  std::uint32_t height) {
  const std::uint64_t n = std::uint64_t{width} * height;
  // Room for one entry per two photosites, with one to spare for an odd count: 5 x 5 gives 25 / 2
  // + 1 = 13.
  const std::uint64_t half = n / 2 + 1;
  const Groups grid{tiles(width), tiles(height)};
  // The lattice passes visit every second column, rounded up: a width of 4001 gives 2001 columns
  // and 251 groups, while the height keeps its full tiling.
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
  // The order carries the data. `VH` comes first because both the green pass and the last one bind
  // it, and the two differences must exist before `PQ` is derived from them.
  const Step steps[] = {
      {Kernel::RcdVh, {P, VH}, grid, "demosaic vh"},
      {Kernel::RcdLpf, {P, LPF}, lattice, "demosaic lpf"},
      {Kernel::RcdGreen, {P, LPF, VH, RGB}, lattice, "demosaic green"},
      {Kernel::RcdPqDiff, {P, PD, QD}, lattice, "demosaic pq diff"},
      {Kernel::RcdPqDir, {PD, QD, PQ}, lattice, "demosaic pq dir"},
      {Kernel::RcdRbAtRb, {PQ, RGB}, lattice, "demosaic rb at rb"},
      {Kernel::RcdRbAtG, {VH, RGB}, lattice, "demosaic rb at g"},
  };
  return record.run(steps);
}

}  // namespace

Result<GpuImagePtr> demosaic_on_device(VulkanContext& context, const raw_decode::BayerMosaic& mosaic,
                                       const rp::WhiteBalanceFacts& wb, rp::DevelopMode mode,
                                       rp::HighlightMode highlights, std::int32_t flip, float boost) {
  const std::uint64_t w = mosaic.width, h = mosaic.height;
  TALVANE_ASSERT(w >= 2 && h >= 2, "a mosaic is at least 2 x 2 photosites");
  TALVANE_ASSERT(mosaic.pattern < 4, "a Bayer layout index is 0 to 3");
  TALVANE_ASSERT(mosaic.samples.size() == w * h, "a mosaic holds width x height photosites");
  // Twelve bytes a photosite is the size of the three-float `rgb` scratch: 12000x9000 would need
  // 1,296,000,000 bytes. The test runs before the sides are narrowed to 32 bits below, and applies
  // to half size too.
  if (w * h * 12 > context.max_storage_buffer_range() || tiles(w) > context.max_workgroups_per_dimension() ||
      tiles(h) > context.max_workgroups_per_dimension())
    return fail(fmt::format("a {}x{} mosaic is beyond the device", w, h));

  const bool half = mode == rp::DevelopMode::Half;
  const auto from = static_cast<std::uint64_t>(rp::kRcdFrom);
  // RCD runs only at full size and when both sides reach `kRcdFrom`; a smaller frame goes from
  // populate straight to finish.
  const bool full_rcd = !half && w >= from && h >= from;
  const auto gain = rp::gains(wb, highlights);
  const auto clip = rp::clip_levels(gain);
  const auto matrix = rp::camera_matrix(wb);
  const librawload::Orientation orientation{flip};
  // Half size rounds up, so an odd last row or column still gets an output pixel: 5 x 5 becomes 3
  // x 3.
  const std::uint64_t grid_w = half ? (w + 1) / 2 : w, grid_h = half ? (h + 1) / 2 : h;
  const auto [out_w, out_h] = orientation.output_size(grid_w, grid_h);

  Params params;
  params.width = static_cast<std::uint32_t>(w);
  params.height = static_cast<std::uint32_t>(h);
  // Cells count complete 2 x 2 blocks and round down, unlike the half-size grid: a width of 5 has
  // 2 cells but 3 grid columns.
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
  // Without RCD the border is wider than the frame, so that no photosite lies beyond it: 40 x 30
  // gives 41.
  params.border = full_rcd ? static_cast<std::uint32_t>(rp::kRing) : static_cast<std::uint32_t>(std::max(w, h) + 1);
  params.boost = boost;
  params.flip = static_cast<std::uint32_t>(flip);
  params.grid_width = static_cast<std::uint32_t>(grid_w);
  params.grid_height = static_cast<std::uint32_t>(grid_h);
  params.out_width = static_cast<std::uint32_t>(out_w);
  params.out_height = static_cast<std::uint32_t>(out_h);
  // Same tile count as the partials buffer in `highlight_passes`, and 0 when that chain does not
  // run.
  params.vote_groups = highlights == 2 ? tiles(w) * tiles(h) : 0;
  params.blend_clip = highlights == 1 ? rp::blend_clip(wb) : kNoBlend;
  params.ceiling = lanes(rp::plane_ceilings(wb, highlights));
  params.out_ceiling = lanes(rp::output_ceilings(wb, highlights));

  // The photosites cross once, two to a word.
  const auto start = Clock::now();
  auto raw = upload_storage(context, std::span<const std::uint16_t>(mosaic.samples));
  if (!raw) return fail(raw.error());
  count_upload(context, start);

  auto out = new_image(context, out_w, out_h, Precision::Full);
  if (!out) return fail(out.error());
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  Recorder record(context, *encoder, params);
  const Bind RAW = Bind::whole(**raw), OUT = Bind::image(**out);
  const Groups grid{tiles(w), tiles(h)};
  // Passes that write the image are tiled by its oriented size, which can differ from the
  // mosaic's.
  const Groups output{tiles(out_w), tiles(out_h)};
  const auto n = w * h;

  if (!half) {
    auto plane = record.scratch(n);
    if (!plane) return fail(plane.error());
    auto rgb = record.scratch(n * 3);
    if (!rgb) return fail(rgb.error());
    if (auto s = record.run({Kernel::DemosaicPopulate, {RAW, whole(*plane), whole(*rgb)}, grid, "demosaic populate"});
        !s)
      return fail(s.error());
    // `source` is the plane the later passes read. It moves to the rebuilt plane when highlights
    // are recovered, and `rgb` goes along as the seed so that both hold the same rebuilt values.
    const DeviceBuffer* source = *plane;
    if (highlights == 2) {
      auto rebuilt = highlight_passes(record, source, *rgb, params.width, params.height);
      if (!rebuilt) return fail(rebuilt.error());
      source = *rebuilt;
    }
    if (full_rcd)
      if (auto s = rcd_passes(record, source, *rgb, params.width, params.height); !s) return fail(s.error());
    if (auto s = record.run({Kernel::DemosaicFinish, {whole(source), whole(*rgb), OUT}, output, "demosaic finish"});
        !s)
      return fail(s.error());
  } else if (highlights == 2) {
    // No RGB working image exists on this route, so the passes get a null seed and only the plane
    // is rebuilt.
    auto plane = record.scratch(n);
    if (!plane) return fail(plane.error());
    if (auto s = record.run({Kernel::HighlightsBalance, {RAW, whole(*plane)}, grid, "highlights balance"}); !s)
      return fail(s.error());
    auto rebuilt = highlight_passes(record, *plane, nullptr, params.width, params.height);
    if (!rebuilt) return fail(rebuilt.error());
    if (auto s = record.run({Kernel::DemosaicHalfRecovered, {whole(*rebuilt), OUT}, output, "demosaic half"}); !s)
      return fail(s.error());
  } else {
    if (auto s = record.run({Kernel::DemosaicHalf, {RAW, OUT}, output, "demosaic half"}); !s)
      return fail(s.error());
  }
  // The encoder takes over the upload buffer because the recorded passes still read from it;
  // letting it go at the end of this function could free it too early.
  encoder->keep(std::move(*raw));
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return out;
}

}  // namespace talvane::gpu
