/*
 * Turns a list of per-pixel steps into one compute pass. chain_pass walks the steps once and fills
 * three things that must agree: the uniform block, the specialisation constants and the ordered
 * binding list. The run functions and the bake share it and differ in what they write: an image,
 * packed words, a texture, an image with its fork outputs, or a volume. They call check_fits
 * before anything is allocated, because chain_pass asserts the same condition instead of reporting
 * it. Buffers uploaded for a pass belong to its ChainPass and must outlive the submission.
 */
#include "gpu/chain.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "gpu/curves.hpp"
#include "gpu/image.hpp"
#include "gpu/lut3d.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

namespace fs = film_simulation;

using Lanes = std::array<float, 4>;
using Words = std::array<std::uint32_t, 4>;

// Four 4-byte scalars fill the first 16 bytes, so both Lanes start on a 16-byte boundary as a
// uniform block's vectors must; `pad` is there for that.
struct TableSlot {
  float resolution = 0.0f;
  std::uint32_t uniform_grid = 0;
  std::uint32_t tetrahedral = 0;
  std::uint32_t pad = 0;
  Lanes input_min{};
  Lanes inv_range{};
};

// Five rows of 16 bytes, 80 in all; only the first word of `mode` carries a value.
struct CurveSlot {
  Words offset{};
  Words count{};
  Lanes first{};
  Lanes inv_step{};
  Words mode{};
};

// The uniform block, copied to the kernel byte for byte, so order and size of the fields are part
// of the contract with the shader. Header and program words take 48 bytes, two table slots bring
// that to 144, two curve slots to 304, scale and boost to 336.
struct ChainParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t width = 0;
  std::uint32_t pad1 = 0;
  Words program{};
  Words program2{};
  TableSlot a;
  TableSlot b;
  CurveSlot curves_a;
  CurveSlot curves_b;
  Lanes scale{};
  Lanes boost{};
  Words fork{};
  Lanes silver_offset{};  // w: the silver sign
  Lanes donor_knee{};
  Lanes donor_reference{};
  std::array<Lanes, 3> matrix{};
};
// These catch a field added or moved here without the matching change in the shader's block, which
// would otherwise shift every later value silently.
static_assert(sizeof(TableSlot) == 48 && sizeof(CurveSlot) == 80 && sizeof(ChainParams) == 448);
static_assert(offsetof(ChainParams, curves_a) == 144 && offsetof(ChainParams, fork) == 336);

// The kernel's step codes.
enum Code : std::uint32_t {
  // Codes start at 1 because 0 is what program slots past the last step keep.
  kTableA = 1,
  kCurvesA = 2,
  kTableB = 3,
  kScale = 4,
  kCurvesB = 5,
  kBoost = 6,
  kSelective = 7,
  kColorize = 8,
};

// The reference is borrowed from the step, so the step list has to outlive its use.
const GpuLut3D& table_of(const fs::TableStep& step) { return device_table(*step.table); }

// A null set fails the assertion as well, since dynamic_cast of a null pointer gives null. The
// result is borrowed from `tables`.
const GpuCurves& curves_of(const std::shared_ptr<const fs::CurveTables>& tables) {
  const auto* curves = dynamic_cast<const GpuCurves*>(tables.get());
  TALVANE_ASSERT(curves != nullptr, "a curve set on the Vulkan device is one of its uploads");
  return *curves;
}

// Flags travel as 0 or 1 words, and the interpolation comes from the step, not the table, so two
// steps may read one table differently.
TableSlot table_slot(const fs::TableStep& step) {
  const GpuLut3D& t = table_of(step);
  return TableSlot{.resolution = t.resolution(),
                   .uniform_grid = t.uniform_grid() ? 1u : 0u,
                   .tetrahedral = step.interpolation == fs::LutInterpolation::Tetrahedral ? 1u : 0u,
                   .input_min = lanes(t.input_min()),
                   .inv_range = lanes(t.inv_range())};
}

CurveSlot curve_slot(const GpuCurves& c, fs::CurveInput input) {
  return CurveSlot{.offset = c.offset,
                   .count = c.count,
                   .first = c.first,
                   .inv_step = c.inv_step,
                   .mode = {static_cast<std::uint32_t>(input), 0, 0, 0}};
}

// Where the pass writes, besides the image or words of its output.
struct ForkTargets {
  // Null means no fork: the pass then binds the dummy buffer where the release would go.
  const fs::Fork* fork = nullptr;
  const GpuImage* forked = nullptr;   // the release of every pixel
  const GpuImage* reduced = nullptr;  // the band means (banded entry only)
  std::uint32_t lanes = 0;            // invocations of the banded entry
};

// The kernel's specialisation constants: the five slots' codes, the fork, the two
// tables' interpolation (1 tetrahedral) and the two curve slots' inputs.
enum Constant : std::size_t {
  // Each value is an index into ChainPass::program and also the shader's constant id, since
  // compile gives constant i the value at position i. Renumbering here means renumbering in the
  // shader.
  kCodes = 0,
  kForks = 5,
  kTetrahedralA = 6,
  kTetrahedralB = 7,
  kModeA = 8,
  kModeB = 9,
  kConstants = 10,
};

// The bindings and program of one chain pass over `source`, and the buffers the pass
// reads that it made for itself, which must live until it has been submitted.
struct ChainPass {
  std::vector<Bind> bindings;
  // Both tetrahedral flags start at 1 so that an unused table slot does not ask for a trilinear
  // read; codes, fork and modes start at 0.
  std::array<std::uint32_t, kConstants> program{0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
  Launch launch;
  // Held by pointer so that a buffer keeps its address when the vector grows or the pass is moved.
  std::vector<std::unique_ptr<DeviceBuffer>> made;
};

// Every run operation asks this first, before it makes anything.
Status check_fits(std::span<const Step> steps, bool with_fork) {
  // Uses the same predicate that chain_pass asserts, so a list that gets through here cannot trip
  // that assertion.
  if (fs::chain_fuses(steps, with_fork)) return {};
  return fail(fmt::format("a chain of {} steps does not fit", steps.size()));
}

// What a pass reads: an image, or the lattice axes of a bake (`width` values per channel).
struct ChainSource {
  // `image` stays null for a bake, which is how chain_pass knows there is no frame to match a
  // per-pixel field against.
  Bind buffer;
  std::uint64_t n = 0;
  std::uint32_t width = 0;
  const GpuImage* image = nullptr;

  // The pixel count is formed in 64 bits, while chain_pass stores it as a 32-bit word;
  // VulkanContext::takes_frame refuses frames beyond that range.
  static ChainSource of(const GpuImage& image) {
    return {Bind::image(image), std::uint64_t{image.width()} * image.height(),
            static_cast<std::uint32_t>(image.width()), &image};
  }
};

// Assigns steps to slots in list order, then checks what the device and the inhibitor field
// demand, uploads cell fields and lays out the bindings. The checks come before the uploads, so a
// refused pass has created no buffer.
Result<ChainPass> chain_pass(VulkanContext& context, const ChainSource& source, std::span<const Step> steps,
                             Bind output, const ForkTargets& targets) {
  TALVANE_ASSERT(fs::chain_fuses(steps, targets.fork != nullptr), "a chain pass is built for steps that fit");
  const std::uint64_t n = source.n;
  ChainPass pass;
  // The banded entry runs once per output band pixel and the other entries once per source pixel
  // or lattice point, so the launch size follows the kernel that will be used.
  pass.launch = context.launch(targets.reduced ? targets.lanes : n);
  ChainParams p;
  p.n = static_cast<std::uint32_t>(n);
  p.row_stride = pass.launch.row_stride;
  p.width = source.width;

  const Bind& src = source.buffer;
  const GpuLut3D* tables[2] = {nullptr, nullptr};
  const GpuCurves* curves[2] = {nullptr, nullptr};
  const GpuImage* less = nullptr;
  const fs::SelectiveField* selective = nullptr;
  const fs::ColorizeField* colorize = nullptr;
  std::size_t table_count = 0, curve_count = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    std::uint32_t code = 0;
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          // The first table takes slot A and the second slot B. The counter is raised in the last
          // statement because the slot, the constant and the code are all chosen from its old
          // value.
          if constexpr (std::is_same_v<S, fs::TableStep>) {
            const TableSlot slot = table_slot(s);
            (table_count == 0 ? p.a : p.b) = slot;
            pass.program[table_count == 0 ? kTetrahedralA : kTetrahedralB] = slot.tetrahedral;
            code = table_count == 0 ? kTableA : kTableB;
            tables[table_count++] = &table_of(s);
          } else if constexpr (std::is_same_v<S, fs::CurveStep>) {
            // Curve sets fill their slots the same way, with a counter of their own, so a table
            // and a curve set can both sit in slot A.
            const GpuCurves& c = curves_of(s.tables);
            (curve_count == 0 ? p.curves_a : p.curves_b) = curve_slot(c, s.input);
            pass.program[curve_count == 0 ? kModeA : kModeB] = static_cast<std::uint32_t>(s.input);
            code = curve_count == 0 ? kCurvesA : kCurvesB;
            curves[curve_count++] = &c;
            // The pass has one binding for the field subtracted in the log domain, and the first
            // such step fills it.
            if (s.input == fs::CurveInput::Log10Less && less == nullptr) {
              TALVANE_ASSERT(s.inhibitor != nullptr, "a curve read less a field holds its field");
              less = s.inhibitor.get();
            }
          } else if constexpr (std::is_same_v<S, fs::ScaleStep>) {
            p.scale = lanes(s.gains);
            code = kScale;
          } else if constexpr (std::is_same_v<S, fs::BoostStep>) {
            // The order of these four lanes is what the kernel reads; it has no names to go by.
            p.boost = {s.curve.protected_level, s.curve.rate, s.curve.t_max, s.curve.lift};
            code = kBoost;
          } else if constexpr (std::is_same_v<S, fs::BandsStep>) {
            selective = s.field.get();
            code = kSelective;
          } else {
            // The remaining alternative is handled without a type test, so a step type added to
            // the variant would land here and needs a branch of its own above.
            colorize = s.field.get();
            code = kColorize;
          }
        },
        steps[k].op);
    (k < 4 ? p.program[k] : p.program2[0]) = code;
    // Codes go both into the uniform block, whose fifth lives in program2, and into the constants.
    // For table, scale, curves, table, boost they are 1, 4, 2, 3, 6, and the 6 is written to
    // program2[0] and to constant 4.
    pass.program[kCodes + k] = code;
  }
  // Only slots in use count; a flag of 0 there means the read goes through the linear sampler.
  const bool trilinear = (table_count > 0 && pass.program[kTetrahedralA] == 0) ||
                         (table_count > 1 && pass.program[kTetrahedralB] == 0);
  if (trilinear && !context.float32_filterable())
    return fail("this device cannot filter 32-bit float tables for a trilinear read");
  // The pipeline variant is picked from the source's precision alone, so the field has to share
  // that precision as well as the frame's size.
  if (less) {
    TALVANE_ASSERT(source.image != nullptr, "a curve read less a field runs over an image");
    const GpuImage& image = *source.image;
    if (less->width() != image.width() || less->height() != image.height() || less->precision() != image.precision())
      return fail(fmt::format("a {}x{} field for a {}x{} frame", less->width(), less->height(), image.width(),
                              image.height()));
  }
  // The fork claims curve slot B and overwrites whatever was there, so steps run with a fork may
  // use only slot A. Its input is always the plain log10 read.
  if (const fs::Fork* fork = targets.fork) {
    const fs::DirConstants& k = fork->constants;
    curves[1] = &curves_of(fork->curves);
    p.curves_b = curve_slot(*curves[1], fs::CurveInput::Log10);
    // In order: the fork flag, the rows in a band, and the banded invocation count, which is 0
    // when no band means are written.
    p.fork = {1, fork->ladder_factor, targets.reduced ? targets.lanes : 0, 0};
    pass.program[kForks] = 1;
    pass.program[kModeB] = static_cast<std::uint32_t>(fs::CurveInput::Log10);
    // The sign shares this row, in the lane the three offsets leave free.
    p.silver_offset = {k.silver_offset[0], k.silver_offset[1], k.silver_offset[2], k.silver_sign};
    p.donor_knee = lanes(k.donor_knee);
    p.donor_reference = lanes(k.donor_reference);
    for (std::size_t r = 0; r < 3; ++r) p.matrix[r] = lanes(k.matrix[r]);
  }

  // Without cells the source is bound as filler, because the binding must hold a valid buffer even
  // if the program never reads it. An uploaded buffer is moved into `made` first, and the binding
  // then refers to the one stored there.
  const auto field = [&](const std::vector<float>* cells) -> Result<Bind> {
    if (cells == nullptr) return src;
    auto buffer = upload_storage(context, std::span<const float>(*cells));
    if (!buffer) return fail(buffer.error());
    pass.made.push_back(std::move(*buffer));
    return Bind::whole(*pass.made.back());
  };
  auto sel = field(selective ? &selective->cells : nullptr);
  if (!sel) return fail(sel.error());
  auto col = field(colorize ? &colorize->cells : nullptr);
  if (!col) return fail(col.error());

  const VkSampler sampler = context.lut3d_sampler();
  // A missing table is replaced by the context's dummy view and dummy warp buffer, which keeps all
  // three descriptors valid.
  const auto table_binds = [&](const GpuLut3D* t) {
    return std::array{Bind::sampled_image(t ? t->view() : context.lut3d_dummy().view), Bind::sampler_of(sampler),
                      t ? Bind::whole(t->pq()) : Bind::whole(context.pq_dummy().buffer, context.pq_dummy().size)};
  };
  const auto curve_binds = [&](const GpuCurves* c) {
    return c ? std::array{Bind::whole(*c->xs), Bind::whole(*c->ys)} : std::array{src, src};
  };
  const auto a = table_binds(tables[0]);
  // With a single table, slot B repeats it; with none, both slots get the dummies.
  const auto b = table_binds(tables[1] ? tables[1] : tables[0]);
  const auto xa = curve_binds(curves[0]);
  const auto xb = curve_binds(curves[1]);
  const RawBuffer& dummy = context.dummy_storage();
  // Position in this list is the binding number, as build_pipelines numbers a kernel's slots, so
  // the uniform block is binding 10 and the cell fields are 15 and 16. The release is a write
  // target, so its filler is the dummy buffer and not the source.
  pass.bindings = {src,
                   std::move(output),
                   a[0],
                   a[1],
                   a[2],
                   b[0],
                   b[1],
                   b[2],
                   xa[0],
                   xa[1],
                   Bind::uniform(p),
                   xb[0],
                   xb[1],
                   less ? Bind::image(*less) : src,
                   targets.forked ? Bind::image(*targets.forked) : Bind::whole(dummy.buffer, dummy.size),
                   *sel,
                   *col};
  // Binding 17 exists only in the banded kernel and therefore has to come last.
  if (targets.reduced) pass.bindings.push_back(Bind::image(*targets.reduced));
  return pass;
}

// Builds, specialises and dispatches in one call. `pass` stays in scope until dispatch returns,
// which keeps its uploaded buffers alive for the submission.
Status dispatch_chain(VulkanContext& context, Kernel kernel, std::string_view label, const GpuImage& source,
                      std::span<const Step> steps, Bind output, const ForkTargets& targets = {}) {
  auto pass = chain_pass(context, ChainSource::of(source), steps, std::move(output), targets);
  if (!pass) return fail(pass.error());
  auto pipeline = context.specialised(kernel, source.precision(), pass->program);
  if (!pipeline) return fail(pipeline.error());
  return context.dispatch(**pipeline, pass->bindings, {pass->launch.x, pass->launch.y}, label);
}

}  // namespace

// The output takes the source's size and precision, so one kernel variant serves both ends.
Result<GpuImagePtr> run_chain(VulkanContext& context, const GpuImage& source, std::span<const Step> steps) {
  if (auto fits = check_fits(steps, false); !fits) return fail(fits.error());
  auto out = new_image(context, source.width(), source.height(), source.precision());
  if (!out) return fail(out.error());
  if (auto s = dispatch_chain(context, Kernel::Chain, "pointwise chain", source, steps, Bind::image(**out)); !s)
    return fail(s.error());
  return out;
}

// One 32-bit word per pixel, hence 4 bytes each: a 100 x 50 frame needs 20000 bytes. The buffer is
// read back once the dispatch has been issued.
Result<image_processing::PictureBytes> run_chain_to_bytes(VulkanContext& context, const GpuImage& source,
                                                     std::span<const Step> steps) {
  if (auto fits = check_fits(steps, false); !fits) return fail(fits.error());
  const std::uint64_t n = std::uint64_t{source.width()} * source.height();
  auto words = context.acquire_buffer(n * 4, kImageUsage);
  if (!words) return fail(words.error());
  if (auto s = dispatch_chain(context, Kernel::ChainToBytes, "pointwise chain (bytes)", source, steps,
                              Bind::whole(**words));
      !s)
    return fail(s.error());
  return read_buffer_bytes(context, **words, n * 4);
}

// Records the chain and the reduction of the smaller levels into one encoder and submits them
// together, so this path does not go through dispatch_chain.
Result<TexturePtr> run_chain_to_texture(VulkanContext& context, const GpuImage& source, std::span<const Step> steps) {
  if (auto fits = check_fits(steps, false); !fits) return fail(fits.error());
  auto texture = create_render_texture(context, source.width(), source.height());
  if (!texture) return fail(texture.error());
  auto pass = chain_pass(context, ChainSource::of(source), steps,
                         Bind::storage_image((*texture)->raw().storage_levels[0]), {});
  if (!pass) return fail(pass.error());
  auto pipeline = context.specialised(Kernel::ChainToTexture, source.precision(), pass->program);
  if (!pipeline) return fail(pipeline.error());
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  if (auto s = context.encode_pass(*encoder, **pipeline, pass->bindings, {pass->launch.x, pass->launch.y},
                                   "pointwise chain (texture)");
      !s)
    return fail(s.error());
  // The encoder takes over the uploaded buffers because the recorded commands still refer to them
  // after this function has let go of the pass.
  for (auto& buffer : pass->made) encoder->keep(std::move(buffer));
  // Must follow the chain pass, since the smaller levels are computed from the level 0 it writes.
  if (auto s = reduce_for_viewport(context, *encoder, **texture); !s) return fail(s.error());
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return texture;
}

// The fork's full-size release is made in either case; the band means are added only for two or
// more rows a band.
Result<fs::BandedChainOutput> run_chain_banded(VulkanContext& context, const GpuImage& source,
                                               std::span<const Step> steps, const fs::Fork& fork) {
  if (auto fits = check_fits(steps, true); !fits) return fail(fits.error());
  const std::uint64_t width = source.width(), height = source.height();
  const Precision precision = source.precision();
  auto out = new_image(context, width, height, precision);
  if (!out) return fail(out.error());
  auto forked = new_image(context, width, height, precision);
  if (!forked) return fail(forked.error());
  fs::BandedChainOutput result;
  ForkTargets targets{.fork = &fork, .forked = forked->get()};
  const std::uint32_t rows = fork.ladder_factor;
  if (rows >= 2) {
    // Rounds up so that a short last band still gets a row: 1081 rows in bands of 4 give (1081 +
    // 3) / 4 = 271 bands, the last holding one row.
    const std::uint64_t bands = (height + rows - 1) / rows;
    auto reduced = new_image(context, width, bands, precision);
    if (!reduced) return fail(reduced.error());
    // Ownership goes to the result first, and the raw pointer in `targets` is taken from there, so
    // it stays valid through the dispatch.
    result.released.banded = std::move(*reduced);
    targets.reduced = result.released.banded.get();
    targets.lanes = static_cast<std::uint32_t>(bands * width);
  }
  // The plain kernel serves the unbanded case too, with the fork switched on by its constant.
  const bool banded = targets.reduced != nullptr;
  if (auto s = dispatch_chain(context, banded ? Kernel::ChainBanded : Kernel::Chain,
                              banded ? "pointwise chain (banded)" : "pointwise chain", source, steps,
                              Bind::image(**out), targets);
      !s)
    return fail(s.error());
  result.image = std::move(*out);
  result.released.full = std::move(*forked);
  return result;
}

// Runs the steps over lattice points instead of pixels. There is no source image, so a curve step
// that reads less a field would fail chain_pass's assertion.
Status bake_chain(VulkanContext& context, const DeviceBuffer& axes, std::uint32_t resolution,
                  std::span<const Step> steps, const RawVolume& target, Precision precision) {
  if (auto fits = check_fits(steps, false); !fits) return fits;
  // Widened before multiplying; a resolution of 121 gives 1771561 invocations.
  const std::uint64_t n = std::uint64_t{resolution} * resolution * resolution;
  auto pass = chain_pass(context, ChainSource{Bind::whole(axes), n, resolution}, steps,
                         Bind::storage_image(target.view), {});
  if (!pass) return fail(pass.error());
  auto pipeline = context.specialised(Kernel::ChainBake, precision, pass->program);
  if (!pipeline) return fail(pipeline.error());
  // A kernel can write a storage image only in a layout that allows it, so the volume is moved
  // there before the dispatch, and only once the pass and pipeline exist.
  if (auto s = to_general(context, target); !s) return s;
  return context.dispatch(**pipeline, pass->bindings, {pass->launch.x, pass->launch.y}, "chain bake");
}

}  // namespace talvane::gpu
