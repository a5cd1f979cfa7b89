/*
 * Evaluates selective and colorize bands at single colours and tabulates their sums on an OkLab
 * grid, so that a pixel costs one interpolated read however many bands there are. A band's value
 * is its qualifier weight times a ramp value. fill_band_field visits the nodes given by
 * band_field_point and lets a callback accumulate each band; read_band_field inverts that mapping,
 * so the two must agree on range, step and cell order. Parallel tasks need no lock, as each writes
 * its own slice or rows.
 */
#include "film_simulation/stages/bands.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/core/fingerprint.hpp"
#include "gamut/edit_space_constants.h"

namespace talvane::film_simulation {

using spectral::Vec3;
using stages::Ramp;

namespace {

constexpr float RADIANS = 0.017453292f;  // per degree, in single precision
constexpr float LAST_CELL = static_cast<float>(EDIT_FIELD_CELLS - 1);
// 64 nodes have 63 gaps, hence the division by LAST_CELL: the first and last nodes sit on the ends
// of the range.
constexpr float AB_STEP = EDIT_FIELD_AB_SPAN / LAST_CELL;
constexpr float L_STEP = EDIT_FIELD_L_SPAN / LAST_CELL;
constexpr std::size_t SLICE = stages::SEL_AB * stages::SEL_AB;
constexpr std::size_t CELLS = SLICE * stages::SEL_L;

float clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// The stretch of an axis that the folding test samples.
struct AxisSpan {
  float lo, hi;
};

// The qualifier's window on an axis when it is there and enabled, else null.
const AxisWindow* enabled_window(const Qualifier& q, Axis axis) {
  const AxisWindow* w = nullptr;
  switch (axis) {
    case Axis::Lightness: w = &q.lightness; break;
    case Axis::Chroma: w = &q.chroma; break;
    case Axis::Hue: w = q.hue ? &*q.hue : nullptr; break;
  }
  return w && w->enabled ? w : nullptr;
}

// Where the folding test holds an axis it does not sample: the middle of its enabled
// window, else L 0.5, C 0.185, h 180.
float held_value(const Qualifier& q, Axis axis) {
  if (const AxisWindow* w = enabled_window(q, axis)) return (w->handles[0] + w->handles[3]) / 2.0f;
  switch (axis) {
    case Axis::Lightness: return 0.5f;
    case Axis::Chroma: return 0.185f;
    case Axis::Hue: return 180.0f;
  }
  return 0.0f;
}

// A grid coordinate: clamped to the grid, its lower cell, upper cell and fraction.
struct GridTap {
  std::size_t lo, hi;
  float t;
};

// Needs a finite f: NaN passes both clamp comparisons, and converting it to an integer is
// undefined. 62.25 gives cells 62 and 63 with fraction 0.25; 63 or more gives 63 twice with
// fraction 0, so the upper index stays inside the grid.
GridTap grid_tap(float f) {
  f = f < 0.0f ? 0.0f : (f > LAST_CELL ? LAST_CELL : f);
  const auto i = static_cast<std::size_t>(f);
  return {i, std::min<std::size_t>(i + 1, EDIT_FIELD_CELLS - 1), f - static_cast<float>(i)};
}

}  // namespace

// Holds v0 before d0 and v1 beyond d1, with a smoothstep between. Descending anchors work too: d0
// = 1, d1 = 0 and p = 0.25 give t = -0.75 / -1 = 0.75.
float Ramp::at(float lightness, float chroma, float hue) const {
  float p = lightness;
  if (driver == Axis::Chroma) p = chroma;
  if (driver == Axis::Hue) p = hue_next_to(hue, (d0 + d1) / 2.0f);
  // Anchors this close would divide by almost zero, so the ramp becomes the constant v0.
  if (std::fabs(d1 - d0) < 1e-6f) return v0;
  const float t = clamp01((p - d0) / (d1 - d0));
  return v0 + (v1 - v0) * smoothstep(t);
}

Vec3 selective_band_adjustment(const stages::SelectiveBand& band, float l, float c, float h) {
  const float w = band.qualifier.weight(l, c, h);
  // Negated so that a NaN weight also yields zero.
  if (!(w > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {w * band.hue.at(l, c, h), w * band.chroma.at(l, c, h), w * band.lightness.at(l, c, h)};
}

std::array<float, 2> colorize_band_vector(const stages::ColorizeBand& band, float l, float a, float b) {
  const float c = std::sqrt(a * a + b * b);
  const float h = hue_degrees(a, b);
  const float w = band.qualifier.weight(l, c, h);
  if (!(w > 0.0f)) return {0.0f, 0.0f};
  // With weight 1, amount 0.05 and target 250 degrees the vector is about (-0.017, -0.047).
  const float m = w * band.amount.at(l, c, h);
  const float theta = band.target_hue_deg * RADIANS;
  return {m * std::cos(theta), m * std::sin(theta)};
}

bool selective_band_folds(const stages::SelectiveBand& band, Axis axis) {
  if (axis == Axis::Chroma) return false;
  const Ramp& ramp = axis == Axis::Hue ? band.hue : band.lightness;
  if (ramp.driver != axis) return false;

  const Qualifier& q = band.qualifier;
  AxisSpan span = axis == Axis::Hue ? AxisSpan{0.0f, 360.0f} : AxisSpan{0.0f, 1.0f};
  if (const AxisWindow* w = enabled_window(q, axis)) {
    // Without a plateau between the inner handles there is no stretch to sample.
    if (w->handles[1] >= w->handles[2]) return false;
    span = {w->handles[1], w->handles[2]};
  }
  float colour[3] = {held_value(q, Axis::Lightness), held_value(q, Axis::Chroma), held_value(q, Axis::Hue)};
  // Relies on the Axis values being 0, 1, 2 in the order lightness, chroma, hue.
  float* sampled = &colour[static_cast<int>(axis)];

  float previous = 0.0f;
  for (int k = 0; k <= 64; ++k) {
    const float s = span.lo + static_cast<float>(k) * (span.hi - span.lo) / 64.0f;
    *sampled = s;
    const float w = q.weight(colour[0], colour[1], colour[2]);
    // The axis folds where the adjustment falls faster than s rises. Over 360 degrees s advances
    // 5.625 per sample, so a rotation dropping by 6 between two samples moves the result back by
    // 0.375.
    const float moved = s + w * ramp.at(colour[0], colour[1], colour[2]);
    if (k > 0 && moved < previous) return true;
    previous = moved;
  }
  return false;
}

void selective_bands_hash(std::span<const stages::SelectiveBand> bands, SipHasher13& hasher) {
  FingerprintWriter w(hasher);
  w.write_u64(bands.size());
  for (const auto& band : bands) w.write(band);
}

void colorize_bands_hash(std::span<const stages::ColorizeBand> bands, SipHasher13& hasher) {
  FingerprintWriter w(hasher);
  w.write_u64(bands.size());
  for (const auto& band : bands) w.write(band);
}

Vec3 band_field_point(std::size_t ia, std::size_t ib, std::size_t il) {
  return {static_cast<float>(il) * L_STEP + stages::SEL_L_MIN, static_cast<float>(ia) * AB_STEP + stages::SEL_AB_MIN,
          static_cast<float>(ib) * AB_STEP + stages::SEL_AB_MIN};
}

std::optional<std::vector<float>> fill_band_field(std::size_t channels, std::size_t bands,
                                                  const std::function<Vec3(const Vec3& lab)>& point,
                                                  const BandFieldAdd& add, const std::atomic<bool>* cancel) {
  std::vector<float> cells(CELLS * channels, 0.0f);
  std::atomic<bool> stopped{false};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, stages::SEL_L, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    // One slice of converted points per task, so that `point` is not run again for each band.
    std::vector<Vec3> points(SLICE);
    for (std::size_t il = r.begin(); il != r.end(); ++il) {
      // `a` varies fastest: d = 130 is ia 2, ib 2. The offset below and the one in read_band_field
      // depend on this order.
      for (std::size_t d = 0; d < SLICE; ++d)
        points[d] = point(band_field_point(d % stages::SEL_AB, d / stages::SEL_AB, il));
      for (std::size_t band = 0; band < bands; ++band) {
        if (cancel && cancel->load()) {
          stopped = true;
          return;
        }
        for (std::size_t d = 0; d < SLICE; ++d)
          add(band, points[d], std::span<float>(cells).subspan((il * SLICE + d) * channels, channels));
      }
    }
  });
  // Some slices may be incomplete after a stop, so the whole buffer is dropped.
  if (stopped) return std::nullopt;
  return cells;
}

template <std::size_t N>
std::array<float, N> read_band_field(std::span<const float> cells, const Vec3& lab) {
  // Inverse of band_field_point: a = 0 gives 0.36 / 0.67 x 63, about 33.85, which blends cells 33
  // and 34 with weights 0.15 and 0.85.
  const float fa = (lab[1] + EDIT_FIELD_AB_OFFSET) / EDIT_FIELD_AB_SPAN * LAST_CELL;
  const float fb = (lab[2] + EDIT_FIELD_AB_OFFSET) / EDIT_FIELD_AB_SPAN * LAST_CELL;
  const float fl = (lab[0] + EDIT_FIELD_L_OFFSET) / EDIT_FIELD_L_SPAN * LAST_CELL;
  std::array<float, N> out{};
  // Must come before grid_tap, whose clamp lets NaN through.
  if (!std::isfinite(fa) || !std::isfinite(fb) || !std::isfinite(fl)) return out;
  const GridTap ta = grid_tap(fa), tb = grid_tap(fb), tl = grid_tap(fl);
  for (int cl = 0; cl < 2; ++cl) {
    const std::size_t il = cl ? tl.hi : tl.lo;
    const float wl = cl ? tl.t : 1.0f - tl.t;
    for (int cb = 0; cb < 2; ++cb) {
      const std::size_t ib = cb ? tb.hi : tb.lo;
      const float wb = cb ? tb.t : 1.0f - tb.t;
      for (int ca = 0; ca < 2; ++ca) {
        const std::size_t ia = ca ? ta.hi : ta.lo;
        const float w = (ca ? ta.t : 1.0f - ta.t) * wb * wl;
        const float* v = &cells[((il * stages::SEL_AB + ib) * stages::SEL_AB + ia) * N];
        for (std::size_t c = 0; c < N; ++c) out[c] += w * v[c];
      }
    }
  }
  return out;
}

// The template body lives here, so a field with another number of channels needs its own
// instantiation, here and in the header.
template std::array<float, 2> read_band_field<2>(std::span<const float>, const Vec3&);
template std::array<float, 3> read_band_field<3>(std::span<const float>, const Vec3&);

HostFrame map_rows(const HostFrame& input, const std::function<void(std::span<float> row)>& per_row) {
  // Rows are edited in the copy, leaving `input` untouched. `per_row` runs on several threads at
  // once, so any state it shares must allow that.
  HostFrame out = input.clone();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, out.height()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) per_row(out.row(y));
  });
  return out;
}

}  // namespace talvane::film_simulation
