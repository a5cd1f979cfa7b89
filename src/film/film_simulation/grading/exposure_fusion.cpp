/*
 * Evens out a frame's brightness by fusing three shifted exposures of it and applying the result
 * as a smooth local gain. The calls run in order: fusion_reference samples the frame to a small
 * grid of log2 luminance, fuse_exposures blends the exposures over a pyramid and fits the gain as
 * a line a x log2 luminance + b around each block of cells, and fusion_apply reads a and b between
 * cells and scales the pixels. The model is coarse, but the line is evaluated with each pixel's
 * own luminance, so the gain can follow edges finer than the grid.
 */
#include "film_simulation/grading/exposure_fusion.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/film/blur.hpp"
#include "util/assert.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

using namespace exposure_fusion;

namespace {

constexpr float EQUAL_WEIGHT = 0.33333334f;  // 1/3 when the weights underflow
constexpr std::size_t BLOCK = 4;             // model cells per reference cells, per axis
constexpr std::ptrdiff_t BOX_RADIUS = 4;     // 9 taps per axis

using Grids = std::array<FusionGrid, EXPOSURES>;

using util::for_rows;

// Cell by cell over grids of one size, a run of cells per task.
template <class Cell>
void for_cells(std::size_t cells, const Cell& cell) {
  // Cells run in any order and on several threads, so a cell may write only at its own index.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cells, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) cell(i);
  });
}

// Gives the grid its shape; each caller fills all the cells before reading any.
FusionGrid uninitialised_like(std::size_t rows, std::size_t columns) {
  FusionGrid g;
  g.rows = rows;
  g.columns = columns;
  g.values.resize(rows * columns);
  return g;
}

// Rounds up, so 5 gives 3 and 1 stays 1, and a side of at least one cell never shrinks to none.
std::size_t half_up(std::size_t n) { return n / 2 + n % 2; }

// Repeats the edge cell for indices outside the axis. size must be at least 1, since size − 1
// wraps at 0.
std::size_t clamp_index(std::ptrdiff_t i, std::size_t size) {
  if (i < 0) return 0;
  return std::min(static_cast<std::size_t>(i), size - 1);
}

float clamp_between(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }  // NaN passes

float luminance(float r, float g, float b) { return (r * LUMA[0] + g * LUMA[1]) + b * LUMA[2]; }

// The well-exposedness of a lightness: exp(−(l − 0.5)² / d), d = 2σ².
float exposedness(float l, float d) {
  const float x = l - 0.5f;
  // Gives 1 at l = 0.5 and falls off equally on both sides: with σ = 0.2, d is 0.08 and l = 0.7
  // gives exp(−0.5), about 0.61.
  return std::exp(-(x * x) / d);
}

}  // namespace

FusionGrid exposure_fusion::reduce(const FusionGrid& in) {
  const std::size_t rows = half_up(in.rows), columns = half_up(in.columns);
  std::vector<std::array<std::size_t, 5>> taps(columns);
  // Column x reads the source columns 2x − 2 to 2x + 2, clamped: 0, 0, 0, 1, 2 for x = 0. The cast
  // comes before the − 2 because the unsigned sum would wrap there.
  for (std::size_t x = 0; x < columns; ++x)
    for (std::size_t t = 0; t < 5; ++t)
      taps[x][t] = clamp_index(static_cast<std::ptrdiff_t>(2 * x + t) - 2, in.columns);
  FusionGrid across = uninitialised_like(in.rows, columns);
  for_rows(in.rows, [&](std::size_t y) {
    const float* src = &in.values[y * in.columns];
    for (std::size_t x = 0; x < columns; ++x) {
      float sum = 0.0f;
      for (std::size_t t = 0; t < 5; ++t) sum += BINOMIAL[t] * src[taps[x][t]];
      across.at(y, x) = sum;
    }
  });
  FusionGrid out = uninitialised_like(rows, columns);
  // The second pass filters down the columns of `across`, which already has the reduced width but
  // still the full height, hence the row clamp against in.rows.
  for_rows(rows, [&](std::size_t y) {
    std::array<const float*, 5> src;
    for (std::size_t t = 0; t < 5; ++t)
      src[t] = &across.values[clamp_index(static_cast<std::ptrdiff_t>(2 * y + t) - 2, in.rows) * columns];
    for (std::size_t x = 0; x < columns; ++x) {
      float sum = 0.0f;
      for (std::size_t t = 0; t < 5; ++t) sum += BINOMIAL[t] * src[t][x];
      out.at(y, x) = sum;
    }
  });
  return out;
}

namespace {

// The taps of a fine index on a coarse axis: an even index takes c − 1, c, c + 1 with
// 0.125, 0.75, 0.125; an odd one c, c + 1 with 0.5, 0.5 (c = index / 2, clamped).
struct ExpandTaps {
  std::array<std::size_t, 3> index{};
  std::array<float, 3> weight{};
  std::size_t count = 0;
};

// The weights sum to 1 in both cases, and clamping repeats the edge cell, so a constant grid
// expands to itself. On a coarse axis of 3, fine index 4 reads 1, 2, 2 and fine index 5 reads 2,
// 2.
ExpandTaps taps_for(std::size_t fine, std::size_t coarse_size) {
  const auto c = static_cast<std::ptrdiff_t>(fine / 2);
  ExpandTaps t;
  if (fine % 2 == 0) {
    t.index = {clamp_index(c - 1, coarse_size), clamp_index(c, coarse_size), clamp_index(c + 1, coarse_size)};
    t.weight = {0.125f, 0.75f, 0.125f};
    t.count = 3;
  } else {
    t.index = {clamp_index(c, coarse_size), clamp_index(c + 1, coarse_size), 0};
    t.weight = {0.5f, 0.5f, 0.0f};
    t.count = 2;
  }
  return t;
}

// The expanded value of one fine cell.
float expand_at(const FusionGrid& coarse, const ExpandTaps& rt, const ExpandTaps& ct) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < rt.count; ++i) {
    float across = 0.0f;
    for (std::size_t j = 0; j < ct.count; ++j) across += ct.weight[j] * coarse.at(rt.index[i], ct.index[j]);
    sum += rt.weight[i] * across;
  }
  return sum;
}

std::vector<ExpandTaps> column_taps(std::size_t columns, std::size_t coarse_columns) {
  std::vector<ExpandTaps> taps(columns);
  for (std::size_t x = 0; x < columns; ++x) taps[x] = taps_for(x, coarse_columns);
  return taps;
}

}  // namespace

FusionGrid exposure_fusion::expand(const FusionGrid& coarse, std::size_t rows, std::size_t columns) {
  // Column taps are the same for all rows, so they are worked out once; row taps are made inside
  // each row's task.
  const std::vector<ExpandTaps> ct = column_taps(columns, coarse.columns);
  FusionGrid out = uninitialised_like(rows, columns);
  for_rows(rows, [&](std::size_t y) {
    const ExpandTaps rt = taps_for(y, coarse.rows);
    for (std::size_t x = 0; x < columns; ++x) out.at(y, x) = expand_at(coarse, rt, ct[x]);
  });
  return out;
}

// The blurs' box decimation by the model's block size: partial blocks at the right and
// bottom edges average the cells they hold.
FusionGrid exposure_fusion::block_mean(const FusionGrid& grid) {
  Plane out = box_decimate(Plane{grid.rows, grid.columns, PlaneValues(grid.values.begin(), grid.values.end())}, BLOCK);
  return {out.height, out.width, std::vector<float>(out.values.begin(), out.values.end())};
}

// A 9 x 9 mean done as a pass along the rows and one down the columns. The divisor is 9 at the
// edges too, because clamped taps still count: column 0 is taken five times for x = 0.
FusionGrid exposure_fusion::box_mean(const FusionGrid& in) {
  FusionGrid across = uninitialised_like(in.rows, in.columns);
  for_rows(in.rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < in.columns; ++x) {
      float sum = 0.0f;
      for (std::ptrdiff_t o = -BOX_RADIUS; o <= BOX_RADIUS; ++o)
        sum += in.at(y, clamp_index(static_cast<std::ptrdiff_t>(x) + o, in.columns));
      across.at(y, x) = sum / 9.0f;
    }
  });
  FusionGrid out = uninitialised_like(in.rows, in.columns);
  for_rows(in.rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < in.columns; ++x) {
      float sum = 0.0f;
      for (std::ptrdiff_t o = -BOX_RADIUS; o <= BOX_RADIUS; ++o)
        sum += across.at(clamp_index(static_cast<std::ptrdiff_t>(y) + o, in.rows), x);
      out.at(y, x) = sum / 9.0f;
    }
  });
  return out;
}

namespace {

// The fused lightness of the reference and the lightness of its middle exposure.
struct Fused {
  FusionGrid fused;
  FusionGrid middle;
};

// Builds a pyramid of lightness and one of weights for each exposure, then rebuilds from the
// coarsest level up, adding weighted detail at each finer one. With a single level the result is
// the weighted mean of the three lightnesses.
Fused blend_pyramids(const FusionGrid& reference, const FusionParams& p) {
  const std::size_t levels = fusion_level_count(reference.rows, reference.columns, p.levels);
  const std::array<float, EXPOSURES> offsets{-p.highlight_recovery, 0.0f, p.shadow_lift};
  const float d = (p.width + p.width) * p.width;
  const std::size_t cells = reference.values.size();

  std::vector<Grids> light(levels), weight(levels);
  for (std::size_t k = 0; k < EXPOSURES; ++k) {
    light[0][k] = uninitialised_like(reference.rows, reference.columns);
    weight[0][k] = uninitialised_like(reference.rows, reference.columns);
  }
  for_cells(cells, [&](std::size_t i) {
    for (std::size_t k = 0; k < EXPOSURES; ++k) {
      const float l = clamp_between(((reference.values[i] + offsets[k]) - MIDGRAY_LOG2) / RANGE_STOPS + 0.5f, 0.0f, 1.0f);
      light[0][k].values[i] = l;
      weight[0][k].values[i] = exposedness(l, d);
    }
    // The weights can be divided only once all three are known. A narrow width can underflow all
    // of them: with 0.03, d is 0.0018 and a lightness of 0 gives exp(−139), which is 0 in single
    // precision, so equal weights replace a division by 0.
    float total = 0.0f;
    for (std::size_t k = 0; k < EXPOSURES; ++k) total += weight[0][k].values[i];
    for (std::size_t k = 0; k < EXPOSURES; ++k)
      weight[0][k].values[i] = total < WEIGHT_FLOOR ? EQUAL_WEIGHT : weight[0][k].values[i] / total;
  });
  for (std::size_t n = 0; n + 1 < levels; ++n)
    for (std::size_t k = 0; k < EXPOSURES; ++k) {
      light[n + 1][k] = reduce(light[n][k]);
      weight[n + 1][k] = reduce(weight[n][k]);
    }

  // The coarsest level has nothing coarser to subtract, so its lightness itself is blended and
  // starts the accumulation.
  const Grids& coarsest_l = light[levels - 1];
  const Grids& coarsest_w = weight[levels - 1];
  FusionGrid accum = uninitialised_like(coarsest_l[0].rows, coarsest_l[0].columns);
  for_cells(accum.values.size(), [&](std::size_t i) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < EXPOSURES; ++k) sum += coarsest_l[k].values[i] * coarsest_w[k].values[i];
    accum.values[i] = sum;
  });

  // Each level adds the weighted bands of its exposures to the expanded accumulation;
  // the expanded grids are read cell by cell rather than kept.
  for (std::size_t n = levels - 1; n-- > 0;) {
    // The loop tests n before lowering it, so the unsigned counter stops at level 0: three levels
    // give passes for n = 1, then 0.
    const std::size_t rows = light[n][0].rows, columns = light[n][0].columns;
    const Grids& coarse = light[n + 1];
    // accum has the size of level n + 1, as have the coarse lightness grids, so one set of taps
    // serves both.
    const std::vector<ExpandTaps> ct = column_taps(columns, accum.columns);
    FusionGrid next = uninitialised_like(rows, columns);
    for_rows(rows, [&](std::size_t y) {
      const ExpandTaps rt = taps_for(y, accum.rows);
      for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t x = y * columns + c;
        std::array<float, EXPOSURES> band;
        float total = 0.0f;
        for (std::size_t k = 0; k < EXPOSURES; ++k) {
          // The band is what level n holds beyond its expanded coarser level; these differences,
          // not the lightness, are weighted, so the coarse brightness enters only through accum.
          band[k] = light[n][k].values[x] - expand_at(coarse[k], rt, ct[c]);
          total += weight[n][k].values[x];
        }
        float detail = 0.0f;
        // Reduced weights are divided by their sum again, and where that sum is too small the
        // three bands count equally.
        if (total < WEIGHT_FLOOR) {
          detail = (band[0] + band[1] + band[2]) / 3.0f;
        } else {
          for (std::size_t k = 0; k < EXPOSURES; ++k) detail += (weight[n][k].values[x] / total) * band[k];
        }
        next.values[x] = expand_at(accum, rt, ct[c]) + detail;
      }
    });
    // Replaced only after all rows are done, since every row reads the old accumulation.
    accum = std::move(next);
  }
  // The middle lightness can be moved out only here, because the last pass still reads level 0.
  return {std::move(accum), std::move(light[0][MIDDLE])};
}

// Corner-aligned bilinear taps along one axis of a source of `size` samples: for each
// destination index the lower sample, the upper one and the fraction between them.
struct LinearTap {
  std::size_t lo = 0;
  std::size_t hi = 0;
  float t = 0.0f;
};

// Truncation with saturation (negative and NaN give 0), then at most `last`.
std::size_t truncated_index(float v, std::size_t last) {
  // Written as a negated test so that NaN returns 0 as well. The range is settled before the cast,
  // since converting a float that the integer type cannot hold is undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(last)) return last;
  return std::min(static_cast<std::size_t>(v), last);
}

// Position 3 at scale 0.5 gives s = 1.5, so samples 1 and 2 are mixed half and half. At the far
// edge lo and hi are the same sample, and the fraction then has no effect even if it exceeds 1.
LinearTap linear_tap(std::uint64_t position, float scale, std::size_t size) {
  const float s = static_cast<float>(position) * scale;
  const std::size_t lo = truncated_index(s, size - 1);
  return {lo, std::min(lo + 1, size - 1), s - static_cast<float>(lo)};
}

std::vector<LinearTap> linear_taps(std::size_t count, std::uint64_t offset, float scale, std::size_t size) {
  std::vector<LinearTap> taps(count);
  for (std::size_t i = 0; i < count; ++i) taps[i] = linear_tap(i + offset, scale, size);
  return taps;
}

template <class Read>
float bilinear(const LinearTap& x, const LinearTap& y, Read v) {
  // v takes the row first and then the column; the mix runs along x in both rows, then along y.
  const float top = v(y.lo, x.lo) + x.t * (v(y.lo, x.hi) - v(y.lo, x.lo));
  const float bottom = v(y.hi, x.lo) + x.t * (v(y.hi, x.hi) - v(y.hi, x.lo));
  return top + y.t * (bottom - top);
}

}  // namespace

float exposure_fusion::lightness(float v) {
  return clamp_between((v - MIDGRAY_LOG2) / RANGE_STOPS + 0.5f, 0.0f, 1.0f);
}

FusionGrid FusionGrid::filled(std::size_t rows, std::size_t columns, float value) {
  return {rows, columns, std::vector<float>(rows * columns, value)};
}

// Scales the longer side to about 2048 cells, enlarging small frames too, with no side under 8. A
// frame of 4096 x 1024 gives 2048 x 512; one of 100000 x 100 gives a short side of 2, raised to 8.
// For 0 x 0, v is NaN, which counts as 0 and also ends at 8.
FusionGridSize fusion_grid_size(std::size_t width, std::size_t height) {
  const float s = 2048.0f / static_cast<float>(std::max(width, height));
  const auto side = [s](std::size_t n) {
    const float v = static_cast<float>(n) * s;
    const std::size_t cells = !(v > 0.0f) ? 0 : static_cast<std::size_t>(std::min(v, 1.8e19f));
    return std::max<std::size_t>(cells, 8);
  };
  return {side(width), side(height)};
}

FusionGrid fusion_reference(const HostFrame& frame, std::size_t columns, std::size_t rows) {
  TALVANE_ASSERT(frame.width() > 0 && frame.height() > 0, "a fusion reference is sampled from a frame with pixels");
  const float col = static_cast<float>(frame.width()) / static_cast<float>(columns);
  const float row = static_cast<float>(frame.height()) / static_cast<float>(rows);
  const auto xs = linear_taps(columns, 0, col, frame.width());
  FusionGrid out = uninitialised_like(rows, columns);
  for_rows(rows, [&](std::size_t y) {
    const LinearTap ty = linear_tap(y, row, frame.height());
    for (std::size_t x = 0; x < columns; ++x) {
      std::array<float, 3> rgb;
      for (std::size_t c = 0; c < 3; ++c)
        rgb[c] = bilinear(xs[x], ty, [&](std::size_t r, std::size_t k) { return frame.at(r, k, c); });
      // The channels are mixed as linear values before the logarithm. The floor keeps black from
      // giving minus infinity, and fmax also puts it in place of a NaN luminance.
      out.at(y, x) = std::log2(std::fmax(luminance(rgb[0], rgb[1], rgb[2]), LUMINANCE_FLOOR));
    }
  });
  return out;
}

// Halves both sides until one would drop below 4 or the requested count is reached: 32 x 10 goes
// to 16 x 5 and stops before 8 x 3, giving 2. The result is at least 1 even for levels = 0, so
// blend_pyramids can index levels − 1.
std::size_t fusion_level_count(std::size_t rows, std::size_t columns, std::uint64_t levels) {
  std::size_t count = 1;
  while (count < levels) {
    rows = half_up(rows);
    if (rows < 4) break;
    columns = half_up(columns);
    if (columns < 4) break;
    ++count;
  }
  return count;
}

// Works out how far fusion would move an even mid-grey area, so that fuse_exposures can cancel it.
// With exposures at lightness 0.5, 0.5 and 0.7 and d = 0.08, the weights are 1, 1 and 0.607, the
// mean is 0.547 and the offset is −0.047.
float fusion_anchor_offset(const FusionParams& p) {
  const float d = (p.width + p.width) * p.width;
  const std::array<float, EXPOSURES> l{lightness(MIDGRAY_LOG2 - p.highlight_recovery), 0.5f,
                                       lightness(MIDGRAY_LOG2 + p.shadow_lift)};
  float weighted = 0.0f, total = 0.0f;
  for (std::size_t k = 0; k < EXPOSURES; ++k) {
    const float w = exposedness(l[k], d);
    weighted += w * l[k];
    total += w;
  }
  return 0.5f - weighted / std::fmax(total, 1e-12f);
}

FusionModel fuse_exposures(const FusionGrid& reference, const FusionParams& params) {
  TALVANE_ASSERT(reference.values.size() == reference.rows * reference.columns && reference.rows > 0 &&
                     reference.columns > 0,
                 "a fusion grid is contiguous");
  FusionGrid gain;
  {
    Fused f = blend_pyramids(reference, params);
    const float offset = fusion_anchor_offset(params);
    gain = std::move(f.fused);
    for_cells(gain.values.size(), [&](std::size_t i) {
      // Turns the change in lightness against the middle exposure into a gain in stops: a
      // difference of 0.05 becomes 0.8 before the clamp.
      gain.values[i] = clamp_between((gain.values[i] + offset - f.middle.values[i]) * 16.0f, -GAIN_LIMIT, GAIN_LIMIT);
    });
  }

  // The fit runs on 4 x 4 block means, so each 9 x 9 window covers 36 x 36 reference cells.
  // Products are taken from the means, so variation inside a block does not count towards the
  // variance.
  const FusionGrid m_i = block_mean(reference);
  const FusionGrid m_p = block_mean(gain);
  FusionGrid m_ii = uninitialised_like(m_i.rows, m_i.columns), m_ip = uninitialised_like(m_i.rows, m_i.columns);
  for_cells(m_i.values.size(), [&](std::size_t i) {
    m_ii.values[i] = m_i.values[i] * m_i.values[i];
    m_ip.values[i] = m_i.values[i] * m_p.values[i];
  });
  const FusionGrid mean_i = box_mean(m_i), mean_p = box_mean(m_p), mean_ii = box_mean(m_ii), mean_ip = box_mean(m_ip);

  // At local_contrast 1 the slope becomes 0 and the gain is just the local mean, which leaves fine
  // contrast as it was; at 0 the fitted slope stays whole.
  const float keep_slope = 1.0f - params.local_contrast;
  FusionGrid a = uninitialised_like(m_i.rows, m_i.columns), b = uninitialised_like(m_i.rows, m_i.columns);
  for_cells(a.values.size(), [&](std::size_t i) {
    const float mi = mean_i.values[i], mp = mean_p.values[i];
    // Covariance of guide and gain over the guide's variance. GUIDE_EPS keeps the divisor off 0 in
    // flat areas, where the slope tends to 0.
    const float ratio = (mean_ip.values[i] - mi * mp) / (mean_ii.values[i] - mi * mi + GUIDE_EPS);
    const float slope = std::fmax(ratio, MIN_SLOPE) * keep_slope;  // a NaN ratio gives the bound
    a.values[i] = slope;
    // Makes the line pass through the window's means: a guide equal to mi gets the gain mp.
    b.values[i] = mp - slope * mi;
  });
  // Each cell lies in many windows, so averaging their lines avoids jumps between neighbouring
  // fits.
  return {box_mean(a), box_mean(b)};
}

HostFrame fusion_apply(const HostFrame& frame, const FusionModel& model, const Placement& placement, float keep,
                       float amount, float saturation) {
  TALVANE_ASSERT(model.a.rows == model.b.rows && model.a.columns == model.b.columns && model.a.rows > 0 &&
                     model.a.columns > 0,
                 "a fusion model's planes have one size");
  // The scales come from the placement's size, not the frame's, so a frame that is a part of a
  // larger picture reads its own part of the model. With 512 model columns, a placement 2048 wide
  // and x0 = 1024, pixel 0 reads model column 256.
  const float col = static_cast<float>(model.a.columns) / static_cast<float>(placement.width);
  const float row = static_cast<float>(model.a.rows) / static_cast<float>(placement.height);
  const auto xs = linear_taps(frame.width(), placement.x0, col, model.a.columns);
  const float sat = amount * (saturation - 1.0f) + 1.0f;
  HostFrame out = HostFrame::uninitialised(frame.width(), frame.height());
  for_rows(frame.height(), [&](std::size_t y) {
    const LinearTap ty = linear_tap(y + placement.y0, row, model.a.rows);
    const float* src = frame.row(y).data();
    float* dst = out.row(y).data();
    for (std::size_t x = 0; x < frame.width(); ++x) {
      const float* p = src + 3 * x;
      // Must stay the same measure as in fusion_reference, floor included, because a and b were
      // fitted against it.
      const float log_lum = std::log2(std::fmax(luminance(p[0], p[1], p[2]), LUMINANCE_FLOOR));
      const float a = bilinear(xs[x], ty, [&](std::size_t r, std::size_t c) { return model.a.at(r, c); });
      const float b = bilinear(xs[x], ty, [&](std::size_t r, std::size_t c) { return model.b.at(r, c); });
      const float gain = clamp_between(a * log_lum + b, -GAIN_LIMIT, GAIN_LIMIT);
      // Mixes the unchanged pixel with the fused one: keep 0.5, amount 0.5 and a gain of one stop
      // give 1.5. One factor for all three channels keeps their ratios.
      const float factor = keep + amount * std::exp2(gain);
      std::array<float, 3> v{p[0] * factor, p[1] * factor, p[2] * factor};
      if (sat != 1.0f) {
        const float lum = std::fmax(luminance(v[0], v[1], v[2]), LUMINANCE_FLOOR);
        for (float& c : v) {
          // Raises each channel's ratio to the luminance to the power sat, which spreads channels
          // apart above 1 and draws them together below. The sign is put back afterwards because
          // pow of a negative base with a fractional exponent is NaN. With lum 0.5 and sat 1.1, a
          // channel of 1.0 has ratio 2 and becomes about 1.07.
          const float t = c / lum;
          c = lum * std::copysign(std::pow(std::fabs(t), sat), t);
        }
      }
      dst[3 * x] = v[0];
      dst[3 * x + 1] = v[1];
      dst[3 * x + 2] = v[2];
    }
  });
  return out;
}

}  // namespace talvane::film_simulation
