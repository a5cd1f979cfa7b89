/*
 * Fits a 32-parameter model of a negative's dye spectra to its measured densities.
 * reconstruct_dye_density copies the donor dyes and forms the targets, then runs a damped
 * Gauss-Newton loop in which residuals calls dmid_dmin_model and sets its output against those
 * targets and the densitometer crosstalk. A step from solve_with_partial_pivoting is kept only
 * when it lowers the cost, and the record's dye columns are written once, after the loop. NaN
 * marks an unmeasured density and counts as a zero residual.
 */
#include "profile_generator/dye_density.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "profile_generator/console_text.hpp"
#include "profile_generator/csv_loader.hpp"
#include "profile_generator/linear_solve.hpp"
#include "profile_generator/processing.hpp"

namespace talvane::profile_generator {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::size_t N = DYE_MODEL_PARAMETERS;

// Parameter layout: 0-2 dye amplitudes a_c, 3-5 stretches w_c, 6-8 shifts h_c (nm),
// 9-13 coupler band amplitudes A1-A5, 14-18 their widths (nm), 19-23 their centres (nm),
// 24-26 unconsumed-coupler factors k_c, 27-29 fog fractions f_c, 30 scatter q, 31
// neutral offset o. Bands 1 and 2 belong to the cyan layer, 3 and 4 to magenta, 5 to
// yellow.
constexpr DyeModelParameters START{1.0,   1.0,   1.0,   1.0,   1.0,   1.0,   0.0,   0.0,  0.0,  0.1,  0.1,
                                   0.1,   0.03,  0.1,   20.0,  20.0,  20.0,  40.0,  20.0, 435.0, 560.0, 475.0,
                                   700.0, 510.0, 2.3,   2.3,   2.3,   0.07,  0.07,  0.07, 0.65, 0.05};
// The bounds also keep the model computable: dmid_dmin_model divides by a_c and w_c, which stay at
// or above 0.5 and 0.9, and gaussian divides by widths of at least 10 nm.
constexpr DyeModelParameters LOWER{0.5,   0.5,   0.5,   0.9,   0.9,   0.9,  -30.0, -30.0, -30.0, 0.05, 0.05,
                                   0.05,  0.0,   0.05,  10.0,  10.0,  10.0, 10.0,  10.0,  420.0, 540.0, 455.0,
                                   650.0, 495.0, 2.0,   2.0,   2.0,   0.05, 0.05,  0.05,  0.62,  0.0};
constexpr DyeModelParameters UPPER{1.5,   1.5,   1.5,   1.1,   1.1,   1.1,  30.0, 30.0, 30.0, 0.5,  0.5,
                                   0.5,   0.5,   0.5,   40.0,  40.0,  40.0, 50.0, 40.0, 450.0, 600.0, 490.0,
                                   720.0, 535.0, 5.0,   5.0,   5.0,   0.1,  0.1,  0.1,  1.0,   0.15};

double gaussian(double lambda, double centre, double width) {
  const double d = lambda - centre;
  return std::exp(-(d * d) / (2.0 * width * width));
}

// What the residuals compare against.
struct FitData {
  std::span<const double> wavelengths;
  const Table& donor;
  const Table& densitometer;
  std::vector<double> target;  // mid - min
  std::vector<double> base;    // min
};

// Returns n mid-minus-min differences, n base differences and six crosstalk terms. An unusable
// entry becomes 0 instead of being dropped, so the length stays 2n + 6 and two such vectors can be
// subtracted entry by entry for the Jacobian.
std::vector<double> residuals(const DyeModelParameters& x, const FitData& data) {
  const DyeModel model = dmid_dmin_model(x, data.wavelengths, data.donor);
  const std::size_t n = data.wavelengths.size();
  std::vector<double> r(2 * n + 6);
  for (std::size_t i = 0; i < n; ++i) {
    const double sum = model.dyes(i, 0) + model.dyes(i, 1) + model.dyes(i, 2);
    r[i] = (std::isnan(data.target[i]) || std::isnan(sum)) ? 0.0 : data.target[i] - sum;
    const double base = (data.base[i] - model.base_density[i]) * 1.0;
    r[n + i] = std::isnan(base) ? 0.0 : base;
  }
  const Matrix3 m = densitometer_crosstalk(data.densitometer, model.dyes);
  // The off-diagonal entries have a target of 0. Their factor of 2 counts four times in the
  // squared cost: an entry of 0.05 becomes 0.1 and adds 0.01.
  const double unwanted[] = {m[0][1], m[0][2], m[1][0], m[1][2], m[2][0], m[2][1]};
  for (std::size_t k = 0; k < 6; ++k) r[2 * n + k] = 2.0 * unwanted[k];
  return r;
}

double cost_of(const std::vector<double>& r) {
  double cost = 0.0;
  for (double v : r) cost += v * v;
  return cost;
}

}  // namespace

DyeModelParameters dye_model_start() { return START; }

std::vector<double> interp_catmull_rom(std::span<const double> grid, std::span<const double> x,
                                       std::span<const double> y) {
  const std::size_t m = std::min(x.size(), y.size());
  std::vector<double> out(grid.size(), NaN);
  if (m == 0) return out;
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const double t = grid[g];
    if (t <= x[0]) {
      out[g] = y[0];
      continue;
    }
    if (t >= x[m - 1]) {
      out[g] = y[m - 1];
      continue;
    }
    std::size_t lo = 0, hi = m - 1;
    // Keeps x[lo] <= t < x[hi], which relies on x ascending; the two end tests above establish it
    // for the first bracket.
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      if (t >= x[mid])
        lo = mid;
      else
        hi = mid;
    }
    if (std::abs(x[hi] - x[lo]) < 1e-30) {
      out[g] = y[lo];
      continue;
    }
    const double u = (t - x[lo]) / (x[hi] - x[lo]);
    // At either end the missing outer neighbour is replaced by the end value itself. The cubic
    // gives p1 at u = 0 and p2 at u = 1, so it passes through the points.
    const double p0 = y[lo > 0 ? lo - 1 : 0], p1 = y[lo], p2 = y[hi], p3 = y[std::min(hi + 1, m - 1)];
    out[g] = 0.5 * (2.0 * p1 + (p2 - p0) * u + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * u * u +
                    (-p0 + 3.0 * p1 - 3.0 * p2 + p3) * u * u * u);
  }
  return out;
}

DyeModel dmid_dmin_model(const DyeModelParameters& x, std::span<const double> wavelengths, const Table& donor) {
  const std::size_t n = wavelengths.size();
  DyeModel model{Table(n, 3), std::vector<double>(n)};
  Table measured(n, 3);  // D_c

  for (std::size_t c = 0; c < 3; ++c) {
    double peak_value = -INF;
    double peak = wavelengths[n / 2];
    std::vector<double> px, py;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = donor(i, c);
      if (std::isnan(v)) continue;
      if (v > peak_value) {
        peak_value = v;
        peak = wavelengths[i];
      }
      px.push_back(wavelengths[i]);
      py.push_back(v);
    }
    std::vector<double> query(n);
    // Maps each output wavelength back to the donor wavelength it reads, so w_c above 1 widens the
    // band and a positive h_c moves it towards shorter wavelengths. With a peak at 550, w_c = 1.1
    // and h_c = 0, 605 nm reads the donor at 55 / 1.1 + 550 = 600 nm.
    for (std::size_t i = 0; i < n; ++i) query[i] = (wavelengths[i] - peak) / x[3 + c] + peak + x[6 + c];
    std::vector<double> values;
    if (px.empty())
      values.assign(n, NaN);
    else if (px.size() == 1)
      values.assign(n, py[0]);
    else if (px.size() == 2)
      values = interp_linear(query, px, py);
    else
      values = interp_catmull_rom(query, px, py);
    for (std::size_t i = 0; i < n; ++i) {
      // The cubic can undershoot zero between points, hence the floor. Interpolation also bridges
      // gaps in the donor, so the next line puts NaN back wherever the donor has none.
      double v = values[i] < 0.0 ? 0.0 : values[i];
      v = std::isnan(donor(i, c)) ? NaN : v * x[c];
      measured(i, c) = v;
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const double lambda = wavelengths[i];
    const double coupler[3] = {
        x[9] * gaussian(lambda, x[19], x[14]) + x[10] * gaussian(lambda, x[20], x[15]),
        x[11] * gaussian(lambda, x[21], x[16]) + x[12] * gaussian(lambda, x[22], x[17]),
        x[13] * gaussian(lambda, x[23], x[18]),
    };
    double fog = 0.0, unconsumed = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
      // The cut may leave h negative; it is not floored. A NaN in one layer reaches fog and so
      // base_density, which takes this wavelength out of both spectral terms of the fit.
      const double h = measured(i, c) - coupler[c];
      model.dyes(i, c) = h;
      fog += x[27 + c] * h;
      unconsumed += (x[24 + c] / x[c]) * coupler[c];
    }
    const double lambda4 = lambda * lambda * lambda * lambda;
    // 2.56e10 is 400 to the fourth power, so q is the fraction lost at 400 nm: q = 0.65 gives
    // -log10(0.35), about 0.456, there and about 0.018 at 800 nm, where the fraction is a
    // sixteenth.
    const double scatter = -std::log10(1.0 - x[30] * 2.56e10 / lambda4);
    model.base_density[i] = fog + unconsumed + scatter + x[31];
  }
  return model;
}

void reconstruct_dye_density(MeasuredProfile& p, const Table& densitometer, std::ostream& out) {
  out << "  Reconstructing dye density (dmid_dmin model)...\n";
  const std::size_t n = p.wavelengths.size();
  Table donor(n, 3);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) donor(i, c) = p.dye_density(i, c);
  FitData data{p.wavelengths, donor, densitometer, std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    data.target[i] = p.dye_density(i, DYE_MID) - p.dye_density(i, DYE_MIN);
    data.base[i] = p.dye_density(i, DYE_MIN);
  }

  DyeModelParameters x = START;
  DyeModelParameters span;
  for (std::size_t j = 0; j < N; ++j) span[j] = UPPER[j] - LOWER[j];
  double mu = 0.001;
  const std::size_t m = 2 * n + 6;

  int it = 0, stall = 0;
  std::vector<double> jacobian(m * N);
  for (;;) {
    const std::vector<double> r = residuals(x, data);
    const double cost = cost_of(r);
    if (it % 100 == 0) out << fmt::format("\t    Iter {}: cost={}\n", it, fixed(cost, 6));
    if (cost < 1e-10) break;
    // Passed after 21 rejected steps with no accepted one between, by which time mu has grown at
    // least 3^21 times, about 1e10.
    if (stall > 20) {
      out << fmt::format("    Stuck at iteration {} (cost: {}, mu: {})\n", it, fixed(cost, 6), scientific(mu, 2));
      break;
    }
    ++it;

    std::fill(jacobian.begin(), jacobian.end(), 0.0);
    for (std::size_t j = 0; j < N; ++j) {
      const double delta = span[j] * 1e-6;
      DyeModelParameters plus = x, minus = x;
      // At a bound the clamped side collapses and the difference becomes one-sided, so the real
      // distance d is the divisor. The factor span[j] makes the slope one per full range of the
      // parameter, which puts nanometres and plain factors on one scale.
      plus[j] = std::min(x[j] + delta, UPPER[j]);
      minus[j] = std::max(x[j] - delta, LOWER[j]);
      const double d = plus[j] - minus[j];
      if (std::abs(d) < 1e-15) continue;
      const std::vector<double> rp = residuals(plus, data), rm = residuals(minus, data);
      for (std::size_t i = 0; i < m; ++i) jacobian[i * N + j] = (rp[i] - rm[i]) / d * span[j];
    }

    std::vector<double> a(N * N), g(N);
    for (std::size_t u = 0; u < N; ++u) {
      for (std::size_t v = 0; v < N; ++v) {
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) sum += jacobian[i * N + u] * jacobian[i * N + v];
        a[u * N + v] = sum;
      }
      double sum = 0.0;
      for (std::size_t i = 0; i < m; ++i) sum += jacobian[i * N + u] * r[i];
      g[u] = sum;
    }
    // The added 1 gives a parameter without effect, whose column is all zeros, a diagonal of mu
    // instead of 0. The floor of 1e-10 on mu keeps that above the solver's 1e-20 pivot limit.
    for (std::size_t j = 0; j < N; ++j) a[j * N + j] += mu * (a[j * N + j] + 1.0);

    const auto step = solve_with_partial_pivoting(a, g, N);
    if (!step) {
      mu *= 5.0;
      if (mu > 1e12) break;
    } else {
      bool accepted = false;
      double t = 1.0;
      for (int attempt = 0; attempt < 10; ++attempt, t *= 0.5) {
        DyeModelParameters trial;
        // The step is in fractions of each range, so span turns it back into units. It is
        // subtracted because g points uphill in cost, and t shortens it from 1 down to 1/512. A
        // NaN cost fails the comparison below and is rejected.
        for (std::size_t j = 0; j < N; ++j) trial[j] = std::clamp(x[j] - t * ((*step)[j] * span[j]), LOWER[j], UPPER[j]);
        if (cost_of(residuals(trial, data)) < cost) {
          x = trial;
          mu = std::max(0.3 * mu, 1e-10);
          stall = 0;
          accepted = true;
          break;
        }
      }
      if (!accepted) {
        mu *= 3.0;
        ++stall;
      }
    }
    // Also after a singular system, so that the count bounds the fit.
    if (it >= 1000) break;
  }

  out << fmt::format("    Final cost: {}\n", fixed(cost_of(residuals(x, data)), 6));
  const DyeModel model = dmid_dmin_model(x, p.wavelengths, donor);
  double peaks[3];
  for (std::size_t c = 0; c < 3; ++c) {
    peaks[c] = -INF;
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isnan(model.dyes(i, c))) peaks[c] = std::max(peaks[c], model.dyes(i, c));
  }
  out << fmt::format("    Density midscale neutral: [{}, {}, {}]\n", fixed(peaks[0], 4), fixed(peaks[1], 4),
                     fixed(peaks[2], 4));
  for (std::size_t c = 0; c < 3; ++c) {
    // A column with no measured value still has its peak at -INF; like one without a positive
    // value, it is left as it was.
    if (!(peaks[c] > 0.0)) continue;
    for (std::size_t i = 0; i < n; ++i) p.dye_density(i, c) = model.dyes(i, c) / peaks[c];
  }
  out << "    Dye density reconstruction complete\n";
}

}  // namespace talvane::profile_generator
