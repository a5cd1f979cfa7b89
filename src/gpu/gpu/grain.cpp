/*
 * Runs the chain of compute passes that turns a clean density image into a grained one.
 * apply_grain_on_device checks the model, uploads its two tables and then threads the `grain`
 * pointer through the passes, each reading the image the one before it produced. GrainPasses keeps
 * one parameter block for the call and gives each pass an altered copy. A second image, `base`,
 * exists when the luma mix or the grain-only path needs it and takes the same layer blur as the
 * grain. A failing step ends the chain with its error.
 */
#include "gpu/grain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "gpu/blur.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu {

namespace {

namespace fs = film_simulation;

// Uniform block copied to the kernels byte for byte, so the order and size of its fields are
// fixed. The eight scalars take 32 bytes, the four vectors 64, the three tables 144 and the origin
// 16, which makes 256.
struct GrainParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t width = 0;
  std::uint32_t points = 0;
  std::uint32_t sublayers = 0;
  float sign = 1.0f;
  std::uint32_t write_base = 0;
  float luma = 0.0f;
  std::array<std::uint32_t, 4> stream{};
  std::array<float, 4> uniformity{};
  std::array<float, 4> density_min{};
  std::array<float, 4> acutance{};
  std::array<std::array<float, 4>, 3> floor{};
  std::array<std::array<float, 4>, 3> ceiling{};
  std::array<std::array<float, 4>, 3> inv_particles{};
  std::array<std::uint32_t, 4> origin{};  // (column, row, 0, 0)
};
static_assert(sizeof(GrainParams) == 256);

// The passes of one call: the parameter block filled from the model and options once.
class GrainPasses {
 public:
  GrainPasses(VulkanContext& context, const GpuImage& clean, const fs::DeviceGrainModel& model,
              const fs::GrainPassOptions& options)
      : context_(context), width_(clean.width()), height_(clean.height()), precision_(clean.precision()) {
    p_.n = static_cast<std::uint32_t>(width_ * height_);
    p_.width = static_cast<std::uint32_t>(width_);
    p_.points = static_cast<std::uint32_t>(model.points);
    p_.sublayers = static_cast<std::uint32_t>(model.sublayers);
    p_.sign = model.sign;
    p_.luma = options.luma_mix;
    // Three channels go into four-wide slots; the fourth element of each stays 0.
    for (std::size_t c = 0; c < 3; ++c) {
      p_.stream[c] = model.stream[c];
      p_.uniformity[c] = model.uniformity[c];
      p_.density_min[c] = model.density_min[c];
    }
    // Stays all zero when acutance is off, because the recombine pass runs in that case too and
    // must then see a zero amount.
    if (options.acutance_on) p_.acutance = {options.acutance_radius, options.acutance_amount, 0.0f, 0.0f};
    p_.floor = model.floor;
    p_.ceiling = model.ceiling;
    p_.inv_particles = model.inv_particles;
    p_.origin = {options.origin[0], options.origin[1], 0, 0};
  }

  // A new image from `kernel` over `source`, the extra bindings after the parameters.
  Result<GpuImagePtr> pass(Kernel kernel, std::string_view label, const GpuImage& source, std::vector<Bind> extra,
                           std::uint32_t write_base = 0) {
    return image_pass(context_, kernel, label, precision_, width_, height_,
                      [&](const GpuImage& out, const Launch& launch) {
                        // Works on a copy, so one pass's row stride and write_base never carry
                        // over into the next.
                        GrainParams p = p_;
                        p.row_stride = launch.row_stride;
                        p.write_base = write_base;
                        // Binding order shared by the image passes: source 0, output 1, parameters
                        // 2, then the extras from 3 on. The extras are moved out, so this callback
                        // can run only once for each pass.
                        std::vector<Bind> b{Bind::image(source), Bind::image(out), Bind::uniform(p)};
                        for (Bind& e : extra) b.push_back(std::move(e));
                        return b;
                      });
  }

  // The acutance's mask and its per-channel totals: masked x the scale that keeps each
  // channel's sum, less the minimum density.
  Result<GpuImagePtr> conserved_acutance(const GpuImage& grain, const GpuImage& local) {
    // Uses the same pixel count as image_pass does for the mask pass, so the number of groups
    // computed here is the number that will run.
    const Launch launch = context_.launch(p_.n);
    const std::uint64_t groups = std::uint64_t{launch.x} * launch.y;
    // Six floats for each workgroup: a launch of 100 x 2 groups needs 200 x 6 x 4 = 4800 bytes.
    auto sums = context_.acquire_buffer(groups * 6 * sizeof(float), kStorage);
    if (!sums) return fail(sums.error());
    auto masked = pass(Kernel::GrainMask, "grain mask", grain, {Bind::image(local), Bind::whole(**sums)});
    if (!masked) return fail(masked.error());
    // The totals pass runs over the groups' records instead of pixels, so n becomes the group
    // count. It works in the same sums buffer with a single workgroup and binds no image, which is
    // why it bypasses pass() and puts its parameters first.
    GrainParams totals = p_;
    totals.n = static_cast<std::uint32_t>(groups);
    totals.row_stride = 64;
    const Bind bindings[] = {Bind::uniform(totals), Bind::whole(**sums)};
    if (auto s = context_.dispatch(context_.pipeline(Kernel::GrainTotals, precision_), bindings, {1, 1}, "grain totals"); !s)
      return fail(s.error());
    // Must come after the totals dispatch, since it reads the sums buffer that pass works on.
    return pass(Kernel::GrainFinish, "grain finish", **masked, {Bind::whole(**sums)});
  }

 private:
  VulkanContext& context_;
  std::size_t width_;
  std::size_t height_;
  Precision precision_;
  GrainParams p_;
};

// Each channel blurred by its own radius (0 leaves it as it is).
Result<GpuImagePtr> grain_layer_blur(VulkanContext& context, const fs::DeviceGrainModel& model, const GpuImage& image) {
  fs::ChannelMixture mixture;
  for (std::size_t c = 0; c < 3; ++c) mixture.terms[c] = {{1.0f, model.blur_radius[c]}};
  return blur_mixture(context, image, mixture);
}

// False for zero, for negative values and for NaN, so such a radius or mix skips its pass.
bool above_zero(float v) { return v > 0.0f; }

}  // namespace

// The order of the passes matters: draw, layer blur, luma mix, then one of three endings chosen by
// grain_only and acutance_on.
Result<GpuImagePtr> apply_grain_on_device(VulkanContext& context, const GpuImage& clean,
                                          const fs::DeviceGrainModel& model, const fs::GrainPassOptions& options) {
  // The kernels get the tables as bare buffers, so their sizes are checked against the counts
  // here. With 256 points and 3 sub-layers, xs must hold 768 values and ys 2304. Four sub-layers
  // is also the width of each row in floor, ceiling and inv_particles.
  if (model.points == 0 || model.sublayers == 0 || model.sublayers > 4 || model.xs.size() != 3 * model.points ||
      model.ys.size() != 3 * model.sublayers * model.points)
    return fail(fmt::format("a grain model of {} curve and {} sub-layer samples for {} points and {} sub-layers",
                            model.xs.size(), model.ys.size(), model.points, model.sublayers));
  auto xs = upload_storage(context, std::span<const float>(model.xs));
  if (!xs) return fail(xs.error());
  auto ys = upload_storage(context, std::span<const float>(model.ys));
  if (!ys) return fail(ys.error());
  GrainPasses passes(context, clean, model, options);

  const bool with_base = above_zero(options.luma_mix) || options.grain_only;
  GpuImagePtr base;
  // The draw pass gets a buffer in this slot in both cases; without a base it is the context's
  // dummy storage, and write_base is 0.
  Bind base_binding = Bind::whole(context.dummy_storage().buffer, context.dummy_storage().size);
  if (with_base) {
    auto made = new_image(context, clean.width(), clean.height(), clean.precision());
    if (!made) return fail(made.error());
    base = std::move(*made);
    base_binding = Bind::image(*base);
  }
  auto drawn = passes.pass(Kernel::GrainDraw, "grain draw", clean,
                           {Bind::whole(**xs), Bind::whole(**ys), std::move(base_binding)}, with_base ? 1 : 0);
  if (!drawn) return fail(drawn.error());
  GpuImagePtr grain = std::move(*drawn);

  // One radius above zero is enough to blur all three channels. The base takes the same blur, so
  // that the later passes compare two images of equal spread.
  if (std::any_of(model.blur_radius.begin(), model.blur_radius.end(), above_zero)) {
    auto spread = grain_layer_blur(context, model, *grain);
    if (!spread) return fail(spread.error());
    grain = std::move(*spread);
    if (base) {
      auto spread_base = grain_layer_blur(context, model, *base);
      if (!spread_base) return fail(spread_base.error());
      base = std::move(*spread_base);
    }
  }
  // `base` cannot be null here, because a luma mix above zero is one of the conditions that create
  // it.
  if (above_zero(options.luma_mix)) {
    auto mixed = passes.pass(Kernel::GrainLuma, "grain luma", *grain,
                             {Bind::whole(**xs), Bind::whole(**ys), Bind::image(*base), Bind::image(clean)});
    if (!mixed) return fail(mixed.error());
    grain = std::move(*mixed);
  }

  // Replaces the pointer, not the pixels: the blur yields a new image, so another pointer to the
  // old one still sees it unblurred.
  const auto blurred = [&](GpuImagePtr& image, float sigma) -> Status {
    auto out = gpu_gaussian_blur(context, *image, sigma);
    if (!out) return fail(out.error());
    image = std::move(*out);
    return {};
  };
  if (options.grain_only) {
    auto extracted = passes.pass(Kernel::GrainExtract, "grain extract", *grain, {Bind::image(*base)});
    if (!extracted) return fail(extracted.error());
    grain = std::move(*extracted);
    if (above_zero(options.blur_radius)) {
      if (auto s = blurred(grain, options.blur_radius); !s) return fail(s.error());
      if (auto s = blurred(base, options.blur_radius); !s) return fail(s.error());
    }
    // Without acutance the local mean is the grain itself: grain - local is exactly 0,
    // where an unwritten pooled image times the zero amount could leave NaN.
    GpuImagePtr local = grain;
    if (options.acutance_on)
      if (auto s = blurred(local, options.acutance_radius); !s) return fail(s.error());
    return passes.pass(Kernel::GrainRecombine, "grain recombine", *grain, {Bind::image(*local), Bind::image(*base)});
  }
  if (above_zero(options.blur_radius))
    if (auto s = blurred(grain, options.blur_radius); !s) return fail(s.error());
  if (!options.acutance_on) return passes.pass(Kernel::GrainDefog, "grain defog", *grain, {});
  // Both pointers start on the same image; blurring `local` leaves `grain` sharp for the mask to
  // compare with.
  GpuImagePtr local = grain;
  if (auto s = blurred(local, options.acutance_radius); !s) return fail(s.error());
  return passes.conserved_acutance(*grain, *local);
}

}  // namespace talvane::gpu
