/*
 * Models how developing layers inhibit each other: densities release inhibitor, a
 * donor-by-receiver matrix distributes it, it spreads sideways, and what arrives is subtracted
 * from the log exposure before a corrected curve is read. DirModel scales and bounds the matrix,
 * and dir_corrected_curves undoes the uniform part of the effect, so that the frame passes change
 * mainly local contrast. The frame work comes in three forms: diffuse_inhibitor on an interleaved
 * frame, release, spread and develop as separate calls on three planes, and develop_with_couplers
 * on two. In each of them the release has to read the log exposure before development overwrites
 * it.
 */
#include "film_simulation/film/couplers.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/core/avx2_rows.hpp"
#include "film_simulation/core/device.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

namespace {

using util::for_rows;

// Every pixel's three densities replaced by the three channels of their release.
void release_map(HostFrame& field, const DirModel& model) {
  for_rows(field.height(), [&](std::size_t y) {
    const auto row = field.row(y);
    for (std::size_t i = 0; i < row.size(); i += 3) {
      // Each output mixes all three densities, so the triple is read whole before any of it is
      // overwritten.
      const std::array<float, 3> r = dir_release(model, {row[i], row[i + 1], row[i + 2]});
      row[i] = r[0];
      row[i + 1] = r[1];
      row[i + 2] = r[2];
    }
  });
}

// Channel c of every pixel through Langmuir with knee[c] and reference[c].
void langmuir_in_place(HostFrame& field, const std::array<float, 3>& knee, const std::array<float, 3>& reference) {
  for_rows(field.height(), [&](std::size_t y) {
    const auto row = field.row(y);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = Langmuir::apply(row[i], knee[i % 3], reference[i % 3]);
  });
}

// b becomes a - b, value by value.
void subtract_from(const HostFrame& a, HostFrame& b) {
  // On entry b holds the inhibitor received; on return it holds the log exposure left to act,
  // ready for a read of the corrected curves.
  for_rows(a.height(), [&](std::size_t y) {
    const auto x = a.row(y);
    const auto s = b.row(y);
    for (std::size_t i = 0; i < x.size(); ++i) s[i] = x[i] - s[i];
  });
}

// Rows are donors and columns receivers, as dir_release indexes them: the 0.1448 here is what
// layer 0 gives layer 1, before DirModel scales the row.
constexpr Matrix3 kProvia100F{{{0.2786f, 0.1448f, 0.2003f}, {0.0516f, 0.1257f, 0.1250f}, {0.0518f, 0.3089f, 0.3480f}}};
constexpr Matrix3 kVelvia100{{{0.2398f, 0.0707f, 0.2367f}, {0.0119f, 0.0662f, 0.0380f}, {0.0111f, 0.1413f, 0.1440f}}};
constexpr Matrix3 kKodachrome64{{{0.2942f, 0.1699f, 0.2188f}, {0.0625f, 0.0841f, 0.0692f}, {0.1153f, 0.2359f, 0.2492f}}};
constexpr Matrix3 kReversal{{{0.2291f, 0.1449f, 0.1560f}, {0.0496f, 0.1029f, 0.0874f}, {0.0571f, 0.2462f, 0.2651f}}};
constexpr Matrix3 kCineTungsten{{{0.4601f, 0.4313f, 0.3157f}, {0.3145f, 0.4433f, 0.3890f}, {0.2423f, 0.2506f, 0.4414f}}};
constexpr Matrix3 kCineDaylight{{{0.5456f, 0.4263f, 0.2781f}, {0.2051f, 0.5434f, 0.5015f}, {0.2950f, 0.2449f, 0.3766f}}};
constexpr Matrix3 kStillNegative{{{0.5159f, 0.4032f, 0.2488f}, {0.2227f, 0.5934f, 0.4340f}, {0.1829f, 0.1799f, 0.2829f}}};

}  // namespace

CouplerMatrix CouplerMatrix::for_profile(const film_data::Profile& film) {
  // The named stocks are tested first, so their own matrices win over the general choice by type
  // and use.
  const std::string_view stock = film.info.stock;
  if (stock == "fujifilm_provia_100f") return {kProvia100F};
  if (stock == "fujifilm_velvia_100") return {kVelvia100};
  if (stock == "kodak_kodachrome_64") return {kKodachrome64};
  if (film.info.type == film_data::ProfileType::Positive) return {kReversal};
  if (film.info.use == film_data::ProfileUse::Cine) {
    const std::string_view light = film.info.reference_illuminant;
    // Only the first letter decides, and the emptiness test must come before front(). An empty
    // illuminant therefore gets the daylight matrix.
    const bool tungsten = !light.empty() && (light.front() == 'T' || light.front() == 't');
    return {tungsten ? kCineTungsten : kCineDaylight};
  }
  return {kStillNegative};
}

Matrix3 CouplerMatrix::scaled(float same_layer, float inter_layer) const {
  Matrix3 m;
  // The diagonal is a layer acting on itself. With same_layer 1 and inter_layer 0.5, an entry of
  // 0.2786 on the diagonal stays and one of 0.1448 beside it becomes 0.0724.
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) m[i][j] = matrix[i][j] * (i == j ? same_layer : inter_layer);
  return m;
}

namespace {

const auto& log() {
  static const auto logger = logging::logger("talvane::film_simulation::couplers");
  return logger;
}

// Whether channel j's shifted axis rises by at least 1 / kMaxSteepening of the stock
// axis's step between every two measured samples.
bool rises_enough(const ShiftedAxis& axis, std::size_t j) {
  const auto& x0 = axis.exposure[j];
  const auto& x = axis.stock[j];
  // The comparison is written negated so that a NaN step fails it. Were the bound 4, a stock step
  // of 0.1 would need a shifted step of at least 0.025. An axis of fewer than two samples passes.
  for (std::size_t k = 0; k + 1 < x0.size(); ++k)
    if (!(x0[k + 1] - x0[k] >= (x[k + 1] - x[k]) / DirModel::kMaxSteepening)) return false;
  return true;
}

// Says once per distinct model which receivers the steepening bound held back.
void report_bounded(const DirModel& model) {
  static std::mutex mutex;
  static std::set<std::vector<float>> reported;
  // The key is the twelve floats of the model after bounding: three maximum densities and nine
  // matrix entries. It is built before the lock is taken, and the lock then covers both the set
  // and the messages.
  std::vector<float> key(model.max_density.begin(), model.max_density.end());
  for (const auto& row : model.matrix) key.insert(key.end(), row.begin(), row.end());
  const std::lock_guard lock(mutex);
  if (!reported.insert(std::move(key)).second) return;
  constexpr std::array<std::string_view, 3> names{"red", "green", "blue"};
  for (std::size_t j = 0; j < 3; ++j)
    if (model.receiver_scale[j] < 1.0f)
      log()->info("DIR couplers: the {} layer receives {:.3f} of its inhibitor, so its corrected curve stays within "
                  "{:.0f}x the stock's slope",
                  names[j], model.receiver_scale[j], DirModel::kMaxSteepening);
}

}  // namespace

DirModel::DirModel(const Matrix3& m, const film_data::Array2D& density_curves, std::span<const float> log_exposure,
                   bool is_positive, const std::array<float, 3>& saturations, const std::array<float, 3>& ratios,
                   float amount)
    : positive(is_positive), max_density(film_simulation::max_density(density_curves)), matrix(m) {
  if (!positive) {
    for (std::size_t i = 0; i < 3; ++i) {
      // With maximum density 2 and saturation 0.5, u is 1, so knee and reference are both 1.
      // Langmuir then keeps density 1 at 1 and holds density 2 to 2 x 2 / 3 = 1.33: half the
      // maximum is the point left unchanged.
      const float u = saturations[i] * max_density[i];
      if (u > 0.0f) {  // zero, negative and NaN leave the release linear
        donor_knee[i] = 1.0f / u;
        donor_reference[i] = 0.5f * max_density[i];
      }
    }
  } else {
    for (std::size_t j = 0; j < 3; ++j) {
      float full = 0.0f;  // what receiver j gets when every donor releases all its silver, one unit each
      // The sum runs down column j of the matrix as passed in, before the ratios and the amount
      // are applied.
      for (std::size_t i = 0; i < 3; ++i) full += m[i][j];
      const float t = saturations[j] * full;
      if (t > 0.0f) {
        receiver_knee[j] = 1.0f / t;
        receiver_reference[j] = 0.5f * full;
      }
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // A layer without a maximum density to count in releases nothing.
    const float unit = max_density[i] > 0.0f && std::isfinite(max_density[i]) ? 1.0f / max_density[i] : 0.0f;
    // Dividing by the maximum density makes a full release count as one unit. With ratio 1, amount
    // 0.5 and maximum 2.5 the row is scaled by 0.5 x 0.4 = 0.2.
    const float factor = ratios[i] * amount * unit;
    for (std::size_t j = 0; j < 3; ++j) matrix[i][j] *= factor;
  }

  // The steepening bound: the largest share of each receiver's column (by bisection;
  // none of it always passes) whose shifted axis rises enough.
  const ShiftedAxis full = dir_shifted_axis(density_curves, log_exposure, *this);
  // Receiver j's shifted axis depends on column j alone, so the axes computed once in `full` stay
  // valid for the later receivers after an earlier column has been reduced. The knees and the
  // scaled matrix must be set by now, because dir_shifted_axis reads them from this object.
  for (std::size_t j = 0; j < 3; ++j) {
    if (rises_enough(full, j)) continue;
    // Each trial scales this copy; scaling the live column would compound the shares.
    const Matrix3 unbounded = matrix;
    // lo is a share that passes and hi one that fails: the full share has just failed. After 32
    // halvings the two are as close as floats of this size allow.
    float lo = 0.0f, hi = 1.0f;
    for (int step = 0; step < 32; ++step) {
      const float mid = 0.5f * (lo + hi);
      for (std::size_t i = 0; i < 3; ++i) matrix[i][j] = unbounded[i][j] * mid;
      (rises_enough(dir_shifted_axis(density_curves, log_exposure, *this), j) ? lo : hi) = mid;
    }
    // The last trial may have been a failing one, so the column is set again from the largest
    // share that passed.
    for (std::size_t i = 0; i < 3; ++i) matrix[i][j] = unbounded[i][j] * lo;
    receiver_scale[j] = lo;
  }
  if (receiver_scale != std::array<float, 3>{1.0f, 1.0f, 1.0f}) report_bounded(*this);
}

// A positive's donors release the silver left undeveloped: maximum 3 and density 1 give 2. A
// negative's release follows the density itself, through the donor's saturation. A positive's
// receiver saturation is not applied here, because it acts on what arrives after the spread;
// callers apply it afterwards.
std::array<float, 3> dir_release(const DirModel& model, const std::array<float, 3>& density) {
  std::array<float, 3> released;
  for (std::size_t i = 0; i < 3; ++i)
    released[i] = model.positive ? model.max_density[i] - density[i]
                                 : Langmuir::apply(density[i], model.donor_knee[i], model.donor_reference[i]);
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) out[j] += released[i] * model.matrix[i][j];
  return out;
}

// Expresses the two kinds of release by constants instead of a branch. For a positive with maximum
// 3, offset 3 and sign -1 turn density 1 into 3 - 1 = 2, as dir_release does. Receiver saturation
// is flagged for positives only, the one case in which the constructor derives receiver knees.
DirConstants dir_constants(const DirModel& m) {
  DirConstants k;
  if (m.positive) k.silver_offset = m.max_density;
  k.silver_sign = m.positive ? -1.0f : 1.0f;
  k.donor_knee = m.donor_knee;
  k.donor_reference = m.donor_reference;
  k.receiver_knee = m.receiver_knee;
  k.receiver_reference = m.receiver_reference;
  k.matrix = m.matrix;
  k.receives = m.positive;
  return k;
}

ShiftedAxis dir_shifted_axis(const film_data::Array2D& density_curves, std::span<const float> log_exposure,
                             const DirModel& model) {
  TALVANE_ASSERT(density_curves.cols == 3, "Density curves must have 3 CMY channels");
  TALVANE_ASSERT(density_curves.rows == log_exposure.size(), "Log exposure and density curves must have same length");
  const std::size_t n = log_exposure.size();
  // An unmeasured (NaN) sample releases what the first density pass develops there, the
  // curve read across the gap: without it the NaN would spread through the matrix to
  // every layer's shifted axis and leave segments that no exposure can reach.
  const std::vector<Sampled> measured = sampled_curves(log_exposure, density_curves, 0, 3);
  ShiftedAxis out;
  // If a layer receives 0.3 at log exposure 1.0, its stock density is filed under 0.7. A uniform
  // area exposed at 1.0 later reads the corrected curve at 1.0 - 0.3 = 0.7 and gets that same
  // density back, so even areas keep the stock's curve.
  for (std::size_t m = 0; m < n; ++m) {
    std::array<float, 3> d;
    for (std::size_t c = 0; c < 3; ++c) {
      d[c] = density_curves(m, c);
      if (std::isnan(d[c])) d[c] = measured[c].at(log_exposure[m]);
    }
    const std::array<float, 3> inhibitor = dir_release(model, d);
    for (std::size_t j = 0; j < 3; ++j) {
      // The filled-in value serves only as a donor. A receiver's own unmeasured samples are
      // dropped, so the three channels' lists can differ in length.
      if (std::isnan(density_curves(m, j))) continue;
      const float received =
          model.positive ? Langmuir::apply(inhibitor[j], model.receiver_knee[j], model.receiver_reference[j])
                         : inhibitor[j];
      out.exposure[j].push_back(log_exposure[m] - received);
      out.stock[j].push_back(log_exposure[m]);
      out.density[j].push_back(density_curves(m, j));
    }
  }
  return out;
}

film_data::Array2D dir_corrected_curves(const film_data::Array2D& density_curves, std::span<const float> log_exposure,
                                        const DirModel& model) {
  const ShiftedAxis shifted = dir_shifted_axis(density_curves, log_exposure, model);
  const std::size_t n = log_exposure.size();
  film_data::Array2D out{n, 3, std::vector<float>(n * 3)};
  // Reading the shifted axis at the stock's log exposures puts the result back on the original
  // grid. The steepening bound keeps a shifted axis ascending where the stock's axis ascends,
  // which invert_curve_read relies on.
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t l = 0; l < n; ++l)
      out.values[l * 3 + j] = invert_curve_read(shifted.exposure[j], shifted.density[j], log_exposure[l]);
  return out;
}

// Reads a piecewise linear curve whose xs must ascend; outside them the end values hold. Between
// 0.7 and 0.9 with values 1.0 and 1.4, q = 0.8 gives 1.2. Repeated xs do not divide by zero: the
// first segment that reaches q is taken, and its left end lies below q.
float invert_curve_read(std::span<const float> xs, std::span<const float> ys, float q) {
  TALVANE_ASSERT(xs.size() == ys.size(), "an inverted read takes an axis and values of one length");
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1) return ys[0];
  if (q <= xs[0]) return ys[0];
  if (q >= xs[n - 1]) return ys[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (xs[i] <= q && q <= xs[i + 1]) return ys[i] + (ys[i + 1] - ys[i]) * ((q - xs[i]) / (xs[i + 1] - xs[i]));
  // A NaN q fails every comparison above and ends here with the last value.
  return ys[n - 1];
}

std::vector<GaussianTerm> inhibitor_terms(const InhibitorDiffusion& d) {
  std::vector<GaussianTerm> terms;
  // An empty list means no spreading at all, and callers test for it. The negated comparison sends
  // a NaN core the same way.
  if (d.shape == TailShape::None || !(d.core > 0.0f)) return terms;
  // fmax prefers a number to NaN, so a zero, negative or NaN sigma becomes 0.000001.
  const auto add = [&](float weight, float sigma) {
    if (weight != 0.0f) terms.push_back({weight, std::fmax(sigma, 0.000001f)});
  };
  // The core keeps what the tail does not take. Tail weight 0.3 and tail 10 with the fast pairs
  // give weights 0.7, 0.18705 and 0.11295, which add up to 1, the last two at sigmas 9.401 and
  // 25.177.
  add(1.0f - d.tail_weight, d.core);
  const auto tail = [&](std::span<const TailPair> pairs) {
    for (const TailPair& p : pairs) add(d.tail_weight * p.weight, d.tail * p.sigma_multiplier);
  };
  if (d.shape == TailShape::Fast)
    tail(TAIL_TERMS_FAST);
  else
    tail(TAIL_TERMS_FULL);
  return terms;
}

HostFrame diffuse_inhibitor(const HostFrame& log_exposure, const HostFrame& first_pass_density, const DirModel& model,
                            const InhibitorDiffusion& diffusion, ScratchPlanes& planes) {
  // The other overloads consume the densities, so a caller that keeps its frame pays for a copy
  // here.
  return diffuse_inhibitor(log_exposure, first_pass_density.clone(), model, diffusion, planes);
}

HostFrame diffuse_inhibitor(const HostFrame& log_exposure, HostFrame&& first_pass_density, const DirModel& model,
                            const InhibitorDiffusion& diffusion, ScratchPlanes& planes) {
  return diffuse_inhibitor(log_exposure, std::move(first_pass_density), model, diffusion, planes.fast, planes.pool());
}

HostFrame diffuse_inhibitor(const HostFrame& log_exposure, HostFrame&& first_pass_density, const DirModel& model,
                            const InhibitorDiffusion& diffusion, bool fast, BufferPool& pool) {
  TALVANE_ASSERT(log_exposure.width() == first_pass_density.width() &&
                     log_exposure.height() == first_pass_density.height(),
                 "the log exposure and the first-pass densities have one shape");
  // One buffer carries every stage: densities, release, spread inhibitor, what is received, and
  // finally the log exposure less that. The receiver saturation is not linear, so applying it
  // before the spread would give other values.
  HostFrame released = std::move(first_pass_density);
  release_map(released, model);
  spread_inhibitor(released, diffusion, fast, pool);
  if (model.positive) langmuir_in_place(released, model.receiver_knee, model.receiver_reference);
  subtract_from(log_exposure, released);
  return released;
}

namespace {

#if defined(__x86_64__)
using namespace avx2;

// dir_release of eight pixels at a time, lane by lane its operations in its order.
// Returns how many values it replaced.
TALVANE_AVX2 std::size_t release_row_avx2(const DirModel& model, std::span<float> row) {
  // 24 values are eight pixels of three channels. A row of 10 pixels has 30 values, so 24 are done
  // here and the caller finishes the other 6 from the returned index.
  const std::size_t whole = row.size() / 24 * 24;
  const __m256 one = _mm256_set1_ps(1.0f);
  for (std::size_t i = 0; i < whole; i += 24) {
    const Channels d = deinterleave_avx2(row.data() + i);
    __m256 released[3];
    for (std::size_t c = 0; c < 3; ++c) {
      if (model.positive) {
        released[c] = _mm256_sub_ps(_mm256_set1_ps(model.max_density[c]), d.v[c]);
      } else {
        // The same curve as Langmuir::apply, d(1 + ar) / (1 + ad); a knee of 0 reduces it to d.
        const __m256 a = _mm256_set1_ps(model.donor_knee[c]), r = _mm256_set1_ps(model.donor_reference[c]);
        released[c] = _mm256_div_ps(_mm256_mul_ps(d.v[c], _mm256_add_ps(one, _mm256_mul_ps(a, r))),
                                    _mm256_add_ps(one, _mm256_mul_ps(a, d.v[c])));
      }
    }
    Channels out;
    for (std::size_t j = 0; j < 3; ++j) {
      __m256 sum = _mm256_setzero_ps();
      for (std::size_t c = 0; c < 3; ++c)
        sum = _mm256_add_ps(sum, _mm256_mul_ps(released[c], _mm256_set1_ps(model.matrix[c][j])));
      out.v[j] = sum;
    }
    interleave_avx2(out, row.data() + i);
  }
  return whole;
}
#endif

}  // namespace

namespace {

// One row of log exposure released through the first-pass `curves` into `out`, interleaved.
void release_row(std::span<const float> log_exposure, std::span<float> out, const DensityCurves& curves,
                 const DirModel& model) {
#if defined(__x86_64__)
  // The processor is asked once, on the first row; later rows reuse the answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  curves.read_row(log_exposure, out);
  // Stays 0 when the vector path does not run, and the scalar loop then covers the whole row.
  std::size_t first = 0;
#if defined(__x86_64__)
  if (avx2) first = release_row_avx2(model, out);
#endif
  for (std::size_t i = first; i < out.size(); i += 3) {
    const std::array<float, 3> r = dir_release(model, {out[i], out[i + 1], out[i + 2]});
    out[i] = r[0];
    out[i + 1] = r[1];
    out[i + 2] = r[2];
  }
}

// Channel c of an interleaved row into row y of `plane`.
void lay_out(std::span<const float> interleaved, std::size_t c, Plane& plane, std::size_t y) {
  float* line = plane.values.data() + y * plane.width;
  for (std::size_t x = 0; x < plane.width; ++x) line[x] = interleaved[x * 3 + c];
}

// The channels of a row of the log exposure that have a row of spread inhibitor in
// `field` (the others are left as they are) become the read of `corrected` at themselves
// less what they received.
void develop_row(std::span<float> row, const std::array<const float*, 3>& field, const DensityCurves& corrected,
                 const DirModel& model) {
  const auto received = [&](std::size_t c, float inhibitor) {
    return model.positive ? Langmuir::apply(inhibitor, model.receiver_knee[c], model.receiver_reference[c])
                          : inhibitor;
  };
  // What a negative's layer receives is its inhibitor as it stands.
  if (!model.positive) {
    // Null entries of `field` are passed on as they are; read_less takes care of the channels to
    // skip.
    corrected.read_less(row, field);
    return;
  }
  const std::size_t w = row.size() / 3;
  if (field[0] && field[1] && field[2]) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float* inhibitor = field[c];
      // With all three fields at hand the row itself can hold the shifted log exposure, and one
      // read turns it into densities in place.
      for (std::size_t x = 0; x < w; ++x) row[x * 3 + c] = row[x * 3 + c] - received(c, inhibitor[x]);
    }
    corrected.read_row(row, row);
    return;
  }
  // Channel by channel, through a line of its own.
  thread_local std::vector<float> line;
  for (std::size_t c = 0; c < 3; ++c) {
    // A channel without a field must stay untouched: it may still hold log exposure for a later
    // pass, or densities already developed by an earlier one.
    if (!field[c]) continue;
    const float* inhibitor = field[c];
    line.resize(w);
    for (std::size_t x = 0; x < w; ++x) line[x] = row[x * 3 + c] - received(c, inhibitor[x]);
    corrected.read_channel(c, line, line);
    for (std::size_t x = 0; x < w; ++x) row[x * 3 + c] = line[x];
  }
}

const float* plane_row(const Plane& plane, std::size_t y) { return plane.values.data() + y * plane.width; }

// body(y0, y1) over tasks of `task_rows` rows (the last one shorter) on the thread pool,
// each task in runs of at most 32 rows, in order.
template <class Body>
void in_row_runs(std::size_t height, std::size_t task_rows, const Body& body) {
  constexpr std::size_t kRun = 32;
  // Rounded up so that a short last task is kept. Height 100 with tasks of 64 rows gives two
  // tasks, with runs 0–32 and 32–64 in the first, 64–96 and 96–100 in the second.
  const std::size_t tasks = (height + task_rows - 1) / task_rows;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tasks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t t = r.begin(); t != r.end(); ++t)
      for (std::size_t y = t * task_rows; y < std::min(height, (t + 1) * task_rows); y += kRun)
        body(y, std::min({height, (t + 1) * task_rows, y + kRun}));
  });
}

void check_planes(const HostFrame& log_exposure, std::span<const Plane> planes) {
  // The value count is checked as well because rows are reached by pointer at y x width.
  for (const Plane& p : planes)
    TALVANE_ASSERT(p.width == log_exposure.width() && p.height == log_exposure.height() &&
                       p.values.size() == p.width * p.height,
                   "the log exposure and the inhibitor's planes have one shape");
}

void spread_plane(Plane& plane, std::span<const GaussianTerm> terms, bool fast, BufferPool& pool) {
  // No terms means the plane keeps its release unspread, so it must not go through a mixture of
  // nothing.
  if (!terms.empty()) blur_mixture_in_place(plane, terms, fast, pool);
}

}  // namespace

void release_from_log_exposure(HostFrame& log_exposure, FramePlanes& released, const DensityCurves& curves,
                               const DirModel& model, const HostFrame* exposure) {
  if (exposure != nullptr)
    TALVANE_ASSERT(exposure->width() == log_exposure.width() && exposure->height() == log_exposure.height(),
                   "the exposure and its log have one shape");
  check_planes(log_exposure, released);
  for_rows(log_exposure.height(), [&](std::size_t y) {
    // The row is released interleaved, then laid out into the planes.
    thread_local std::vector<float> row;
    row.resize(log_exposure.width() * 3);
    // With an exposure given, the log row is filled just before it is read; without one it must
    // already be filled. The release goes to a separate row, so the log exposure survives for
    // develop_inhibited.
    if (exposure != nullptr) log_exposure_row(exposure->row(y), log_exposure.row(y));
    release_row(log_exposure.row(y), row, curves, model);
    for (std::size_t c = 0; c < 3; ++c) lay_out(row, c, released[c], y);
  });
}

void spread_inhibitor(HostFrame& released, const InhibitorDiffusion& diffusion, bool fast, BufferPool& pool) {
  const std::vector<GaussianTerm> terms = inhibitor_terms(diffusion);
  if (terms.empty()) return;
  // The channels are blurred one after another, each directly in the interleaved frame.
  for (std::size_t c = 0; c < 3; ++c) blur_mixture_in_place(PlaneTarget::channel(released, c), terms, fast, pool);
}

void spread_inhibitor(FramePlanes& released, const InhibitorDiffusion& diffusion, bool fast, BufferPool& pool) {
  const std::vector<GaussianTerm> terms = inhibitor_terms(diffusion);
  for (Plane& p : released) spread_plane(p, terms, fast, pool);
}

// Turns the log exposure into densities in place, so the release must have been taken from it
// beforehand. `field` holds the inhibitor after the spread and before any receiver saturation,
// which develop_row applies.
void develop_inhibited(HostFrame& log_exposure, const FramePlanes& field, const DensityCurves& corrected,
                       const DirModel& model) {
  check_planes(log_exposure, field);
  for_rows(log_exposure.height(), [&](std::size_t y) {
    develop_row(log_exposure.row(y), {plane_row(field[0], y), plane_row(field[1], y), plane_row(field[2], y)}, corrected,
                model);
  });
}

// Does the work of release, spread and develop with two planes instead of three, at the price of
// reading the first-pass curves twice. On return log_exposure holds the densities, and the two
// planes are left with working values.
void develop_with_couplers(HostFrame& log_exposure, std::array<Plane, 2>& planes, const DensityCurves& curves,
                           const DensityCurves& corrected, const DirModel& model, const InhibitorDiffusion& diffusion,
                           bool fast, BufferPool& pool, const HostFrame* exposure) {
  if (exposure != nullptr)
    TALVANE_ASSERT(exposure->width() == log_exposure.width() && exposure->height() == log_exposure.height(),
                   "the exposure and its log have one shape");
  check_planes(log_exposure, planes);
  const std::vector<GaussianTerm> terms = inhibitor_terms(diffusion);
  const std::size_t w = log_exposure.width();
  Plane& first = planes[0];
  Plane& second = planes[1];
  const std::size_t h = log_exposure.height();
  // The first two channels' releases, each run of rows handed to the spread as it is laid out.
  SpreadSource first_source(first, terms, fast), second_source(second, terms, fast);
  // Tasks must start at multiples of both sources' task sizes, hence the least common multiple:
  // sizes 32 and 48 would give 96.
  in_row_runs(h, std::lcm(first_source.task_rows(), second_source.task_rows()), [&](std::size_t y0, std::size_t y1) {
    thread_local std::vector<float> row;
    row.resize(w * 3);
    for (std::size_t y = y0; y < y1; ++y) {
      // Filled in this pass only; the second pass reads the log exposure left here.
      if (exposure != nullptr) log_exposure_row(exposure->row(y), log_exposure.row(y));
      release_row(log_exposure.row(y), row, curves, model);
      lay_out(row, 0, first, y);
      lay_out(row, 1, second, y);
    }
    // Reported only once the whole run is in both planes, because a source may start its blur on
    // these rows at once.
    first_source.rows_written(y0, y1 - y0);
    second_source.rows_written(y0, y1 - y0);
  });
  // The third channel's release is formed again from the log exposure row by row, and
  // takes the first plane's row once the first two channels have developed from it. The
  // spread fields are read row by row as they are formed.
  std::optional<SpreadSource> third_source;
  {
    // Both spreads are confined to this block. They end before the first plane is spread again for
    // the third channel, since until then they still refer to that plane.
    const SpreadRows spread_first(std::move(first_source), pool), spread_second(std::move(second_source), pool);
    // Tied to the first plane while spread_first still reads it, which works because a row is
    // replaced only after it has been read. The optional lets the source be made here and outlive
    // the block.
    third_source.emplace(first, terms, fast);
    in_row_runs(h, third_source->task_rows(), [&](std::size_t y0, std::size_t y1) {
      // Each run has its own readers, as a returned row is valid only until that reader's next
      // call.
      SpreadRows::Reader first_rows(spread_first), second_rows(spread_second);
      thread_local std::vector<float> row;
      row.resize(w * 3);
      for (std::size_t y = y0; y < y1; ++y) {
        // The release needs all three channels as log exposure, so it must precede develop_row,
        // which replaces the first two with densities. lay_out comes last because it overwrites
        // the row of the first plane that first_rows has just served.
        release_row(log_exposure.row(y), row, curves, model);
        develop_row(log_exposure.row(y), {first_rows.row(y), second_rows.row(y), nullptr}, corrected, model);
        lay_out(row, 2, first, y);
      }
      third_source->rows_written(y0, y1 - y0);
    });
  }
  const SpreadRows spread_third(std::move(*third_source), pool);
  // Nothing is written to the planes any more, so the tasks need no alignment. Channel 2 still
  // holds log exposure here, and the null fields leave the two finished channels alone.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, h), [&](const tbb::blocked_range<std::size_t>& rows) {
    SpreadRows::Reader third_rows(spread_third);
    for (std::size_t y = rows.begin(); y != rows.end(); ++y)
      develop_row(log_exposure.row(y), {nullptr, nullptr, third_rows.row(y)}, corrected, model);
  });
}

}  // namespace talvane::film_simulation
