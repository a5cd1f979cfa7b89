/*
 * Holds the steps that turn measured densities into dye amounts, anchor the exposure axis and
 * balance sensitivities and dyes. The steps take one MeasuredProfile, and most of them change it
 * in place, so a later step sees the earlier results: the dye table has to be final before the
 * crosstalk matrix is derived from it. NaN marks what was not measured; the steps skip such
 * entries or carry them through. Progress and the computed figures go to `out`.
 */
#include "profile_generator/processing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "profile_generator/console_text.hpp"
#include "profile_generator/csv_loader.hpp"
#include "profile_generator/dye_mix.hpp"
#include "util/assert.hpp"

namespace talvane::profile_generator {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double MID_GREY_DENSITY = 0.7351821769904635;  // -log10(0.184)

using Vector3 = std::array<double, 3>;

std::string list4(const Vector3& v) {
  return fmt::format("[{}, {}, {}]", fixed(v[0], 4), fixed(v[1], 4), fixed(v[2], 4));
}

double determinant(const Matrix3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// 1/det times the adjugate (the transposed cofactors); no test for a singular matrix.
Matrix3 inverse_by_cofactors(const Matrix3& m, double det) {
  Matrix3 adj;
  adj[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  adj[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  adj[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  adj[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  adj[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  adj[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  adj[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  adj[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  adj[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const double scale = 1.0 / det;
  for (auto& row : adj)
    for (double& v : row) v = scale * v;
  return adj;
}

Vector3 mul(const Matrix3& m, const Vector3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// (x, y) pairs of one channel whose y is measured, in axis order.
void measured_pairs(const std::vector<double>& axis, const std::vector<double>& values, double value_sign,
                    std::vector<double>& xs, std::vector<double>& ys) {
  xs.clear();
  ys.clear();
  for (std::size_t s = 0; s < values.size(); ++s) {
    if (std::isnan(values[s])) continue;
    // Density becomes x and exposure becomes y, so that interpolation answers which exposure gives
    // a density. A sign of -1 turns a curve that falls with exposure into a rising one; the
    // density asked for must then carry the same sign.
    xs.push_back(value_sign * values[s]);
    ys.push_back(axis[s]);
  }
}

double interp_one(double q, const std::vector<double>& xs, const std::vector<double>& ys) {
  const double grid[] = {q};
  return interp_linear(grid, xs, ys)[0];
}

}  // namespace

// Entry [i][j] is the density that densitometer channel i reads for dye j at the amount held in
// the table. It is the mean transmittance of the dye weighted by the channel's response, turned
// back into density: a dye passing 0.1 in every band gives 1 in every channel with a positive
// total.
Matrix3 densitometer_crosstalk(const Table& densitometer, const Table& dyes) {
  TALVANE_ASSERT(densitometer.rows() == BAND_COUNT && dyes.rows() == BAND_COUNT && densitometer.cols() >= 3 &&
                     dyes.cols() >= 3,
                 "a crosstalk matrix is taken over 81 bands of three channels and three dyes");
  // Each dye's transmittance per band, NaN where the dye is not measured.
  std::array<std::array<double, BAND_COUNT>, 3> transmitted_by{};
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t b = 0; b < BAND_COUNT; ++b) transmitted_by[j][b] = std::pow(10.0, -dyes(b, j));
  Matrix3 m{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      double total = 0.0, transmitted = 0.0;
      for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        const double r = densitometer(b, i);
        // A band missing from either side is left out of both sums, so the mean is taken over the
        // bands that remain and a gap does not pass for absorption.
        if (std::isnan(r) || std::isnan(dyes(b, j))) continue;
        total += r;
        transmitted += r * transmitted_by[j][b];
      }
      // A channel with no response in the shared bands gives 0, which avoids dividing by zero.
      m[i][j] = total > 0.0 ? -std::log10(transmitted / total) : 0.0;
    }
  }
  return m;
}

void subtract_density_minimum(MeasuredProfile& p, std::string_view kind, std::ostream& out) {
  Table& curves = p.density_curves;
  Vector3 minima;
  for (std::size_t k = 0; k < 3; ++k) {
    // Stays infinite for a channel with no measured step; such a channel has nothing to subtract
    // from and is left as it is.
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < curves.rows(); ++s)
      if (!std::isnan(curves(s, k))) lowest = std::min(lowest, curves(s, k));
    for (std::size_t s = 0; s < curves.rows(); ++s)
      if (!std::isnan(curves(s, k))) curves(s, k) -= lowest;
    minima[k] = lowest;
  }
  out << fmt::format("  Density curve min values: [{}, {}, {}]\n", shortest(minima[0]), shortest(minima[1]),
                     shortest(minima[2]));
  if (kind != "paper" && kind != "positive") return;

  // Blue, green and red minima at the middle of their bands, flat beyond.
  const std::vector<double> at = {445.0, 530.0, 610.0};
  // The order is turned to blue, green, red because the wavelengths in `at` must rise. At 570 nm,
  // halfway from 530 to 610, minima of 0.10 in green and 0.06 in red give 0.08.
  const std::vector<double> minimum = {minima[2], minima[1], minima[0]};
  const std::vector<double> base = interp_linear(p.wavelengths, at, minimum);
  const std::size_t n = base.size();
  std::vector<double> smooth(n);
  // A Gaussian with a sigma of 4 bands (20 nm), cut off at 12 bands (three sigma), rounds the
  // corners of the interpolated line. Near the ends the window is shorter, and dividing by the
  // weights really used keeps a flat base flat there.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i >= 12 ? i - 12 : 0;
    const std::size_t to = std::min(i + 12, n - 1);
    double sum = 0.0, weights = 0.0;
    for (std::size_t j = from; j <= to; ++j) {
      const double z = (static_cast<double>(j) - static_cast<double>(i)) / 4.0;
      const double w = std::exp(-0.5 * (z * z));
      sum += w * base[j];
      weights += w;
    }
    smooth[i] = sum / weights;
  }
  p.dye_density.set_column(DYE_MIN, smooth);
}

// Shifts the log-exposure axis so that the reference density on the green curve lands `stops`
// stops below zero. For a negative whose green reaches 0.2 over its minimum at -1.2, the shift is
// 0.903 - 1.2 = -0.297, and that point moves to -0.903, three stops under zero. For papers and
// positives the stops are 0, so mid grey lands on zero itself.
void set_log_exposure_reference(MeasuredProfile& p, std::string_view kind, std::ostream& out) {
  double reference = 0.2, stops = 3.0;
  bool negated = true;
  if (kind == "negative") {
    negated = false;
  } else if (kind == "paper") {
    reference = MID_GREY_DENSITY;
    stops = 0.0;
    negated = false;
  } else if (kind == "positive") {
    reference = MID_GREY_DENSITY;
    stops = 0.0;
  }
  out << fmt::format("  Reference density: {}\n", fixed(reference, 3));
  out << fmt::format("  Stops over reference: {} EV\n", fixed(stops, 0));

  // A copy: its minimum is taken off for the lookup alone, and the profile's own curves stay as
  // they are.
  std::vector<double> green = p.density_curves.column(1);
  double lowest = std::numeric_limits<double>::infinity();
  for (double v : green)
    if (!std::isnan(v)) lowest = std::min(lowest, v);
  for (double& v : green)
    if (!std::isnan(v)) v -= lowest;
  const double sign = negated ? -1.0 : 1.0;
  std::vector<double> densities, exposures;
  measured_pairs(p.log_exposure, green, sign, densities, exposures);
  // The reference is negated together with the densities, or the lookup for a positive would fall
  // outside its curve.
  const double exposure = interp_one(sign * reference, densities, exposures);
  out << fmt::format("  Log exposure reference: {}\n", fixed(exposure, 4));

  const double shift = std::log10(std::pow(2.0, stops)) + exposure;
  for (double& x : p.log_exposure) x -= shift;
}

// Replaces the density curves with dye amounts. Measured densities are the matrix times the
// amounts, so the inverse recovers them: if red reads 0.5 and magenta at amount 1 adds 0.2 to red,
// cyan is left with 0.3.
void crosstalk_matrix(MeasuredProfile& p, const Table& densitometer, std::ostream& out) {
  const Matrix3 m = densitometer_crosstalk(densitometer, p.dye_density);
  out << "  Crosstalk matrix:\n";
  for (const auto& row : m) out << fmt::format("    {}\n", list4(row));

  const Matrix3 inverse = inverse_by_cofactors(m, determinant(m));
  const Table& measured = p.density_curves;
  Table unmixed(measured.rows(), 3, NaN);
  for (std::size_t s = 0; s < measured.rows(); ++s) {
    const Vector3 d{measured(s, 0), measured(s, 1), measured(s, 2)};
    // Each amount depends on all three densities, so a step with one of them missing stays NaN in
    // all three channels.
    if (std::isnan(d[0]) || std::isnan(d[1]) || std::isnan(d[2])) continue;
    const Vector3 amounts = mul(inverse, d);
    // Negative amounts are clipped to 0. NaN needs its own test because std::max(NaN, 0.0) returns
    // the NaN.
    for (std::size_t k = 0; k < 3; ++k) unmixed(s, k) = std::isnan(amounts[k]) ? 0.0 : std::max(amounts[k], 0.0);
  }
  p.density_curves = std::move(unmixed);
}

// Takes the profile as const and changes nothing in it; the result is the printed mean, over the
// three channels, of the log exposure at which each reaches density_over_min.
void unmix_sensitivity(const MeasuredProfile& p, const Table& densitometer, std::string_view kind,
                       double density_over_min, std::ostream& out) {
  out << "  Unmixing sensitivity...\n";
  const Matrix3 m = densitometer_crosstalk(densitometer, p.dye_density);
  const Table& curves = p.density_curves;
  const double sign = kind == "positive" ? -1.0 : 1.0;
  double sum = 0.0;
  std::vector<double> status(curves.rows()), densities, exposures;
  for (std::size_t i = 0; i < 3; ++i) {
    // Multiplying by the crosstalk matrix turns dye amounts back into densitometer readings. A NaN
    // in one curve makes the sum NaN, and measured_pairs then drops that step.
    for (std::size_t s = 0; s < curves.rows(); ++s)
      status[s] = m[i][0] * curves(s, 0) + m[i][1] * curves(s, 1) + m[i][2] * curves(s, 2);
    measured_pairs(p.log_exposure, status, sign, densities, exposures);
    sum += interp_one(sign * density_over_min, densities, exposures);
  }
  out << fmt::format("  Log-exposure reference for sensitivity: {}\n", fixed(sum / 3.0, 4));
  out << "  Sensitivity unmixing complete (original sensitivity preserved)\n";
}

void balance_sensitivity(MeasuredProfile& p, const std::array<double, 81>& illuminant, std::ostream& out) {
  out << "  Balancing sensitivity...\n";
  Vector3 exposure{0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t b = 0; b < p.log_sensitivity.rows() && b < illuminant.size(); ++b) {
      const double sensitivity = std::pow(10.0, p.log_sensitivity(b, k));
      if (std::isnan(sensitivity) || std::isnan(illuminant[b])) continue;
      exposure[k] += sensitivity * illuminant[b];
    }
  }
  // Green is the reference and keeps its sensitivity. Exposures of 2, 4 and 8 give factors 2, 1
  // and 0.5, or corrections of about 0.301, 0 and -0.301, after which the light exposes the three
  // layers equally. Red and blue exposures must not be zero.
  const Vector3 factors{exposure[1] / exposure[0], 1.0, exposure[1] / exposure[2]};
  const Vector3 corrections{std::log10(factors[0]), 0.0, std::log10(factors[2])};
  out << fmt::format("  Correction factors: {}\n", list4(factors));
  out << fmt::format("  Log exposure correction: {}\n", list4(corrections));

  for (std::size_t k : {std::size_t{0}, std::size_t{2}})
    for (std::size_t b = 0; b < p.log_sensitivity.rows(); ++b)
      if (double& v = p.log_sensitivity(b, k); !std::isnan(v)) v = std::log10(std::pow(10.0, v) * factors[k]);
}

// Finds the cyan, magenta and yellow amounts whose mix has all three colour components at 0.184,
// by damped Gauss-Newton steps from (1, 1, 1). It then stores that mix as the midscale neutral and
// rescales cyan and yellow so that equal amounts of the dyes give it.
void balance_metameric_neutral(MeasuredProfile& p, const std::array<double, 81>& illuminant,
                               const std::array<std::array<double, 3>, 81>& cmfs, std::ostream& out) {
  out << "  Balancing metameric neutral...\n";
  const DyeMixColour colour(p.dye_density, illuminant, cmfs);
  constexpr double target = 0.184;
  constexpr double step = 1e-5;

  Vector3 amounts{1.0, 1.0, 1.0};
  for (int pass = 0; pass < 100; ++pass) {
    const Vector3 rgb = colour(amounts);
    const Vector3 r{target - rgb[0], target - rgb[1], target - rgb[2]};
    const double cost = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (pass == 0) out << fmt::format("    Initial RGB: {}, cost: {}\n", list4(rgb), fixed(cost, 6));
    // Below this sum of squares each component is within 1e-8 of the target.
    if (cost < 1e-16) break;

    Matrix3 jacobian;  // [component][amount]
    for (std::size_t k = 0; k < 3; ++k) {
      Vector3 nudged = amounts;
      nudged[k] += step;
      const Vector3 moved = colour(nudged);
      // The derivative is that of the residual, target minus colour, which falls as the colour
      // rises; hence the negative step. It pairs with the subtraction of delta below, and changing
      // one sign alone would send the search away from the target.
      for (std::size_t i = 0; i < 3; ++i) jacobian[i][k] = (moved[i] - rgb[i]) / -step;
    }
    Matrix3 a{};
    Vector3 g{0.0, 0.0, 0.0};
    for (std::size_t u = 0; u < 3; ++u) {
      for (std::size_t v = 0; v < 3; ++v)
        a[u][v] = jacobian[0][u] * jacobian[0][v] + jacobian[1][u] * jacobian[1][v] + jacobian[2][u] * jacobian[2][v];
      g[u] = jacobian[0][u] * r[0] + jacobian[1][u] * r[1] + jacobian[2][u] * r[2];
    }
    // A little is added to the diagonal so that the system stays solvable when two dyes act almost
    // alike; an entry of 2 grows by 3e-6.
    for (std::size_t k = 0; k < 3; ++k) a[k][k] += 1e-6 * (a[k][k] + 1.0);
    const double det = determinant(a);
    // A nearly singular system ends the search, and the amounts reached so far are used.
    if (std::abs(det) < 1e-20) break;
    const Vector3 delta = mul(inverse_by_cofactors(a, det), g);
    for (std::size_t k = 0; k < 3; ++k) amounts[k] -= delta[k];
  }

  const auto [c, m, y] = amounts;
  out << fmt::format("    Final RGB: {}\n", list4(colour(amounts)));
  out << fmt::format("  Density CMY of metameric neutral: {}\n", list4(amounts));
  out << fmt::format("  Density midscale neutral: {}\n", fixed(m, 4));
  // Magenta is the reference and must not be zero. Amounts of 0.9, 0.75 and 0.6 give scales of
  // 1.2, 1 and 0.8.
  const Vector3 scale{c / m, 1.0, y / m};
  out << fmt::format("  Applied density scale factors: {}\n", list4(scale));

  Table& dyes = p.dye_density;
  for (std::size_t b = 0; b < dyes.rows(); ++b) {
    // The neutral is mixed from the dyes before they are scaled, so this line must precede the two
    // below. Afterwards the amount m of each scaled dye, plus the minimum, gives the same density.
    dyes(b, DYE_MID) = c * dyes(b, DYE_C) + m * dyes(b, DYE_M) + y * dyes(b, DYE_Y) + dyes(b, DYE_MIN);
    dyes(b, DYE_C) *= scale[0];
    dyes(b, DYE_Y) *= scale[2];
  }
}

}  // namespace talvane::profile_generator
