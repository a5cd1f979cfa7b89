/*
 * Blurs device images with compute passes, either by one Gaussian or by a weighted sum of several.
 * A mixture is first split into rungs; run_plan then builds the coarser grids, blur_rung sums the
 * terms of a rung on its grid, and the coarse sums are upsampled into one another until one is
 * left to add at full resolution. Row passes write a scratch image that the column pass reads, so
 * the two must be issued in that order. The first term of a sum overwrites its target and later
 * ones add to it, which is why freshly acquired images need no clearing. An error from a step is
 * returned at once and the remaining passes are not issued.
 */
#include "gpu/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "film_simulation/film/blur.hpp"
#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

struct FirParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t radius = 0;
  std::uint32_t axis = 0;
  float weight = 1.0f;
  std::uint32_t accumulate = 0;
  std::int32_t taps = 0;
  std::uint32_t fold = 0;
  std::uint32_t fold_w = 1;
  std::uint32_t fold_h = 1;
  std::uint32_t fold_factor = 1;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};
// Thirteen four-byte fields with no gaps. The struct is bound as raw uniform bytes, so a field
// added, removed or moved here has to be matched in the shader's block.
static_assert(sizeof(FirParams) == 52);

struct ResampleParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t dst_w = 0;
  std::uint32_t dst_h = 0;
  std::uint32_t src_w = 0;
  std::uint32_t src_h = 0;
  std::uint32_t factor = 1;
  std::uint32_t accumulate = 0;
};
static_assert(sizeof(ResampleParams) == 32);

struct RecursiveParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t axis = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::uint32_t pad2 = 0;
  // Eight four-byte fields come first, so the pads put this array at byte 32, a 16-byte boundary,
  // and bring the whole block to 48 bytes.
  std::array<float, 4> coefficients{};
};
static_assert(sizeof(RecursiveParams) == 48);

// ceil(truncate sigma) in f32, 0 for a negative or NaN sigma.
std::uint32_t window_radius(float sigma, float truncate = 3.0f) {
  const float r = std::ceil(truncate * sigma);
  // Written as a negated test because NaN compares false with everything; `r <= 0` would let it
  // through to the cast, which is undefined for NaN.
  if (!(r > 0.0f)) return 0;
  // The literal rounds to 2^31 as a float, so larger radii are clamped here before the conversion
  // could overflow. The result still fits the signed radius field of FirParams.
  if (r >= 2147483647.0f) return 2147483647u;
  return static_cast<std::uint32_t>(r);
}

// Window length rounded up to a multiple of four: radius 3 has 7 taps and gets (7 + 3) / 4 * 4 = 8
// slots. It must agree with the padding in fir_taps, since both kinds of table go through
// dispatch_fir.
std::uint32_t slots_for(std::uint32_t radius) { return (2 * radius + 1 + 3) / 4 * 4; }

// Integer ceiling, so div_up(10, 4) is 3 and a zero `a` gives 0. `b` must not be zero.
std::uint64_t div_up(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// A coarse image to add while a pass writes, and how many times coarser it is than that pass's
// target. The pointer does not own the image, and null means there is nothing to add.
struct Fold {
  const GpuImage* coarse = nullptr;
  std::uint32_t factor = 1;
};

// One FIR pass of `taps` (a table of `slots` slots) over src into dst.
Status dispatch_fir(VulkanContext& context, const GpuImage& src, const GpuImage& dst, const DeviceBuffer& taps,
                    std::uint32_t radius, std::uint32_t slots, float weight, std::uint32_t axis, bool accumulate,
                    Fold fold, bool rgb) {
  const std::uint64_t w = dst.width(), h = dst.height();
  // A workgroup covers 32 pixels along the blurred axis and 8 across it. For 1920x1080 the row
  // pass takes ceil(480 / 8) = 60 by 135 groups, and the column pass 240 by ceil(270 / 8) = 34.
  const std::pair<std::uint64_t, std::uint64_t> groups =
      axis == 0 ? std::pair{div_up(div_up(w, 4), 8), div_up(h, 8)} : std::pair{div_up(w, 8), div_up(div_up(h, 4), 8)};
  const std::uint32_t limit = context.max_workgroups_per_dimension();
  // Checked while the counts are still 64-bit, so that the narrowing casts in the dispatch below
  // cannot hide an oversized frame.
  if (groups.first > limit || groups.second > limit)
    return fail(fmt::format("a {}x{} frame needs more workgroups than the device's {} a dimension", w, h, limit));
  FirParams p;
  p.width = static_cast<std::uint32_t>(w);
  p.height = static_cast<std::uint32_t>(h);
  p.radius = static_cast<std::int32_t>(radius);
  p.axis = axis;
  p.weight = weight;
  p.accumulate = accumulate ? 1u : 0u;
  p.taps = static_cast<std::int32_t>(slots);
  const RawBuffer& dummy = context.dummy_storage();
  // The binding list has five entries whether or not there is a fold, so a dummy buffer fills the
  // last one. `fold` stays 0 in that case and the size fields keep their harmless 1s.
  Bind coarse = Bind::whole(dummy.buffer, dummy.size);
  if (fold.coarse) {
    p.fold = 1;
    p.fold_w = static_cast<std::uint32_t>(fold.coarse->width());
    p.fold_h = static_cast<std::uint32_t>(fold.coarse->height());
    p.fold_factor = fold.factor;
    coarse = Bind::image(*fold.coarse);
  }
  const Bind bindings[] = {Bind::image(src), Bind::image(dst), Bind::whole(taps), Bind::uniform(p), coarse};
  const Pipeline& pipeline = context.pipeline(rgb ? Kernel::BlurFirRgb : Kernel::BlurFir, dst.precision());
  return context.dispatch(pipeline, bindings,
                          {static_cast<std::uint32_t>(groups.first), static_cast<std::uint32_t>(groups.second)},
                          axis == 0 ? "blur fir h" : "blur fir v");
}

// Shared by Decimate, DecimateX and Upsample. The work is counted in pixels of dst, not src, so
// the same arithmetic serves both shrinking and growing; the kernel gets both sizes and the factor
// to relate the two grids.
Status dispatch_resample(VulkanContext& context, Kernel kernel, const GpuImage& src, const GpuImage& dst,
                         std::uint32_t factor, bool accumulate, std::string_view label) {
  const std::uint64_t n = std::uint64_t{dst.width()} * dst.height();
  const Launch launch = context.launch(n);
  const ResampleParams p{.n = static_cast<std::uint32_t>(n),
                         .row_stride = launch.row_stride,
                         .dst_w = static_cast<std::uint32_t>(dst.width()),
                         .dst_h = static_cast<std::uint32_t>(dst.height()),
                         .src_w = static_cast<std::uint32_t>(src.width()),
                         .src_h = static_cast<std::uint32_t>(src.height()),
                         .factor = factor,
                         .accumulate = accumulate ? 1u : 0u};
  const Bind bindings[] = {Bind::image(src), Bind::image(dst), Bind::uniform(p)};
  return context.dispatch(context.pipeline(kernel, dst.precision()), bindings, {launch.x, launch.y}, label);
}

// A new image with the size and precision of `image`. Its contents are not copied, so the first
// pass that targets it must write and not accumulate.
Result<GpuImagePtr> like(VulkanContext& context, const GpuImage& image) {
  return new_image(context, image.width(), image.height(), image.precision());
}

// A term of the device's mixtures: a weight and a sigma per channel; `sigma` is the R
// channel's, the one the rung plan reads, and becomes the residual on a coarse rung.
struct ChannelTerm {
  std::array<float, 3> weight{};
  float sigma = 0.0f;
  std::array<float, 3> sigmas{};
};

// All terms of one rung into dst, the first written, the rest added, the last folding
// the coarse image in. `rgb`: per-channel taps and weights.
template <class Term>
Status blur_rung(VulkanContext& context, const GpuImage& src, const GpuImage& dst, std::span<const Term> terms,
                 Fold fold, std::size_t rung) {
  if (terms.empty()) return {};
  auto scratch = like(context, src);
  if (!scratch) return fail(scratch.error());
  for (std::size_t j = 0; j < terms.size(); ++j) {
    const Term& t = terms[j];
    // The coarse image must enter the sum once, so just the last term carries it. With three
    // terms, the first writes, the second adds, and the third adds together with the fold; a
    // single term writes and folds in the same pass.
    const bool last = j + 1 == terms.size();
    const Fold folding = last ? fold : Fold{};
    if constexpr (std::is_same_v<Term, GaussianTerm>) {
      if (auto s = blur_term(context, src, **scratch, dst, j > 0, folding.coarse, t.sigma, t.weight, folding.factor);
          !s)
        return s;
    } else {
      // A coarse rung's channels share the residual sigma.
      const std::array<float, 3> sigmas = rung == 0 ? t.sigmas : std::array{t.sigma, t.sigma, t.sigma};
      // The three channels share one table, so it is sized for the widest. Sigmas 1, 1.5 and 2
      // give radii 3, 5 and 6; the table takes 6 and the narrower channels are padded with zeros.
      const std::uint32_t radius =
          std::max({window_radius(sigmas[0]), window_radius(sigmas[1]), window_radius(sigmas[2])});
      // The weights go into the column table alone. Putting them in both tables would apply them
      // twice, and the uniform weight stays 1 for the same reason.
      const auto across = rgb_fir_taps(sigmas, radius, nullptr);
      const auto down = rgb_fir_taps(sigmas, radius, &t.weight);
      auto across_taps = upload_storage(context, std::span<const float>(across));
      if (!across_taps) return fail(across_taps.error());
      auto down_taps = upload_storage(context, std::span<const float>(down));
      if (!down_taps) return fail(down_taps.error());
      // The table interleaves three channels, so a third of its length is the slot count: radius 6
      // needs 13 taps, rounded up to 16 slots, or 48 floats.
      const std::uint32_t slots = static_cast<std::uint32_t>(across.size() / 3);
      if (auto s = dispatch_fir(context, src, **scratch, **across_taps, radius, slots, 1.0f, 0, false, {}, true); !s)
        return s;
      if (auto s = dispatch_fir(context, **scratch, dst, **down_taps, radius, slots, 1.0f, 1, j > 0, folding, true);
          !s)
        return s;
    }
  }
  return {};
}

// The pyramid of a plan over `source`: level 1 from `first_level` when given (the banded
// path's across-only decimation), else decimated from the source; each coarse rung
// blurred on its level, collapsed coarsest first, and folded into the final pass.
template <class Term>
Result<GpuImagePtr> run_plan(VulkanContext& context, const GpuImage& source,
                             const film_simulation::RungPlanOf<Term>& plan, GpuImagePtr first_level) {
  const auto& rungs = plan.rungs;
  TALVANE_ASSERT(!rungs.empty(), "rung 0 exists");
  // With a single rung there is no coarse image, so an empty term list would reach the upsampling
  // branch at the end with a null fold. This check rules that out.
  if (rungs.size() == 1 && rungs[0].terms.empty()) return fail("a blur mixture with no live terms");
  // Relative to the next finer rung, not to the source. Two successive factors of 2 put rung 2 on
  // a grid 4 times coarser than the source.
  const auto factor = [&](std::size_t k) { return static_cast<std::uint32_t>(rungs[k].relative_factor); };

  std::vector<GpuImagePtr> levels;  // levels[k - 1] is rung k's grid
  for (std::size_t k = 1; k < rungs.size(); ++k) {
    // The caller's image takes the place of the first decimation, and further levels are built
    // from it as usual. It must already have the size that decimate would give for factor(1).
    if (k == 1 && first_level) {
      levels.push_back(std::move(first_level));
      continue;
    }
    // Each level is made from the one before, so a 1600-pixel width with factors 2 and 2 goes to
    // 800 and then 400. Levels therefore have to be built finest first.
    auto level = decimate(context, k == 1 ? source : *levels.back(), factor(k));
    if (!level) return fail(level.error());
    levels.push_back(std::move(*level));
  }
  std::vector<GpuImagePtr> blurred;  // blurred[k - 1] holds rung k
  for (std::size_t k = 1; k < rungs.size(); ++k) {
    const GpuImage& level = *levels[k - 1];
    auto sum = like(context, level);
    if (!sum) return fail(sum.error());
    if (auto s = blur_rung<Term>(context, level, **sum, rungs[k].terms, {}, k); !s) return fail(s.error());
    blurred.push_back(std::move(*sum));
  }
  // The blurred sums now hold what the rest needs, so the unblurred grids are released before the
  // output image is requested.
  levels.clear();
  // Coarsest first, so that a sum already contains everything below it when it is passed on. With
  // four rungs, rung 3 is added into rung 2, then rung 2 into rung 1, leaving one image. With one
  // or two rungs the loop does not run.
  for (std::size_t k = rungs.size() - 1; k >= 2; --k) {
    if (auto s = upsample_into(context, *blurred[k - 1], *blurred[k - 2], factor(k), true); !s) return fail(s.error());
    blurred.pop_back();
  }

  auto out = like(context, source);
  if (!out) return fail(out.error());
  const Fold fold = blurred.empty() ? Fold{} : Fold{blurred.front().get(), factor(1)};
  if (!rungs[0].terms.empty()) {
    if (auto s = blur_rung<Term>(context, source, **out, rungs[0].terms, fold, 0); !s) return fail(s.error());
  } else if (auto s = upsample_into(context, *fold.coarse, **out, fold.factor, false); !s) {
    return fail(s.error());
  }
  return out;
}

// "[blur] {w}x{h}, {M} M taps-pixels a pass (x2 axes, x3 channels):" and a line a term.
void print_plan(const GpuImage& field, const film_simulation::RungPlan& plan) {
  const std::uint64_t pixels = std::uint64_t{field.width()} * field.height();
  std::uint64_t work = 0;
  std::string lines;
  for (const auto& rung : plan.rungs)
    for (const GaussianTerm& t : rung.terms) {
      // Cost of one pass over the rung's grid. Sigma 4 has radius 12 and so 25 taps; on a
      // 1000x1000 field at cumulative factor 2 that is 25 * 1000000 / 4, or 6.25M.
      const std::uint64_t taps = 2 * std::uint64_t{window_radius(t.sigma)} + 1;
      work += taps * pixels / (rung.cumulative_factor * rung.cumulative_factor);
      lines += fmt::format("\n  1/{:<3} sigma {:>7.2f}  {:>4} taps  w {:.3f}", rung.cumulative_factor, t.sigma, taps,
                           t.weight);
    }
  std::fputs(fmt::format("[blur] {}x{}, {:.1f}M taps-pixels a pass (x2 axes, x3 channels):{}\n", field.width(),
                         field.height(), static_cast<double>(work) / 1e6, lines)
                 .c_str(),
             stderr);
}

}  // namespace

std::vector<float> fir_taps(std::uint32_t radius, float sigma) {
  const std::size_t n = 2 * std::size_t{radius} + 1;
  std::vector<float> taps((n + 3) / 4 * 4, 0.0f);
  const float r = static_cast<float>(radius);
  for (std::size_t i = 0; i < n; ++i) {
    // Distance from the centre tap in units of sigma, so sigma must not be zero: at radius 0 it
    // would be 0 / 0 and turn the table into NaN. The callers here raise sigma to at least 1e-6.
    const float d = (static_cast<float>(i) - r) / sigma;
    taps[i] = std::exp(-0.5f * (d * d));
  }
  // Negative zero is the exact identity of float addition, so the first tap enters the sum
  // unchanged.
  float sum = -0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += taps[i];
  // Dividing by the sum makes up for the truncated tails and keeps flat areas at their level.
  // Radius 1 with sigma 1 gives 0.607, 1, 0.607, summing to 2.213, and so 0.274, 0.452, 0.274.
  for (std::size_t i = 0; i < n; ++i) taps[i] = taps[i] / sum;
  return taps;
}

std::vector<float> rgb_fir_taps(const std::array<float, 3>& sigmas, std::uint32_t radius,
                                const std::array<float, 3>* weights) {
  const std::size_t slots = slots_for(radius);
  std::vector<float> table(3 * slots, 0.0f);
  for (std::size_t c = 0; c < 3; ++c) {
    // Capped at the table's radius so that `radius - h` below cannot wrap around as an unsigned
    // value.
    const std::uint32_t h = std::min(window_radius(sigmas[c]), radius);
    const std::vector<float> taps = fir_taps(h, std::fmax(sigmas[c], 1e-6f));
    const float weight = weights ? (*weights)[c] : 1.0f;
    // Copies the 2h + 1 real taps without their padding and centres them. With radius 3 and h 1
    // they land in slots 2, 3 and 4, that is entries 6 + c, 9 + c and 12 + c. Each channel is
    // normalised before weighting, so its taps sum to its weight.
    for (std::size_t i = 0; i <= 2 * std::size_t{h}; ++i) table[3 * (radius - h + i) + c] = taps[i] * weight;
  }
  return table;
}

Status blur_term(VulkanContext& context, const GpuImage& src, const GpuImage& scratch, const GpuImage& dst,
                 bool accumulate, const GpuImage* fold, float sigma, float weight, std::uint32_t fold_factor,
                 float truncate) {
  const std::uint32_t radius = window_radius(sigma, truncate);
  // A sigma of zero gives radius 0 and, thanks to the floor, a single tap of exactly 1, so the
  // term becomes a weighted copy. std::fmax also replaces NaN by the floor.
  const std::vector<float> taps = fir_taps(radius, std::fmax(sigma, 1e-6f));
  auto table = upload_storage(context, std::span<const float>(taps));
  if (!table) return fail(table.error());
  const auto slots = static_cast<std::uint32_t>(taps.size());
  // The row pass overwrites scratch even when the term accumulates, because blur_rung reuses one
  // scratch image for successive terms and the previous term's rows must not leak in.
  if (auto s = dispatch_fir(context, src, scratch, **table, radius, slots, 1.0f, 0, false, {}, false); !s) return s;
  return dispatch_fir(context, scratch, dst, **table, radius, slots, weight, 1, accumulate, {fold, fold_factor}, false);
}

Status upsample_into(VulkanContext& context, const GpuImage& coarse, const GpuImage& dst, std::uint32_t factor,
                     bool accumulate) {
  return dispatch_resample(context, Kernel::Upsample, coarse, dst, factor, accumulate, "upsample");
}

Result<GpuImagePtr> gpu_gaussian_blur(VulkanContext& context, const GpuImage& image, float sigma, float truncate) {
  if (!(sigma > 0.0f)) return fail(fmt::format("a lens blur at sigma {}", sigma));
  auto scratch = like(context, image);
  if (!scratch) return fail(scratch.error());
  auto out = like(context, image);
  if (!out) return fail(out.error());
  if (auto s = blur_term(context, image, **scratch, **out, false, nullptr, sigma, 1.0f, 1, truncate); !s)
    return fail(s.error());
  return out;
}

Result<GpuImagePtr> gpu_recursive_blur(VulkanContext& context, const GpuImage& image,
                                       const std::array<double, 4>& coefficients) {
  auto scratch = like(context, image);
  if (!scratch) return fail(scratch.error());
  auto out = like(context, image);
  if (!out) return fail(out.error());
  RecursiveParams p;
  p.width = static_cast<std::uint32_t>(image.width());
  p.height = static_cast<std::uint32_t>(image.height());
  for (std::size_t i = 0; i < 4; ++i) p.coefficients[i] = static_cast<float>(coefficients[i]);
  const GpuImage* from = &image;
  // Two passes: image to scratch along rows, then scratch to out along columns. `from` and the
  // axis are advanced at the end of the body, so both the line count and the label follow the
  // current axis.
  for (const GpuImage* to : {scratch->get(), out->get()}) {
    // A recursive filter needs its previous results, so the unit of work is a whole line of one
    // channel, not a pixel. At 1920x1080 that is 3 * 1080 = 3240 lines for the rows and 3 * 1920 =
    // 5760 for the columns.
    const std::uint64_t lines = 3 * std::uint64_t{p.axis == 0 ? p.height : p.width};
    const Launch launch = context.launch(lines);
    p.n = static_cast<std::uint32_t>(lines);
    p.row_stride = launch.row_stride;
    const Bind bindings[] = {Bind::image(*from), Bind::image(*to), Bind::uniform(p)};
    if (auto s = context.dispatch(context.pipeline(Kernel::BlurRecursive, to->precision()), bindings,
                                  {launch.x, launch.y}, p.axis == 0 ? "blur recursive h" : "blur recursive v");
        !s)
      return fail(s.error());
    from = to;
    p.axis = 1;
  }
  return out;
}

Result<GpuImagePtr> decimate(VulkanContext& context, const GpuImage& image, std::uint32_t factor) {
  TALVANE_ASSERT(factor > 0, "a decimation factor is at least 1");
  // Rounds up so that leftover pixels keep a cell: a width of 1001 at factor 4 gives 251, the last
  // covering one column.
  auto out = new_image(context, div_up(image.width(), factor), div_up(image.height(), factor), image.precision());
  if (!out) return fail(out.error());
  if (auto s = dispatch_resample(context, Kernel::Decimate, image, **out, factor, false, "decimate"); !s)
    return fail(s.error());
  return out;
}

Result<GpuImagePtr> decimate_x(VulkanContext& context, const GpuImage& field, std::uint32_t factor) {
  TALVANE_ASSERT(factor > 0, "a decimation factor is at least 1");
  // The height is kept because the rows of a banded field were already averaged when it was made;
  // reducing them again would apply the factor twice.
  auto out = new_image(context, div_up(field.width(), factor), field.height(), field.precision());
  if (!out) return fail(out.error());
  if (auto s = dispatch_resample(context, Kernel::DecimateX, field, **out, factor, false, "decimate x"); !s)
    return fail(s.error());
  return out;
}

Result<GpuImagePtr> blur_mixture(VulkanContext& context, const GpuImage& image, const ChannelMixture& mixture) {
  const auto& lists = mixture.terms;
  // Testing one list for emptiness is enough, since the size comparisons then rule out empty lists
  // for the other two channels.
  if (lists[0].empty() || lists[0].size() != lists[1].size() || lists[0].size() != lists[2].size())
    return fail("a per-channel mixture whose channels disagree about their terms");
  std::vector<ChannelTerm> terms;
  for (std::size_t j = 0; j < lists[0].size(); ++j) {
    const std::array<float, 3> sigmas{lists[0][j].sigma, lists[1][j].sigma, lists[2][j].sigma};
    const bool equal = sigmas[0] == sigmas[1] && sigmas[1] == sigmas[2];
    // A term is placed on one grid for its three channels, chosen from the R sigma alone. Sigmas
    // 3, 4, 5 pass because they stay at full resolution and 20, 20, 20 pass because they agree,
    // but 6, 7, 9 are refused.
    if (!equal && (sigmas[0] >= 8.0f || sigmas[1] >= 8.0f || sigmas[2] >= 8.0f))
      return fail(fmt::format("a per-channel mixture whose channels want different grids: [{}, {}, {}]", sigmas[0],
                              sigmas[1], sigmas[2]));
    terms.push_back({{lists[0][j].weight, lists[1][j].weight, lists[2][j].weight}, sigmas[0], sigmas});
  }
  const auto plan = film_simulation::plan_rungs_of(std::span<const ChannelTerm>(terms), [](const ChannelTerm& t) {
    // Dead means zero in all three channels; a term that still contributes to one of them has to
    // stay.
    return t.weight[0] == 0.0f && t.weight[1] == 0.0f && t.weight[2] == 0.0f;
  });
  return run_plan(context, image, plan, nullptr);
}

Result<GpuImagePtr> blur_mixture_banded(VulkanContext& context, const GpuImage& field,
                                        std::span<const GaussianTerm> terms, const GpuImage* banded) {
  if (terms.empty()) return fail("a blur mixture with no live terms");
  const film_simulation::RungPlan plan = film_simulation::plan_rungs(terms);
  if (context.sync_mode()) print_plan(field, plan);
  GpuImagePtr first_level;
  // With rung 0 alone there is no decimation to replace, so the banded image is not used.
  if (banded && plan.rungs.size() > 1) {
    const std::uint64_t rows = plan.rungs[1].relative_factor;
    // For a 4000x3000 field and a first factor of 4, the banded image must be 4000x750. Decimating
    // it across gives 1000x750, the size decimate would have produced from the field itself.
    TALVANE_ASSERT(banded->width() == field.width() && banded->height() == div_up(field.height(), rows),
                   "a banded fork was built for a different ladder than this mixture's");
    auto level = decimate_x(context, *banded, static_cast<std::uint32_t>(rows));
    if (!level) return fail(level.error());
    first_level = std::move(*level);
  }
  return run_plan(context, field, plan, std::move(first_level));
}

}  // namespace talvane::gpu
